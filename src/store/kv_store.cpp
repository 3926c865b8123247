#include "store/kv_store.h"

#include "core/app_config.h"
#include "store/json_text.h"
#include "util/quoted_input.h"
#include "util/report.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vm {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Pages name the store files, so a name may only ever reach the store's
// own files: a plain ".json" name inside the folder, and never the hand
// database (which may itself be configured with such a name) or its
// journal files.
bool valid_store_name(std::string_view name, const fs::path& folder) {
    if (name.size() <= 5 || !name.ends_with(".json")) return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
    }
    const fs::path database = fs::path(configured_database_filename());
    const bool database_here = !database.has_parent_path() || database.parent_path() == folder;
    if (database_here) {
        const std::string file = database.filename().string();
        if (name == file || name == file + "-wal" || name == file + "-shm" || name == file + "-journal") return false;
    }
    return true;
}

int current_pid() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

// Writes all bytes to a new file and flushes them to the disk.
Result<void> write_and_sync(const fs::path& file, const std::string& text) {
#ifdef _WIN32
    int fd = ::_wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0644);
#else
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
#endif
    if (fd < 0) return Result<void>::failure("Failed to create " + file.string() + ": " + errno_text(errno));
    std::size_t done = 0;
    while (done < text.size()) {
#ifdef _WIN32
        auto n = ::_write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
        auto n = ::write(fd, text.data() + done, text.size() - done);
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
#ifdef _WIN32
            ::_close(fd);
#else
            ::close(fd);
#endif
            return Result<void>::failure("Failed to write " + file.string() + ": " + errno_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
#ifdef _WIN32
    int synced = ::_commit(fd);
    int sync_err = errno;
    int closed = ::_close(fd);
#else
    int synced = ::fsync(fd);
    int sync_err = errno;
    int closed = ::close(fd);
#endif
    if (synced != 0) return Result<void>::failure("Failed to flush " + file.string() + ": " + errno_text(sync_err));
    if (closed != 0) return Result<void>::failure("Failed to write " + file.string() + ": " + errno_text(errno));
    return Ok{};
}

// After the rename, the folder entry itself must reach the disk too.
void sync_folder(const fs::path& folder) {
#ifndef _WIN32
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)folder;
#endif
}

Result<void> write_file_atomically(const fs::path& file, const std::string& text) {
    static std::atomic<unsigned> counter{0};
    fs::path folder = file.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Result<void>::failure("Failed to create " + folder.string() + ": " + ec.message());

    fs::path temp = folder / ("." + file.filename().string() + ".tmp-" + std::to_string(current_pid()) + "-" +
                              std::to_string(counter.fetch_add(1)));
    auto written = write_and_sync(temp, text);
    if (!written) {
        fs::remove(temp, ec);
        return written;
    }
    fs::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return Result<void>::failure("Failed to replace " + file.string() + ": " + ec.message());
    }
    sync_folder(folder);
    return Ok{};
}

enum class FileState { absent, empty, read, unreadable };

FileState read_file(const fs::path& file, std::string& text, std::string& why) {
    std::error_code ec;
    auto status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) return FileState::absent;
    if (ec) {
        why = ec.message();
        return FileState::unreadable;
    }
    if (!fs::is_regular_file(status)) {
        why = "not a regular file";
        return FileState::unreadable;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = errno_text(errno);
        return FileState::unreadable;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        why = "read error";
        return FileState::unreadable;
    }
    return text.empty() ? FileState::empty : FileState::read;
}

fs::path free_corrupt_name(const fs::path& file) {
    fs::path candidate = file;
    candidate += ".corrupt";
    std::error_code ec;
    for (int n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
        candidate = file;
        candidate += ".corrupt." + std::to_string(n);
    }
    return candidate;
}

}  // namespace

KvStore::KvStore(fs::path file) : path_(std::move(file)) {
    std::lock_guard lock(mutex_);
    load_locked();
}

void KvStore::load_locked() {
    std::string text, why;
    switch (read_file(path_, text, why)) {
    case FileState::absent:
    case FileState::empty:
        return;
    case FileState::read: {
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            data_ = std::move(parsed);
            return;
        }
        why = parsed.is_discarded() ? "not valid JSON" : "not a JSON object";
        break;
    }
    case FileState::unreadable:
        break;
    }
    // Only a file the store could have written itself is moved: a folder,
    // a link or a special file under a store's name is someone else's.
    std::error_code kind_ec;
    if (fs::symlink_status(path_, kind_ec).type() != fs::file_type::regular) {
        blocked_ = "Store file " + path_.string() + " could not be read (" + why +
                   ") and is no file the store writes; it is left as it is";
        report_line(blocked_);
        return;
    }
    // Starting empty is what callers expect of an unreadable file, but the
    // next save would then destroy whatever the user had in it.
    fs::path aside = free_corrupt_name(path_);
    std::error_code ec;
    fs::rename(path_, aside, ec);
    if (ec) {
        blocked_ = "Store file " + path_.string() + " could not be read (" + why +
                   ") and could not be moved aside (" + ec.message() + "); it is not overwritten";
        report_line(blocked_);
        return;
    }
    report_line("Store file " + path_.string() + " could not be read (" + why + "); it was kept as " +
                aside.string());
}

std::optional<nlohmann::json> KvStore::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return *it;
}

void KvStore::set(std::string_view key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    data_[std::string(key)] = std::move(value);
}

bool KvStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = data_.find(key);
    if (it == data_.end()) return false;
    data_.erase(it);
    return true;
}

std::vector<std::string> KvStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(data_.size());
    for (auto it = data_.begin(); it != data_.end(); ++it) out.push_back(it.key());
    return out;
}

Result<void> KvStore::keep_copy_aside(std::string_view why) {
    std::lock_guard lock(mutex_);
    if (kept_aside_) return Ok{};
    std::lock_guard write_lock(write_mutex_);
    std::error_code ec;
    if (!fs::exists(path_, ec)) return Ok{};
    fs::path aside = free_corrupt_name(path_);
    fs::copy_file(path_, aside, ec);
    if (ec) {
        return Result<void>::failure("Store file " + path_.string() + " holds a value that cannot be read (" +
                                     std::string(why) + ") and could not be kept aside (" + ec.message() +
                                     "); it is not overwritten");
    }
    kept_aside_ = true;
    report_line("Store file " + path_.string() + " holds a value that cannot be read (" + std::string(why) +
                "); it was kept as " + aside.string());
    return Ok{};
}

Result<void> KvStore::save() {
    std::unique_lock lock(mutex_);
    if (!blocked_.empty()) return Result<void>::failure(blocked_);
    auto text = render_json_pretty(data_);
    if (!text) return Result<void>::failure("Failed to write " + path_.string() + ": " + text.error());
    // The write lock is taken before the content lock is let go, so saves
    // reach the disk in the order of their snapshots, while readers and
    // writers of the content need not wait for the disk.
    std::lock_guard write_lock(write_mutex_);
    lock.unlock();
    return write_file_atomically(path_, *text);
}

KvStores::KvStores(fs::path folder) : folder_(std::move(folder)) {}

Result<std::shared_ptr<KvStore>> KvStores::open(std::string_view name) {
    using R = Result<std::shared_ptr<KvStore>>;
    if (!valid_store_name(name, folder_)) return R::failure("Invalid store name: " + quoted_input(name));
    std::lock_guard lock(mutex_);
    auto it = stores_.find(name);
    if (it != stores_.end()) return it->second;
    auto store = std::make_shared<KvStore>(folder_ / fs::path(std::string(name)));
    stores_.emplace(std::string(name), store);
    return store;
}

}  // namespace vm
