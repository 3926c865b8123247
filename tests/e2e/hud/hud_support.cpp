#include "hud_support.h"

#include "hud/table_config/default_layout.h"

#include <cstdlib>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef VM_PROGRAM
#error "VM_PROGRAM must name the program"
#endif

namespace hud {

// ---- PageClient ----------------------------------------------------------------

PageClient::PageClient(int fd) : fd_(fd) { reader_ = std::thread([this] { read_loop(); }); }

PageClient::~PageClient() {
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
}

std::unique_ptr<PageClient> PageClient::connect_target(int port, const std::string& target_id,
                                                       std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const int fd = e2e::net::websocket_connect(port, "/devtools/page/" + target_id);
        if (fd >= 0) return std::unique_ptr<PageClient>(new PageClient(fd));
        std::this_thread::sleep_for(200ms);
    }
    return nullptr;
}

void PageClient::send_text(const std::string& text) {
    if (!e2e::net::websocket_send_text(fd_, text)) throw std::runtime_error("DevTools connection lost");
}

void PageClient::read_loop() {
    for (;;) {
        const auto message = e2e::net::websocket_receive_text(fd_, Clock::now() + std::chrono::hours(24));
        if (!message) break;
        const auto now = Clock::now();
        json m = json::parse(*message, nullptr, false);
        std::lock_guard lock(mutex_);
        if (m.contains("id") && m["id"].is_number_integer()) {
            const int id = m["id"].get<int>();
            replies_[id] = std::move(m);
        } else if (m.value("method", "") == "Runtime.bindingCalled" && m["params"].value("name", "") == "__hudNotify") {
            notes_.emplace_back(now, json::parse(m["params"].value("payload", "null"), nullptr, false));
        }
        cv_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

json PageClient::call(const std::string& method, const json& params, std::chrono::milliseconds limit) {
    int id;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
    }
    send_text(json{{"id", id}, {"method", method}, {"params", params}}.dump());
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + limit;
    while (!replies_.contains(id)) {
        if (closed_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (replies_.contains(id)) break;
            const bool ended = closed_;
            lock.unlock();
            throw std::runtime_error("no DevTools answer to " + method +
                                     (ended ? " (the connection ended)"
                                            : " within " + std::to_string(limit.count()) + " ms") +
                                     (describe_stall_ && !ended ? "\n" + describe_stall_() : std::string()));
        }
    }
    json m = std::move(replies_[id]);
    replies_.erase(id);
    if (m.contains("error")) throw std::runtime_error(method + ": " + m["error"].dump());
    return m.value("result", json::object());
}

json PageClient::evaluate(const std::string& expression, std::chrono::milliseconds limit) {
    const json result = call("Runtime.evaluate",
                             {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, limit);
    if (result.contains("exceptionDetails")) throw std::runtime_error("script failed: " + result["exceptionDetails"].dump());
    return result["result"].value("value", json());
}

namespace {

// Records every event the window receives, stamped with the page's clock,
// and tells the test at once through a binding. The page is heard through
// its own bridge (window.__vmPlatform), or through the test's wrapper of it
// (window.__vm) where a test put one. The recorder never makes a channel of
// its own: qwebchannel.js gives a transport a single reader, so a second
// channel takes the replies meant for the page's (the page's console then
// says "channel.execCallbacks[message.id] is not a function") and one of
// the two never connects. The page's bridge shows up only once its scripts
// have run, which can be seconds after the document is complete on a busy
// machine: the recorder waits for it, and a recorder that found none is
// dropped so that a later install tries again.
const char* kRecorder = R"JS(
window.__hud = window.__hud || (async () => {
  window.__hudStage = 'waiting for the bridge';
  const deadline = Date.now() + 5000;
  while (!window.__vm && !window.__vmPlatform) {
    if (Date.now() > deadline) throw new Error('the page exposes no bridge (window.__vmPlatform)');
    await new Promise(r => setTimeout(r, 50));
  }
  window.__hudStage = 'asking the label';
  const rec = { events: [], names: new Set() };
  const push = (name, payload) => {
    rec.events.push({ name, payload, t: Date.now() });
    if (window.__hudNotify) window.__hudNotify(JSON.stringify({ name, payload }));
  };
  if (window.__vm) {
    const t = await window.__vm;
    rec.label = t.core.windowLabel;
    t.core.events.connect((batch) => { for (const [name, payload] of JSON.parse(batch)) push(name, payload); });
    rec.invoke = (name, args) => t.invoke(name, args);
    // The shell sends a page only what it listens for.
    rec.listen = async (name) => {
      if (rec.names.has(name) || !t.platform) return;
      rec.names.add(name);
      await t.platform.listen(name, () => {});
    };
  } else {
    const p = window.__vmPlatform;
    rec.label = await p.windowLabel();
    rec.invoke = async (name, args) => { try { return { ok: true, value: await p.invoke(name, args) }; }
                                         catch (e) { return { ok: false, value: String(e) }; } };
    rec.listen = async (name) => {
      if (rec.names.has(name)) return;
      rec.names.add(name);
      window.__hudStage = 'subscribing to ' + name;
      await p.listen(name, (payload) => push(name, payload));
      window.__hudStage = 'ready';
    };
  }
  window.__hudStage = 'ready';
  return rec;
})();
window.__hud.catch(() => { window.__hud = undefined; });
'ok';
)JS";

}  // namespace

std::string PageClient::install_recorder() {
    call("Runtime.addBinding", {{"name", "__hudNotify"}});
    evaluate(kRecorder);
    label_ = evaluate("(async () => (await window.__hud).label)()").get<std::string>();
    return label_;
}

void PageClient::listen(const std::vector<std::string>& names) {
    evaluate("(async () => { const r = await window.__hud; for (const n of " + json(names).dump() +
             ") await r.listen(n); return true; })()");
}

json PageClient::events(const std::string& name) {
    return evaluate("(async () => (await window.__hud).events.filter(e => e.name === " + json(name).dump() +
                    ").map(e => e.payload))()");
}

std::size_t PageClient::event_count(const std::string& name) { return events(name).size(); }

std::vector<std::pair<Clock::time_point, json>> PageClient::pushed(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<Clock::time_point, json>> out;
    for (auto& [t, m] : notes_)
        if (m.is_object() && m.value("name", "") == name) out.emplace_back(t, m["payload"]);
    return out;
}

json PageClient::invoke(const std::string& name, const json& args) {
    return evaluate("(async () => (await window.__hud).invoke(" + json(name).dump() + ", " + args.dump() + "))()");
}

json PageClient::geometry() {
    return evaluate("[window.screenX, window.screenY, window.innerWidth, window.innerHeight]");
}

// ---- HudRun ----------------------------------------------------------------------

HudRun::HudRun() : HudRun(Options{}) {}

HudRun::HudRun(const Options& o) {
    if (o.display.empty()) {
        x_ = std::make_unique<e2e::Xvfb>(o.screen);
        display_ = x_->display();
    } else {
        display_ = o.display;
    }
    if (o.compositor && x_) {
        compositor_ = std::make_unique<e2e::Child>(std::vector<std::string>{e2e::program_on_path("xcompmgr")},
                                                   e2e::Env{{"DISPLAY", display_}}, "/", "/dev/null", "/dev/null");
    }
    key_set_.set_reply(200, json{{"keys", json::array({minter_.jwk("k1")})}}.dump());
    box_ = std::make_unique<e2e::Sandbox>();
    box_->set_jwks_url(key_set_.url());
    if (!o.hud_config.is_null()) {
        std::filesystem::create_directories(box_->app_data());
        e2e::write_file(box_->app_data() / "hud-config.json", o.hud_config.dump(2));
    }
    token_ = minter_.rs256({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "k1"}},
                           {{"sub", "user_1"},
                            {"exp", static_cast<std::int64_t>(std::time(nullptr)) + 3600},
                            {"public_metadata", {{"permissions", json::array({"view:analytics"})}}}});
    // A benchmark may run another build of the program (the one before a
    // change, say) beside this one.
    const char* other = std::getenv("VM_BENCH_PROGRAM");
    run_ = e2e::start_program(*box_, display_, other && *other ? other : VM_PROGRAM, o.env, "hud");
    main_.emplace(e2e::page(run_.devtools_port, "app://localhost/", &run_));
}

