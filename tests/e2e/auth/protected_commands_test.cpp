// The real program under a display of the test's own: its main window's page
// calls a protected command with tokens signed by the test, the key set
// served from a loopback server named in the program's configuration.
#include "e2e_support.h"

#include "unit/auth/kit/key_set_server.h"
#include "unit/auth/kit/token_minter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <thread>

namespace e2e {
namespace {

const fs::path kEngData = "/usr/share/tesseract-ocr/5/tessdata/eng.traineddata";

// The folders the program sees: nothing of the user's.
struct Sandbox {
    TempFolder root;
    fs::path resources = root.path() / "res";
    fs::path data_home = root.path() / "data";
    fs::path home = root.path() / "home";
    fs::path work = root.path() / "work";
    fs::path runtime = root.path() / "runtime";

    explicit Sandbox(const std::string& jwks_url) {
        for (const fs::path& p : {resources / "resources" / "tessdata", data_home, home, work, runtime}) {
            fs::create_directories(p);
        }
        ::chmod(runtime.c_str(), 0700);
        fs::create_symlink(kEngData, resources / "resources" / "tessdata" / "eng.traineddata");
        write_file(resources / "resources" / "config.json",
                   json{{"clerk_publishable_key", "pk_test_bG9jYWxob3N0JA"},
                        {"clerk_jwks_url", jwks_url},
                        {"database_filename", "db.db"}}
                       .dump(2));
    }
};

std::unique_ptr<Child> start_program(const Sandbox& box, const Xvfb& x, int devtools_port) {
    const std::map<std::string, std::optional<std::string>> env{
        {"DISPLAY", x.display()},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"QT_QPA_PLATFORM", std::nullopt},
        {"HOME", box.home.string()},
        {"XDG_DATA_HOME", box.data_home.string()},
        {"XDG_CACHE_HOME", (box.root.path() / "cache").string()},
        {"XDG_CONFIG_HOME", (box.root.path() / "config").string()},
        {"XDG_RUNTIME_DIR", box.runtime.string()},
        {"VESSA_MARINET_RESOURCE_DIR", box.resources.string()},
        {"OMP_THREAD_LIMIT", "1"},
        {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
        {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"},
        {"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(devtools_port)}};
    return std::make_unique<Child>(std::vector<std::string>{VM_PROGRAM}, env, box.work, box.root.path() / "run.out",
                                   box.root.path() / "run.err");
}

// The test's own channel to the page's bridge object (docs/bridge.md), kept
// in window.__vm.
const char* kBridgeScript = R"JS(
window.__vm = window.__vm || (async () => {
  if (!window.QWebChannel) {
    await new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = 'qrc:///qtwebchannel/qwebchannel.js';
      s.onload = resolve;
      s.onerror = () => reject('qwebchannel.js did not load');
      document.head.appendChild(s);
    });
  }
  const transport = qt.webChannelTransport;
  const core = await new Promise((resolve) => new QWebChannel(transport, (c) => resolve(c.objects.core)));
  // The page's own channel, should it connect later, must not take the
  // replies away from the test's.
  const ours = transport.onmessage;
  Object.defineProperty(transport, 'onmessage', { configurable: true, get: () => ours, set: () => {} });
  const t = { core, next: 100000, pending: new Map() };
  core.reply.connect((id, ok, payload) => {
    const p = t.pending.get(id);
    if (!p) return;
    t.pending.delete(id);
    p({ ok, value: JSON.parse(payload) });
  });
  t.invoke = (name, args) => new Promise((resolve) => {
    const id = t.next++;
    t.pending.set(id, resolve);
    core.invoke(id, name, JSON.stringify(args || {}));
  });
  return t;
})();
'ready';
)JS";

// The main window's page once its document has stood for a moment.
Cdp main_page(int port, const fs::path& stderr_file) {
    const std::string url = "app://localhost/";
    auto cdp = Cdp::connect(port, url, 30s);
    if (!cdp) throw std::runtime_error("no page at " + url + "; the program's standard error:\n" + read_file(stderr_file));
    const std::string loaded =
        "location.href.startsWith(" + json(url).dump() + ") && document.readyState === 'complete' && document.head !== null";
    const bool stable = eventually(
        [&] {
            if (cdp->evaluate(loaded) != true) return false;
            cdp->evaluate("window.__vmDocument = window.__vmDocument || Math.random()");
            const json first = cdp->evaluate("window.__vmDocument");
            std::this_thread::sleep_for(300ms);
            return cdp->evaluate("window.__vmDocument") == first;
        },
        20s);
    if (!stable) throw std::runtime_error("the main page did not load");
    cdp->evaluate(kBridgeScript);
    return std::move(*cdp);
}

// {ok, value} of one call through the bridge.
json invoke(Cdp& cdp, const std::string& name, const json& args) {
    return cdp.evaluate("(async () => { const t = await window.__vm; return await t.invoke(" + json(name).dump() + ", " +
                        args.dump() + "); })()");
}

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
    Sandbox box(key_set.url());
    const int devtools_port = free_port();
    std::unique_ptr<Child> program = start_program(box, x, devtools_port);

    Cdp page = main_page(devtools_port, box.root.path() / "run.err");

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
    EXPECT_TRUE(program->running()) << read_file(box.root.path() / "run.err");
}

}  // namespace
}  // namespace e2e
