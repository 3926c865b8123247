#pragma once

#include "util/result.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

struct UpdaterSettings {
    std::string manifest_url;
    // The Base64 of the minisign public-key file.
    std::string pubkey;
    // Test runs only: a certificate authority trusted instead of the
    // system's.
    std::string ca_file;
    std::string current_version;
    std::string target = "linux-x86_64";
    std::chrono::milliseconds connect_limit{10'000};
    std::chrono::milliseconds manifest_limit{20'000};
    std::chrono::milliseconds package_limit{600'000};
    std::size_t max_manifest = 64 * 1024;
    std::size_t max_package = 512 * 1024 * 1024;
};

struct UpdateOffer {
    std::string version;
    std::string notes;
    std::optional<std::string> pub_date;
    std::string url;
    // The text of the package's minisign signature file.
    std::string signature;
    // The last part of the package's address; its signature must name it.
    std::string file_name;
};

// Reads a manifest {version, notes, pub_date, platforms: {target: {url,
// signature}}}; the signature is the Base64 of the signature file.
Result<UpdateOffer> parse_manifest(std::string_view text, const std::string& target);

// Fetches the manifest; an offer only when its version is newer than the
// current one.
Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings,
                                                    const std::atomic<bool>* cancel = nullptr);

struct DownloadEvents {
    std::function<void(std::optional<std::size_t> content_length)> started;
    std::function<void(std::size_t chunk_length)> progress;
    std::function<void()> finished;
};

// Downloads the offered package, verifies it with the key and installs it
// over the program's folder. Returns the path of the installed program.
Result<std::filesystem::path> download_and_install(const UpdaterSettings& settings, const UpdateOffer& offer,
                                                   const std::filesystem::path& program_dir,
                                                   const std::string& program_file_name, const DownloadEvents& events,
                                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace vm
