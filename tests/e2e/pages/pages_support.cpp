#include "pages_support.h"

#include "update/base64.h"

#include "data/sqlite.h"
#include "hands/hand_generator.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace pages {

namespace {

// Runs before any script of every new document of the main window: the
// stand-in identity client, and a look at what the page sends to the core
// and logs as errors (the page's own bridge is left to do its work).
const char* kInitScript = R"JS(
window.__vmInit = 1;
(() => {
  const config = __CONFIG__;
  let current = config.user;
  const listeners = new Set();
  const tell = () => { for (const l of [...listeners]) l(); };
  globalThis.__vmIdentityClient = {
    get user() { return current; },
    get session() { return current ? { getToken: async () => config.token } : null; },
    addListener(listener) { listeners.add(listener); return () => listeners.delete(listener); },
    async openSignIn() { current = config.user; tell(); },
    async signOut() { current = null; tell(); }
  };

  const seen = { calls: [], replies: {}, errors: [] };
  window.__vmSeen = seen;
  const logError = console.error;
  console.error = function (...parts) {
    seen.errors.push(parts.map((p) => (p instanceof Error ? p.message : String(p))).join(' '));
    return logError.apply(this, parts);
  };
  window.addEventListener('error', (e) => seen.errors.push('uncaught: ' + e.message));
  window.addEventListener('unhandledrejection', (e) => seen.errors.push('unhandled rejection: ' + String(e.reason)));
  const parse = (text) => { try { return text === '' ? null : JSON.parse(text); } catch { return text; } };
  // The core's reply signal as the shell sends it, to answer the folder
  // picker in its form.
  let replySignal = null;
  const tap = (transport) => {
    if (!transport || transport.__vmTapped) return;
    transport.__vmTapped = true;
    const send = transport.send;
    let listen;
    transport.send = function (message) {
      try {
        const m = typeof message === 'string' ? JSON.parse(message) : message;
        // invoke(callId, name, argsJson)
        if (m && m.type === 6 && Array.isArray(m.args) && m.args.length === 3 && typeof m.args[1] === 'string') {
          seen.calls.push({ id: m.args[0], name: m.args[1], args: parse(m.args[2]) });
          if (m.args[1] === 'plugin:dialog|open' && typeof window.__vmFolderPick === 'string' && replySignal) {
            const reply = { ...replySignal, args: [m.args[0], true, JSON.stringify(window.__vmFolderPick)] };
            delete window.__vmFolderPick;
            setTimeout(() => listen.call(transport, { data: JSON.stringify(reply) }), 0);
            return;
          }
        }
      } catch {}
      return send.apply(this, arguments);
    };
    let handler = transport.onmessage;
    listen = function (message) {
      try {
        const m = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
        // reply(callId, ok, payloadJson)
        if (m && m.type === 1 && Array.isArray(m.args) && m.args.length === 3 && typeof m.args[0] === 'number') {
          seen.replies[m.args[0]] = { ok: m.args[1], payload: parse(m.args[2]) };
          replySignal = { type: m.type, object: m.object, signal: m.signal };
        }
      } catch {}
      if (handler) return handler.call(this, message);
    };
    Object.defineProperty(transport, 'onmessage', { configurable: true, get: () => listen, set: (h) => { handler = h; } });
  };
  if (window.qt && window.qt.webChannelTransport) tap(window.qt.webChannelTransport);
  else {
    // The shell may put `qt` in place first and its transport afterwards:
    // the transport is tapped when the page reads it.
    let qt;
    Object.defineProperty(window, 'qt', {
      configurable: true,
      get: () => { if (qt && qt.webChannelTransport) tap(qt.webChannelTransport); return qt; },
      set: (value) => { qt = value; }
    });
  }
})();
)JS";

// The page's day bounds are local midnights: one zone for test and page.
const e2e::Env kEnv = {{"TZ", "UTC"}};

