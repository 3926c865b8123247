#include "e2e_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace e2e {
namespace {


// The program's top-level windows that are shown.
std::vector<XWindowInfo> shown_windows(const Xvfb& x) {
    std::vector<XWindowInfo> shown;
    for (const XWindowInfo& w : x_windows(x.display())) {
        if (w.viewable && !w.wm_class.empty() && w.width > 10) shown.push_back(w);
    }
    return shown;
}

std::optional<XWindowInfo> window_sized(const Xvfb& x, int width, int height) {
    for (const XWindowInfo& w : shown_windows(x)) {
        if (w.width == width && w.height == height) return w;
    }
    return std::nullopt;
}

bool has_line(const std::string& text, const std::string& line) {
    const auto lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- start-up failures -----------------------------------------------------

struct FailureCase {
    const char* name;
    std::function<void(Sandbox&, Env&)> arrange;
    std::function<std::string(const Sandbox&)> text;  // the start of the line on standard error
    bool config_loaded;                              // whether the steps after the configuration ran
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const std::string kHook = "Failed to setup app: error encountered during setup hook: ";

const FailureCase kFailures[] = {
    {"NoDisplay", [](Sandbox&, Env& env) { env["DISPLAY"] = std::nullopt; },
     [](const Sandbox&) { return std::string("Failed to start the desktop shell: no display"); }, false},
    {"DisplayUnreachable", [](Sandbox&, Env& env) { env["DISPLAY"] = ":1999"; },
     [](const Sandbox&) { return std::string("Failed to start the desktop shell: cannot connect to the display :1999"); },
     false},
    {"ConfigAbsent", [](Sandbox& b, Env&) { fs::remove(b.config_file()); },
     [](const Sandbox& b) { return kHook + "Failed to read config from \"" + b.config_file().string() + "\": "; },
     false},
    {"ConfigLacksKey",
     [](Sandbox& b, Env&) { b.write_config({{"clerk_publishable_key", "k"}, {"database_filename", "db.db"}}); },
     [](const Sandbox&) { return kHook + "Failed to parse config: missing field `clerk_jwks_url`"; }, false},
    {"ConfigNotJson", [](Sandbox& b, Env&) { write_file(b.config_file(), "{\"clerk_jwks_url\": "); },
     [](const Sandbox&) { return kHook + "Failed to parse config: "; }, false},
    {"NoTessdata", [](Sandbox& b, Env&) { fs::remove_all(b.resources / "resources" / "tessdata"); },
     [](const Sandbox&) { return kHook + "Tessdata directory not found: \"resources/tessdata\""; }, true},
    {"TessdataWithoutLanguage", [](Sandbox& b, Env&) { fs::remove(b.resources / "resources" / "tessdata" / "eng.traineddata"); },
     [](const Sandbox&) { return kHook + "Failed to initialize Tesseract: Failed to initialize Tesseract"; }, true},
    {"TessdataWithoutNameModel",
     [](Sandbox& b, Env&) { fs::remove(b.resources / "resources" / "tessdata" / "Latin.traineddata"); },
     [](const Sandbox&) { return kHook + "Failed to initialize Tesseract: Failed to initialize Tesseract"; }, true},
    {"AppDataIsAFile",
     [](Sandbox& b, Env&) {
         fs::remove_all(b.data_home);
         write_file(b.data_home, "a file where the data folder should be");
     },
     [](const Sandbox&) { return std::string("Failed to create app data dir: "); }, true},
    {"NoHomeFolder",
     [](Sandbox&, Env& env) {
         env["HOME"] = std::nullopt;
         env["XDG_DATA_HOME"] = std::nullopt;
     },
     [](const Sandbox&) { return std::string("Failed to get app data dir: "); }, true},
    {"DatabaseCannotOpen",
     [](Sandbox& b, Env&) {
         b.write_config({{"clerk_publishable_key", "k"},
                         {"clerk_jwks_url", "http://127.0.0.1:9/jwks.json"},
                         {"database_filename", (b.root.path() / "missing" / "db.db").string()}});
     },
     [](const Sandbox& b) { return "Error connecting to " + (b.root.path() / "missing" / "db.db").string(); }, true},
    {"DatabaseNotSqlite",
     [](Sandbox& b, Env&) { write_file(b.database(), std::string(4096, 'x')); },
     [](const Sandbox&) { return std::string("Failed to run migrations"); }, true},
};

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, EndsWithItsTextOnStandardError) {
    const FailureCase& c = GetParam();
    Xvfb x;
    Sandbox box;
    Env env;
    c.arrange(box, env);
    const bool database_there_before = fs::exists(box.database());
    ProgramRun run = start_program(box, x, VM_PROGRAM, env);
    auto exit = run.child->wait_for_exit(60s);
    ASSERT_TRUE(exit) << "the program did not end";
    EXPECT_TRUE(exit->exited);
    EXPECT_NE(exit->code, 0);
    const std::string expected = c.text(box);
    const auto lines = lines_of(run.stderr_text());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(expected); }))
        << "expected a line starting with: " << expected << "\nstandard error:\n" << run.stderr_text();
    const std::string out = run.stdout_text();
    EXPECT_EQ(has_line(out, "Config loaded successfully"), c.config_loaded) << out;
    if (!c.config_loaded) {
        EXPECT_FALSE(has_line(out, "Tesseract initialized successfully!")) << out;
        EXPECT_FALSE(fs::exists(box.database()));
    }
    if (!database_there_before && std::string(c.name) != "DatabaseCannotOpen") {
        EXPECT_FALSE(fs::exists(box.database())) << "no step before the database may create it";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StartupFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a successful start and the close handling -----------------------------

TEST(Startup, PrintsItsLinesInOrderAndShowsTheMainWindow) {
    Xvfb x;
    Sandbox box;
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    const std::string tessdata = (box.resources / "resources" / "tessdata").string();
    const std::vector<std::string> expected{
        "Resource dir: \"" + box.resources.string() + "\"",
        "Config loaded successfully",
        "Tessdata path: \"" + tessdata + "\"",
        "Setting TESSDATA_PREFIX to: " + tessdata,
        "Initializing Tesseract with normalized path: \"" + tessdata + "\"",
        "Tesseract initialized successfully!",
        "App data dir ensured at \"" + box.app_data().string() + "\"",
    };
    Cdp cdp = page(run.devtools_port, "app://localhost/", &run);
    ASSERT_TRUE(eventually([&] { return has_line(run.stdout_text(), expected.back()); }, 20s)) << run.stdout_text();

    // In this order, other subsystems' lines between them.
    const auto lines = lines_of(run.stdout_text());
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << line << "\n" << run.stdout_text();
    }
    EXPECT_TRUE(fs::exists(box.database()));

    // The main window: 1200 x 800 inside, with an empty title.
    std::optional<XWindowInfo> main;
    ASSERT_TRUE(eventually([&] { return (main = window_sized(x, 1200, 800)).has_value(); }, 10s));
    EXPECT_EQ(main->net_wm_name.value_or("?"), "");
    EXPECT_EQ(main->wm_name.value_or("?"), "");
    EXPECT_EQ(cdp.evaluate("[window.innerWidth, window.innerHeight]"), json::array({1200, 800}));

    const std::string shot = (box.root.path() / "main.png").string();
    if (const char* keep = std::getenv("VM_E2E_SCREENSHOT")) {
        std::system(("DISPLAY=" + x.display() + " import -window root " + std::string(keep)).c_str());
    }
    (void)shot;

    // The close request is prevented; the process ends with 0 after 500 ms.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(x_request_close(x.display(), main->id));
    std::this_thread::sleep_for(250ms);
    EXPECT_TRUE(run.child->running());
    EXPECT_TRUE(window_sized(x, 1200, 800).has_value()) << "the main window stays open until the exit";
    auto exit = run.child->wait_for_exit(10s);
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
    EXPECT_GE(took, 500ms);
}

