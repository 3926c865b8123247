// The pages of the real program as a signed-in user sees them: Home's table
// list, Analytics against the core's own summaries, the Settings import,
// overlay switches and bet sizes; each state is also saved as a screenshot.
#include "pages_support.h"

#include "hands/unreadable_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <thread>


// Options are written as designated initializers naming only what a case
// changes; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace pages {
namespace {

json ok(const json& value = nullptr) { return {{"ok", true}, {"value", value}}; }

const std::string kBetSizeRoute = "app://localhost/betSize/";

// The texts of the elements matching the selector, whitespace folded.
std::string texts_expression(const std::string& selector) {
    return "[...document.querySelectorAll(" + json(selector).dump() +
           ")].map((e) => e.textContent.replace(/\\s+/g, ' ').trim())";
}

// What the page shows for a summary: the last hand count, and the last
// cumulative value over it per 100 hands with two decimals.
struct Figures {
    std::string hands;
    std::string per_100;
    bool operator==(const Figures&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Figures& f) { return o << f.hands << " / " << f.per_100; }

Figures figures_of(const json& series) {
    const json& counts = series.at(0).at("hand_count");
    const json& data = series.at(0).at("data");
    if (counts.empty()) return {"", "0"};
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", data.back().get<double>() / counts.back().get<double>() * 100);
    return {std::to_string(counts.back().get<long>()), text};
}

Figures shown(PagesRun& run) {
    return {run.text("[data-testid=total-hands]").value_or("?"), run.text("[data-testid=winning-per-100]").value_or("?")};
}

bool shows(PagesRun& run, const Figures& expected, std::chrono::milliseconds limit = 20s) {
    return e2e::eventually([&] { return shown(run) == expected; }, limit);
}

// The chart's axes span the series: the y labels reach past the lowest and
// highest value of every series, and the last x label is the last hand.
bool chart_spans(PagesRun& run, const json& series) {
    double low = 0, high = 0;
    for (const json& s : series)
        for (const json& v : s.at("data")) {
            low = std::min(low, v.get<double>());
            high = std::max(high, v.get<double>());
        }
    const std::string last = std::to_string(series.at(0).at("hand_count").back().get<long>());
    const std::string check =
        "(() => { const n = (sel) => [...document.querySelectorAll('[data-testid=summary-chart] ' + sel)]"
        ".map((e) => Number(e.textContent.replace('−', '-'))).filter((v) => isFinite(v));"
        " const y = n('.apexcharts-yaxis-label'), x = n('.apexcharts-xaxis-label');"
        " return y.length > 1 && Math.min(...y) <= " + std::to_string(low) + " && Math.max(...y) >= " + std::to_string(high) +
        " && x.length > 1 && Math.max(...x) === " + last + "; })()";
    return run.wait(check, 10s);
}

// Saves the whole page, a screen at a time.
void screenshots_down(PagesRun& run, const std::string& name) {
    run.eval("window.scrollTo(0, 0)");
    const int height = run.eval("document.scrollingElement.scrollHeight").get<int>();
    const int screen = run.eval("document.scrollingElement.clientHeight").get<int>();
    for (int top = 0, i = 1;; top += screen - 100, ++i) {
        const int at = std::min(top, std::max(0, height - screen));
        run.eval("window.scrollTo(0, " + std::to_string(at) + ")");
        run.screenshot(name + "-" + std::to_string(i));
        if (at >= height - screen) break;
    }
    run.eval("window.scrollTo(0, 0)");
}

TEST(PagesSignedIn, HomeListsTheActiveTable) {
    PagesRun run({.compositor = true});
    run.sign_in();
    ASSERT_TRUE(run.wait_text_contains("[data-testid=active-tables]", "No tables being monitored"))
        << run.text("[data-testid=active-tables]").value_or("no card");
    run.screenshot("home-no-tables");

    auto table = run.hud().open_table({.title = "NLH 0.05/0.10 Fake", .x = 300, .y = 200});
    EXPECT_TRUE(run.wait(texts_expression("[data-testid=active-tables] li") + ".join('|') === 'NLH 0.05/0.10 Fake'", 30s))
        << run.text("[data-testid=active-tables]").value_or("no card");
    run.screenshot("home-one-table");
    run.click_named("Open sidebar");
    EXPECT_TRUE(run.wait_text("[data-testid=display-name]", "Test Player"));
    run.screenshot("home-sidebar-open");
    EXPECT_EQ(run.console_errors(), std::vector<std::string>{});
}

TEST(PagesSignedIn, AnalyticsEqualsTheCoresSummariesAndLastWeekTakesItsSubset) {
    PagesRun run;
    const fs::path folder = run.box().home / "hands";
    fs::create_directories(folder);
    const HandFile recent = hands_on_day(60, 11, days_ago(3));
    const HandFile old = hands_on_day(90, 12, days_ago(20));
    write_old_file(folder / "recent.txt", recent.text);
    write_old_file(folder / "old.txt", old.text);
    run.sign_in();
    ASSERT_EQ(run.invoke("run_import", {{"paths", {folder.string()}}}), ok());

    const json all = run.invoke("get_summary_dollars", {{"token", run.token()}});
    ASSERT_TRUE(all.value("ok", false)) << all;
    ASSERT_EQ(figures_of(all["value"]).hands, std::to_string(recent.cash_hands + old.cash_hands));
    run.go("/analytics/");
    EXPECT_TRUE(shows(run, figures_of(all["value"]))) << shown(run) << " against " << figures_of(all["value"]);
    // The chart draws the very series the core sent, under its title.
    const json fetched = run.sent("get_summary_dollars");
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(fetched.back()["reply"], json({{"ok", true}, {"payload", all["value"]}}));
    EXPECT_TRUE(run.wait("document.querySelector('[data-testid=summary-chart] .apexcharts-title-text')?.textContent === "
                         "'Dollars won over hands'"));
    EXPECT_EQ(run.eval("[...document.querySelectorAll('[data-testid=summary-chart] .apexcharts-series')]"
                       ".map((e) => e.getAttribute('seriesName'))")
                  .size(),
              all["value"].size());
    EXPECT_TRUE(chart_spans(run, all["value"]));
    run.screenshot("analytics-all-time");

    // "Last week" is the seven days before today: the recent file only.
    const std::string start = midnight_text(days_ago(7));
    const std::string end = midnight_text(days_ago(0));
    const json week =
        run.invoke("get_summary_dollars_for_period", {{"token", run.token()}, {"start_date", start}, {"end_date", end}});
    ASSERT_TRUE(week.value("ok", false)) << week;
    ASSERT_EQ(figures_of(week["value"]).hands, std::to_string(recent.cash_hands));
    run.click("document.querySelector('[data-testid=period-trigger]')");
    ASSERT_TRUE(run.wait("[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Last week')"));
    run.screenshot("analytics-period-picker");
    run.click_named("Last week");
    EXPECT_TRUE(shows(run, figures_of(week["value"]))) << shown(run) << " against " << figures_of(week["value"]);
    const json asked = run.sent("get_summary_dollars_for_period");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back()["args"]["start_date"], start);
    EXPECT_EQ(asked.back()["args"]["end_date"], end);
    EXPECT_TRUE(chart_spans(run, week["value"]));
    run.screenshot("analytics-last-week-picker-open");
    run.click("document.querySelector('h1')");
    run.wait("!document.querySelector('[data-bits-popover-content], [data-popover-content]')", 3s);
    run.screenshot("analytics-last-week");

