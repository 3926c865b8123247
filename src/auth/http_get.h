#pragma once

#include "util/result.h"

#include <chrono>
#include <string>

namespace vm {

struct HttpTimeLimits {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds total{10000};
};

// One plain GET: no headers of our own, no credentials. The status code is
// not examined; the body is returned whatever it is. The error text is the
// HTTP client's own description.
Result<std::string> http_get(const std::string& url, HttpTimeLimits limits);

}  // namespace vm
