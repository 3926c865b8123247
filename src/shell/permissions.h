#pragma once

#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace vm {

// The one permission set of every window, fixed at build time: which shell
// facilities (identifiers "plugin:<plugin>|<command>") a page may call.

// `*` stands for any run of characters, every other character for itself.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

// Whether the identifier names a shell facility rather than a command of
// the core.
bool is_plugin_call(std::string_view identifier);

// A table's HUD window: `hud_` and the table window's number, without the
// suffix of one of its small windows.
bool is_hud_window_label(std::string_view label);

// Checks a facility call: a page of the program's own origin in a window
// that one of the grant's patterns covers. Fails with "Command {} not
// allowed by ACL".
Result<void> check_plugin_call(std::string_view identifier, std::string_view window_label, bool own_origin);

// The opener's scope: mailto:, tel:, http:// and https:// addresses.
bool opener_url_allowed(std::string_view url);
// The identity service's host as its publishable key names it
// ("pk_live_" or "pk_test_" + Base64 of "<host>$", lower case); nothing
// for any other text.
std::optional<std::string> identity_host_from_key(std::string_view publishable_key);
// The web-request scope: the pages' web requests are the identity client's,
// so only https:// addresses of the identity service's host (with the port
// when the key names one) are allowed.
bool http_url_allowed(std::string_view url, std::string_view identity_host);

// Event names hold only letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

}  // namespace vm
