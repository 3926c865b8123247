#include "shell/facilities.h"

#include "core/app_config.h"
#include "shell/permissions.h"
#include "update/http_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef VM_UPDATE_ENDPOINT
#error "the update manifest's address is a build setting"
#endif
#ifndef VM_UPDATE_PUBKEY
#error "the update key is a build setting"
#endif

namespace vm {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

constexpr const char* kHeaderFile = "clerk-client-authorization";
constexpr std::size_t kMaxHeader = 16 * 1024;
constexpr const char* kProgressEvent = "updater-download";
constexpr std::size_t kMaxJobs = 32;
constexpr const char* kTooMany = "Too many requests under way";

Result<ojson> failure(std::string text) { return Result<ojson>::failure(std::move(text)); }

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string text_arg(const ojson& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The header lives in the app-data folder, readable by the user only, and
// is replaced as a whole so that a crash never leaves half of it.
Result<void> store_header(const fs::path& folder, const std::optional<std::string>& header) {
    const fs::path file = folder / kHeaderFile;
    std::error_code ec;
    if (!header) {
        fs::remove(file, ec);
        if (ec) return Result<void>::failure("Failed to remove the authorization header: " + ec.message());
        return Ok{};
    }
    fs::create_directories(folder, ec);
    const fs::path temporary = folder / (std::string(kHeaderFile) + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Result<void>::failure("Failed to store the authorization header: " + std::string(std::strerror(errno)));
    const bool written = ::write(fd, header->data(), header->size()) == static_cast<ssize_t>(header->size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written) return Result<void>::failure("Failed to store the authorization header");
    fs::rename(temporary, file, ec);
    if (ec) return Result<void>::failure("Failed to store the authorization header: " + ec.message());
    return Ok{};
}

std::optional<std::string> load_header(const fs::path& folder) {
    std::ifstream in(folder / kHeaderFile, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

UpdaterSettings built_in_updater_settings() {
    UpdaterSettings settings;
    settings.manifest_url = VM_UPDATE_ENDPOINT;
    settings.pubkey = VM_UPDATE_PUBKEY;
    settings.current_version = "0.1.9";
    return settings;
}

ShellFacilities::ShellFacilities(Context context)
    : context_(std::move(context)), updater_settings_(context_.updater) {}

ShellFacilities::~ShellFacilities() {
    cancelled_.store(true);
    std::list<Job> jobs;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, flag] : requests_) flag->store(true);
        jobs = std::move(jobs_);
    }
    for (Job& job : jobs) {
        if (job.thread.joinable()) job.thread.join();
    }
}

bool ShellFacilities::handles(std::string_view plugin) {
    return plugin == "clerk" || plugin == "http" || plugin == "updater";
}

void ShellFacilities::set_updater_settings(UpdaterSettings settings) {
    std::lock_guard lock(mutex_);
    updater_settings_ = std::move(settings);
}

bool ShellFacilities::start(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // Threads that have finished are joined on the way.
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
    // A page that floods the shell with requests gets refused, not threads.
    if (jobs_.size() >= kMaxJobs) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    jobs_.push_back(Job{std::thread([job = std::move(job), done] {
                            job();
                            done->store(true);
                        }),
                        done});
    return true;
}

std::string ShellFacilities::publishable_key() const {
    if (const AppConfig* config = loaded_app_config(); config && !config->clerk_publishable_key.empty()) {
        return config->clerk_publishable_key;
    }
    return context_.publishable_key;
}

void ShellFacilities::call(const std::string& window_label, const std::string& plugin, const std::string& command,
                           const ojson& args, Reply reply) {
    const ojson& object = args.is_object() ? args : ojson::object();
    if (plugin == "clerk") return clerk(command, object, reply);
    if (plugin == "http") return http(command, object, reply);
    return updater(window_label, command, object, reply);
}

// ---- the identity-service bridge ---------------------------------------------

void ShellFacilities::clerk(const std::string& command, const ojson& args, const Reply& reply) {
    if (command == "initialize") {
        reply(ojson{{"publishableKey", publishable_key()}});
        return;
    }
    if (context_.app_data.empty()) {
        reply(failure("The app-data folder is not available"));
        return;
    }
    if (command == "get_client_authorization_header") {
        auto header = load_header(context_.app_data);
        reply(header ? ojson(*header) : ojson());
        return;
    }
    if (command == "set_client_authorization_header") {
        std::optional<std::string> header;
        auto it = args.find("header");
        if (it != args.end() && it->is_string() && !it->get<std::string>().empty()) header = it->get<std::string>();
        if (it != args.end() && !it->is_string() && !it->is_null()) {
            reply(failure("Invalid authorization header"));
            return;
        }
        if (header && (header->size() > kMaxHeader || header->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)) {
            reply(failure("Invalid authorization header"));
            return;
        }
        auto stored = store_header(context_.app_data, header);
        reply(stored ? Result<ojson>(ojson()) : failure(stored.error()));
        return;
    }
    reply(failure("Command plugin:clerk|" + command + " not found"));
}

// ---- web requests -------------------------------------------------------------

void ShellFacilities::http(const std::string& command, const ojson& args, const Reply& reply) {
    std::optional<long long> request_id;
    if (auto it = args.find("requestId"); it != args.end() && it->is_number_integer()) request_id = it->get<long long>();
    if (command == "fetch_cancel") {
        if (request_id) {
            std::lock_guard lock(mutex_);
            if (auto it = requests_.find(*request_id); it != requests_.end()) it->second->store(true);
        }
        reply(ojson());
        return;
    }
    if (command != "fetch") {
        reply(failure("Command plugin:http|" + command + " not found"));
        return;
    }
    HttpRequest request;
    request.url = text_arg(args, "url");
    const auto host = identity_host_from_key(publishable_key());
    if (!host || !http_url_allowed(request.url, *host)) {
        reply(failure("url not allowed on the configured scope: " + request.url));
        return;
    }
    request.method = text_arg(args, "method");
    if (request.method.empty()) request.method = "GET";
    for (char& c : request.method) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (auto it = args.find("headers"); it != args.end()) {
        const auto add = [&](const ojson& name, const ojson& value) {
            if (!name.is_string() || !value.is_string()) return false;
            const std::string n = name.get<std::string>();
            // The shell keeps no cookies for the pages.
            if (lower(n) == "cookie") return true;
            request.headers.emplace_back(n, value.get<std::string>());
            return true;
        };
        bool ok = true;
        if (it->is_array()) {
            for (const ojson& pair : *it) ok = ok && pair.is_array() && pair.size() == 2 && add(pair[0], pair[1]);
        } else if (it->is_object()) {
            for (auto& [name, value] : it->items()) ok = ok && add(ojson(name), value);
        } else if (!it->is_null()) {
            ok = false;
        }
        if (!ok) {
            reply(failure("invalid headers: a list of [name, value] texts was expected"));
            return;
        }
    }
    if (auto it = args.find("body"); it != args.end() && it->is_string()) request.body = it->get<std::string>();
    {
        // The test build's certificate authority serves both facilities.
        std::lock_guard lock(mutex_);
        request.ca_file = updater_settings_.ca_file;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    if (request_id) {
        std::lock_guard lock(mutex_);
        requests_[*request_id] = cancel;
    }
    const bool started = start([this, request = std::move(request), cancel, request_id, reply]() mutable {
        request.cancel = cancel.get();
        if (cancelled_.load()) cancel->store(true);
        auto response = http_request(request);
        if (request_id) {
            std::lock_guard lock(mutex_);
            if (auto it = requests_.find(*request_id); it != requests_.end() && it->second == cancel) requests_.erase(it);
        }
        if (!response) {
            reply(failure(response.error() == "Request cancelled" ? response.error()
                                                                  : "error sending request: " + response.error()));
            return;
        }
        ojson headers = ojson::array();
        for (const auto& [name, value] : response->headers) {
            if (name == "set-cookie") continue;
            headers.push_back(ojson::array({name, value}));
        }
        reply(ojson{{"status", response->status},
                    {"statusText", response->status_text},
                    {"url", response->url},
                    {"headers", std::move(headers)},
                    {"body", std::move(response->body)}});
    });
    if (!started) {
        if (request_id) {
            std::lock_guard lock(mutex_);
            requests_.erase(*request_id);
        }
        reply(failure(kTooMany));
    }
}

// ---- the updater --------------------------------------------------------------

void ShellFacilities::updater(const std::string& window_label, const std::string& command, const ojson& args,
                              const Reply& reply) {
    UpdaterSettings settings;
    {
        std::lock_guard lock(mutex_);
        settings = updater_settings_;
    }
    if (command == "check") {
        const bool started = start([this, settings, reply] {
            auto found = check_for_update(settings, &cancelled_);
            if (!found) {
                reply(failure(found.error()));
                return;
            }
            if (!*found) {
                // What was offered before is no longer offered: it may not be installed.
                {
                    std::lock_guard lock(mutex_);
                    offer_.reset();
                }
                reply(ojson());
                return;
            }
            const UpdateOffer& offer = **found;
            ojson answer{{"version", offer.version},
                         {"currentVersion", settings.current_version},
                         {"notes", offer.notes},
                         {"pubDate", offer.pub_date ? ojson(*offer.pub_date) : ojson()}};
            {
                std::lock_guard lock(mutex_);
                offer_ = offer;
            }
            reply(std::move(answer));
        });
        if (!started) reply(failure(kTooMany));
        return;
    }
    if (command == "download_and_install") {
        const std::string version = text_arg(args, "version");
        UpdateOffer offer;
        {
            std::lock_guard lock(mutex_);
            if (!offer_ || offer_->version != version) {
                reply(failure("No update to install; check for updates first"));
                return;
            }
            if (installing_) {
                reply(failure("An update is already being installed"));
                return;
            }
            installing_ = true;
            offer = *offer_;
        }
        const bool started = start([this, settings, offer, window_label, reply] {
            const auto emit = [&](const ojson& payload) {
                if (context_.emit_to_window) context_.emit_to_window(window_label, kProgressEvent, payload);
            };
            DownloadEvents events;
            events.started = [&](std::optional<std::size_t> length) {
                emit(ojson{{"event", "Started"}, {"data", {{"contentLength", length ? ojson(*length) : ojson()}}}});
            };
            events.progress = [&](std::size_t chunk) {
                emit(ojson{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
            };
            events.finished = [&] { emit(ojson{{"event", "Finished"}}); };
            auto installed = download_and_install(settings, offer, context_.program.parent_path(),
                                                  context_.program.filename().string(), events, &cancelled_);
            {
                std::lock_guard lock(mutex_);
                installing_ = false;
                // The folder now holds the new version: a second install of it
                // would only move the first one aside.
                if (installed) offer_.reset();
            }
            reply(installed ? Result<ojson>(ojson()) : failure(installed.error()));
        });
        if (!started) {
            std::lock_guard lock(mutex_);
            installing_ = false;
            reply(failure(kTooMany));
        }
        return;
    }
    reply(failure("Command plugin:updater|" + command + " not found"));
}

}  // namespace vm
