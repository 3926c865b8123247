#pragma once

#include "util/result.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vm {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
    // Every request has both limits.
    std::chrono::milliseconds connect_limit{10'000};
    std::chrono::milliseconds total_limit{30'000};
    // A longer reply fails the request.
    std::size_t max_body = 8 * 1024 * 1024;
    // Off where the announced length must be the length of the bytes
    // received (a download's progress).
    bool accept_compressed = true;
    // A certificate authority file trusted instead of the system's; empty:
    // the system's.
    std::string ca_file;
    // Called once before the first chunk of the body, with its announced
    // length when the server gave one.
    std::function<void(std::optional<std::size_t> content_length)> on_start;
    // Called for each received chunk of the body.
    std::function<void(std::size_t chunk_length)> on_chunk;
    // Set from another thread to end the request.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    long status = 0;
    std::string status_text;
    std::string url;
    HttpHeaders headers;  // names in lower case, as received
    std::string body;
};

// One HTTPS request (no other protocol, no redirects followed, no cookies).
// Fails with libcurl's reason, "Request cancelled" or "The reply is larger
// than N bytes"; any status counts as an answer.
Result<HttpResponse> http_request(const HttpRequest& request);

}  // namespace vm