const std::string kFoldersKey = "handHistoryFolderPaths";
const std::string kCoreStoreFile = "localStorage.json";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}


fs::path save_png(const json& reply, const std::string& name) {
    const fs::path file = screenshot_dir() / (name + ".png");
    fs::create_directories(file.parent_path());
    e2e::write_file(file, vm::decode_base64(reply.value("data", "")).value_or(""));
    return file;
}

}  // namespace

fs::path screenshot_dir() { return VM_SCREENSHOT_DIR; }

PagesRun::PagesRun() : PagesRun(Options{}) {}

PagesRun::PagesRun(const Options& o) {
    hud::HudRun::Options h;
    h.compositor = o.compositor;
    h.hud_config = o.hud_config;
    h.env = kEnv;
    hud_ = std::make_unique<hud::HudRun>(h);
}

PagesRun::~PagesRun() = default;

void PagesRun::sign_in(const std::map<std::string, json>& local_storage, const std::optional<std::string>& token) {
    e2e::Cdp& cdp = main();
    const json config = {{"token", token.value_or(hud_->token())}, {"user", kUser}};
    cdp.call("Page.enable");
    cdp.call("Page.addScriptToEvaluateOnNewDocument",
             {{"source", replace_all(kInitScript, "__CONFIG__", config.dump())}});
    for (const auto& [key, value] : local_storage)
        cdp.evaluate("localStorage.setItem(" + json(key).dump() + ", " + json(value.dump()).dump() + ")");
    // The page starts from the folder list the core has saved.
    if (auto folders = local_storage.find(kFoldersKey); folders != local_storage.end()) {
        for (const json& done : {invoke("plugin:store|set", {{"path", kCoreStoreFile}, {"key", kFoldersKey}, {"value", folders->second}}),
                                 invoke("plugin:store|save", {{"path", kCoreStoreFile}})})
            if (done.value("ok", false) != true) throw std::runtime_error("the core did not keep the folders: " + done.dump());
    }
    cdp.evaluate("window.__vmBeforeReload = true");
    // The shell answers over the page's one channel whatever document holds
    // it: replies to calls the first document still has under way must land
    // in a blank one, not in the page that follows (whose call numbers start
    // over). The first document's identity client keeps calling the
    // unreachable service, each call failing within milliseconds.
    cdp.call("Page.navigate", {{"url", "about:blank"}});
    if (!wait("location.href === 'about:blank' && document.readyState === 'complete'", 10s))
        throw std::runtime_error("the main window did not leave its page");
    cdp.drain(1s);
    cdp.call("Page.navigate", {{"url", "app://localhost/"}});
    if (!wait("!window.__vmBeforeReload && document.readyState === 'complete' && !!window.__vmSeen && "
              "!!window.__vmPlatform",
              30s))
        throw std::runtime_error("the main page did not load again: " +
                                 eval("[location.href, !!window.__vmBeforeReload, document.readyState, "
                                      "!!window.__vmSeen, !!window.__vmPlatform, typeof window.qt, window.__vmInit]")
                                     .dump());
    if (!wait("!!document.querySelector('aside button[aria-label=\"Sign out\"]')", 30s))
        throw std::runtime_error("the page did not sign in: " + eval("document.body.innerText").dump());
    stderr_from_ = hud_->run().stderr_text().size();
}

json PagesRun::eval(const std::string& expression, std::chrono::milliseconds limit) {
    return main().evaluate(expression, limit);
}

e2e::Cdp& PagesRun::main() { return again_ ? *again_ : hud_->main_page(); }

void PagesRun::kill_and_start_again() {
    e2e::ProgramRun& run = hud_->run();
    if (::kill(-run.child->pid(), SIGKILL) != 0 || !run.child->wait_for_exit(10s))
        throw std::runtime_error("the program did not end on SIGKILL");
    again_.reset();
    run = e2e::start_program(hud_->box(), hud_->display(), VM_PROGRAM, kEnv, "again");
    again_.emplace(e2e::page(run.devtools_port, "app://localhost/", &run));
    stderr_from_ = 0;
}

