#include "hud_support.h"

#include "hud/table_config/default_layout.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifndef VM_FAKE_TABLE
#error "VM_FAKE_TABLE must name the fake table program"
#endif
#ifndef VM_PROGRAM
#error "VM_PROGRAM must name the program"
#endif

namespace hud {
namespace {

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool read_exact(int fd, char* out, std::size_t n, Clock::time_point deadline) {
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Clock::time_point from_us(long long us) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(us)));
}

std::optional<Clock::time_point> stamp_of(const std::string& line) {
    const auto at = line.find("t=");
    if (at == std::string::npos) return std::nullopt;
    return from_us(std::stoll(line.substr(at + 2)));
}

}  // namespace

// ---- FakeTable ---------------------------------------------------------------

FakeTable::FakeTable(const std::string& display, const Options& o) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args = {VM_FAKE_TABLE, "--title", o.title, "--width", std::to_string(o.width),
                                     "--height", std::to_string(o.height), "--x", std::to_string(o.x),
                                     "--y", std::to_string(o.y)};
    if (o.pid_property) {
        args.push_back("--pid-property");
        args.push_back(std::to_string(*o.pid_property));
    }
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(VM_FAKE_TABLE, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_fd_ = in[1];
    out_fd_ = out[0];
    reader_ = std::thread([this] { read_loop(); });
    auto ready = wait_for("ready ", 0, 10s);
    if (!ready) throw std::runtime_error("the fake table did not start");
    const std::string& r = ready->text;
    window_id_ = static_cast<uint32_t>(std::stoul(r.substr(r.find("window=") + 7)));
    advertised_pid_ = static_cast<uint32_t>(std::stoul(r.substr(r.find("pid=") + 4)));
}

FakeTable::~FakeTable() {
    if (pid_ > 0) {
        const char quit[] = "quit\n";
        (void)!write(in_fd_, quit, sizeof quit - 1);
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
            else std::this_thread::sleep_for(10ms);
        }
        if (pid_ > 0) kill_now();
    }
    close(in_fd_);
    reader_.join();
    close(out_fd_);
}

void FakeTable::kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void FakeTable::read_loop() {
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0) break;
        const auto now = Clock::now();
        pending.append(buf, size_t(n));
        size_t nl;
        std::lock_guard lock(mutex_);
        while ((nl = pending.find('\n')) != std::string::npos) {
            lines_.push_back({pending.substr(0, nl), now});
            pending.erase(0, nl + 1);
        }
        cv_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

std::optional<Line> FakeTable::wait_for(const std::string& prefix, std::size_t from, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + limit;
    for (;;) {
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].text.rfind(prefix, 0) == 0) return lines_[i];
        if (closed_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (lines_[i].text.rfind(prefix, 0) == 0) return lines_[i];
            return std::nullopt;
        }
    }
}

std::optional<Clock::time_point> FakeTable::commands(const std::vector<std::string>& cmds) {
    std::optional<Clock::time_point> last;
    for (const auto& c : cmds) last = command(c);
    return last;
}

std::optional<Clock::time_point> FakeTable::command(const std::string& line) {
    const std::size_t from = line_count();
    const std::string l = line + "\n";
    if (pid_ <= 0 || write(in_fd_, l.data(), l.size()) != ssize_t(l.size())) throw std::runtime_error("fake table gone");
    const std::string word = line.substr(0, line.find(' '));
    const auto ok = wait_for("ok " + word, from, 10s);
    if (!ok) throw std::runtime_error("no answer to " + line);
    std::optional<Clock::time_point> drawn;
    std::lock_guard lock(mutex_);
    for (std::size_t i = from; i < lines_.size() && lines_[i].text != ok->text; ++i)
        if (lines_[i].text.rfind("drawn ", 0) == 0) drawn = stamp_of(lines_[i].text);
    return drawn;
}

std::string FakeTable::state() {
    const std::size_t from = line_count();
    const char cmd[] = "state\n";
    if (pid_ <= 0 || write(in_fd_, cmd, sizeof cmd - 1) != ssize_t(sizeof cmd - 1))
        throw std::runtime_error("fake table gone");
    auto s = wait_for("state ", from, 10s);
    if (!s) throw std::runtime_error("no state from the fake table");
    wait_for("ok state", from, 10s);
    return s->text;
}

std::string FakeTable::box_text() {
    const std::string s = state();
    const auto a = s.find("text=") + 5;
    return s.substr(a, s.find(" focused=") - a);
}

