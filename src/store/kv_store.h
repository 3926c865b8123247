#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// One JSON key-value file of the app-data folder. The whole file is read
// when the store is first opened and written whole on every save; in
// between, the content lives in memory. Every operation takes the store's
// own lock, so any thread may use it.
class KvStore {
public:
    // The path of the file; use KvStores::open to get a store.
    explicit KvStore(std::filesystem::path file);
    KvStore(const KvStore&) = delete;
    KvStore& operator=(const KvStore&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::optional<nlohmann::json> get(std::string_view key) const;
    void set(std::string_view key, nlohmann::json value);
    // True when the key was there.
    bool remove(std::string_view key);
    // The keys in byte order.
    std::vector<std::string> keys() const;

    // Writes every key the store holds: to a temporary file in the same
    // folder, flushed to the disk, then renamed over the old file, so the
    // file is always either the old or the new one whole. On failure the
    // file is left as it was and the memory keeps the new content.
    Result<void> save();

    // Copies the file as it is on disk to "<name>.corrupt" (or
    // "<name>.corrupt.N") and says so on standard error, once per store:
    // for a caller about to save over a member it could not read. Fails,
    // and the caller must not save, when the copy cannot be made.
    Result<void> keep_copy_aside(std::string_view why);

private:
    void load_locked();

    std::filesystem::path path_;
    mutable std::mutex mutex_;  // the content; taken before write_mutex_
    std::mutex write_mutex_;     // the file
    nlohmann::json data_ = nlohmann::json::object();
    // Set when an unreadable file could not be moved aside: saving would
    // destroy it, so saves fail with this text instead.
    std::string blocked_;
    bool kept_aside_ = false;
};

// The stores of one app-data folder, one shared instance per name: opening
// a name again gives the same store with its current content.
class KvStores {
public:
    explicit KvStores(std::filesystem::path folder);
    KvStores(const KvStores&) = delete;
    KvStores& operator=(const KvStores&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // A name is a plain file name inside the folder ending in ".json"
    // ("hud-config.json"); one that names another folder, the configured
    // database or its "-wal", "-shm" or "-journal" file is refused with
    // "Invalid store name: {}". An absent file gives an empty store. A
    // regular file that cannot be read as a JSON object also gives an empty
    // store, but the file itself is first renamed aside (to
    // "<name>.corrupt", or "<name>.corrupt.N" when that is taken) and the
    // rename is reported on standard error, so no save overwrites it. Any
    // other kind of entry under the name (a folder, a link) is left alone
    // and the store's saves fail.
    Result<std::shared_ptr<KvStore>> open(std::string_view name);

private:
    std::filesystem::path folder_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<KvStore>, std::less<>> stores_;
};

}  // namespace vm
