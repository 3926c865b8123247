#include "auth/protected_command.h"

namespace vm {
namespace {

Result<void> gate(const Result<Claims>& claims, CommandAccess access) {
    if (!claims) return Result<void>::failure("Auth failed: " + claims.error());
    if (access == CommandAccess::view_analytics) return check_permission(*claims, VIEW_ANALYTICS);
    return Ok{};
}

}  // namespace

Result<void> authorize_protected_command(std::string_view token, CommandAccess access) {
    return gate(verify_session_token(token), access);
}

Result<void> authorize_protected_command(const SessionTokenVerifier& verifier, std::string_view token,
                                         CommandAccess access) {
    return gate(verifier.verify(token), access);
}

}  // namespace vm
