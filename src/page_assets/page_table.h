#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vm::page_assets {

// One file of the page build: its path ("/" + the file's path in the build,
// case-sensitive) and where its Brotli stream lies in the table's blob.
// Identical files share one stream.
struct PageFile {
    std::string_view path;
    std::uint32_t offset = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
};

// The displacement pair of one bucket of the table's perfect hash.
struct Displacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// A table of page files, generated at build time. `files` is in slot order
// of a hash-and-displace index over the paths: a path's hash picks a bucket,
// the bucket's pair picks one slot, and one comparison decides.
struct PageTable {
    std::string_view blob;
    std::span<const PageFile> files;
    std::span<const Displacement> displacements;
    std::uint64_t hash_key = 0;
};

// The index's hash of a path; the table generator computes the same.
std::uint64_t page_path_hash(std::uint64_t key, std::string_view path);

// The entry stored under exactly this path, or nullptr.
const PageFile* find(const PageTable& table, std::string_view path);

// The decompressed bytes of the entry under exactly this path; absent when
// there is none (or its stream is damaged, which is reported).
std::optional<std::string> look_up(const PageTable& table, std::string_view path);

struct PageResponse {
    std::string body;
    std::string_view content_type;
    std::string_view path;  // the entry that answered
};

// Answers a request of a web view for the page origin. `request_path` is
// the URL's path as requested, percent escapes intact, without query or
// fragment. Tries the path itself, with ".html", with "/index.html", and
// finally "/index.html", so every route gets the page document.
std::optional<PageResponse> serve(const PageTable& table, std::string_view request_path);

// The path with one trailing "/" removed, percent escapes decoded (bytes
// that are not UTF-8 become U+FFFD) and its parts joined under one leading
// "/"; the empty path gives "/index.html".
std::string request_key(std::string_view request_path);

// The content type for a file path, by its extension.
std::string_view content_type(std::string_view path);

}  // namespace vm::page_assets
