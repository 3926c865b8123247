#pragma once

#include "auth/session_token.h"
#include "util/result.h"

#include <string_view>

namespace vm {

inline constexpr std::string_view VIEW_ANALYTICS = "view:analytics";

enum class CommandAccess {
    signed_in,       // a valid session token
    view_analytics,  // a valid session token whose claims grant VIEW_ANALYTICS
};

// The gate every protected command passes before it does anything else:
// "Auth failed: {}" with the verification's text, then, where the command
// needs it, the permission check's text unchanged. The claims are not kept.
Result<void> authorize_protected_command(std::string_view token, CommandAccess access);
Result<void> authorize_protected_command(const SessionTokenVerifier& verifier, std::string_view token,
                                         CommandAccess access);

}  // namespace vm