HudRun::~HudRun() {
    main_.reset();
    if (run_.child) run_.child->stop();
    compositor_.reset();
}

json HudRun::invoke(const std::string& name, const json& args) {
    try {
        return e2e::invoke(*main_, name, args);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + " (main page, " + name + ")\n" + engine_state());
    }
}

json HudRun::start_monitoring() { return invoke("start_window_monitoring", {{"token", token_}}); }
json HudRun::stop_monitoring() { return invoke("stop_window_monitoring", {{"token", token_}}); }

std::unique_ptr<FakeTable> HudRun::open_table(const FakeTable::Options& options) {
    FakeTable::Options on_this_display = options;
    on_this_display.display = display();
    return std::make_unique<FakeTable>(on_this_display);
}

std::vector<json> HudRun::targets(const std::string& route) {
    std::vector<json> out;
    for (const json& t : e2e::devtools_targets(run_.devtools_port))
        if (t.value("type", "") == "page" && t.value("url", "") == route) out.push_back(t);
    return out;
}

std::unique_ptr<PageClient> HudRun::overlay(const std::string& route, const std::string& label,
                                            std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::vector<std::string> tried;
    while (Clock::now() < deadline) {
        for (const json& t : targets(route)) {
            const std::string id = t.value("id", "");
            auto client = PageClient::connect_target(run_.devtools_port, id, 5s);
            if (!client) {
                tried.push_back(id + ": no connection");
                continue;
            }
            client->on_stall([this] { return engine_state(); });
            try {
                // The document must have loaded, and the page's scripts have
                // put out its bridge, before the recorder goes in.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                const bool loaded = e2e::eventually(
                    [&] {
                        return client->evaluate("document.readyState === 'complete' && !!window.__vmPlatform") ==
                               true;
                    },
                    std::max(std::chrono::milliseconds(1000), left));
                if (!loaded) {
                    tried.push_back(id + ": not loaded, or no bridge");
                    continue;
                }
                if (client->install_recorder() == label) return client;
            } catch (const std::exception& e) {
                // a window that went while we asked
                tried.push_back(id + ": " + e.what());
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    std::cerr << "no page " << route << " labelled " << label << " within " << limit.count() << " ms; tried:\n";
    for (const std::string& t : tried) std::cerr << "  " << t << "\n";
    std::cerr << engine_state() << std::endl;
    return nullptr;
}

namespace {

// State, CPU ticks and resident memory of one process, from /proc.
std::string process_line(const std::string& pid) {
    const std::string stat = e2e::read_file("/proc/" + pid + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return pid + " gone";
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long long f = 0, utime = 0, stime = 0;
    rest >> state;
    for (int i = 0; i < 10; ++i) rest >> f;
    rest >> utime >> stime;
    std::string cmd = e2e::read_file("/proc/" + pid + "/cmdline");
    for (char& c : cmd)
        if (c == '\0') c = ' ';
    std::string kind = cmd.find("--type=") != std::string::npos ? cmd.substr(cmd.find("--type=")) : cmd;
    kind = kind.substr(0, kind.find(' '));
    std::string client;
    if (const auto at = cmd.find("--renderer-client-id="); at != std::string::npos)
        client = " " + cmd.substr(at + 2, cmd.find(' ', at) - at - 2);
    std::string rss;
    for (const auto& l : e2e::lines_of(e2e::read_file("/proc/" + pid + "/status")))
        if (l.rfind("VmRSS:", 0) == 0) rss = l.substr(6);
    std::string wchan = e2e::read_file("/proc/" + pid + "/wchan");
    return pid + " " + state + " cpu=" + std::to_string(utime + stime) + " rss=" + rss + " wchan=" + wchan + " " +
           kind + client;
}

}  // namespace

std::string HudRun::engine_state() {
    std::ostringstream out;
    out << "--- engine state (load " << e2e::read_file("/proc/loadavg").substr(0, 15) << ")\n";
    for (const json& t : e2e::devtools_targets(run_.devtools_port)) {
        const std::string id = t.value("id", "");
        out << "target " << id << " " << t.value("type", "") << " " << t.value("url", "") << ": ";
        if (t.value("type", "") != "page") {
            out << "\n";
            continue;
        }
        const int fd = e2e::net::websocket_connect(run_.devtools_port, "/devtools/page/" + id, 2s);
        if (fd < 0) {
            out << "no connection\n";
            continue;
        }
        const std::string probe =
            "JSON.stringify({href: location.href, ready: document.readyState, bridge: !!window.__vmPlatform, "
            "transport: !!(window.qt && window.qt.webChannelTransport), stage: window.__hudStage || null, "
            "hidden: document.hidden, visibility: document.visibilityState})";
        e2e::net::websocket_send_text(
            fd, json{{"id", 1}, {"method", "Runtime.evaluate"}, {"params", {{"expression", probe}, {"returnByValue", true}}}}
                    .dump());
        const auto answer = e2e::net::websocket_receive_text(fd, Clock::now() + 3s);
        ::close(fd);
        if (!answer) {
            out << "no answer in 3 s to a plain evaluate\n";
            continue;
        }
        const json m = json::parse(*answer, nullptr, false);
        out << (m.is_object() && m.contains("result") ? m["result"]["result"].value("value", std::string("?")) : *answer)
            << "\n";
    }
    // The program's process group holds the web engine's processes; the
    // CPU ticks are read twice, a second apart, to tell a busy one.
    std::vector<std::string> group;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        const std::string stat = e2e::read_file(std::string("/proc/") + e->d_name + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long long ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == pid()) group.push_back(e->d_name);
    }
    if (d) closedir(d);
    std::vector<std::string> before;
    for (const std::string& p : group) before.push_back(process_line(p));
    std::this_thread::sleep_for(1s);
    for (std::size_t i = 0; i < group.size(); ++i)
        out << "process " << before[i] << "\n  a second later: " << process_line(group[i]) << "\n";
    auto tail = [](const std::string& t) { return t.size() > 3000 ? t.substr(t.size() - 3000) : t; };
    out << "--- program stdout (end):\n" << tail(stdout_text()) << "\n--- program stderr (end):\n"
        << tail(run_.stderr_text()) << "\n";
    return out.str();
}

std::vector<std::string> HudRun::labels_of(const std::string& route) {
    std::vector<std::string> out;
    for (const json& t : targets(route)) {
        auto client = PageClient::connect_target(run_.devtools_port, t.value("id", ""), 5s);
        if (!client) continue;
        try {
            client->on_stall([this] { return engine_state(); });
            out.push_back(client->install_recorder());
        } catch (const std::exception& e) {
            // a window that went while we asked; a stall says so
            if (std::string_view(e.what()).find(" within ") != std::string_view::npos)
                std::cerr << "labels of " << route << ": " << e.what() << std::endl;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::size_t HudRun::stdout_count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& l : e2e::lines_of(stdout_text()))
        if (l.rfind(prefix, 0) == 0) ++n;
    return n;
}

std::vector<std::string> HudRun::thread_names() const {
    std::vector<std::string> out;
    const std::string dir = "/proc/" + std::to_string(pid()) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/comm");
        std::string name;
        std::getline(in, name);
        if (in) out.push_back(name);
    }
    closedir(d);
    return out;
}

std::size_t HudRun::threads_named(const std::string& name) const {
    const auto names = thread_names();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

std::size_t HudRun::threads_starting(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& t : thread_names())
        if (t.rfind(prefix, 0) == 0) ++n;
    return n;
}

// ---- X -------------------------------------------------------------------------------

void xtest_click(const std::string& display, int x, int y) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("no display " + display);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

std::pair<int, int> pointer(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("no display " + display);
    Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    XCloseDisplay(d);
    return {rx, ry};
}

unsigned long screen_pixel(const std::string& display, int x, int y) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("no display " + display);
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long p = img ? XGetPixel(img, 0, 0) & 0xffffff : 0;
    if (img) XDestroyImage(img);
    XCloseDisplay(d);
    return p;
}

std::vector<ShapeRect> bounding_rects(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("no display " + display);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, window, ShapeBounding, &count, &ordering);
    std::vector<ShapeRect> out;
    for (int i = 0; i < count; ++i) out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    XCloseDisplay(d);
    return out;
}

