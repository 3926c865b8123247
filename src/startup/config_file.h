#pragma once

#include "core/app_config.h"
#include "core/app_handle.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace vm {

// Where the configuration file lives under the resource folder.
inline constexpr const char* CONFIG_FILE_RELATIVE = "resources/config.json";

// A path as start-up prints it: between double quotes, every backslash
// doubled.
std::string quoted_path(const std::filesystem::path& path);

// Reads the configuration text: a JSON object with the three texts (other
// members ignored, a member given twice an error) or an array of the three
// texts in the order clerk_publishable_key, clerk_jwks_url,
// database_filename. Fails with the reader's description, which ends with
// the line and column of the fault.
Result<AppConfig> parse_app_config(std::string_view text);

// Reads <resource_dir>/resources/config.json into the process-wide slot.
// "Failed to read config from {}: {}", "Failed to parse config: {}" or
// "Config already loaded" (the loaded configuration then stays).
Result<void> load_config(const std::filesystem::path& resource_dir);

// The get_app_config command: the file read again, as whatever JSON value
// it holds. "Failed to get resource dir: {}", "Failed to read config from
// {}: {}" or "Failed to parse config: {}".
Result<nlohmann::ordered_json> get_app_config(AppHandle& app);

}  // namespace vm
