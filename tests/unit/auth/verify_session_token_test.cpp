#include "core/app_config.h"
#include "auth/protected_command.h"
#include "auth/session_token.h"
#include "unit/auth/kit/key_set_server.h"
#include "unit/auth/kit/token_minter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace vm {
namespace {

using nlohmann::json;
using testkit::base64url;
using testkit::KeySetServer;
using testkit::TokenMinter;

constexpr std::uint64_t NOW = 1'750'000'000;

const TokenMinter& minter() {
    static const TokenMinter m;
    return m;
}
const TokenMinter& other_minter() {
    static const TokenMinter m(1024);
    return m;
}

json header(const std::string& kid = "k1", const std::string& alg = "RS256") {
    return {{"alg", alg}, {"typ", "JWT"}, {"kid", kid}};
}
json payload(std::uint64_t exp = NOW + 600) {
    return {{"sub", "user_1"}, {"exp", exp}, {"public_metadata", {{"permissions", {"view:analytics"}}}}};
}
json with(json base, const std::string& key, json value) {
    base[key] = std::move(value);
    return base;
}
json without(json base, const std::string& key) {
    base.erase(key);
    return base;
}
std::string key_set(std::initializer_list<json> keys) {
    json list = json::array();
    for (const json& k : keys) list.push_back(k);
    return json{{"keys", list}}.dump();
}
std::string good_set() { return key_set({minter().jwk("k1")}); }

class VerifierTest : public ::testing::Test {
protected:
    SessionTokenVerifier verifier(std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
        SessionTokenSettings s;
        s.jwks_url = [url = server.url()]() -> Result<std::string> { return url; };
        s.time_limits = {limit, limit};
        s.now_seconds = [] { return NOW; };
        return SessionTokenVerifier(cache, std::move(s));
    }

