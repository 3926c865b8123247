#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vm {

struct PageFile {
    std::string bytes;
    std::string content_type;
};

// The answer of the page server for the path of an app://localhost request
// (still percent-encoded), or nothing for "not found".
std::optional<PageFile> serve_page(std::string_view request_path);

}  // namespace vm
