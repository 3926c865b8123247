#include "update/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vm {
namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool global_init_done() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

struct Transfer {
    const HttpRequest* request = nullptr;
    CURL* curl = nullptr;
    HttpResponse response;
    bool started = false;
    bool too_large = false;
    bool status_line_seen = false;

    void start() {
        if (started) return;
        started = true;
        if (!request->on_start) return;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        request->on_start(length >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(length)) : std::nullopt);
    }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->response.body.size() + n > t->request->max_body) {
        t->too_large = true;
        return 0;  // ends the transfer
    }
    t->start();
    t->response.body.append(data, n);
    if (t->request->on_chunk && n > 0) t->request->on_chunk(n);
    return n;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new reply (after a 100 Continue, say) replaces the headers.
        t->response.headers.clear();
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
        t->response.status_text = second == std::string::npos ? std::string() : trim(line.substr(second + 1));
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) return n;
    std::string name = line.substr(0, colon);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    t->response.headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->request->cancel && t->request->cancel->load() ? 1 : 0;
}

bool header_text_ok(const std::string& s) {
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace

Result<HttpResponse> http_request(const HttpRequest& request) {
    using R = Result<HttpResponse>;
    if (!global_init_done()) return R::failure("cannot initialise the HTTP client");
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return R::failure("cannot create an HTTP request");
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, SlistFree> headers;
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || !header_text_ok(name) || !header_text_ok(value) || name.find(':') != std::string::npos) {
            return R::failure("invalid header: " + name);
        }
        // "Name;" is how libcurl is told to send a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) return R::failure("cannot create an HTTP request");
        headers.release();
        headers.reset(next);
    }

    Transfer transfer;
    transfer.request = &request;
    transfer.curl = c;
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Worker threads: the time limits must not rely on signals.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_limit.count()));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
    if (request.accept_compressed) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    const std::string& method = request.method;
    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        for (char ch : method) {
            if (!(ch >= 'A' && ch <= 'Z')) return R::failure("invalid method: " + method);
        }
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (request.body) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        if (method == "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
    }

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        if (request.cancel && request.cancel->load()) return R::failure("Request cancelled");
        if (transfer.too_large) {
            return R::failure("The reply is larger than " + std::to_string(request.max_body) + " bytes");
        }
        std::string text = curl_easy_strerror(rc);
        if (error_buffer[0] != '\0') {
            std::string detail = trim(error_buffer);
            if (detail != text) text += ": " + detail;
        }
        return R::failure(std::move(text));
    }
    transfer.start();
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    transfer.response.url = effective ? effective : request.url;
    return std::move(transfer.response);
}

}  // namespace vm
