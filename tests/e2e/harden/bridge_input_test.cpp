// Bad input from a page of the program's own origin, through the real
// bridge: the program's files stay out of the store's reach, deep nesting
// and huge inputs get short error replies, and nothing blocks the main
// thread.

#include "e2e_support.h"
#include "hands/hand_generator.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <sys/stat.h>

namespace e2e {
namespace {

// The reply of a call whose argument text the page builds itself:
// JSON.stringify cannot write text nested 100,000 levels deep, so the
// test's channel is handed the text as it is (its first stringify call,
// that of the arguments, gives the text; the channel's own message is
// written by the real one).
json invoke_text(Cdp& cdp, const std::string& name, const std::string& js_text_expression) {
    // The page's bridge writes its arguments with JSON.stringify, maybe after
    // a pause: the text stands in for exactly this call's argument object.
    return cdp.evaluate("(async () => { const t = await window.__vm; const text = " + js_text_expression +
                            "; const own = JSON.stringify; const args = {}; JSON.stringify = function (v, ...rest) {"
                            " if (v === args) { JSON.stringify = own; return text; } return own.call(this, v, ...rest); };"
                            " try { return await t.invoke(" +
                            json(name).dump() + ", args); } finally { JSON.stringify = own; } })()",
                        60s);
}

std::string deep(const std::string& open, const std::string& close, size_t depth) {
    return "'" + open + "'.repeat(" + std::to_string(depth) + ") + '" + close + "'.repeat(" + std::to_string(depth) + ")";
}

size_t game_count(Cdp& page) {
    const json history = invoke(page, "get_history");
    EXPECT_EQ(history["ok"], true) << history;
    return history["value"].is_array() ? history["value"].size() : 0;
}

// Everything the program made under the data home, outside its app-data
// folder.
std::vector<std::string> strays(const Sandbox& box) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(box.data_home)) {
        if (e.path() != box.app_data()) out.push_back(e.path().filename().string());
    }
    return out;
}

TEST(BridgeInput, IsBoundedAndKeptOffTheProgramsFiles) {
    Xvfb x;
    Sandbox box;
    const fs::path hands = box.root.path() / "hands";
    fs::create_directories(hands);
    write_file(hands / "a.txt", vm::test::generate_hand_history(40, 7, {.tournament_percent = 0}));
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    Cdp main = e2e::page(run.devtools_port, "app://localhost/", &run);

    ASSERT_EQ(invoke(main, "run_import", {{"paths", json::array({hands.string()})}})["ok"], true);
    const size_t games = game_count(main);
    ASSERT_GT(games, 30u);

    // The store names a page may use: never the database, its journal or
    // the web profile, and nothing but ".json" files.
    for (const char* name : {"db.db", "db.db-wal", "webview", "x.txt"}) {
        SCOPED_TRACE(name);
        const json r = invoke(main, "plugin:store|load", {{"path", name}});
        EXPECT_EQ(r["ok"], false) << r;
        EXPECT_EQ(r["value"], std::string("Invalid store name: ") + name) << r;
    }
    EXPECT_TRUE(fs::is_regular_file(box.database()));
    EXPECT_FALSE(fs::exists(box.app_data() / "db.db.corrupt"));
    EXPECT_TRUE(fs::is_directory(box.app_data() / "webview"));
    EXPECT_FALSE(fs::exists(box.app_data() / "webview.corrupt"));
    EXPECT_EQ(game_count(main), games);

    // Nested input is refused before anything reads it.
    struct Nested {
        const char* what;
        const char* command;
        std::string text;
    };
    const Nested nested[] = {
        {"event payload 100,000 deep", "plugin:event|emit",
         "'{\"event\":\"e2e-deep\",\"payload\":' + " + deep("[", "]", 100000) + " + '}'"},
        {"store value 1,000,000 deep", "plugin:store|set",
         "'{\"path\":\"deep.json\",\"key\":\"k\",\"value\":' + " + deep("{\"a\":", "}", 1000000) + " + '}'"},
        {"store value 100,000 deep", "plugin:store|set",
         "'{\"path\":\"deep.json\",\"key\":\"k\",\"value\":' + " + deep("[", "]", 100000) + " + '}'"},
    };
    for (const auto& c : nested) {
        SCOPED_TRACE(c.what);
        const json r = invoke_text(main, c.command, c.text);
        EXPECT_EQ(r["ok"], false) << r;
        EXPECT_EQ(r["value"], "invalid args for command `" + std::string(c.command) + "`: nested deeper than 256 levels");
    }
    const json saved = invoke(main, "plugin:store|save", {{"path", "deep.json"}});
    EXPECT_EQ(saved["ok"], true) << saved;
    EXPECT_EQ(read_file(box.app_data() / "deep.json"), "{}\n");

    // debug_ocr_file answers at once: it runs on the main thread.
    ASSERT_EQ(::mkfifo((box.root.path() / "x.png").c_str(), 0600), 0);
    {
        PIX* pix = pixCreate(20000, 20000, 1);
        ASSERT_EQ(pixWrite((box.root.path() / "bomb.png").c_str(), pix, IFF_PNG), 0);
        pixDestroy(&pix);
    }
    struct Ocr {
        const char* name;
        std::string error;
    };
    const Ocr ocr[] = {
        {"x.png", "Failed to open image: " + (box.root.path() / "x.png").string() + ": not a regular file"},
        {"bomb.png", "Failed to open image: The image is 20000 x 20000 pixels, more than 50 megapixels"},
    };
    for (const auto& c : ocr) {
        SCOPED_TRACE(c.name);
        const auto t0 = std::chrono::steady_clock::now();
        const json r = invoke(main, "debug_ocr_file", {{"filePath", (box.root.path() / c.name).string()}});
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
        EXPECT_EQ(r["ok"], false) << r;
        EXPECT_EQ(r["value"], c.error);
    }

    // Inputs of 10 MB come back as their first 200 bytes and a mark.
    const std::string cut = std::string(200, 'x') + "\xE2\x80\xA6";
    const json long_name = main.evaluate(
        "(async () => { const t = await window.__vm; return await t.invoke('x'.repeat(10 * 1024 * 1024), {}); })()", 60s);
    EXPECT_EQ(long_name["ok"], false);
    EXPECT_EQ(long_name["value"], "Command " + cut + " not found");
    const json long_path = main.evaluate(
        "(async () => { const t = await window.__vm; return await t.invoke('run_import', {paths: ['/' + "
        "'x'.repeat(10 * 1024 * 1024)]}); })()",
        60s);
    EXPECT_EQ(long_path["ok"], false);
    EXPECT_EQ(long_path["value"], "/" + std::string(199, 'x') + "\xE2\x80\xA6: File name too long");

    // Still serving, with every game there.
    EXPECT_EQ(invoke(main, "get_app_config")["ok"], true);
    EXPECT_EQ(game_count(main), games);
    EXPECT_TRUE(run.child->running());
    run.child->stop();
    EXPECT_EQ(strays(box), std::vector<std::string>{}) << "the web engine's files belong in the app-data folder";
}

}  // namespace
}  // namespace e2e