TEST(Startup, TakesTheTessdataOfTheWorkingFolderWhenTheResourcesHaveNone) {
    Xvfb x;
    Sandbox box;
    fs::remove_all(box.resources / "resources" / "tessdata");
    Sandbox::link_tessdata(box.work / "resources" / "tessdata");
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    const std::string last = "App data dir ensured at \"" + box.app_data().string() + "\"";
    ASSERT_TRUE(eventually([&] { return has_line(run.stdout_text(), last); }, 30s)) << run.stderr_text();
    const std::string out = run.stdout_text();
    EXPECT_TRUE(has_line(out, "Tessdata path: \"resources/tessdata\"")) << out;
    EXPECT_TRUE(has_line(out, "Setting TESSDATA_PREFIX to: resources/tessdata")) << out;
    EXPECT_TRUE(run.child->running());
}

TEST(Startup, ASecondInstanceOnTheSameDataIsRefused) {
    Xvfb x;
    Sandbox box;
    ProgramRun first = start_program(box, x, VM_PROGRAM);
    page(first.devtools_port, "app://localhost/", &first);
    ProgramRun second = start_program(box, x, VM_PROGRAM, {}, "second");
    auto exit = second.child->wait_for_exit(30s);
    ASSERT_TRUE(exit);
    EXPECT_NE(exit->code, 0);
    EXPECT_TRUE(has_line(second.stderr_text(), "Vessa Marinet is already running for " + box.app_data().string()))
        << second.stderr_text();
    EXPECT_TRUE(first.child->running());
}

