#pragma once

#include "util/result.h"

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

// Checks a facility call: a page of the program's own origin in a window
// that one of the grant's patterns covers. Fails with "Command {} not
// allowed by ACL".
Result<void> check_plugin_call(std::string_view identifier, std::string_view window_label, bool own_origin);

// The opener's scope: mailto:, tel:, http:// and https:// addresses.
bool opener_url_allowed(std::string_view url);
// The web-request scope: https:// addresses only.
bool http_url_allowed(std::string_view url);

// Event names hold only letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

}  // namespace vm