    KeySetServer server;
    JwksCache cache;
};

struct Case {
    const char* name;
    int status;
    std::function<std::string()> body;
    std::function<std::string()> token;
    const char* error;   // nullptr: accepted
    const char* detail;  // nullptr: `error` is the whole text; else its beginning, and this is in the description
    int requests;
};

const Case CASES[] = {
    {"valid", 200, good_set, [] { return minter().rs256(header(), payload()); }, nullptr, nullptr, 1},
    {"no kid, no request", 200, good_set, [] { return minter().rs256(without(header(), "kid"), payload()); },
     "Token header missing 'kid'", nullptr, 0},
    {"kid not a text", 200, good_set, [] { return minter().rs256(with(header(), "kid", 7), payload()); },
     "Token header missing 'kid'", nullptr, 0},
    {"two parts", 200, good_set, [] { return base64url(header().dump()) + "." + base64url(payload().dump()); },
     "Failed to decode header: ", "three dot-separated parts", 0},
    {"header not Base64url", 200, good_set, [] { return std::string("e30*.e30.e30"); }, "Failed to decode header: ",
     "Base64url", 0},
    {"header not an object", 200, good_set, [] { return minter().rs256_raw("[1]", payload().dump()); },
     "Failed to decode header: ", "expected an object", 0},
    {"header not JSON", 200, good_set, [] { return minter().rs256_raw("{kid", payload().dump()); },
     "Failed to decode header: ", "parse error", 0},
    {"only key for the kid is for encryption", 200, [] { return key_set({minter().jwk("k1", "enc")}); },
     [] { return minter().rs256(header(), payload()); }, "JWK with kid 'k1' not found", nullptr, 1},
    {"kid absent from the set", 200, [] { return key_set({minter().jwk("k2")}); },
     [] { return minter().rs256(header(), payload()); }, "JWK with kid 'k1' not found", nullptr, 1},
    {"kid matched byte for byte", 200, [] { return key_set({minter().jwk("K1")}); },
     [] { return minter().rs256(header(), payload()); }, "JWK with kid 'k1' not found", nullptr, 1},
    {"encryption key passed over for a later signing key", 200,
     [] { return key_set({other_minter().jwk("k1", "enc"), minter().jwk("k1")}); },
     [] { return minter().rs256(header(), payload()); }, nullptr, nullptr, 1},
    {"first signing key with the kid is the one taken", 200,
     [] { return key_set({other_minter().jwk("k1"), minter().jwk("k1")}); },
     [] { return minter().rs256(header(), payload()); }, "Failed to decode token as JSON: ", "signature", 1},
    {"error status, body without keys", 500, [] { return std::string(R"({"error":"down"})"); },
     [] { return minter().rs256(header(), payload()); }, "Failed to parse JWKS: ", "`keys`", 1},
    {"error status, valid key set", 503, good_set, [] { return minter().rs256(header(), payload()); }, nullptr, nullptr,
     1},
    {"body not JSON", 200, [] { return std::string("<html>"); }, [] { return minter().rs256(header(), payload()); },
     "Failed to parse JWKS: ", "parse error", 1},
    {"a key without use spoils the set", 200,
     [] { return key_set({minter().jwk("k1"), without(minter().jwk("k2"), "use")}); },
     [] { return minter().rs256(header(), payload()); }, "Failed to parse JWKS: ", "`use`", 1},
    {"a key with a number for n spoils the set", 200,
     [] { return key_set({minter().jwk("k1"), with(minter().jwk("k2"), "n", 5)}); },
     [] { return minter().rs256(header(), payload()); }, "Failed to parse JWKS: ", "`n`", 1},
    {"kty and alg are not needed", 200, [] { return key_set({without(without(minter().jwk("k1"), "kty"), "alg")}); },
     [] { return minter().rs256(header(), payload()); }, nullptr, nullptr, 1},
    {"modulus not Base64url", 200, [] { return key_set({with(minter().jwk("k1"), "n", "AQAB=")}); },
     [] { return minter().rs256(header(), payload()); }, "Failed to create decoding key: ", "modulus", 1},
    {"exp at now-60 is within the leeway", 200, good_set, [] { return minter().rs256(header(), payload(NOW - 60)); },
     nullptr, nullptr, 1},
    {"exp at now-61 has expired", 200, good_set, [] { return minter().rs256(header(), payload(NOW - 61)); },
     "Failed to decode token as JSON: ", "expired", 1},
    {"exp missing", 200, good_set, [] { return minter().rs256(header(), without(payload(), "exp")); },
     "Failed to decode token as JSON: ", "missing required claim", 1},
    {"exp a text", 200, good_set, [] { return minter().rs256(header(), with(payload(), "exp", "1999999999")); },
     "Failed to decode token as JSON: ", "`exp`", 1},
    {"exp negative", 200, good_set, [] { return minter().rs256(header(), with(payload(), "exp", -1)); },
     "Failed to decode token as JSON: ", "`exp`", 1},
    {"nbf in the future is not examined", 200, good_set,
     [] { return minter().rs256(header(), with(payload(), "nbf", NOW + 3600)); }, nullptr, nullptr, 1},
    {"aud as a text", 200, good_set, [] { return minter().rs256(header(), with(payload(), "aud", "app")); },
     "Failed to decode token as JSON: ", "audience", 1},
    {"aud as a list of texts", 200, good_set,
     [] { return minter().rs256(header(), with(payload(), "aud", {"app", "web"})); },
     "Failed to decode token as JSON: ", "audience", 1},
    {"aud of another kind passes", 200, good_set, [] { return minter().rs256(header(), with(payload(), "aud", 5)); },
     nullptr, nullptr, 1},
    {"HS256", 200, good_set, [] { return TokenMinter::hs256(header("k1", "HS256"), payload(), "secret"); },
     "Failed to decode token as JSON: ", "algorithm", 1},
    {"RS256 signature under another alg", 200, good_set,
     [] { return minter().rs256(header("k1", "RS512"), payload()); }, "Failed to decode token as JSON: ", "algorithm",
     1},
    {"tampered payload", 200, good_set,
     [] {
         std::string t = minter().rs256(header(), payload());
         std::string forged = base64url(with(payload(), "sub", "user_2").dump());
         auto a = t.find('.'), b = t.rfind('.');
         return t.substr(0, a + 1) + forged + t.substr(b);
     },
     "Failed to decode token as JSON: ", "signature", 1},
    {"tampered signature", 200, good_set,
     [] {
         std::string t = minter().rs256(header(), payload());
         char& c = t[t.rfind('.') + 5];
         c = c == 'A' ? 'B' : 'A';
         return t;
     },
     "Failed to decode token as JSON: ", "signature", 1},
    {"signed payload that is not JSON", 200, good_set, [] { return minter().rs256_raw(header().dump(), "{sub"); },
     "Failed to decode token as JSON: ", "payload", 1},
    {"permissions null", 200, good_set,
     [] { return minter().rs256(header(), with(payload(), "public_metadata", {{"permissions", nullptr}})); },
     "Failed to parse claims: ", "`permissions`", 1},
    {"permissions a text", 200, good_set,
     [] { return minter().rs256(header(), with(payload(), "public_metadata", {{"permissions", "view:analytics"}})); },
     "Failed to parse claims: ", "`permissions`", 1},
    {"permissions holding a number", 200, good_set,
     [] { return minter().rs256(header(), with(payload(), "public_metadata", {{"permissions", {"a", 1}}})); },
     "Failed to parse claims: ", "`permissions`", 1},
    {"sub missing", 200, good_set, [] { return minter().rs256(header(), without(payload(), "sub")); },
     "Failed to parse claims: ", "`sub`", 1},
    {"sub a number", 200, good_set, [] { return minter().rs256(header(), with(payload(), "sub", 3)); },
     "Failed to parse claims: ", "`sub`", 1},
    {"no public_metadata", 200, good_set, [] { return minter().rs256(header(), without(payload(), "public_metadata")); },
     nullptr, nullptr, 1},
    {"public_metadata null is no metadata", 200, good_set,
     [] { return minter().rs256(header(), with(payload(), "public_metadata", nullptr)); }, nullptr, nullptr, 1},
    {"public_metadata a text", 200, good_set,
     [] { return minter().rs256(header(), with(payload(), "public_metadata", "view:analytics")); },
     "Failed to parse claims: ", "`public_metadata`", 1},
    {"public_metadata without permissions", 200, good_set,
     [] { return minter().rs256(header(), with(payload(), "public_metadata", json::object())); }, nullptr, nullptr, 1},
};

TEST_F(VerifierTest, TokenTable) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        cache.clear();
        const int before = server.request_count();
        server.set_reply(c.status, c.body());
        auto result = verifier().verify(c.token());
        EXPECT_EQ(server.request_count() - before, c.requests);
        if (!c.error) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(result->sub, "user_1");
            continue;
        }
        ASSERT_FALSE(result.ok());
        if (!c.detail) {
            EXPECT_EQ(result.error(), c.error);
        } else {
            EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
            EXPECT_NE(result.error().find(c.detail, std::string(c.error).size()), std::string::npos) << result.error();
        }
    }
}