// ---- pages, windows and the bridge -----------------------------------------

// The main window and two more: a HUD window, and one whose label the
// permission set does not cover.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        run = start_program(box, x, VM_E2E_HOST,
                            {{"VM_E2E_WINDOWS", "hud_7=/hud/@100,120,400,300;other=/rng/@600,120,50,50"}});
        main.emplace(page(run.devtools_port, "app://localhost/", &run));
        // The HUD window's page is its own target.
        eventually([&] { return devtools_targets(run.devtools_port).size() >= 3; }, 20s);
        hud.emplace(page(run.devtools_port, "app://localhost/hud", &run));
        other.emplace(page(run.devtools_port, "app://localhost/rng", &run));
    }

    Xvfb x;
    Sandbox box;
    ProgramRun run;
    std::optional<Cdp> main, hud, other;
};

TEST_F(Windows, EachPageKnowsItsWindowLabel) {
    EXPECT_EQ(main->evaluate("(async () => (await window.__vm).core.windowLabel)()"), "main");
    EXPECT_EQ(hud->evaluate("(async () => (await window.__vm).core.windowLabel)()"), "hud_7");
    EXPECT_EQ(other->evaluate("(async () => (await window.__vm).core.windowLabel)()"), "other");
}

TEST_F(Windows, APageThatDeletesItsBridgeHarmsNoOtherPage) {
    // The page's own channel is not reachable from outside: a channel of
    // the test's own asks for the deletion, as a page's script could.
    other->evaluate(
        "(async () => { await window.__vm; const core = await new Promise((r) => "
        "new QWebChannel(qt.webChannelTransport, (c) => r(c.objects.core))); core.deleteLater(); return 1; })()");
    std::this_thread::sleep_for(300ms);
    listen_to(*hud, {"after-delete"});
    EXPECT_EQ(invoke(*main, "plugin:event|emit", {{"event", "after-delete"}})["ok"], true);
    EXPECT_TRUE(eventually([&] { return events_named(*hud, "after-delete").size() == 1; }, 5s));
    EXPECT_TRUE(run.child->running());
}

