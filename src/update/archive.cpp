#include "update/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace vm {
namespace {

namespace fs = std::filesystem;

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::vector<std::string_view> split_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const auto end = path.find('/', at);
        const std::string_view part = path.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return parts;
}

Result<void> write_file(const fs::path& file, archive* a, bool executable) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
    if (fd < 0) return Result<void>::failure("cannot create " + file.string() + ": " + std::strerror(errno));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    for (;;) {
        const int rc = archive_read_data_block(a, &block, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) {
            ::close(fd);
            return Result<void>::failure(std::string("the package is damaged: ") + archive_error_string(a));
        }
        if (offset != written && ::lseek(fd, offset, SEEK_SET) < 0) {
            ::close(fd);
            return Result<void>::failure("cannot write " + file.string() + ": " + std::strerror(errno));
        }
        const char* p = static_cast<const char*>(block);
        std::size_t left = size;
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                const std::string reason = std::strerror(errno);
                ::close(fd);
                return Result<void>::failure("cannot write " + file.string() + ": " + reason);
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        written = offset + static_cast<la_int64_t>(size);
    }
    if (::ftruncate(fd, written) != 0 || ::fsync(fd) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(fd);
        return Result<void>::failure("cannot write " + file.string() + ": " + reason);
    }
    ::close(fd);
    return Ok{};
}

}  // namespace

std::optional<std::string> safe_entry_path(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string out;
    for (std::string_view part : split_parts(path)) {
        if (part == ".") continue;
        if (part == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out.append(part);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool safe_link_target(std::string_view target) {
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) return false;
    for (std::string_view part : split_parts(target)) {
        if (part == "..") return false;
    }
    return true;
}

Result<void> unpack_package(std::string_view package, const fs::path& into) {
    using R = Result<void>;
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) return R::failure("cannot read the package");
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_memory(a.get(), package.data(), package.size()) != ARCHIVE_OK) {
        return R::failure(std::string("the package is not a tar.gz archive: ") + archive_error_string(a.get()));
    }
    // Paths made links by this package: nothing is written below them, so
    // a link can never carry a later entry out of the folder.
    std::set<std::string> links;
    std::set<std::string> seen;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            return R::failure(std::string("the package is damaged: ") + archive_error_string(a.get()));
        }
        const char* raw = archive_entry_pathname(entry);
        const std::string shown = raw ? raw : "";
        const mode_t type = archive_entry_filetype(entry);
        if (raw && (std::string_view(raw) == "." || std::string_view(raw) == "./") && type == AE_IFDIR) continue;
        const auto path = raw ? safe_entry_path(raw) : std::nullopt;
        if (!path) return R::failure("the package holds a path that leads out of its folder: " + shown);
        if (!seen.insert(*path).second) return R::failure("the package holds " + *path + " twice");
        // No part of the way may be a link of the package.
        std::string prefix;
        for (std::string_view part : split_parts(*path)) {
            if (!prefix.empty() && links.count(prefix)) {
                return R::failure("the package writes through a link: " + *path);
            }
            if (!prefix.empty()) prefix += '/';
            prefix.append(part);
        }
        if (archive_entry_hardlink(entry)) return R::failure("the package holds a hard link: " + *path);
        const fs::path target = into / *path;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return R::failure("cannot create " + target.parent_path().string() + ": " + ec.message());
        if (type == AE_IFDIR) {
            fs::create_directories(target, ec);
            if (ec) return R::failure("cannot create " + target.string() + ": " + ec.message());
        } else if (type == AE_IFREG) {
            const bool executable = (archive_entry_perm(entry) & 0111) != 0;
            if (auto written = write_file(target, a.get(), executable); !written) return written;
        } else if (type == AE_IFLNK) {
            const char* link = archive_entry_symlink(entry);
            if (!link || !safe_link_target(link)) {
                return R::failure("the package holds a link that leads out of its folder: " + *path);
            }
            if (::symlink(link, target.c_str()) != 0) {
                return R::failure("cannot create " + target.string() + ": " + std::strerror(errno));
            }
            links.insert(*path);
        } else {
            return R::failure("the package holds an entry that is neither file, folder nor link: " + *path);
        }
    }
    return Ok{};
}

}  // namespace vm
