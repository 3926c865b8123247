// Used while the build has no embedded page table: every path gets one small
// document, so the windows, the bridge and the events can be driven all the
// same.
#include "shell/page_source.h"

namespace vm {

std::optional<PageFile> serve_page(std::string_view) {
    return PageFile{R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Vessa Marinet</title></head>
<body><p>Vessa Marinet</p></body></html>
)",
                    "text/html; charset=utf-8"};
}

}  // namespace vm