    // The same period in big blinds.
    const json week_bb =
        run.invoke("get_summary_big_blinds_for_period", {{"token", run.token()}, {"start_date", start}, {"end_date", end}});
    ASSERT_TRUE(week_bb.value("ok", false)) << week_bb;
    run.click("document.querySelector('[data-testid=unit-trigger]')");
    ASSERT_TRUE(run.wait("[...document.querySelectorAll('[role=option]')].length === 2"));
    run.screenshot("analytics-unit-select");
    run.click_named("Big blinds");
    EXPECT_TRUE(shows(run, figures_of(week_bb["value"]))) << shown(run) << " against " << figures_of(week_bb["value"]);
    EXPECT_TRUE(run.wait("document.querySelector('[data-testid=summary-chart] .apexcharts-title-text')?.textContent === "
                         "'Big blinds won over hands'"));
    EXPECT_TRUE(chart_spans(run, week_bb["value"]));
    run.screenshot("analytics-last-week-big-blinds");
    EXPECT_EQ(run.console_errors(), std::vector<std::string>{});
}

TEST(PagesSignedIn, SettingsImportOfFortyFilesMovesTheBarAndSaysDone) {
    PagesRun run;
    const fs::path folder = run.box().home / "forty";
    fs::create_directories(folder);
    std::size_t hands = 0;
    for (int i = 0; i < 40; ++i) {
        const HandFile f = hands_on_day(40, 100 + std::uint64_t(i), days_ago(2));
        char name[32];
        std::snprintf(name, sizeof name, "table_%02d.txt", i);
        write_old_file(folder / name, f.text);
        hands += f.hands;
    }
    run.sign_in({{"handHistoryFolderPaths", json::array({folder.string()})}});
    run.go("/settings/");
    ASSERT_TRUE(run.wait_text("[data-testid=folder-list]", folder.string()));
    // Every state the bar and its count pass through, as the page renders them.
    run.eval(R"JS(
      window.__bar = [];
      new MutationObserver(() => {
        const bar = document.querySelector('[role=progressbar]');
        const count = document.querySelector('[data-testid=import-count]');
        if (bar) window.__bar.push([Number(bar.getAttribute('aria-valuenow')), count ? count.textContent.trim() : '']);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    )JS");
    run.click_named("Import History");
    bool pictured = false;
    const bool done = e2e::eventually(
        [&] {
            if (!pictured && run.text("[data-testid=import-count]")) {
                run.screenshot("settings-importing");
                pictured = true;
            }
            return run.text("[data-testid=import-done]") == "Imported 40 files successfully";
        },
        60s);
    ASSERT_TRUE(done) << run.text("[data-testid=hand-history-card]").value_or("no card");
    const json samples = run.eval("window.__bar");
    std::set<std::string> counts;
    bool between = false;
    for (const json& s : samples) {
        between = between || (s[0].get<double>() > 0 && s[0].get<double>() < 100);
        counts.insert(s[1].get<std::string>());
    }
    EXPECT_TRUE(between) << samples;
    EXPECT_GE(counts.size(), 2u) << samples;
    EXPECT_TRUE(counts.contains("40 / 40 files")) << samples;
    EXPECT_EQ(saved_games(run.box().database()), std::int64_t(hands));
    run.screenshot("settings-import-done");
    EXPECT_EQ(run.console_errors(), std::vector<std::string>{});
}

TEST(PagesSignedIn, SettingsImportOfAnUnreadableFileSaysTaskFailedAndSavesNothing) {
    PagesRun run;
    const fs::path folder = run.box().home / "broken";
    fs::create_directories(folder);
    for (int i = 0; i < 3; ++i)
        write_old_file(folder / ("good_" + std::to_string(i) + ".txt"), hands_on_day(20, 200 + std::uint64_t(i), days_ago(2)).text);
    vm::test::make_unreadable_file(folder / "bad.txt");
    run.sign_in({{"handHistoryFolderPaths", json::array({folder.string()})}});
    run.go("/settings/");
    ASSERT_TRUE(run.wait_text("[data-testid=folder-list]", folder.string()));
    run.click_named("Import History");
    EXPECT_TRUE(run.wait_text("[data-testid=import-error]",
                              "Task failed: " + (folder / "bad.txt").string() + ": Input/output error", 30s))
        << run.text("[data-testid=hand-history-card]").value_or("no card");
    // The card is ready for another try, and says nothing of success.
    EXPECT_TRUE(run.wait(texts_expression("button") + ".includes('Import History')", 5s));
    EXPECT_EQ(run.text("[data-testid=import-done]"), std::nullopt);
    EXPECT_EQ(saved_games(run.box().database()), 0);
    run.screenshot("settings-import-failed");
}

TEST(PagesSignedIn, OverlaySwitchesWriteTheHudConfigurationFile) {
    PagesRun run;
    run.sign_in();
    run.go("/settings/");
    const auto checked = [&](const std::string& name) {
        return run.eval("document.querySelector('[role=switch][aria-label=" + json(name).dump() +
                        "]')?.getAttribute('aria-checked')");
    };
    ASSERT_TRUE(run.wait("[...document.querySelectorAll('[role=switch]')].filter((s) => !s.disabled).length === 3"));
    const fs::path file = run.box().app_data() / "hud-config.json";
    const auto stored = [&] {
        try {
            return json::parse(e2e::read_file(file)).value("overlay_settings", json());
        } catch (const std::exception&) {
            return json();
        }
    };
    // Two quick clicks: the second write keeps the first one's change.
    run.click_named("Toggle Pot Odds Overlay");
    run.click_named("Toggle RNG Overlay");
    const json both_off = {{"bet_size_enabled", true}, {"pot_odds_enabled", false}, {"rng_enabled", false}};
    EXPECT_TRUE(e2e::eventually([&] { return stored() == both_off; }, 10s)) << stored();
    EXPECT_EQ(checked("Toggle Pot Odds Overlay"), "false");
    EXPECT_EQ(checked("Toggle RNG Overlay"), "false");
    EXPECT_EQ(checked("Toggle Bet Size Overlay"), "true");
    run.click_named("Toggle Pot Odds Overlay");
    EXPECT_TRUE(e2e::eventually([&] { return stored().value("pot_odds_enabled", false); }, 10s)) << stored();
    EXPECT_EQ(stored().value("rng_enabled", true), false);
    screenshots_down(run, "settings-switches");
    EXPECT_EQ(run.console_errors(), std::vector<std::string>{});
}

// The real core does not fail these reads, so the page's channel answers a
// named command in the core's stead: window.__vmRefuse[name] refuses it
// with that text, window.__vmAnswer[name] replies that value. The reply
// signal's address is taken from a real reply first.
const char* kStandIns = R"JS((async () => {
  const t = window.qt.webChannelTransport;
  if (!t.__vmStandIns) {
    t.__vmStandIns = true;
    window.__vmRefuse = {};
    window.__vmAnswer = {};
    let signal;
    const tapped = Object.getOwnPropertyDescriptor(t, 'onmessage');
    const deliver = tapped.get();
    const learn = (message) => {
      try {
        const m = JSON.parse(message.data);
        if (m.type === 1 && m.args.length === 3 && typeof m.args[0] === 'number' && typeof m.args[1] === 'boolean')
          signal = { object: m.object, signal: m.signal };
      } catch {}
    };
    Object.defineProperty(t, 'onmessage', { configurable: true, set: tapped.set,
      get: () => function (message) { learn(message); return deliver.call(this, message); } });
    const send = t.send;
    t.send = function (message) {
      const m = JSON.parse(message);
      const name = m.type === 6 && m.args && m.args.length === 3 ? m.args[1] : null;
      const refused = name !== null && name in window.__vmRefuse;
      if (signal && (refused || (name !== null && name in window.__vmAnswer))) {
        const args = refused ? [m.args[0], false, JSON.stringify(window.__vmRefuse[name])]
                             : [m.args[0], true, JSON.stringify(window.__vmAnswer[name])];
        setTimeout(() => t.onmessage({ data: JSON.stringify({ type: 1, object: signal.object, signal: signal.signal, args }) }), 0);
        return;
      }
      return send.apply(this, arguments);
    };
  }
  await window.__vmPlatform.invoke('get_overlay_settings_cmd');
  return true;
})())JS";