std::vector<Line> FakeTable::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t FakeTable::line_count() {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<Line> FakeTable::lines_with(const std::string& prefix, std::size_t from) {
    std::lock_guard lock(mutex_);
    std::vector<Line> out;
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].text.rfind(prefix, 0) == 0) out.push_back(lines_[i]);
    return out;
}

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
        const int fd = connect_loopback(port);
        if (fd < 0) {
            std::this_thread::sleep_for(100ms);
            continue;
        }
        send_all(fd, "GET /devtools/page/" + target_id +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        std::string head;
        char c = 0;
        bool complete = true;
        const auto hs = Clock::now() + 5s;
        while (!head.ends_with("\r\n\r\n")) {
            if (!read_exact(fd, &c, 1, hs)) {
                complete = false;
                break;
            }
            head += c;
        }
        if (complete && head.find(" 101 ") != std::string::npos) return std::unique_ptr<PageClient>(new PageClient(fd));
        ::close(fd);
        std::this_thread::sleep_for(200ms);
    }
    return nullptr;
}

void PageClient::send_text(const std::string& text) {
    std::string frame;
    frame += static_cast<char>(0x81);
    const std::size_t n = text.size();
    if (n < 126) {
        frame += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>((n >> 8) & 0xFF);
        frame += static_cast<char>(n & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int i = 7; i >= 0; --i) frame += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    thread_local std::mt19937 random{std::random_device{}()};
    char mask[4];
    for (char& m : mask) m = static_cast<char>(random() & 0xFF);
    frame.append(mask, 4);
    for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
    if (!send_all(fd_, frame)) throw std::runtime_error("DevTools connection lost");
}

void PageClient::read_loop() {
    std::string message;
    for (;;) {
        unsigned char head[2];
        const auto forever = Clock::now() + std::chrono::hours(24);
        if (!read_exact(fd_, reinterpret_cast<char*>(head), 2, forever)) break;
        const bool fin = head[0] & 0x80;
        const int opcode = head[0] & 0x0F;
        uint64_t len = head[1] & 0x7F;
        if (len == 126 || len == 127) {
            unsigned char ext[8];
            const std::size_t k = len == 126 ? 2 : 8;
            if (!read_exact(fd_, reinterpret_cast<char*>(ext), k, forever)) break;
            len = 0;
            for (std::size_t i = 0; i < k; ++i) len = (len << 8) | ext[i];
        }
        std::string payload(len, '\0');
        if (len && !read_exact(fd_, payload.data(), len, forever)) break;
        if (opcode == 8) break;
        if (opcode == 9 || opcode == 10) continue;
        message += payload;
        if (!fin) continue;
        const auto now = Clock::now();
        json m = json::parse(message, nullptr, false);
        message.clear();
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
            throw std::runtime_error("no DevTools answer to " + method);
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
// and tells the test at once through a binding. The page's own bridge
// (window.__vmPlatform) is used when the page has one; an overlay page that
// does not talk to the core yet gets a channel of the test's own, and a page
// that already carries one (window.__vm) is heard through that.
const char* kRecorder = R"JS(
window.__hud = window.__hud || (async () => {
  for (let i = 0; i < 20 && !window.__vmPlatform; i++) await new Promise(r => setTimeout(r, 50));
  const rec = { events: [], names: new Set() };
  const push = (name, payload) => {
    rec.events.push({ name, payload, t: Date.now() });
    if (window.__hudNotify) window.__hudNotify(JSON.stringify({ name, payload }));
  };
  const p = window.__vmPlatform;
  if (window.__vm) {
    // A page whose transport a test channel already holds.
    const t = await window.__vm;
    rec.label = t.core.windowLabel;
    t.core.event.connect((name, payload) => push(name, payload === '' ? null : JSON.parse(payload)));
    rec.invoke = (name, args) => t.invoke(name, args);
    rec.listen = async () => {};
  } else if (p) {
    rec.label = await p.windowLabel();
    rec.invoke = async (name, args) => { try { return { ok: true, value: await p.invoke(name, args) }; }
                                         catch (e) { return { ok: false, value: String(e) }; } };
    rec.listen = async (name) => {
      if (rec.names.has(name)) return;
      rec.names.add(name);
      await p.listen(name, (payload) => push(name, payload));
    };
  } else {
    if (!window.QWebChannel) {
      await new Promise((resolve, reject) => {
        const s = document.createElement('script');
        s.src = 'qrc:///qtwebchannel/qwebchannel.js';
        s.onload = resolve;
        s.onerror = () => reject('qwebchannel.js did not load');
        document.head.appendChild(s);
      });
    }
    const core = await new Promise((resolve) => new QWebChannel(qt.webChannelTransport, (c) => resolve(c.objects.core)));
    rec.label = core.windowLabel;
    let next = 200000;
    const pending = new Map();
    core.reply.connect((id, ok, payload) => {
      const r = pending.get(id);
      if (!r) return;
      pending.delete(id);
      r({ ok, value: payload === '' ? null : JSON.parse(payload) });
    });
    core.event.connect((name, payload) => push(name, payload === '' ? null : JSON.parse(payload)));
    rec.invoke = (name, args) => new Promise((resolve) => { const id = next++; pending.set(id, resolve);
                                                            core.invoke(id, name, JSON.stringify(args || {})); });
    rec.listen = async () => {};
  }
  return rec;
})();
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
    x_ = std::make_unique<e2e::Xvfb>(o.screen);
    if (o.compositor) {
        compositor_ = fork();
        if (compositor_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("DISPLAY", x_->display().c_str(), 1);
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
            _exit(127);
        }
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
    run_ = e2e::start_program(*box_, *x_, VM_PROGRAM, o.env, "hud");
    main_.emplace(e2e::page(run_.devtools_port, "app://localhost/", &run_));
}

HudRun::~HudRun() {
    main_.reset();
    if (run_.child) run_.child->stop();
    if (compositor_ > 0) {
        ::kill(compositor_, SIGTERM);
        waitpid(compositor_, nullptr, 0);
    }
}

json HudRun::invoke(const std::string& name, const json& args) { return e2e::invoke(*main_, name, args); }

json HudRun::start_monitoring() { return invoke("start_window_monitoring", {{"token", token_}}); }
json HudRun::stop_monitoring() { return invoke("stop_window_monitoring", {{"token", token_}}); }

std::unique_ptr<FakeTable> HudRun::open_table(const FakeTable::Options& options) {
    return std::make_unique<FakeTable>(display(), options);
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
            auto client = PageClient::connect_target(run_.devtools_port, id, 2s);
            if (!client) continue;
            try {
                // The document must have loaded before the recorder goes in.
                bool loaded = false;
                for (int i = 0; i < 50 && !loaded; ++i) {
                    loaded = client->evaluate("document.readyState === 'complete'") == true;
                    if (!loaded) std::this_thread::sleep_for(100ms);
                }
                if (!loaded) continue;
                if (client->install_recorder() == label) return client;
            } catch (const std::exception&) {
                // a window that went while we asked
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    return nullptr;
}

std::vector<std::string> HudRun::labels_of(const std::string& route) {
    std::vector<std::string> out;
    for (const json& t : targets(route)) {
        auto client = PageClient::connect_target(run_.devtools_port, t.value("id", ""), 2s);
        if (!client) continue;
        try {
            out.push_back(client->install_recorder());
        } catch (const std::exception&) {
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

std::vector<e2e::XWindowInfo> windows_at(const std::string& display, int x, int y, int width, int height) {
    std::vector<e2e::XWindowInfo> out;
    for (const auto& w : e2e::x_windows(display))
        if (w.viewable && w.x == x && w.y == y && w.width == width && w.height == height) out.push_back(w);
    return out;
}

// ---- layout --------------------------------------------------------------------------

namespace {
Frac frac_of(const vm::Position& p) { return {p.x_position, p.y_position, p.width, p.height}; }
}  // namespace

Frac seat_name_area(int seat) { return frac_of(vm::default_table_layout().seats.at(uint32_t(seat)).player_name_positions); }
Frac seat_bet_area(int seat) { return frac_of(vm::default_table_layout().seats.at(uint32_t(seat)).player_bet_positions); }
Frac seat_hud_point(int seat) { return frac_of(vm::default_table_layout().seats.at(uint32_t(seat)).hud); }

namespace {
std::string text_at(double fx, double fy, int size, const std::string& words) {
    std::ostringstream s;
    s.precision(17);
    s << "text " << fx << " " << fy << " " << size << " " << words;
    return s.str();
}
}  // namespace

std::vector<std::string> draw_table(const std::string& pot, const std::vector<SeatDrawing>& seats, Frac pot_area) {
    std::vector<std::string> out{"clear"};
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

std::string bet_box_at(Frac c) {
    std::ostringstream s;
    s.precision(17);
    s << "box " << c.x - 0.06 << " " << c.y - 0.02 << " " << 0.12 << " " << 0.04;
    return s.str();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const double rank = p / 100.0 * double(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(rank));
    const auto hi = std::min(v.size() - 1, lo + 1);
    return v[lo] + (v[hi] - v[lo]) * (rank - double(lo));
}

}  // namespace hud
