#include "shell/permissions.h"

#include "update/base64.h"
#include "util/quoted_input.h"

#include <array>

namespace vm {
namespace {

struct PluginGrant {
    std::string_view plugin;
    std::initializer_list<std::string_view> commands;
    // Granted to the tables' HUD windows alone, not to their small windows
    // nor to the main window.
    bool hud_windows_only = false;
};

// The granted commands, by plugin. The process plugin's restart is granted
// so that an installed update can restart the program.
const std::array<PluginGrant, 19> kGrants{{
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
    {"clerk", {"initialize", "get_client_authorization_header", "set_client_authorization_header"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}},
    // What the HUD page draws, so that the window can be only that where
    // nothing blends it with the table below.
    {"hud", {"set_drawn_rects"}, true},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"macos-permissions",
     {"check_accessibility_permission", "check_camera_permission", "check_full_disk_access_permission",
      "check_input_monitoring_permission", "check_microphone_permission", "check_screen_recording_permission",
      "request_accessibility_permission", "request_camera_permission", "request_full_disk_access_permission",
      "request_input_monitoring_permission", "request_microphone_permission",
      "request_screen_recording_permission"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"sql", {"close", "execute", "load", "select"}},
    {"store",
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
      "set", "values"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
      "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title",
      "internal_toggle_maximize", "set_ignore_cursor_events", "start_dragging"}},
}};

constexpr std::array<std::string_view, 2> kWindowPatterns{"hud_*", "main"};

bool granted(std::string_view identifier, std::string_view window_label) {
    constexpr std::string_view prefix = "plugin:";
    if (!identifier.starts_with(prefix)) return false;
    identifier.remove_prefix(prefix.size());
    const auto bar = identifier.find('|');
    if (bar == std::string_view::npos) return false;
    const std::string_view plugin = identifier.substr(0, bar);
    const std::string_view command = identifier.substr(bar + 1);
    for (const PluginGrant& grant : kGrants) {
        if (grant.plugin != plugin) continue;
        if (grant.hud_windows_only && !is_hud_window_label(window_label)) return false;
        for (std::string_view c : grant.commands) {
            if (c == command) return true;
        }
    }
    return false;
}

bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with backtracking to the last star.
    std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool is_plugin_call(std::string_view identifier) { return identifier.starts_with("plugin:"); }

bool is_hud_window_label(std::string_view label) {
    constexpr std::string_view prefix = "hud_";
    if (!label.starts_with(prefix) || label.size() == prefix.size()) return false;
    for (char c : label.substr(prefix.size())) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

Result<void> check_plugin_call(std::string_view identifier, std::string_view window_label, bool own_origin) {
    bool window_covered = false;
    for (std::string_view pattern : kWindowPatterns) window_covered = window_covered || window_pattern_matches(pattern, window_label);
    if (own_origin && window_covered && granted(identifier, window_label)) return Ok{};
    return Result<void>::failure("Command " + quoted_input(identifier) + " not allowed by ACL");
}

bool opener_url_allowed(std::string_view url) {
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (starts_with_ascii_nocase(url, prefix)) return true;
    }
    return false;
}

std::optional<std::string> identity_host_from_key(std::string_view key) {
    if (!key.starts_with("pk_live_") && !key.starts_with("pk_test_")) return std::nullopt;
    std::string padded(key.substr(8));
    while (padded.size() % 4 != 0) padded += '=';
    auto decoded = decode_base64(padded);
    if (!decoded || decoded->size() < 2 || decoded->back() != '$') return std::nullopt;
    decoded->pop_back();
    for (char& c : *decoded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
        if (!ok) return std::nullopt;
    }
    return decoded;
}

bool http_url_allowed(std::string_view url, std::string_view identity_host) {
    if (identity_host.empty() || !starts_with_ascii_nocase(url, "https://")) return false;
    std::string_view rest = url.substr(8);
    std::string authority(rest.substr(0, rest.find_first_of("/?#")));
    for (char& c : authority) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // User information or a backslash would let another host hide behind
    // the identity host's name.
    if (authority.find_first_of("@\\") != std::string::npos) return false;
    const std::string host(identity_host);
    return authority == host || (host.find(':') == std::string::npos && authority == host + ":443");
}

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace vm