// An event goes to every page that listens for it and to no other; a page
// that ends its subscription, or loads a new document, gets no more.
TEST_F(Windows, AnEventReachesEveryPageThatListens) {
    listen_to(*main, {"e2e-ping"});
    listen_to(*hud, {"e2e-ping"});
    const json sent = invoke(*main, "plugin:event|emit", {{"event", "e2e-ping"}, {"payload", {{"n", 7}}}});
    EXPECT_EQ(sent["ok"], true) << sent;
    for (Cdp* c : {&*main, &*hud}) {
        json got;
        EXPECT_TRUE(eventually([&] { return (got = events_named(*c, "e2e-ping")).size() == 1; }, 5s)) << got;
        EXPECT_EQ(got[0], (json{{"n", 7}}));
    }
    // The recorder sees what reaches the page's transport: nothing at all
    // for the page that does not listen.
    EXPECT_TRUE(events_named(*other, "e2e-ping").empty());

    // A subscription the page ends, and those of a document that is gone.
    listen_to(*main, {"e2e-pong"});
    hud->evaluate("(async () => { const t = await window.__vm; (await t.platform.listen('e2e-pong', () => {}))();"
                  " return 1; })()");
    // A call of the same page after it: the shell has handled the unlisten.
    invoke(*hud, "plugin:event|listen", {{"event", "e2e-sync"}});
    invoke(*main, "plugin:event|emit", {{"event", "e2e-pong"}});
    EXPECT_TRUE(eventually([&] { return events_named(*main, "e2e-pong").size() == 1; }, 5s));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(events_named(*hud, "e2e-pong").empty());

    hud->evaluate("location.reload(); 1");
    hud.reset();
    std::this_thread::sleep_for(1s);
    hud.emplace(page(run.devtools_port, "app://localhost/hud", &run));
    invoke(*main, "plugin:event|emit", {{"event", "e2e-ping"}, {"payload", {{"n", 8}}}});
    EXPECT_TRUE(eventually([&] { return events_named(*main, "e2e-ping").size() == 2; }, 5s));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(events_named(*other, "e2e-ping").empty());
    EXPECT_TRUE(events_named(*hud, "e2e-ping").empty());

    const json refused = invoke(*main, "plugin:event|emit", {{"event", "bad name!"}});
    EXPECT_EQ(refused["ok"], false) << refused;
    const json bad_listen = invoke(*main, "plugin:event|listen", {{"event", "bad name!"}});
    EXPECT_EQ(bad_listen["ok"], false) << bad_listen;
}

TEST_F(Windows, TheShellsFacilitiesFollowThePermissionSet) {
    struct Case {
        Cdp* page;
        const char* name;
        json args;
        bool ok;
        json value;
    };
    const Case cases[] = {
        {&*hud, "plugin:event|listen", {{"event", "hud_7_rng_generate_random_number"}}, true, nullptr},
        {&*main, "plugin:macos-permissions|check_screen_recording_permission", json::object(), true, true},
        {&*hud, "plugin:app|version", json::object(), true, "0.1.9"},
        {&*main, "plugin:process|exit", json::object(), false, "Command plugin:process|exit not allowed by ACL"},
        {&*main, "plugin:shell|execute", json::object(), false, "Command plugin:shell|execute not allowed by ACL"},
        {&*other, "plugin:event|listen", {{"event", "x"}}, false, "Command plugin:event|listen not allowed by ACL"},
        {&*main, "plugin:sql|load", json::object(), false, "Command plugin:sql|load not found"},
        {&*main, "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false,
         "url not allowed on the configured scope: file:///etc/passwd"},
    };
    for (const Case& c : cases) {
        const json r = invoke(*c.page, c.name, c.args);
        EXPECT_EQ(r["ok"], c.ok) << c.name << " " << r;
        if (!c.value.is_null()) {
            EXPECT_EQ(r["value"], c.value) << c.name;
        }
    }
}

TEST_F(Windows, TheStoreFacilityWritesTheCoresSettingsFile) {
    const json folders = json::array({"/tmp/hands"});
    EXPECT_EQ(invoke(*main, "plugin:store|set",
                     {{"path", "localStorage.json"}, {"key", "handHistoryFolderPaths"}, {"value", folders}})["ok"],
              true);
    EXPECT_EQ(invoke(*main, "plugin:store|save", {{"path", "localStorage.json"}})["ok"], true);
    const json file = json::parse(read_file(box.app_data() / "localStorage.json"));
    EXPECT_EQ(file["handHistoryFolderPaths"], folders);
    EXPECT_EQ(invoke(*hud, "plugin:store|get", {{"path", "localStorage.json"}, {"key", "handHistoryFolderPaths"}})["value"],
              folders);
}

TEST_F(Windows, LocalStorageIsSharedBetweenWindows) {
    main->evaluate("localStorage.setItem('e2e-shared', 'from main'), 1");
    EXPECT_TRUE(eventually([&] { return hud->evaluate("localStorage.getItem('e2e-shared')") == "from main"; }, 5s));
}

