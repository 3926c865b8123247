#pragma once

#include "util/result.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace vm {

// "Invalid path: {}" for a path the system cannot name (it holds a NUL).
std::string invalid_path_text(std::string_view path);
// "{}: not a regular file": a path that names a folder, a FIFO or a device,
// which no reader here opens for its content.
std::string not_regular_file_text(std::string_view path);
// "{}: the file is larger than N MB", N the limit in whole MB.
std::string file_too_large_text(std::string_view path, std::uint64_t max_bytes);

// The whole content of a regular file. The file is opened without waiting
// and read only when it is a regular file: a name swapped for a FIFO or a
// device between a listing and the open would otherwise hold the reader up
// for good, or fill the memory. A file above `max_bytes` is refused ("{}:
// the file is larger than N MB"), by its size before it is read or as soon
// as it grows past the limit while read; the memory held for the content
// never exceeds the limit by more than a byte, whatever its size said.
// `after`, when given, gets the descriptor's own stamp once everything is
// read.
Result<std::string> read_regular_file(const std::string& path,
                                      std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max(),
                                      struct stat* after = nullptr);

}  // namespace vm
