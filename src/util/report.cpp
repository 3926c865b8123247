#include "util/report.h"

#include "util/utf8.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace vm {
namespace {

std::mutex& line_mutex() {
    static std::mutex m;
    return m;
}

void write_line(std::FILE* f, std::string_view line) {
    std::string buf;
    buf.reserve(line.size() + 1);
    buf.append(line);
    buf.push_back('\n');
    std::lock_guard lock(line_mutex());
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fflush(f);
}

}  // namespace

void print_line(std::string_view line) { write_line(stdout, line); }
// Failure lines quote what the world wrote (file and folder names, a
// file's own lines): shown inert here, once for every line, so no caller
// has to remember it.
void report_line(std::string_view line) { write_line(stderr, inert_text(line)); }

}  // namespace vm
