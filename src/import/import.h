#pragma once

#include "data/connection.h"
#include "util/event_sink.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vm {

class AppHandle;

// At most this many files are read and mapped at a time.
inline constexpr size_t kImportParallelFiles = 4;

struct ImportOptions {
    size_t parallel_files = kImportParallelFiles;
    // Tests watch the tasks start and end through these (called on the
    // worker threads).
    std::function<void(const std::string& path)> on_file_start;
    std::function<void(const std::string& path)> on_file_end;
};

// The body of run_import: every file of the folders (subfolders passed
// over) read and mapped, at most four at a time, with "import-progress"
// after each file; then all games saved and "import-completed" sent. Null
// on success. A file that cannot be read (one above kMaxHandFileBytes
// among them) rejects the call with "Task failed: {}" and nothing is saved;
// so does anything a file's task throws, `on_file_start` included, which
// would otherwise end the program from a worker thread.
Result<nlohmann::ordered_json> run_import(const std::vector<std::string>& paths, EventSink& events,
                                          const ConnectionOpener& open_connection,
                                          const ImportOptions& options = {});
Result<nlohmann::ordered_json> run_import(const std::vector<std::string>& paths, AppHandle& app);

}  // namespace vm