void PagesRun::answer_folder_picker(const std::string& path) {
    eval("window.__vmFolderPick = " + json(path).dump());
}

bool PagesRun::wait(const std::string& expression, std::chrono::milliseconds limit) {
    return e2e::eventually(
        [&] {
            try {
                return eval("!!(" + expression + ")", 5s) == true;
            } catch (const std::exception&) {
                return false;  // a document going or coming
            }
        },
        limit);
}

json PagesRun::invoke(const std::string& name, const json& args) {
    return eval("window.__vmPlatform.invoke(" + json(name).dump() + ", " + args.dump() +
                    ").then((v) => ({ ok: true, value: v === undefined ? null : v }),"
                    " (e) => ({ ok: false, value: typeof e === 'string' ? e : String(e && e.message || e) }))",
                60s);
}

std::optional<std::string> PagesRun::text(const std::string& selector) {
    const json t = eval("(() => { const e = document.querySelector(" + json(selector).dump() +
                        "); return e ? e.textContent.replace(/\\s+/g, ' ').trim() : null; })()");
    if (t.is_string()) return t.get<std::string>();
    return std::nullopt;
}

bool PagesRun::wait_text(const std::string& selector, const std::string& expected, std::chrono::milliseconds limit) {
    return e2e::eventually(
        [&] {
            try {
                return text(selector) == expected;
            } catch (const std::exception&) {
                return false;
            }
        },
        limit);
}

bool PagesRun::wait_text_contains(const std::string& selector, const std::string& part,
                                  std::chrono::milliseconds limit) {
    return e2e::eventually(
        [&] {
            try {
                const auto t = text(selector);
                return t && t->find(part) != std::string::npos;
            } catch (const std::exception&) {
                return false;
            }
        },
        limit);
}

void PagesRun::click(const std::string& element_expression) {
    const json at = eval("(() => { const e = (" + element_expression +
                         "); if (!e) return null; e.scrollIntoView({ block: 'center', inline: 'nearest' });"
                         " const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()");
    if (!at.is_object()) throw std::runtime_error("nothing to click: " + element_expression);
    e2e::Cdp& cdp = main();
    const auto mouse = [&](const char* type, int buttons) {
        cdp.call("Input.dispatchMouseEvent", {{"type", type}, {"x", at["x"]}, {"y", at["y"]}, {"button", "left"},
                                              {"buttons", buttons}, {"clickCount", 1}});
    };
    mouse("mouseMoved", 0);
    mouse("mousePressed", 1);
    mouse("mouseReleased", 0);
}

void PagesRun::click_named(const std::string& name) {
    click("[...document.querySelectorAll('button, a, [role=switch], [role=button], [role=option]')].find((e) => "
          "e.getClientRects().length > 0 && ((e.getAttribute('aria-label') || '') === " +
          json(name).dump() + " || e.textContent.replace(/\\s+/g, ' ').trim() === " + json(name).dump() + "))");
}

void PagesRun::type_into(const std::string& element_expression, const std::string& text) {
    if (eval("(() => { const e = (" + element_expression + "); if (!e) return false; e.scrollIntoView({ block: 'center', inline: 'nearest' }); e.focus(); e.select(); return true; })()") !=
        true)
        throw std::runtime_error("nothing to type into: " + element_expression);
    e2e::Cdp& cdp = main();
    cdp.call("Input.insertText", {{"text", text}});
    press("Enter");
}

void PagesRun::press(const std::string& key) {
    const int code = key == "Enter" ? 13 : key == "Escape" ? 27 : key == "Tab" ? 9 : 0;
    for (const char* type : {"keyDown", "keyUp"}) {
        json event = {{"type", type}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code},
                      {"nativeVirtualKeyCode", code}};
        if (key == "Enter" && std::string(type) == "keyDown") event["text"] = "\r";
        main().call("Input.dispatchKeyEvent", event);
    }
}