TEST_F(VerifierTest, ClaimsAreReadFromTheVerifiedPayload) {
    server.set_reply(200, good_set());
    json p = with(payload(), "public_metadata", {{"permissions", {"a", "view:analytics"}}, {"role", "x"}});
    p["extra"] = {1, 2};
    auto claims = verifier().verify(minter().rs256(header(), p));
    ASSERT_TRUE(claims.ok()) << claims.error();
    EXPECT_EQ(claims->sub, "user_1");
    EXPECT_EQ(claims->exp, NOW + 600);
    EXPECT_EQ(claims->public_metadata.permissions, (std::vector<std::string>{"a", "view:analytics"}));
}

TEST_F(VerifierTest, CachedKeyServesLaterTokensWithoutARequest) {
    server.set_reply(200, good_set());
    auto v = verifier();
    ASSERT_TRUE(v.verify(minter().rs256(header(), payload())).ok());
    server.set_reply(500, "gone");
    auto second = v.verify(minter().rs256(header(), with(payload(), "sub", "user_1")));
    EXPECT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(VerifierTest, KeyIdentifierNotFoundIsFetchedAgainUntilPublished) {
    server.set_reply(200, key_set({minter().jwk("k1", "enc")}));
    auto v = verifier();
    const std::string token = minter().rs256(header(), payload());
    EXPECT_EQ(v.verify(token).error(), "JWK with kid 'k1' not found");
    EXPECT_EQ(v.verify(token).error(), "JWK with kid 'k1' not found");
    EXPECT_EQ(server.request_count(), 2);
    EXPECT_EQ(cache.size(), 0u);

    server.set_reply(200, good_set());
    EXPECT_TRUE(v.verify(token).ok());
    EXPECT_TRUE(v.verify(token).ok());
    EXPECT_EQ(server.request_count(), 3);
}

TEST_F(VerifierTest, OtherAlgorithmsRefusedEvenWithTheKeyCached) {
    server.set_reply(200, good_set());
    auto v = verifier();
    ASSERT_TRUE(v.verify(minter().rs256(header(), payload())).ok());
    for (const std::string& token : {TokenMinter::hs256(header("k1", "HS256"), payload(), "secret"),
                                     TokenMinter::unsigned_token(header("k1", "none"), payload()),
                                     TokenMinter::unsigned_token(without(header(), "alg"), payload())}) {
        auto result = v.verify(token);
        ASSERT_FALSE(result.ok()) << token;
        EXPECT_EQ(result.error().rfind("Failed to decode token as JSON: ", 0), 0u) << result.error();
    }
    EXPECT_EQ(server.request_count(), 1);
}

TEST_F(VerifierTest, KeyBuiltStaysCachedWhenTheTokenThenFails) {
    server.set_reply(200, good_set());
    auto v = verifier();
    EXPECT_FALSE(v.verify(minter().rs256(header(), payload(NOW - 3600))).ok());
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(v.verify(minter().rs256(header(), payload())).ok());
    EXPECT_EQ(server.request_count(), 1);
}

TEST_F(VerifierTest, ServerThatNeverAnswersHitsTheTimeLimit) {
    server.set_silent(true);
    const auto start = std::chrono::steady_clock::now();
    auto result = verifier(std::chrono::milliseconds(300)).verify(minter().rs256(header(), payload()));
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Failed to fetch JWKS: ", 0), 0u) << result.error();
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the time limit did not end the request";
}

TEST_F(VerifierTest, RefusedConnection) {
    std::string url;
    {
        KeySetServer gone;
        url = gone.url();
    }
    SessionTokenSettings s;
    s.jwks_url = [url]() -> Result<std::string> { return url; };
    s.now_seconds = [] { return NOW; };
    auto result = SessionTokenVerifier(cache, s).verify(minter().rs256(header(), payload()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Failed to fetch JWKS: ", 0), 0u) << result.error();
}

TEST_F(VerifierTest, ConcurrentVerificationsShareOneCache) {
    server.set_reply(200, good_set());
    auto v = verifier();
    const std::string token = minter().rs256(header(), payload());
    std::vector<std::thread> threads;
    std::atomic<int> accepted{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 5; ++j) accepted += v.verify(token).ok() ? 1 : 0;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted, 30);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_GE(server.request_count(), 1);
    EXPECT_LE(server.request_count(), 6);
}

// The process-wide path: the configured address, JWKS_CACHE, the system clock.
class ProtectedCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_app_config_for_tests();
        JWKS_CACHE.clear();
    }
    void TearDown() override {
        reset_app_config_for_tests();
        JWKS_CACHE.clear();
        set_session_token_time_limits_for_tests({});
    }
    static std::uint64_t later() { return system_now_seconds() + 3600; }

    KeySetServer server;
};

