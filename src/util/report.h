#pragma once

#include <string_view>

namespace vm {

// Progress lines go to standard output, failures that are only reported to
// standard error. Each call writes one whole line, so lines of several
// threads may interleave but never mix.
void print_line(std::string_view line);
void report_line(std::string_view line);

}  // namespace vm