std::vector<e2e::XWindowInfo> windows_at(const std::string& display, int x, int y, int width, int height) {
    std::vector<e2e::XWindowInfo> out;
    for (const auto& w : e2e::x_windows(display))
        if (w.viewable && w.x == x && w.y == y && w.width == width && w.height == height) out.push_back(w);
    return out;
}

std::optional<ShapeRect> desktop_rect(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("no display " + display);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window root = 0, child = 0;
    int x = 0, y = 0, on_root_x = 0, on_root_y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    std::optional<ShapeRect> out;
    if (XGetGeometry(d, window, &root, &x, &y, &width, &height, &border, &depth) &&
        XTranslateCoordinates(d, window, root, 0, 0, &on_root_x, &on_root_y, &child))
        out = ShapeRect{on_root_x, on_root_y, int(width), int(height)};
    XCloseDisplay(d);
    return out;
}

void xtest_drag(const std::string& display, int x0, int y0, int x1, int y1) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("no display " + display);
    XTestFakeMotionEvent(d, -1, x0, y0, CurrentTime);
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    for (int i = 1; i <= 10; ++i) {
        std::this_thread::sleep_for(20ms);
        XTestFakeMotionEvent(d, -1, x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10, CurrentTime);
        XSync(d, False);
    }
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

std::vector<Box> page_boxes(PageClient& page, const std::string& selector) {
    const json list = page.evaluate("[...document.querySelectorAll('" + selector +
                                    "')].map(e => { const r = e.getBoundingClientRect();"
                                    " return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right),"
                                    " Math.ceil(r.bottom)]; }).filter(r => r[2] > r[0] && r[3] > r[1])");
    std::vector<Box> out;
    for (const json& r : list) out.push_back({r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>()});
    return out;
}

