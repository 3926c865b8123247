#include "shell/permissions.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

TEST(WindowPattern, StarStandsForAnyRun) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    } cases[] = {
        {"main", "main", true},         {"main", "main2", false},         {"main", "Main", false},
        {"hud_*", "hud_", true},        {"hud_*", "hud_42", true},        {"hud_*", "hud_42_rng", true},
        {"hud_*", "hud", false},        {"hud_*", "xhud_1", false},       {"*_rng", "hud_1_rng", true},
        {"a*b*c", "axxbyyc", true},     {"a*b*c", "axxbyy", false},       {"*", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_pattern_matches(c.pattern, c.label), c.matches) << c.pattern << " " << c.label;
    }
}

TEST(PermissionSet, GrantsThePagesFacilitiesToTheProgramsWindowsOnly) {
    struct Case {
        const char* identifier;
        const char* label;
        bool own_origin;
        bool allowed;
    } cases[] = {
        {"plugin:event|listen", "main", true, true},
        {"plugin:event|listen", "hud_7_rng", true, true},
        {"plugin:dialog|open", "main", true, true},
        {"plugin:opener|open_url", "hud_7", true, true},
        {"plugin:store|save", "main", true, true},
        {"plugin:updater|download_and_install", "main", true, true},
        {"plugin:macos-permissions|check_screen_recording_permission", "main", true, true},
        {"plugin:window|set_ignore_cursor_events", "hud_7", true, true},
        // granted so that an installed update can restart the program
        {"plugin:process|restart", "main", true, true},
        {"plugin:process|exit", "main", true, false},
        {"plugin:window|create", "main", true, false},
        {"plugin:opener|open_path", "main", true, false},
        {"plugin:event|listen", "settings", true, false},
        {"plugin:event|listen", "main", false, false},
        {"plugin:event", "main", true, false},
        {"plugin:|listen", "main", true, false},
    };
    for (const Case& c : cases) {
        auto checked = check_plugin_call(c.identifier, c.label, c.own_origin);
        EXPECT_EQ(checked.ok(), c.allowed) << c.identifier << " from " << c.label;
        if (!c.allowed) {
            EXPECT_EQ(checked.error(), std::string("Command ") + c.identifier + " not allowed by ACL");
        }
    }
    EXPECT_TRUE(is_plugin_call("plugin:event|listen"));
    EXPECT_FALSE(is_plugin_call("start_window_monitoring"));
}

TEST(PermissionSet, Scopes) {
    for (const char* url : {"https://example.com/x", "http://example.com", "mailto:a@b.c", "tel:+123", "HTTPS://A"}) {
        EXPECT_TRUE(opener_url_allowed(url)) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "app://localhost/", ""}) {
        EXPECT_FALSE(opener_url_allowed(url)) << url;
    }
    EXPECT_TRUE(http_url_allowed("https://api.example.com"));
    EXPECT_FALSE(http_url_allowed("http://api.example.com"));
}

TEST(EventNames, LettersDigitsAndFourMarks) {
    for (const char* name : {"import-progress", "hud_12_0_stats", "a/b:c", "X9"}) EXPECT_TRUE(valid_event_name(name)) << name;
    for (const char* name : {"", "a b", "a.b", "ä", "a\n", "a*"}) EXPECT_FALSE(valid_event_name(name)) << name;
}

}  // namespace
}  // namespace vm
