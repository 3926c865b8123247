#include "shell/page_source.h"

#include "page_assets/embedded.h"

namespace vm {

std::optional<PageFile> serve_page(std::string_view request_path) {
    auto response = page_assets::serve(page_assets::embedded_page_table(), request_path);
    if (!response) return std::nullopt;
    return PageFile{std::move(response->body), std::string(response->content_type)};
}

}  // namespace vm