bool same_area(const std::vector<ShapeRect>& shape, const std::vector<Box>& boxes, int width, int height) {
    std::vector<char> a(std::size_t(width) * height, 0), b(a.size(), 0);
    auto fill = [&](std::vector<char>& m, int l, int t, int r, int bt) {
        for (int y = std::max(0, t); y < std::min(height, bt); ++y)
            for (int x = std::max(0, l); x < std::min(width, r); ++x) m[std::size_t(y) * width + x] = 1;
    };
    for (const ShapeRect& s : shape) fill(a, s.x, s.y, s.x + s.width, s.y + s.height);
    for (const Box& x : boxes) fill(b, x.left, x.top, x.right, x.bottom);
    return a == b;
}

std::string shape_text(const std::vector<ShapeRect>& shape) {
    std::ostringstream s;
    s << shape.size() << " rects:";
    for (const ShapeRect& r : shape) s << " (" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
    return s.str();
}

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int parent_of(int pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

}  // namespace

std::vector<int> renderer_processes(int root) {
    std::vector<int> all;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr)
        if (const int pid = std::atoi(e->d_name); pid > 0) all.push_back(pid);
    if (d) closedir(d);
    std::vector<int> out;
    for (int pid : all) {
        int depth = 0;
        bool below = false;
        for (int p = parent_of(pid); p > 1 && depth < 8; p = parent_of(p)) {
            ++depth;
            if (p == root) {
                below = true;
                break;
            }
        }
        if (!below) continue;
        const std::string cmd = read_text("/proc/" + std::to_string(pid) + "/cmdline");
        if (cmd.find("--type=renderer") != std::string::npos || (depth >= 2 && cmd.find("--type=zygote") != std::string::npos))
            out.push_back(pid);
    }
    return out;
}

