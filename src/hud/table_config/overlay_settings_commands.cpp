#include "hud/table_config/overlay_settings_commands.h"

#include "hud/table_config/layout_store.h"

namespace vm {

Result<nlohmann::ordered_json> get_overlay_settings_cmd(AppHandle& app) {
    return nlohmann::ordered_json::parse(serialize_overlay_settings_text(load_overlay_settings(app)));
}

Result<nlohmann::ordered_json> set_overlay_settings_cmd(AppHandle& app, bool bet_size_enabled, bool rng_enabled,
                                                        bool pot_odds_enabled) {
    OverlaySettings settings;
    settings.bet_size_enabled = bet_size_enabled;
    settings.rng_enabled = rng_enabled;
    settings.pot_odds_enabled = pot_odds_enabled;
    auto saved = save_overlay_settings(app, settings);
    if (!saved) return Result<nlohmann::ordered_json>::failure(saved.error());
    return nlohmann::ordered_json(nullptr);
}

}  // namespace vm
