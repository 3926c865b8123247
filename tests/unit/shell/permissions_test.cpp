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
        // what the HUD page draws: its window alone
        {"plugin:hud|set_drawn_rects", "hud_7", true, true},
        {"plugin:hud|set_drawn_rects", "hud_7_rng", true, false},
        {"plugin:hud|set_drawn_rects", "hud_7_bet_size", true, false},
        {"plugin:hud|set_drawn_rects", "hud_", true, false},
        {"plugin:hud|set_drawn_rects", "main", true, false},
        {"plugin:hud|set_drawn_rects", "hud_7", false, false},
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
}

TEST(PermissionSet, WebRequestsReachTheIdentityServiceOnly) {
    EXPECT_EQ(identity_host_from_key("pk_live_YWNjb3VudHMudmVzc2EtbWFyaW5ldC5pbyQ"), "accounts.vessa-marinet.io");
    EXPECT_EQ(identity_host_from_key("pk_test_bG9jYWxob3N0JA"), "localhost");
    EXPECT_EQ(identity_host_from_key("pk_test_MTI3LjAuMC4xOjg0NDMk"), "127.0.0.1:8443");
    for (const char* bad : {"", "sk_live_YWNjb3VudHMudmVzc2EtbWFyaW5ldC5pbyQ", "pk_test_bG9jYWxob3N0",
                            "pk_test_ZXZpbC5jb20vJA", "pk_test_!!"}) {
        EXPECT_FALSE(identity_host_from_key(bad)) << bad;
    }
    const char* host = "accounts.vessa-marinet.io";
    for (const char* url : {"https://accounts.vessa-marinet.io/v1/client?_is_native=1", "HTTPS://Accounts.Vessa-Marinet.IO/x",
                            "https://accounts.vessa-marinet.io", "https://accounts.vessa-marinet.io:443/v1"}) {
        EXPECT_TRUE(http_url_allowed(url, host)) << url;
    }
    for (const char* url : {"http://accounts.vessa-marinet.io/v1", "https://example.com/", "https://accounts.vessa-marinet.io.evil.com/",
                            "https://accounts.vessa-marinet.io@evil.com/", "https://evil.com/accounts.vessa-marinet.io",
                            "https://accounts.vessa-marinet.io:8443/", "https://accounts.vessa-marinet.io\\@evil.com/", ""}) {
        EXPECT_FALSE(http_url_allowed(url, host)) << url;
    }
    EXPECT_FALSE(http_url_allowed("https://x/", ""));
    EXPECT_TRUE(http_url_allowed("https://127.0.0.1:8443/v1", "127.0.0.1:8443"));
    EXPECT_FALSE(http_url_allowed("https://127.0.0.1/v1", "127.0.0.1:8443"));
}

TEST(EventNames, LettersDigitsAndFourMarks) {
    for (const char* name : {"import-progress", "hud_12_0_stats", "a/b:c", "X9"}) EXPECT_TRUE(valid_event_name(name)) << name;
    for (const char* name : {"", "a b", "a.b", "ä", "a\n", "a*"}) EXPECT_FALSE(valid_event_name(name)) << name;
}

}  // namespace
}  // namespace vm
