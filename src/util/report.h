#pragma once

#include <string_view>

namespace vm {

// Progress lines go to standard output, failures that are only reported to
// standard error. Each call writes one whole line, so lines of several
// threads may interleave but never mix. A failure line shows its control
// characters and bytes that are not UTF-8 as escapes (inert_text).
void print_line(std::string_view line);
void report_line(std::string_view line);

}  // namespace vm