// ---- layout --------------------------------------------------------------------------

namespace {
Frac frac_of(const vm::Position& p) { return {p.x_position, p.y_position, p.width, p.height}; }
}  // namespace

Frac seat_name_area(int seat) { return frac_of(vm::default_table_layout().seats.at(uint32_t(seat)).player_name_positions); }
Frac seat_bet_area(int seat) { return frac_of(vm::default_table_layout().seats.at(uint32_t(seat)).player_bet_positions); }
Frac seat_hud_point(int seat) { return frac_of(vm::default_table_layout().seats.at(uint32_t(seat)).hud); }
Frac builtin_pot_area() { return frac_of(vm::default_table_layout().pot_position); }
Frac builtin_bet_input() {
    const vm::Coordinates c = vm::default_table_layout().bet_input_position;
    return {c.x_position, c.y_position, 0, 0};
}

namespace {
std::string text_at(double fx, double fy, int size, const std::string& words) {
    std::ostringstream s;
    s.precision(17);
    s << "text " << fx << " " << fy << " " << size << " " << words;
    return s.str();
}
}  // namespace

std::vector<std::string> draw_table(const std::string& pot, const std::vector<SeatDrawing>& seats, Frac pot_area) {
    std::vector<std::string> out{"clear", bet_box_at(builtin_bet_input())};
    // A small inset keeps the glyphs off the crop's edges.
    if (!pot.empty()) out.push_back(text_at(pot_area.x + 0.005, pot_area.y + 0.01, 30, pot));
    for (std::size_t s = 0; s < seats.size(); ++s) {
        const SeatDrawing& d = seats[s];
        if (!d.name.empty()) {
            const Frac a = seat_name_area(int(s));
            out.push_back(text_at(a.x + 0.004, a.y + 0.003, 16, d.name));
            out.push_back(text_at(a.x + 0.004, a.y + a.h * 0.5, 16, d.stack.empty() ? "100.00" : d.stack));
        }
        if (!d.bet.empty()) {
            const Frac a = seat_bet_area(int(s));
            out.push_back(text_at(a.x + 0.004, a.y + 0.004, 18, d.bet));
        }
    }
    return out;
}