TEST_F(Windows, AnOverlaysCloseRequestDoesNotEndTheProgram) {
    std::optional<XWindowInfo> overlay;
    ASSERT_TRUE(eventually([&] { return (overlay = window_sized(x, 400, 300)).has_value(); }, 10s));
    EXPECT_EQ(overlay->x, 100);
    EXPECT_EQ(overlay->y, 120);
    ASSERT_TRUE(x_request_close(x.display(), overlay->id));
    EXPECT_TRUE(eventually([&] { return !window_sized(x, 400, 300).has_value(); }, 5s)) << "the overlay closes";
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(run.child->running());
    EXPECT_EQ(invoke(*main, "plugin:macos-permissions|check_accessibility_permission")["value"], true);
}

TEST_F(Windows, APageCallsCommandsOfTheCore) {
    const json config = invoke(*main, "get_app_config");
    ASSERT_EQ(config["ok"], true) << config;
    EXPECT_EQ(config["value"], json::parse(read_file(box.config_file())));

    const json history = invoke(*main, "get_history");
    ASSERT_EQ(history["ok"], true) << history;
    EXPECT_EQ(history["value"], json::array());

    // A command of the worker pool replies from another thread.
    const json summary = invoke(*hud, "get_summary_dollars", {{"token", "not a token"}});
    EXPECT_EQ(summary["ok"], false) << summary;
    EXPECT_TRUE(summary["value"].get<std::string>().starts_with("Auth failed: ")) << summary;

    const json unknown = invoke(*main, "no_such_command");
    EXPECT_EQ(unknown["ok"], false);
    EXPECT_EQ(unknown["value"], "Command no_such_command not found");
}

TEST_F(Windows, TheImportsEventsReachEveryPage) {
    const fs::path folder = box.root.path() / "hands";
    fs::create_directories(folder);
    write_file(folder / "empty.txt", "");
    for (Cdp* c : {&*main, &*hud}) listen_to(*c, {"import-progress", "import-completed"});
    const json imported = invoke(*main, "run_import", {{"paths", json::array({folder.string()})}});
    ASSERT_EQ(imported["ok"], true) << imported;
    for (Cdp* c : {&*main, &*hud}) {
        EXPECT_TRUE(eventually([&] { return events_named(*c, "import-completed").size() == 1; }, 5s));
        EXPECT_EQ(events_named(*c, "import-progress"),
                  json::parse(R"([{"processed_files":1,"total_files":1}])"));
    }
}

// ---- storage across a restart, and pages of another origin -----------------

TEST(Pages, EveryRouteRendersWithoutAConsoleError) {
    Xvfb x;
    Sandbox box;
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    Cdp main = page(run.devtools_port, "app://localhost/", &run);
    main.call("Runtime.enable");
    main.call("Log.enable");
    main.call("Page.enable");
    // The HUD page belongs in a table's window: in the main window the core
    // rightly has no table for it, and the page says so once.
    const std::string kNoMainTable = "Table with label 'main' not found";
    int hud_refusals = 0;
    for (const char* route : {"/", "/analytics", "/settings", "/hud/", "/betSize/", "/potOdds/", "/rng/"}) {
        const std::size_t seen = main.events().size();
        main.call("Page.navigate", {{"url", std::string("app://localhost") + route}});
        std::string stem = route;
        if (stem.size() > 1 && stem.ends_with('/')) stem.pop_back();
        const std::string loaded = "document.readyState === 'complete' && location.pathname.startsWith(" + json(stem).dump() + ")" +
                                   " && document.body !== null && document.body.children.length > 0";
        EXPECT_TRUE(eventually([&] { return main.evaluate(loaded) == true; }, 15s)) << route;
        main.drain(1500ms);
        for (std::size_t i = seen; i < main.events().size(); ++i) {
            const json& e = main.events()[i];
            const std::string method = e.value("method", "");
            const bool error = method == "Runtime.exceptionThrown" ||
                               (method == "Runtime.consoleAPICalled" && e["params"].value("type", "") == "error") ||
                               (method == "Log.entryAdded" && e["params"]["entry"].value("level", "") == "error");
            if (error && route == std::string("/hud/") && e.dump().find(kNoMainTable) != std::string::npos) {
                ++hud_refusals;
                continue;
            }
            EXPECT_FALSE(error) << route << ": " << e.dump();
        }
    }
    // The engine does not tell the page about a page file that is missing;
    // the shell reports it on standard error.
    EXPECT_EQ(hud_refusals, 1);
    std::string err;
    for (const std::string& line : lines_of(run.stderr_text()))
        if (line.find(kNoMainTable) == std::string::npos) err += line + "\n";
    EXPECT_EQ(err.find("Page not found"), std::string::npos) << err;
    EXPECT_EQ(err.find("console error"), std::string::npos) << err;
    EXPECT_EQ(err.find("Request refused"), std::string::npos) << err;
}