TEST_F(ProtectedCommandTest, ConfigNotLoaded) {
    const std::string token = minter().rs256(header(), payload(later()));
    EXPECT_EQ(verify_session_token(token).error(), "Config not loaded");
    EXPECT_EQ(authorize_protected_command(token, CommandAccess::signed_in).error(), "Auth failed: Config not loaded");
    EXPECT_EQ(server.request_count(), 0);
}

TEST_F(ProtectedCommandTest, RuleOfEveryProtectedCommand) {
    ASSERT_TRUE(fill_app_config({"pk_test_x", server.url(), "db.db"}));
    server.set_reply(200, good_set());
    const std::string granted = minter().rs256(header(), payload(later()));
    const std::string not_granted = minter().rs256(
        header(), with(payload(later()), "public_metadata", {{"permissions", {"View:Analytics", "view:analytics "}}}));
    const std::string no_metadata = minter().rs256(header(), without(payload(later()), "public_metadata"));
    const std::string no_kid = minter().rs256(without(header(), "kid"), payload(later()));
    const std::string bad_claims = minter().rs256(
        header(), with(payload(later()), "public_metadata", {{"permissions", nullptr}}));

    struct Row {
        const char* name;
        const std::string& token;
        CommandAccess access;
        const char* error;
    } rows[] = {
        {"granted, analytics", granted, CommandAccess::view_analytics, nullptr},
        {"granted, signed in", granted, CommandAccess::signed_in, nullptr},
        {"case and blank differ", not_granted, CommandAccess::view_analytics,
         "Permission denied: 'view:analytics' required"},
        {"no metadata, analytics", no_metadata, CommandAccess::view_analytics,
         "Permission denied: 'view:analytics' required"},
        {"no metadata, signed in", no_metadata, CommandAccess::signed_in, nullptr},
        {"no kid", no_kid, CommandAccess::signed_in, "Auth failed: Token header missing 'kid'"},
        {"no kid before the permission", no_kid, CommandAccess::view_analytics,
         "Auth failed: Token header missing 'kid'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto result = authorize_protected_command(r.token, r.access);
        if (r.error) {
            EXPECT_EQ(result.error(), r.error);
        } else {
            EXPECT_TRUE(result.ok()) << result.error();
        }
    }
    auto claims = authorize_protected_command(bad_claims, CommandAccess::signed_in);
    EXPECT_EQ(claims.error().rfind("Auth failed: Failed to parse claims: ", 0), 0u) << claims.error();
    EXPECT_EQ(server.request_count(), 1);
}

TEST_F(ProtectedCommandTest, NeverAnsweringServerUnderTheTestLimits) {
    ASSERT_TRUE(fill_app_config({"pk_test_x", server.url(), "db.db"}));
    server.set_silent(true);
    set_session_token_time_limits_for_tests({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    auto result =
        authorize_protected_command(minter().rs256(header(), payload(later())), CommandAccess::view_analytics);
    EXPECT_EQ(result.error().rfind("Auth failed: Failed to fetch JWKS: ", 0), 0u) << result.error();
    EXPECT_EQ(server.request_count(), 1);
}

}  // namespace
}  // namespace vm
