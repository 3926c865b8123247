#pragma once

#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vm {

// Installs a verified package over the program's folder: unpacks it into a
// staging folder beside it, checks that it holds the program, then swaps
// the folders by renaming, keeping the old one as "<folder>.old". On any
// failure the program's folder is as it was. Returns the path of the
// program in the new folder.
Result<std::filesystem::path> install_package(std::string_view package, const std::filesystem::path& program_dir,
                                              const std::string& program_file_name);

}  // namespace vm
