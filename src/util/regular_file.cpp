#include "util/regular_file.h"

#include "util/quoted_input.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vm {
namespace {

std::string os_error(int err, std::string_view path) {
    return quoted_input(path) + ": " + std::generic_category().message(err);
}

struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
};

}  // namespace

std::string invalid_path_text(std::string_view path) { return "Invalid path: " + quoted_input(path); }

std::string not_regular_file_text(std::string_view path) { return quoted_input(path) + ": not a regular file"; }

std::string file_too_large_text(std::string_view path, std::uint64_t max_bytes) {
    return quoted_input(path) + ": the file is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MB";
}

Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes, struct stat* after) {
    using R = Result<std::string>;
    if (path.find('\0') != std::string::npos) return R::failure(invalid_path_text(path));
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return R::failure(os_error(errno, path));
    const Fd owned{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return R::failure(os_error(errno, path));
    if (!S_ISREG(st.st_mode)) return R::failure(not_regular_file_text(path));
    if (std::uint64_t(st.st_size) > max_bytes) return R::failure(file_too_large_text(path, max_bytes));
    // What fstat says is only a hint: a sparse file, or one that grows or
    // shrinks while it is read, holds something else. Nothing beyond the
    // limit is ever asked for, whatever the file turns out to hold.
    const std::uint64_t most = max_bytes == std::numeric_limits<std::uint64_t>::max() ? max_bytes : max_bytes + 1;
    std::string data;
    if (st.st_size > 0) data.reserve(std::size_t(std::min<std::uint64_t>(std::uint64_t(st.st_size), most)));
    char buf[65536];
    for (;;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof buf, most - data.size()));
        if (want == 0) return R::failure(file_too_large_text(path, max_bytes));
        const ssize_t got = ::read(fd, buf, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return R::failure(os_error(errno, path));
        if (got == 0) break;
        if (data.size() + std::size_t(got) > data.capacity()) {
            data.reserve(std::size_t(std::min<std::uint64_t>(
                std::max<std::uint64_t>(2 * std::uint64_t(data.capacity()), data.size() + std::size_t(got)), most)));
        }
        data.append(buf, std::size_t(got));
        // The file can grow while it is read.
        if (data.size() > max_bytes) return R::failure(file_too_large_text(path, max_bytes));
    }
    if (after && ::fstat(fd, after) != 0) return R::failure(os_error(errno, path));
    return data;
}

}  // namespace vm
