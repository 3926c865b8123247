#pragma once

#include "util/result.h"

#include <string>

namespace vm {

struct AppConfig {
    std::string clerk_publishable_key;
    std::string clerk_jwks_url;
    std::string database_filename;
    bool operator==(const AppConfig&) const = default;
};

// The process-wide configuration slot: empty at start, filled once during
// start-up, read without a lock afterwards. false when already filled (the
// configuration that is there stays).
bool fill_app_config(AppConfig config);
// The loaded configuration, or nullptr while nothing is loaded.
const AppConfig* loaded_app_config();

// The two readings with their fallbacks.
Result<std::string> configured_jwks_url();   // "Config not loaded" while empty
std::string configured_database_filename();  // "db.db" while empty

// Tests only: empties the slot again.
void reset_app_config_for_tests();

}  // namespace vm