// Home's tables card, the update offer and the overlay switches when reads
// fail or answer otherwise than before, on the real engine and core.
TEST(PagesSignedIn, CardsSayWhatTheLastReadSaid) {
    PagesRun run;
    run.sign_in({{"gettingStartedDismissed", true}});
    ASSERT_TRUE(run.wait_text_contains("[data-testid=active-tables]", "No tables being monitored"));
    ASSERT_EQ(run.eval(kStandIns), true);
    const auto set = [&](const std::string& js) { run.eval("(() => { " + js + "; return true; })()"); };

    // A failed read before any list: no "Loading...", the text below.
    set("window.__vmRefuse.get_monitored_windows = 'Window monitor not initialized'");
    run.go("/settings/");
    run.go("/");
    EXPECT_TRUE(run.wait_text("[data-testid=tables-error]", "Window monitor not initialized"));
    EXPECT_TRUE(run.wait_text_contains("[data-testid=active-tables]", "No tables being monitored"));
    run.screenshot("home-tables-read-failed");

    // A list, then a failed read: the list stays with the text below it.
    set("delete window.__vmRefuse.get_monitored_windows");
    auto table = run.hud().open_table({.title = "NLH 0.05/0.10 Fake", .x = 300, .y = 200});
    const std::string rows = texts_expression("[data-testid=active-tables] li") + ".join('|')";
    ASSERT_TRUE(run.wait(rows + " === 'NLH 0.05/0.10 Fake'", 30s)) << run.text("[data-testid=active-tables]").value_or("");
    EXPECT_FALSE(run.text("[data-testid=tables-error]"));
    set("window.__vmRefuse.get_monitored_windows = 'Failed to lock monitor: poisoned'");
    EXPECT_TRUE(run.wait_text("[data-testid=tables-error]", "Failed to lock monitor: poisoned", 5s));
    EXPECT_EQ(run.eval(rows), "NLH 0.05/0.10 Fake");
    run.screenshot("home-tables-list-with-error");
    set("delete window.__vmRefuse.get_monitored_windows");
    EXPECT_TRUE(run.wait("!document.querySelector('[data-testid=tables-error]')", 5s));

    // Home finds an update; a check on the Settings card finds none: no
    // offer to install, and Home shows no banner after it.
    set("window.__vmAnswer['plugin:updater|check'] = { version: '0.2.0', currentVersion: '0.1.9', notes: '', pubDate: null }");
    run.go("/settings/");
    run.go("/");
    EXPECT_TRUE(run.wait("!!document.querySelector('[data-testid=update-banner]')"));
    run.screenshot("home-update-found");
    set("window.__vmAnswer['plugin:updater|check'] = null");
    run.go("/settings/");
    run.click_named("Check for Updates");
    EXPECT_TRUE(run.wait_text("[data-testid=update-status]", "You're on the latest version!"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run.eval("!!document.querySelector('[role=alertdialog]')"), false);
    run.eval("document.querySelector('[data-testid=updates-card]').scrollIntoView()");
    run.screenshot("settings-update-cleared");
    run.go("/");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(run.eval("!!document.querySelector('[data-testid=update-banner]')"), false);
    EXPECT_EQ(run.sent("plugin:updater|download_and_install"), json::array());

    // A failed first read of the switches: usable; a click reads again and
    // writes the file through the real core.
    set("delete window.__vmAnswer['plugin:updater|check']");
    set("window.__vmRefuse.get_overlay_settings_cmd = 'Failed to read settings: busy'");
    run.go("/settings/");
    EXPECT_TRUE(run.wait_text_contains("[data-testid=switch-error]", "Failed to load overlay settings: Failed to read settings: busy"));
    EXPECT_TRUE(run.wait("[...document.querySelectorAll('[role=switch]')].filter((s) => !s.disabled).length === 3", 5s));
    run.eval("document.querySelector('[data-testid=bet-sizes-card]').scrollIntoView()");
    run.screenshot("settings-switches-read-failed");
    set("delete window.__vmRefuse.get_overlay_settings_cmd");
    run.click_named("Toggle Bet Size Overlay");
    const fs::path file = run.box().app_data() / "hud-config.json";
    const auto stored = [&] {
        try {
            return json::parse(e2e::read_file(file)).value("overlay_settings", json());
        } catch (const std::exception&) {
            return json();
        }
    };
    const json bet_off = {{"bet_size_enabled", false}, {"pot_odds_enabled", true}, {"rng_enabled", true}};
    EXPECT_TRUE(e2e::eventually([&] { return stored() == bet_off; }, 10s)) << stored();
    EXPECT_TRUE(run.wait("!document.querySelector('[data-testid=switch-error]')", 5s));
    run.screenshot("settings-switches-after-click");

    std::vector<std::string> errors = run.console_errors();
    // The page's own log lines of the refused reads, also as the shell reports them.
    std::erase_if(errors, [](const std::string& e) {
        return e.find("Failed to fetch monitored windows: ") != std::string::npos ||
               e.find("Failed to load overlay settings: ") != std::string::npos;
    });
    EXPECT_EQ(errors, std::vector<std::string>{});
}

TEST(PagesSignedIn, BetSizesEditedInSettingsRelabelTheOpenBetSizeWindow) {
    PagesRun run({.compositor = true});
    auto table = run.hud().open_table({.x = 300, .y = 200});
    run.sign_in();
    auto overlay = run.hud().overlay(kBetSizeRoute, table->label() + "_bet_size", 40s);
    ASSERT_TRUE(overlay) << "no bet-size window for " << table->label();
    const auto labels = [&] {
        try {
            return overlay->evaluate(texts_expression(".panel button")).get<std::vector<std::string>>();
        } catch (const std::exception&) {
            return std::vector<std::string>{};
        }
    };
    const std::vector<std::string> defaults = {"50 %", "75 %", "100 %", "125 %", "150 %", "10 BB"};
    ASSERT_TRUE(e2e::eventually([&] { return labels() == defaults; }, 10s)) << testing::PrintToString(labels());
    screenshot_of(*overlay, "overlay-bet-size");

    run.go("/settings/");
    run.type_into("document.getElementById('bet-size-1')", "60");
    run.eval("(() => { const s = document.querySelector('select[aria-label=\"Button 2 unit\"]'); s.value = 'bigBlinds';"
             " s.dispatchEvent(new Event('change', { bubbles: true })); })()");
    const std::vector<std::string> edited = {"60 %", "75 BB", "100 %", "125 %", "150 %", "10 BB"};
    EXPECT_TRUE(e2e::eventually([&] { return labels() == edited; }, 10s)) << testing::PrintToString(labels());
    EXPECT_EQ(run.eval(texts_expression("[data-testid^=bet-tile-]")),
              json({"60%", "75 BB", "100%", "125%", "150%", "10 BB"}));
    screenshot_of(*overlay, "overlay-bet-size-edited");
    run.click("document.querySelector('[data-testid=bet-sizes-card]')");
    run.screenshot("settings-bet-sizes-edited");
    // The other windows of the table, as they stand.
    struct Window {
        std::string route, suffix, name;
    };
    for (const Window& w : {Window{"app://localhost/hud/", "", "overlay-hud"}, Window{"app://localhost/rng/", "_rng", "overlay-rng"},
                            Window{"app://localhost/potOdds/", "_pot_odds", "overlay-pot-odds"}}) {
        auto page = run.hud().overlay(w.route, table->label() + w.suffix, 10s);
        EXPECT_TRUE(page) << w.name;
        if (page) screenshot_of(*page, w.name);
    }
    screen_picture(run.hud().display(), "overlays-over-table");
    EXPECT_EQ(run.console_errors(), std::vector<std::string>{});
}

TEST(PagesSignedIn, EmptyPagesSaySoAndSignOutShowsTheGate) {
    PagesRun run;
    run.sign_in();
    run.go("/analytics/");
    EXPECT_TRUE(run.wait_text("[data-testid=analytics-empty]",
                              "No cash games yet. Import your hand histories in Settings."));
    run.screenshot("analytics-empty");
    run.go("/settings/");
    EXPECT_TRUE(run.wait_text_contains("[data-testid=hand-history-card]", "No folders selected"));
    screenshots_down(run, "settings-empty");

    run.click_named("Sign out");
    EXPECT_TRUE(run.wait(texts_expression("h2") + ".includes('Authentication Required')", 10s));
    run.screenshot("gate-signed-out");
    run.click_named("Sign In");
    EXPECT_TRUE(run.wait("!!document.querySelector('aside button[aria-label=\"Sign out\"]')", 10s));
    EXPECT_EQ(run.console_errors(), std::vector<std::string>{});
}

TEST(PagesSignedIn, SettingsRefusesAPartPercentAndClearAllAsksFirst) {
    PagesRun run;
    const std::string folder = (run.box().home / "somewhere").string();
    run.sign_in({{"handHistoryFolderPaths", json::array({folder})}});
    run.go("/settings/");
    ASSERT_TRUE(run.wait_text("[data-testid=folder-list]", folder));
    // The core types a pot bet from a whole percentage.
    run.type_into("document.getElementById('bet-size-1')", "12.5");
    EXPECT_TRUE(run.wait_text("#bet-size-1-message", "% Pot takes a whole number", 5s));
    EXPECT_EQ(run.text("[data-testid=bet-tile-1]"), "50%");
    run.screenshot("settings-bet-size-refused");
    run.click_named("About position mode");
    EXPECT_TRUE(run.wait_text_contains("[data-bits-popover-content], [role=dialog]", "Position mode", 5s));
    run.screenshot("settings-info-popover");
    run.press("Escape");

    run.click_named("Clear All");
    ASSERT_TRUE(run.wait_text("[data-alert-dialog-title]", "Remove every folder?", 5s));
    run.screenshot("settings-clear-all-dialog");
    // The dialog's button comes last in the document.
    run.click("[...document.querySelectorAll('button')].filter((b) => b.textContent.trim() === 'Clear All').pop()");
    EXPECT_TRUE(run.wait_text_contains("[data-testid=hand-history-card]", "No folders selected", 5s));
    EXPECT_TRUE(e2e::eventually(
        [&] {
            try {
                return json::parse(e2e::read_file(run.box().app_data() / "localStorage.json"))
                           .value("handHistoryFolderPaths", json()) == json::array();
            } catch (const std::exception&) {
                return false;
            }
        },
        5s));
    EXPECT_EQ(run.console_errors(), std::vector<std::string>{});
}

// The folder list of the core's store file, or null while it has none.
json core_folders(PagesRun& run) {
    try {
        return json::parse(e2e::read_file(run.box().app_data() / "localStorage.json"))
            .value("handHistoryFolderPaths", json());
    } catch (const std::exception&) {
        return json();
    }
}

// The program killed as a crash or a power cut would, as soon as the core's
// store file holds the list after the click, before the web engine has
// written its local storage; then started again and signed in, on Settings.
void crash_after(PagesRun& run, const std::string& button, const json& folders) {
    const auto clicked = std::chrono::steady_clock::now();
    run.click_named(button);
    while (core_folders(run) != folders && std::chrono::steady_clock::now() < clicked + 10s)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(core_folders(run), folders);
    std::cout << "killed " << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked).count()
              << " ms after \"" << button << "\", at most 5 ms after the core's file held " << folders << std::endl;
    run.kill_and_start_again();
    run.sign_in();
    run.go("/settings/");
}

