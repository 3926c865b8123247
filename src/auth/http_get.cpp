#include "auth/http_get.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace vm {
namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

bool global_init_done() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

}  // namespace

Result<std::string> http_get(const std::string& url, HttpTimeLimits limits) {
    using R = Result<std::string>;
    if (!global_init_done()) return R::failure("cannot initialise the HTTP client");
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return R::failure("cannot create an HTTP request");

    std::string body;
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Worker threads: the time limits must not rely on signals.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        std::string text = curl_easy_strerror(rc);
        if (error_buffer[0] != '\0') {
            std::string detail = error_buffer;
            while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
            text += ": " + detail;
        }
        return R::failure(std::move(text));
    }
    return body;
}

}  // namespace vm
