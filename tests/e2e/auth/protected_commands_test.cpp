// The real program under a display of the test's own: its main window's page
// calls a protected command with tokens signed by the test, the key set
// served from a loopback server named in the program's configuration.
#include "e2e_support.h"

#include "unit/auth/kit/key_set_server.h"
#include "unit/auth/kit/token_minter.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <thread>

namespace e2e {
namespace {

json token_payload(const json& permissions) {
    return {{"sub", "user_1"},
            {"exp", static_cast<std::int64_t>(std::time(nullptr)) + 3600},
            {"public_metadata", {{"permissions", permissions}}}};
}

const json kHeader = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "k1"}};

TEST(ProtectedCommandsInTheProgram, TheSummaryAnswersOnlyAGrantedTokenOfThePublishedKey) {
    // Declared in this order so that the program stops before its folders
    // go and the display last, whichever assertion ends the test.
    Xvfb x;
    const vm::testkit::TokenMinter published;
    const vm::testkit::TokenMinter stranger;
    vm::testkit::KeySetServer key_set;
    key_set.set_reply(200, json{{"keys", json::array({published.jwk("k1")})}}.dump());
    Sandbox box;
    box.set_jwks_url(key_set.url());
    ProgramRun run = start_program(box, x, VM_PROGRAM);

    Cdp page = e2e::page(run.devtools_port, "app://localhost/", &run);

    json empty_summary = json::array();
    for (const auto& [name, group] : {std::pair{"Won", "one"}, {"Won without showdown", "two"}, {"Won with showdown", "three"}}) {
        empty_summary.push_back({{"name", name}, {"data", json::array()}, {"hand_count", json::array()}, {"group", group}});
    }

    enum class Expect { reply, exact_error, error_prefix };
    struct Case {
        const char* what;
        std::string token;
        Expect expect;
        json want;  // the reply, the error, or the error's beginning
    };
    const Case cases[] = {
        {"granted", published.rs256(kHeader, token_payload(json::array({"view:analytics"}))), Expect::reply, empty_summary},
        {"without the permission", published.rs256(kHeader, token_payload(json::array({"View:Analytics", "view"}))),
         Expect::exact_error, "Permission denied: 'view:analytics' required"},
        // Same kid, other key: the signature is what fails.
        {"signed by another key", stranger.rs256(kHeader, token_payload(json::array({"view:analytics"}))), Expect::error_prefix,
         "Auth failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json reply = invoke(page, "get_summary_dollars", {{"token", c.token}});
        ASSERT_TRUE(reply.contains("ok") && reply.contains("value")) << reply;
        switch (c.expect) {
            case Expect::reply:
                EXPECT_EQ(reply["ok"], true) << reply;
                EXPECT_EQ(reply["value"], c.want) << reply;
                break;
            case Expect::exact_error:
                EXPECT_EQ(reply["ok"], false) << reply;
                EXPECT_EQ(reply["value"], c.want) << reply;
                break;
            case Expect::error_prefix:
                EXPECT_EQ(reply["ok"], false) << reply;
                ASSERT_TRUE(reply["value"].is_string()) << reply;
                EXPECT_TRUE(reply["value"].get<std::string>().starts_with(c.want.get<std::string>())) << reply;
                break;
        }
    }
    // The key set came from the server the configuration names.
    EXPECT_GE(key_set.request_count(), 1);
    EXPECT_TRUE(run.child->running()) << run.stderr_text();
}

}  // namespace
}  // namespace e2e