std::string plate_at(int seat, const std::string& kind, int size, const std::string& name, const std::string& stack) {
    return plate_in(seat_name_area(seat), kind, size, name, stack);
}

std::string plate_in(Frac a, const std::string& kind, int size, const std::string& name, const std::string& stack) {
    std::ostringstream s;
    s.precision(17);
    s << "plate " << kind << " " << a.x << " " << a.y << " " << a.w << " " << a.h << " " << size << " " << name << "|"
      << stack;
    return s.str();
}

std::string bet_box_at(Frac c) {
    std::ostringstream s;
    s.precision(17);
    s << "box " << c.x - 0.06 << " " << c.y - 0.02 << " " << 0.12 << " " << 0.04;
    return s.str();
}

std::string click_at_bet_point() {
    const vm::Coordinates c = vm::default_table_layout().bet_input_position;
    return "click x=" + std::to_string(int(c.x_position * 1000)) + " y=" + std::to_string(int(c.y_position * 700)) +
           " button=1 box=1";
}

bool is_listed(HudRun& run, const std::string& label) {
    try {
        const json r = run.invoke("get_monitored_windows");
        if (!r.value("ok", false)) return false;
        for (const json& w : r["value"])
            if (w.value("label", "") == label) return true;
    } catch (const std::runtime_error&) {
        // the main thread busy creating a table: not yet
    }
    return false;
}

bool listed(HudRun& run, const std::string& label, std::chrono::milliseconds limit) {
    return e2e::eventually([&] { return is_listed(run, label); }, limit);
}

std::string said(HudRun& run) {
    auto tail = [](const std::string& t) { return t.size() > 4000 ? t.substr(t.size() - 4000) : t; };
    return "\n--- stdout:\n" + tail(run.stdout_text()) + "\n--- stderr:\n" + tail(run.run().stderr_text());
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const double rank = p / 100.0 * double(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(rank));
    const auto hi = std::min(v.size() - 1, lo + 1);
    return v[lo] + (v[hi] - v[lo]) * (rank - double(lo));
}

bool keep_screenshot(const std::string& display, const char* folder_variable, const std::string& name) {
    const char* folder = std::getenv(folder_variable);
    if (!folder || !*folder) return true;
    std::filesystem::create_directories(folder);
    const std::string cmd = "DISPLAY=" + display + " import -window root " + folder + "/" + name + ".png";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace hud
