#pragma once

#include "core/app_handle.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

namespace vm {

// The bodies of the two overlay-settings commands; both run on the main
// thread.

// Replies {bet_size_enabled, rng_enabled, pot_odds_enabled} in this order;
// never fails (whatever cannot be read is on).
Result<nlohmann::ordered_json> get_overlay_settings_cmd(AppHandle& app);

// Replies null, or the store's error text.
Result<nlohmann::ordered_json> set_overlay_settings_cmd(AppHandle& app, bool bet_size_enabled, bool rng_enabled,
                                                        bool pot_odds_enabled);

}  // namespace vm
