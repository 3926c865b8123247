#include "util/regular_file.h"

#include "util/quoted_input.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vm {
namespace {

std::string os_error(int err, std::string_view path) {
    return quoted_input(path) + ": " + std::generic_category().message(err);
}

std::string too_large_text(std::string_view path, std::uint64_t max_bytes) {
    return quoted_input(path) + ": the file is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MB";
}

struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
};

}  // namespace

std::string invalid_path_text(std::string_view path) { return "Invalid path: " + quoted_input(path); }

std::string not_regular_file_text(std::string_view path) { return quoted_input(path) + ": not a regular file"; }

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
    if (std::uint64_t(st.st_size) > max_bytes) return R::failure(too_large_text(path, max_bytes));
    std::string data;
    if (st.st_size > 0) data.reserve(std::size_t(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return R::failure(os_error(errno, path));
        if (got == 0) break;
        data.append(buf, std::size_t(got));
        // The file can grow while it is read.
        if (data.size() > max_bytes) return R::failure(too_large_text(path, max_bytes));
    }
    if (after && ::fstat(fd, after) != 0) return R::failure(os_error(errno, path));
    return data;
}

}  // namespace vm