void PagesRun::go(const std::string& path) {
    click("document.querySelector('aside a[href=" + json(path).dump() + "]')");
    if (!wait("location.pathname === " + json(path).dump(), 10s))
        throw std::runtime_error("the sidebar did not lead to " + path);
}

fs::path PagesRun::screenshot(const std::string& name) {
    // A picture of what stands, not of a transition on its way (spinners
    // run for ever and do not count).
    wait("document.getAnimations().every((a) => a.playState !== 'running' || "
         "!isFinite(a.effect.getComputedTiming().endTime))",
         3s);
    return save_png(main().call("Page.captureScreenshot", {{"format", "png"}}), name);
}

fs::path screenshot_of(hud::PageClient& page, const std::string& name) {
    return save_png(page.call("Page.captureScreenshot", {{"format", "png"}}), name);
}

fs::path screen_picture(const std::string& display, const std::string& name) {
    const fs::path file = screenshot_dir() / (name + ".png");
    fs::create_directories(file.parent_path());
    const std::string command = "DISPLAY=" + display + " import -window root '" + file.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("no picture of " + display);
    return file;
}

json PagesRun::sent(const std::string& name) {
    return eval("window.__vmSeen.calls.filter((c) => c.name === " + json(name).dump() +
                ").map((c) => ({ args: c.args, reply: window.__vmSeen.replies[c.id] || null }))");
}

std::vector<std::string> PagesRun::console_errors() {
    auto errors = eval("window.__vmSeen.errors").get<std::vector<std::string>>();
    // What the engine does not tell the page (a missing page file, a
    // refused request) the shell writes to its standard error.
    const std::string err = hud_->run().stderr_text();
    for (const std::string& line : e2e::lines_of(err.substr(std::min(stderr_from_, err.size()))))
        for (const char* marker : {"Page not found", "console error", "Request refused"})
            if (line.find(marker) != std::string::npos) errors.push_back(line);
    return errors;
}

// ---- hand-history files ----------------------------------------------------------

HandFile hands_on_day(std::size_t hands, std::uint64_t seed, std::chrono::sys_days day) {
    std::vector<vm::test::GeneratedResult> results;
    vm::test::HandHistoryOptions options;
    options.results = &results;
    HandFile f;
    f.text = vm::test::generate_hand_history(hands, seed, options);
    f.hands = results.size();
    for (const auto& r : results) f.cash_hands += r.chips ? 0 : 1;
    // Every hand of a file is played within a few hours of 08:00: moving
    // the header's date moves the whole file to that day.
    const std::chrono::year_month_day ymd{day};
    char date[16];
    std::snprintf(date, sizeof date, "%02u %02u %04d", unsigned(ymd.day()), unsigned(ymd.month()), int(ymd.year()));
    const std::string marker = " Blinds No Limit Holdem - *** ";
    for (std::size_t at = f.text.find(marker); at != std::string::npos; at = f.text.find(marker, at + 1))
        f.text.replace(at + marker.size(), 10, date);
    return f;
}

void write_old_file(const fs::path& file, const std::string& text) {
    e2e::write_file(file, text);
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
}

std::chrono::sys_days days_ago(int days) {
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) - std::chrono::days(days);
}

std::string midnight_text(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT00:00:00.000Z", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return text;
}

std::int64_t saved_games(const fs::path& database) {
    if (!fs::exists(database)) return 0;
    auto conn = vm::sql::Connection::open(database.string());
    if (!conn) throw std::runtime_error("cannot open " + database.string() + ": " + conn.error());
    auto st = conn->prepare("SELECT count(*) FROM game_history");
    if (!st) return 0;  // before the migrations ran
    auto row = st->step();
    return row && *row ? st->column_int(0) : 0;
}

}  // namespace pages
