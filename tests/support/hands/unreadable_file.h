#pragma once

#include <filesystem>
#include <system_error>

namespace vm::test {

// A regular file that opens but whose read fails with an I/O error, for
// every reader and also when the tests run as root (who reads any file
// whatever its mode): a link to the reading process's own memory, whose
// first page is never mapped. Its change time is when the process first
// looked at it, so it passes a "changed since" test of any earlier time.
// Remove it with std::filesystem::remove before writing to the same path.
inline void make_unreadable_file(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::create_symlink("/proc/self/mem", path);
}

}  // namespace vm::test
