#include "auth/session_token.h"

#include "auth/base64url.h"

#include <atomic>
#include <chrono>
#include <optional>

namespace vm {
namespace {

using nlohmann::json;

constexpr std::uint64_t EXPIRY_LEEWAY_SECONDS = 60;

std::optional<json> parse_json(std::string_view text, std::string& error) {
    try {
        return json::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const json::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

Result<std::string> required_text(const json& object, const char* name, const std::string& where) {
    auto it = object.find(name);
    if (it == object.end()) return Result<std::string>::failure("missing field `" + std::string(name) + "`" + where);
    if (!it->is_string())
        return Result<std::string>::failure("invalid type: " + std::string(it->type_name()) + ", expected a text for `" +
                                            name + "`" + where);
    return it->get<std::string>();
}

struct TokenParts {
    std::string_view header;
    std::string_view payload;
    std::string_view signature;
    std::string_view signed_part;  // header and payload with their dot
};

std::optional<TokenParts> split_token(std::string_view token) {
    const auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = token.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    if (token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    return TokenParts{token.substr(0, first), token.substr(first + 1, second - first - 1), token.substr(second + 1),
                      token.substr(0, second)};
}

Result<json> decode_header(std::string_view token, std::optional<TokenParts>& parts) {
    using R = Result<json>;
    parts = split_token(token);
    if (!parts) return R::failure("the token is not three dot-separated parts");
    auto bytes = decode_base64url(parts->header);
    if (!bytes) return R::failure(bytes.error());
    std::string error;
    auto header = parse_json(*bytes, error);
    if (!header) return R::failure(error);
    if (!header->is_object()) return R::failure("invalid type: " + std::string(header->type_name()) + ", expected an object");
    return std::move(*header);
}

// The checks of a token whose key is known, in the order that decides which
// fault a token with several is reported by. Gives the verified payload.
Result<json> check_token(const TokenParts& parts, const json& header, const RsaPublicKey& key, std::uint64_t now) {
    using R = Result<json>;
    auto alg = header.find("alg");
    if (alg == header.end() || !alg->is_string() || alg->get<std::string>() != "RS256")
        return R::failure("invalid algorithm: only RS256 is accepted");

    auto signature = decode_base64url(parts.signature);
    if (!signature) return R::failure("invalid signature: " + signature.error());
    if (!key.verify_rs256(parts.signed_part, *signature)) return R::failure("invalid signature");

    auto payload_bytes = decode_base64url(parts.payload);
    if (!payload_bytes) return R::failure("invalid payload: " + payload_bytes.error());
    std::string error;
    auto payload = parse_json(*payload_bytes, error);
    if (!payload) return R::failure("invalid payload: " + error);

    const json* exp = nullptr;
    if (payload->is_object()) {
        auto it = payload->find("exp");
        if (it != payload->end()) exp = &*it;
    }
    if (!exp) return R::failure("missing required claim: `exp`");
    if (!exp->is_number_unsigned())
        return R::failure("invalid type: " + std::string(exp->type_name()) +
                          ", expected an unsigned integer for the required claim `exp`");
    if (now >= EXPIRY_LEEWAY_SECONDS && exp->get<std::uint64_t>() < now - EXPIRY_LEEWAY_SECONDS)
        return R::failure("expired signature");

    // No audience is expected, so any audience the token names is a wrong one.
    auto aud = payload->find("aud");
    if (aud != payload->end()) {
        bool texts = aud->is_string();
        if (aud->is_array()) {
            texts = true;
            for (const auto& entry : *aud) texts = texts && entry.is_string();
        }
        if (texts) return R::failure("invalid audience");
    }
    return std::move(*payload);
}

}  // namespace

Result<JwksResponse> parse_jwks_response(std::string_view body) {
    using R = Result<JwksResponse>;
    std::string error;
    auto doc = parse_json(body, error);
    if (!doc) return R::failure(error);
    if (!doc->is_object()) return R::failure("invalid type: " + std::string(doc->type_name()) + ", expected an object");
    auto keys = doc->find("keys");
    if (keys == doc->end()) return R::failure("missing field `keys`");
    if (!keys->is_array())
        return R::failure("invalid type: " + std::string(keys->type_name()) + ", expected a list for `keys`");
    JwksResponse response;
    response.keys.reserve(keys->size());
    for (std::size_t i = 0; i < keys->size(); ++i) {
        const json& entry = (*keys)[i];
        const std::string where = " in key " + std::to_string(i);
        if (!entry.is_object())
            return R::failure("invalid type: " + std::string(entry.type_name()) + ", expected an object" + where);
        Jwk jwk;
        for (auto [name, field] : {std::pair{"kid", &jwk.kid}, std::pair{"use", &jwk.use}, std::pair{"n", &jwk.n},
                                   std::pair{"e", &jwk.e}}) {
            auto text = required_text(entry, name, where);
            if (!text) return R::failure(text.error());
            *field = std::move(*text);
        }
        response.keys.push_back(std::move(jwk));
    }
    return response;
}

Result<Claims> parse_claims(const json& payload) {
    using R = Result<Claims>;
    if (!payload.is_object())
        return R::failure("invalid type: " + std::string(payload.type_name()) + ", expected an object");
    Claims claims;
    auto sub = required_text(payload, "sub", "");
    if (!sub) return R::failure(sub.error());
    claims.sub = std::move(*sub);

    auto exp = payload.find("exp");
    if (exp == payload.end()) return R::failure("missing field `exp`");
    if (!exp->is_number_unsigned())
        return R::failure("invalid type: " + std::string(exp->type_name()) + ", expected an unsigned integer for `exp`");
    claims.exp = exp->get<std::uint64_t>();

    auto metadata = payload.find("public_metadata");
    if (metadata == payload.end() || metadata->is_null()) return claims;
    if (!metadata->is_object())
        return R::failure("invalid type: " + std::string(metadata->type_name()) +
                          ", expected an object for `public_metadata`");
    auto permissions = metadata->find("permissions");
    if (permissions == metadata->end()) return claims;
    if (!permissions->is_array())
        return R::failure("invalid type: " + std::string(permissions->type_name()) +
                          ", expected a list of texts for `permissions`");
    for (const auto& entry : *permissions) {
        if (!entry.is_string())
            return R::failure("invalid type: " + std::string(entry.type_name()) +
                              ", expected a text in `permissions`");
        claims.public_metadata.permissions.push_back(entry.get<std::string>());
    }
    return claims;
}

std::uint64_t system_now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

SessionTokenVerifier::SessionTokenVerifier(JwksCache& cache, SessionTokenSettings settings)
    : cache_(cache), settings_(std::move(settings)) {}

Result<Claims> SessionTokenVerifier::verify(std::string_view token) const {
    using R = Result<Claims>;
    auto url = settings_.jwks_url();
    if (!url) return R::failure(url.error());

    std::optional<TokenParts> parts;
    auto header = decode_header(token, parts);
    if (!header) return R::failure("Failed to decode header: " + header.error());
    auto kid_field = header->find("kid");
    if (kid_field == header->end() || !kid_field->is_string()) return R::failure("Token header missing 'kid'");
    const std::string kid = kid_field->get<std::string>();

    std::optional<RsaPublicKey> key = cache_.find(kid);
    if (!key) {
        auto body = http_get(*url, settings_.time_limits);
        if (!body) return R::failure("Failed to fetch JWKS: " + body.error());
        auto jwks = parse_jwks_response(*body);
        if (!jwks) return R::failure("Failed to parse JWKS: " + jwks.error());
        const Jwk* found = nullptr;
        for (const Jwk& candidate : jwks->keys) {
            if (candidate.kid == kid && candidate.use == "sig") {
                found = &candidate;
                break;
            }
        }
        if (!found) return R::failure("JWK with kid '" + kid + "' not found");
        auto built = RsaPublicKey::from_components(found->n, found->e);
        if (!built) return R::failure("Failed to create decoding key: " + built.error());
        cache_.insert(kid, *built);
        key = std::move(*built);
    }

    auto payload = check_token(*parts, *header, *key, settings_.now_seconds());
    if (!payload) return R::failure("Failed to decode token as JSON: " + payload.error());
    auto claims = parse_claims(*payload);
    if (!claims) return R::failure("Failed to parse claims: " + claims.error());
    return claims;
}

namespace {
std::atomic<std::int64_t> process_connect_ms{HttpTimeLimits{}.connect.count()};
std::atomic<std::int64_t> process_total_ms{HttpTimeLimits{}.total.count()};
}  // namespace

Result<Claims> verify_session_token(std::string_view token) {
    SessionTokenSettings settings;
    settings.time_limits = {std::chrono::milliseconds(process_connect_ms.load()),
                            std::chrono::milliseconds(process_total_ms.load())};
    return SessionTokenVerifier(JWKS_CACHE, std::move(settings)).verify(token);
}

void set_session_token_time_limits_for_tests(HttpTimeLimits limits) {
    process_connect_ms = limits.connect.count();
    process_total_ms = limits.total.count();
}

Result<void> check_permission(const Claims& claims, std::string_view permission) {
    for (const std::string& held : claims.public_metadata.permissions)
        if (held == permission) return Ok{};
    return Result<void>::failure("Permission denied: '" + std::string(permission) + "' required");
}

}  // namespace vm