// A folder added on the Settings page outlives a crash right after: the
// page lists it and the monitor watches it. So does its removal.
TEST(PagesSignedIn, AFolderAddedOrRemovedJustBeforeACrashStaysSo) {
    PagesRun run;
    const fs::path folder = run.box().home / "hands";
    fs::create_directories(folder);
    const json listed = json::array({folder.string()});
    run.sign_in();
    run.go("/settings/");
    ASSERT_TRUE(run.wait_text_contains("[data-testid=hand-history-card]", "No folders selected"));
    run.answer_folder_picker(folder.string());
    ASSERT_NO_FATAL_FAILURE(crash_after(run, "Add Folder", listed));
    EXPECT_TRUE(run.wait_text("[data-testid=folder-list]", folder.string(), 10s))
        << run.text("[data-testid=hand-history-card]").value_or("no card");
    EXPECT_EQ(run.eval("localStorage.getItem('handHistoryFolderPaths')"), listed.dump());
    EXPECT_EQ(core_folders(run), listed);

    // Monitoring runs on the folder: a hand the client writes after its
    // start is stored (the file's last one waits for the next).
    ASSERT_TRUE(run.wait("window.__vmSeen.calls.some((c) => c.name === 'start_hand_history_monitoring' && "
                         "window.__vmSeen.replies[c.id]?.ok === true)"));
    std::this_thread::sleep_for(1100ms);  // a change time after the start's
    e2e::write_file(folder / "table.txt", hands_on_day(2, 31, days_ago(0)).text);
    EXPECT_TRUE(e2e::eventually([&] { return saved_games(run.box().database()) >= 1; }, 15s))
        << saved_games(run.box().database());
    EXPECT_EQ(run.console_errors(), std::vector<std::string>{});

    ASSERT_NO_FATAL_FAILURE(crash_after(run, "Remove this path", json::array()));
    EXPECT_TRUE(run.wait_text_contains("[data-testid=hand-history-card]", "No folders selected", 10s))
        << run.text("[data-testid=hand-history-card]").value_or("no card");
    EXPECT_EQ(core_folders(run), json::array());
    EXPECT_EQ(run.console_errors(), std::vector<std::string>{});
}

