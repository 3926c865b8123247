#include "update/updater.h"

#include "update/base64.h"
#include "update/http_client.h"
#include "update/install.h"
#include "update/minisign.h"
#include "update/version.h"

#include <nlohmann/json.hpp>

namespace vm {
namespace {

std::string file_name_of(std::string_view url) {
    const auto end = url.find_first_of("?#");
    std::string_view path = url.substr(0, end);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
}

bool starts_with_https(std::string_view url) {
    if (url.size() < 8) return false;
    std::string head(url.substr(0, 8));
    for (char& c : head) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return head == "https://";
}

std::string status_reason(const HttpResponse& r) {
    return "HTTP status " + std::to_string(r.status) + (r.status_text.empty() ? "" : " " + r.status_text);
}

}  // namespace

Result<UpdateOffer> parse_manifest(std::string_view text, const std::string& target) {
    using R = Result<UpdateOffer>;
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return R::failure("The update manifest is not valid: it is not a JSON object");
    UpdateOffer offer;
    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_string() || !compare_versions(version->get<std::string>(), "0")) {
        return R::failure("The update manifest is not valid: it has no version");
    }
    offer.version = version->get<std::string>();
    if (offer.version.starts_with('v') || offer.version.starts_with('V')) offer.version.erase(0, 1);
    if (auto notes = doc.find("notes"); notes != doc.end() && notes->is_string()) offer.notes = notes->get<std::string>();
    if (auto date = doc.find("pub_date"); date != doc.end() && date->is_string()) offer.pub_date = date->get<std::string>();
    const auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) {
        return R::failure("The update manifest is not valid: it has no platforms");
    }
    const auto entry = platforms->find(target);
    if (entry == platforms->end()) return R::failure("The update manifest offers no package for " + target);
    if (!entry->is_object()) return R::failure("The update manifest is not valid: its " + target + " entry is not an object");
    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || !starts_with_https(url->get<std::string>())) {
        return R::failure("The update manifest is not valid: the package's address is not an https address");
    }
    if (signature == entry->end() || !signature->is_string()) {
        return R::failure("The update manifest is not valid: the package has no signature");
    }
    offer.url = url->get<std::string>();
    offer.file_name = file_name_of(offer.url);
    if (offer.file_name.empty()) return R::failure("The update manifest is not valid: the package's address names no file");
    const auto decoded = decode_base64(signature->get<std::string>());
    if (!decoded) return R::failure("The update manifest is not valid: the package's signature is not Base64");
    offer.signature = *decoded;
    return offer;
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings, const std::atomic<bool>* cancel) {
    using R = Result<std::optional<UpdateOffer>>;
    if (settings.manifest_url.empty() || !starts_with_https(settings.manifest_url)) {
        return R::failure("Updates are not set up for this build: the manifest address is not an https address");
    }
    if (auto key = parse_update_key(settings.pubkey); !key) return R::failure(key.error());
    HttpRequest request;
    request.url = settings.manifest_url;
    request.headers = {{"Accept", "application/json"}};
    request.connect_limit = settings.connect_limit;
    request.total_limit = settings.manifest_limit;
    request.max_body = settings.max_manifest;
    request.ca_file = settings.ca_file;
    request.cancel = cancel;
    auto reply = http_request(request);
    if (!reply) return R::failure("Failed to fetch the update manifest: " + reply.error());
    if (reply->status != 200) return R::failure("Failed to fetch the update manifest: " + status_reason(*reply));
    auto offer = parse_manifest(reply->body, settings.target);
    if (!offer) return R::failure(offer.error());
    const auto newer = compare_versions(offer->version, settings.current_version);
    if (!newer || *newer <= 0) return std::optional<UpdateOffer>();
    return std::optional<UpdateOffer>(std::move(*offer));
}

Result<std::filesystem::path> download_and_install(const UpdaterSettings& settings, const UpdateOffer& offer,
                                                   const std::filesystem::path& program_dir,
                                                   const std::string& program_file_name, const DownloadEvents& events,
                                                   const std::atomic<bool>* cancel) {
    using R = Result<std::filesystem::path>;
    auto key = parse_update_key(settings.pubkey);
    if (!key) return R::failure(key.error());
    HttpRequest request;
    request.url = offer.url;
    request.connect_limit = settings.connect_limit;
    request.total_limit = settings.package_limit;
    request.max_body = settings.max_package;
    request.ca_file = settings.ca_file;
    request.cancel = cancel;
    request.accept_compressed = false;
    request.on_start = events.started;
    request.on_chunk = events.progress;
    auto reply = http_request(request);
    if (!reply) return R::failure("Failed to download the update package: " + reply.error());
    if (reply->status != 200) return R::failure("Failed to download the update package: " + status_reason(*reply));
    if (events.finished) events.finished();

    // Nothing of the package is unpacked before its signature holds.
    if (auto verified = verify_package_signature(reply->body, offer.signature, *key,
                                                 SignedPackage{offer.file_name, offer.version});
        !verified) {
        return R::failure(verified.error());
    }
    auto installed = install_package(reply->body, program_dir, program_file_name);
    if (!installed) return R::failure("Failed to install the update: " + installed.error());
    return installed;
}

}  // namespace vm
