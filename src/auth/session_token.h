#pragma once

#include "core/app_config.h"
#include "auth/http_get.h"
#include "auth/jwks_cache.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

struct PublicMetadata {
    std::vector<std::string> permissions;  // absent gives the empty list
};

// What a session token's payload is read for; other members are ignored.
struct Claims {
    std::string sub;
    std::uint64_t exp = 0;  // seconds since the Unix epoch
    PublicMetadata public_metadata;
};

struct Jwk {
    std::string kid;
    std::string use;
    std::string n;  // modulus, unpadded Base64url of its big-endian bytes
    std::string e;  // exponent, likewise
};

struct JwksResponse {
    std::vector<Jwk> keys;
};

// A key set document; a key lacking one of its four texts spoils the whole
// document.
Result<JwksResponse> parse_jwks_response(std::string_view body);
// The claims of a verified payload.
Result<Claims> parse_claims(const nlohmann::json& payload);

std::uint64_t system_now_seconds();

struct SessionTokenSettings {
    std::function<Result<std::string>()> jwks_url = configured_jwks_url;
    HttpTimeLimits time_limits;  // 10 s to connect, 10 s in all
    std::function<std::uint64_t()> now_seconds = system_now_seconds;
};

// RS256 session tokens against a published key set. The cache is shared
// with every other verifier given it; the key set is fetched only for a key
// identifier not cached yet. May block on that fetch: call it from a worker.
class SessionTokenVerifier {
public:
    explicit SessionTokenVerifier(JwksCache& cache, SessionTokenSettings settings = {});
    Result<Claims> verify(std::string_view token) const;

private:
    JwksCache& cache_;
    SessionTokenSettings settings_;
};

// The process-wide verification: JWKS_CACHE, the configured key-set
// address, the system clock, 10 s time limits.
Result<Claims> verify_session_token(std::string_view token);
// Tests only: shorter limits for the process-wide verification.
void set_session_token_time_limits_for_tests(HttpTimeLimits limits);

// Byte-for-byte membership of `permission` in the claims' permissions.
Result<void> check_permission(const Claims& claims, std::string_view permission);

}  // namespace vm