TEST(PagesSignedIn, AnalyticsSaysWhyTheCoreRefusedTheFetch) {
    PagesRun run;
    run.sign_in({}, "not-a-token");
    run.go("/analytics/");
    EXPECT_TRUE(run.wait_text_contains("[data-testid=analytics-error]", "Failed to fetch analytics data: Auth failed: "))
        << run.eval("document.body.innerText");
    run.screenshot("analytics-refused");
}

// The real identity client, with no network: the gate says what went wrong
// and offers another try, never a blank page.
TEST(PagesSignedOut, TheGateShowsItsErrorCardWithoutNetwork) {
    PagesRun run;
    e2e::Cdp& page = run.hud().main_page();
    const auto body = [&] { return page.evaluate("document.body.innerText").get<std::string>(); };
    const bool card = e2e::eventually(
        [&] {
            return page.evaluate("(document.querySelector('[data-testid=gate-error]')?.textContent || '').trim() !== ''") ==
                       true ||
                   body().find("Welcome back! Please sign in to continue") != std::string::npos;
        },
        40s);
    run.screenshot("gate-offline");
    ASSERT_TRUE(card) << body();
    // Offline the service's own sign-in form could never sign anyone in.
    EXPECT_EQ(body().find("Welcome back! Please sign in to continue"), std::string::npos) << body();
    EXPECT_EQ(page.evaluate("document.querySelector('[data-testid=gate-error]').textContent.trim()"),
              "The identity service cannot be reached. Check the internet connection and try again.");
    EXPECT_EQ(page.evaluate(texts_expression("button") + ".includes('Try again')"), true);
}

}  // namespace
}  // namespace pages
