#include "page_assets/page_table.h"

#include "util/report.h"
#include "util/utf8.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace vm::page_assets {

namespace {

constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::uint64_t page_path_hash(std::uint64_t key, std::string_view path) {
    std::uint64_t h = fnv_offset ^ key;
    for (char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= fnv_prime;
    }
    // FNV alone mixes its high bits poorly; the bucket comes from them.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

const PageFile* find(const PageTable& table, std::string_view path) {
    if (table.files.empty() || table.displacements.empty()) return nullptr;
    std::uint64_t h = page_path_hash(table.hash_key, path);
    std::uint64_t g = h >> 42;
    std::uint64_t f1 = (h >> 21) & 0x1FFFFF;
    std::uint64_t f2 = h & 0x1FFFFF;
    const Displacement& d = table.displacements[g % table.displacements.size()];
    std::size_t slot = (f2 + f1 * d.d1 + d.d2) % table.files.size();
    const PageFile& file = table.files[slot];
    return file.path == path ? &file : nullptr;
}

std::optional<std::string> look_up(const PageTable& table, std::string_view path) {
    const PageFile* file = find(table, path);
    if (!file) return std::nullopt;
    if (std::size_t{file->offset} + file->compressed_size > table.blob.size()) {
        report_line("Page file " + std::string(path) + " lies outside the page table");
        return std::nullopt;
    }
    std::string out(file->size, '\0');
    std::size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(
        file->compressed_size, reinterpret_cast<const std::uint8_t*>(table.blob.data() + file->offset),
        &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != out.size()) {
        report_line("Page file " + std::string(path) + " could not be decompressed");
        return std::nullopt;
    }
    return out;
}

std::string request_key(std::string_view request_path) {
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    std::string path = replace_invalid_utf8(percent_decode(request_path));
    if (path.empty()) return "/index.html";
    std::string key;
    key.reserve(path.size() + 1);
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (!part.empty()) {
            key += '/';
            key += part;
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return key.empty() ? "/" : key;
}

std::optional<PageResponse> serve(const PageTable& table, std::string_view request_path) {
    std::string key = request_key(request_path);
    const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
    for (const std::string& candidate : candidates) {
        const PageFile* file = find(table, candidate);
        if (!file) continue;
        auto body = look_up(table, file->path);
        if (!body) return std::nullopt;
        return PageResponse{std::move(*body), content_type(file->path), file->path};
    }
    return std::nullopt;
}

std::string_view content_type(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    };
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const auto& [extension, type] : types) {
        if (ends_with(name, extension)) return type;
    }
    return "application/octet-stream";
}

}  // namespace vm::page_assets