TEST(Pages, LocalStorageSurvivesARestart) {
    Xvfb x;
    Sandbox box;
    {
        ProgramRun run = start_program(box, x, VM_PROGRAM);
        Cdp main = page(run.devtools_port, "app://localhost/", &run);
        main.evaluate("localStorage.setItem('e2e-kept', 'across restarts'), 1");
        std::optional<XWindowInfo> window;
        ASSERT_TRUE(eventually([&] { return (window = window_sized(x, 1200, 800)).has_value(); }, 10s));
        x_request_close(x.display(), window->id);
        auto exit = run.child->wait_for_exit(15s);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->code, 0);
    }
    ProgramRun again = start_program(box, x, VM_PROGRAM, {}, "again");
    Cdp main = page(again.devtools_port, "app://localhost/", &again);
    EXPECT_EQ(main.evaluate("localStorage.getItem('e2e-kept')"), "across restarts");
}

TEST(Pages, TheProcessRestartStartsTheProgramAgain) {
    Xvfb x;
    Sandbox box;
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    Cdp first = page(run.devtools_port, "app://localhost/", &run);
    first.evaluate("localStorage.setItem('e2e-before-restart', 'yes'), 1");
    // The program may end before even the evaluation's answer is sent.
    try {
        first.evaluate("(async () => { (await window.__vm).invoke('plugin:process|restart', {}); return 1; })()");
    } catch (const std::runtime_error&) {
    }
    auto exit = run.child->wait_for_exit(15s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 0);
    // The new instance takes the lock and the same web profile.
    struct Leftover {
        std::string entry;
        ~Leftover() { kill_processes_with_env(entry); }
    } leftover{"VESSA_MARINET_RESOURCE_DIR=" + box.resources.string()};
    Cdp again = page(run.devtools_port, "app://localhost/", &run);
    EXPECT_EQ(again.evaluate("localStorage.getItem('e2e-before-restart')"), "yes");
    EXPECT_TRUE(eventually([&] { return window_sized(x, 1200, 800).has_value(); }, 10s));
}

TEST(Pages, APageOfAnotherOriginGetsNoBridge) {
    Xvfb x;
    Sandbox box;
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    Cdp main = page(run.devtools_port, "app://localhost/", &run);

    // Inside the window the main frame stays on the program's own pages.
    main.call("Page.navigate", {{"url", "http://127.0.0.1:" + std::to_string(box.jwks_port) + "/"}});
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(main.evaluate("location.origin"), "app://localhost");

    // A frame of another origin has no transport to the core. The pages'
    // own policy forbids frames: without it the shell is what stands.
    main.call("Page.setBypassCSP", {{"enabled", true}});
    main.evaluate("location.reload(), 1");
    EXPECT_TRUE(eventually([&] { return main.evaluate("document.readyState === 'complete' && !!document.body") == true; }, 20s));
    const json seen = main.evaluate(R"JS(new Promise((resolve) => {
      window.addEventListener('message', (e) => resolve(e.data), { once: true });
      const f = document.createElement('iframe');
      f.src = 'data:text/html,' + encodeURIComponent(
        '<script>parent.postMessage({ qt: typeof qt, transport: !!(window.qt && qt.webChannelTransport) }, "*")<\/script>');
      document.body.appendChild(f);
    }))JS");
    EXPECT_EQ(seen["transport"], false) << seen;
}

}  // namespace
}  // namespace e2e
