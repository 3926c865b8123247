#pragma once

#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

// An entry's path inside a package, normalised ("./a//b" → "a/b"); nothing
// for an absolute path, a ".." part, an empty path or a NUL.
std::optional<std::string> safe_entry_path(std::string_view path);

// Whether a link stored at entry_path with this target stays inside the
// package: a relative target without any ".." part.
bool safe_link_target(std::string_view target);

// Unpacks a gzip-compressed tar package into the folder (which must exist
// and be empty). Only folders, files and links that stay inside are
// taken; nothing is written through a link. Fails with the entry's reason.
Result<void> unpack_package(std::string_view package, const std::filesystem::path& into);

}  // namespace vm
