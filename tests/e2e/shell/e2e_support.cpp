#include "e2e_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// ---- loopback sockets and WebSocket frames --------------------------------

namespace net {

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

bool send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool read_exact(int fd, char* out, std::size_t n, Deadline deadline) {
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

int websocket_connect(int port, const std::string& path, std::chrono::milliseconds limit) {
    const int fd = connect_loopback(port);
    if (fd < 0) return -1;
    send_all(fd, "GET " + path +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::string head;
    const auto deadline = Clock::now() + limit;
    char c = 0;
    while (!head.ends_with("\r\n\r\n")) {
        if (!read_exact(fd, &c, 1, deadline)) {
            ::close(fd);
            return -1;
        }
        head += c;
    }
    if (head.find(" 101 ") != std::string::npos) return fd;
    ::close(fd);
    return -1;
}

bool websocket_send_text(int fd, const std::string& text) {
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
    return send_all(fd, frame);
}

std::optional<std::string> websocket_receive_text(int fd, Deadline deadline) {
    std::string message;
    for (;;) {
        unsigned char head[2];
        if (!read_exact(fd, reinterpret_cast<char*>(head), 2, deadline)) return std::nullopt;
        const bool fin = head[0] & 0x80;
        const int opcode = head[0] & 0x0F;
        uint64_t len = head[1] & 0x7F;
        if (len == 126 || len == 127) {
            unsigned char ext[8];
            const std::size_t k = len == 126 ? 2 : 8;
            if (!read_exact(fd, reinterpret_cast<char*>(ext), k, deadline)) return std::nullopt;
            len = 0;
            for (std::size_t i = 0; i < k; ++i) len = (len << 8) | ext[i];
        }
        std::string payload(len, '\0');
        if (len && !read_exact(fd, payload.data(), len, deadline)) return std::nullopt;
        if (opcode == 8) return std::nullopt;
        if (opcode == 9 || opcode == 10) continue;
        message += payload;
        if (fin) return message;
    }
}

}  // namespace net

namespace {

using net::connect_loopback;
using net::send_all;

std::string http_get(int port, const std::string& path) {
    const int fd = connect_loopback(port);
    if (fd < 0) return {};
    // The DevTools server answers HTTP/1.1 only and keeps the connection:
    // the body ends where its length says.
    send_all(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nConnection: close\r\n\r\n");
    std::string response;
    char buf[4096];
    const auto deadline = Clock::now() + 5s;
    std::size_t body_at = std::string::npos, length = 0;
    for (;;) {
        if (body_at != std::string::npos && response.size() >= body_at + length) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        response.append(buf, static_cast<std::size_t>(r));
        if (body_at == std::string::npos) {
            const auto end = response.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            body_at = end + 4;
            std::string head = response.substr(0, end);
            for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const auto field = head.find("content-length:");
            if (field == std::string::npos) break;
            length = std::strtoul(head.c_str() + field + 15, nullptr, 10);
        }
    }
    ::close(fd);
    if (body_at == std::string::npos) return {};
    return response.substr(body_at, length);
}

}  // namespace

// ---- files and processes ---------------------------------------------------

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
             const fs::path& cwd, const fs::path& out_file, const fs::path& err_file) {
    pid_ = ::fork();
    if (pid_ == 0) {
        // A process group of its own, so the engine's helpers go with it.
        ::setpgid(0, 0);
        for (const auto& [name, value] : env) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

Child::~Child() { stop(); }

std::optional<Exit> Child::wait_for_exit(std::chrono::milliseconds limit) {
    if (exit_) return exit_;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Seen without reaping: while the child is a zombie its number
        // cannot name another process group, so what it left in its own
        // group can be ended safely before it is reaped.
        siginfo_t info{};
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            Exit e;
            e.exited = WIFEXITED(status);
            e.code = e.exited ? WEXITSTATUS(status) : WTERMSIG(status);
            exit_ = e;
            return exit_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

bool Child::running() { return !wait_for_exit(0ms).has_value(); }

void Child::stop() {
    if (pid_ <= 0 || exit_) return;
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(5s)) {
        ::kill(-pid_, SIGKILL);
        wait_for_exit(5s);
    }
}

void kill_processes_with_env(const std::string& entry) {
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const std::string environ_text = read_file(proc.path() / "environ");
        std::size_t at = 0;
        while (at < environ_text.size()) {
            const std::size_t end = environ_text.find('\0', at);
            if (environ_text.compare(at, (end == std::string::npos ? environ_text.size() : end) - at, entry) == 0) {
                ::kill(std::stoi(name), SIGKILL);
                break;
            }
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
}

std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate.string();
    }
    return name;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (predicate()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
}

// ---- DevTools --------------------------------------------------------------

std::vector<json> devtools_targets(int port) {
    const std::string body = http_get(port, "/json/list");
    const json list = json::parse(body, nullptr, false);
    if (!list.is_array()) return {};
    return list.get<std::vector<json>>();
}

std::optional<Cdp> Cdp::connect(int port, const std::string& url_prefix, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // A busy machine may list a page late or refuse the first handshake:
    // both are tried again until the limit.
    while (Clock::now() < deadline) {
        std::string ws_path;
        for (const json& t : devtools_targets(port)) {
            const std::string url = t.value("url", "");
            const bool fits = url_prefix.ends_with('/') ? url == url_prefix : url.starts_with(url_prefix);
            if (t.value("type", "") == "page" && fits) {
                ws_path = t.value("webSocketDebuggerUrl", "");
                break;
            }
        }
        if (ws_path.empty()) {
            std::this_thread::sleep_for(100ms);
            continue;
        }
        // ws://127.0.0.1:PORT/devtools/page/ID
        const auto slash = ws_path.find('/', std::string("ws://").size());
        const int fd = net::websocket_connect(port, ws_path.substr(slash));
        if (fd >= 0) return Cdp(fd);
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

Cdp::Cdp(Cdp&& other) noexcept : fd_(other.fd_), next_id_(other.next_id_), events_(std::move(other.events_)) {
    other.fd_ = -1;
}

Cdp::~Cdp() {
    if (fd_ >= 0) ::close(fd_);
}

void Cdp::send_text(const std::string& text) {
    if (!net::websocket_send_text(fd_, text)) throw std::runtime_error("DevTools connection lost");
}

std::optional<std::string> Cdp::receive_text(std::chrono::milliseconds limit) {
    return net::websocket_receive_text(fd_, Clock::now() + limit);
}

json Cdp::call(const std::string& method, const json& params, std::chrono::milliseconds limit) {
    const int id = next_id_++;
    send_text(json{{"id", id}, {"method", method}, {"params", params}}.dump());
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto text = receive_text(std::chrono::milliseconds(remaining_ms(deadline)));
        if (!text) {
            // A socket that ends before the deadline was closed by the other side.
            throw std::runtime_error("no DevTools answer to " + method +
                                     (Clock::now() < deadline ? " (the connection ended)"
                                                              : " within " + std::to_string(limit.count()) + " ms"));
        }
        json message = json::parse(*text, nullptr, false);
        if (message.contains("id") && message["id"] == id) {
            if (message.contains("error")) throw std::runtime_error(method + ": " + message["error"].dump());
            return message.value("result", json::object());
        }
        if (message.contains("method")) events_.push_back(std::move(message));
    }
}

void Cdp::drain(std::chrono::milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        auto text = receive_text(std::chrono::milliseconds(remaining_ms(deadline)));
        if (!text) return;
        json message = json::parse(*text, nullptr, false);
        if (message.contains("method")) events_.push_back(std::move(message));
    }
}

json Cdp::evaluate(const std::string& expression, std::chrono::milliseconds limit) {
    const json result = call("Runtime.evaluate",
                             {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, limit);
    if (result.contains("exceptionDetails")) {
        throw std::runtime_error("script failed: " + result["exceptionDetails"].dump());
    }
    return result["result"].value("value", json());
}

// ---- X windows -------------------------------------------------------------

namespace {

// Windows come and go while the list is read: an error about one that has
// just gone is no reason to end the test.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> text_property(Display* d, Window w, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) != Success ||
        actual == None) {
        if (data) XFree(data);
        return std::nullopt;
    }
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

}  // namespace

std::vector<XWindowInfo> x_windows(const std::string& display) {
    std::vector<XWindowInfo> out;
    XSetErrorHandler(ignore_x_error);
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return out;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attrs;
            if (!XGetWindowAttributes(d, children[i], &attrs)) continue;
            XWindowInfo info;
            info.id = children[i];
            info.width = attrs.width;
            info.height = attrs.height;
            info.viewable = attrs.map_state == IsViewable;
            Window child = 0;
            XTranslateCoordinates(d, children[i], root, 0, 0, &info.x, &info.y, &child);
            XClassHint hint{};
            if (XGetClassHint(d, children[i], &hint)) {
                info.wm_class = hint.res_name ? hint.res_name : "";
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
            info.net_wm_name = text_property(d, children[i], net_wm_name, utf8);
            info.wm_name = text_property(d, children[i], XA_WM_NAME, XA_STRING);
            out.push_back(info);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return out;
}

bool x_request_close(const std::string& display, unsigned long window) {
    XSetErrorHandler(ignore_x_error);
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status ok = XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
    XCloseDisplay(d);
    return ok != 0;
}

// ---- the program under test ------------------------------------------------

namespace {
// An identity instance at a host that never resolves ("clerk.vm-e2e.invalid"):
// the identity client takes the key, and fails as it does offline.
const char* kTestPublishableKey = "pk_test_Y2xlcmsudm0tZTJlLmludmFsaWQk";
}  // namespace

// The folders one run of the program sees: its resource folder, a data
// home of its own, a working folder; nothing of the user's.
Sandbox::Sandbox() {
        for (const fs::path& p : {resources, data_home, home, work, root.path() / "runtime"}) fs::create_directories(p);
        ::chmod((root.path() / "runtime").c_str(), 0700);
        write_config(json{{"clerk_publishable_key", kTestPublishableKey},
                          {"clerk_jwks_url", "http://127.0.0.1:" + std::to_string(jwks_port) + "/jwks.json"},
                          {"database_filename", "db.db"}});
        link_tessdata(resources / "resources" / "tessdata");
}

void Sandbox::link_tessdata(const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* file : {"eng.traineddata", "Latin.traineddata"})
        fs::create_symlink(fs::path(VM_TESSDATA_DIR) / file, folder / file);
}

void Sandbox::write_config(const json& config) const { write_file(config_file(), config.dump(2)); }

void Sandbox::set_jwks_url(const std::string& url) const {
    write_config(json{{"clerk_publishable_key", kTestPublishableKey}, {"clerk_jwks_url", url}, {"database_filename", "db.db"}});
}


ProgramRun start_program(const Sandbox& box, const Xvfb& x, const std::string& program, Env extra,
                         const std::string& tag) {
    return start_program(box, x.display(), program, std::move(extra), tag);
}

ProgramRun start_program(const Sandbox& box, const std::string& display, const std::string& program, Env extra,
                         const std::string& tag) {
    ProgramRun run;
    run.display = display;
    run.devtools_port = free_port();
    run.out = box.root.path() / (tag + ".out");
    run.err = box.root.path() / (tag + ".err");
    Env env{{"DISPLAY", display},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"QT_QPA_PLATFORM", std::nullopt},
            {"HOME", box.home.string()},
            {"XDG_DATA_HOME", box.data_home.string()},
            {"XDG_CACHE_HOME", (box.root.path() / "cache").string()},
            {"XDG_CONFIG_HOME", (box.root.path() / "config").string()},
            {"XDG_RUNTIME_DIR", (box.root.path() / "runtime").string()},
            {"VESSA_MARINET_RESOURCE_DIR", box.resources.string()},
            {"OMP_THREAD_LIMIT", "1"},
            {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
            {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"},
            {"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(run.devtools_port)}};
    for (auto& [k, v] : extra) env[k] = v;
    run.child = std::make_unique<Child>(std::vector<std::string>{program}, env, box.work, run.out, run.err);
    return run;
}

namespace {

// The test drives the page through the page's own bridge
// (window.__vmPlatform): what it sends and receives is what the page
// itself sees. It only looks at the transport to record the events that
// reach the page, and hands every message on unchanged.
const char* kBridgeScript = R"JS(
window.__vm = window.__vm || (async () => {
  const deadline = Date.now() + 10000;
  while (!window.__vmPlatform) {
    if (Date.now() > deadline) throw new Error('the page exposes no bridge (window.__vmPlatform)');
    await new Promise((r) => setTimeout(r, 50));
  }
  const platform = window.__vmPlatform;
  const t = { platform, events: [] };
  const transport = window.qt && window.qt.webChannelTransport;
  if (transport) {
    const record = (message) => {
      try {
        const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
        // A signal (type 1) with one text is the bridge's events(batch):
        // [name, payload] pairs.
        if (data && data.type === 1 && Array.isArray(data.args) && data.args.length === 1 &&
            typeof data.args[0] === 'string') {
          for (const [name, payload] of JSON.parse(data.args[0])) t.events.push({ name, payload });
        }
      } catch {}
    };
    let handler = transport.onmessage;
    const tap = function (message) {
      record(message);
      if (handler) return handler.call(this, message);
    };
    Object.defineProperty(transport, 'onmessage', {
      configurable: true,
      get: () => tap,
      set: (h) => { handler = h; }
    });
  }
  // Connects the page's bridge, should the page not have used it yet.
  const label = await platform.windowLabel();
  t.core = { windowLabel: label };
  t.invoke = (name, args) => platform.invoke(name, args || {}).then(
    (value) => ({ ok: true, value: value === undefined ? null : value }),
    (error) => ({ ok: false, value: typeof error === 'string' ? error : (error && error.message) || String(error) }));
  return t;
})();
'ready';
)JS";

}  // namespace

Cdp page(int port, const std::string& url_prefix, const ProgramRun* run) {
    auto cdp = Cdp::connect(port, url_prefix, 30s);
    if (!cdp) {
        std::string listed;
        for (const json& t : devtools_targets(port)) listed += " " + t.value("url", "?");
        throw std::runtime_error("no page at " + url_prefix + "; the DevTools port lists:" + listed +
                                 (run ? "\nthe display answers now: " + std::to_string(!x_windows(run->display).empty()) +
                                            "\nthe program's standard error:\n" + run->stderr_text()
                                      : std::string()));
    }
    // A new target shows an empty document until its page has loaded, and
    // a loaded page may still replace its document once: wait until one
    // document has stood for a moment.
    const std::string loaded = "location.href.startsWith(" + json(url_prefix).dump() +
                               ") && document.readyState === 'complete' && document.head !== null";
    const bool stable = eventually(
        [&] {
            if (cdp->evaluate(loaded) != true) return false;
            cdp->evaluate("window.__vmDocument = window.__vmDocument || Math.random()");
            const json first = cdp->evaluate("window.__vmDocument");
            std::this_thread::sleep_for(300ms);
            return cdp->evaluate("window.__vmDocument") == first;
        },
        20s);
    if (!stable) throw std::runtime_error("the page at " + url_prefix + " did not load");
    cdp->evaluate(kBridgeScript);
    cdp->evaluate("(async () => { await window.__vm; return 1; })()");
    return std::move(*cdp);
}

// {ok, value} of one call through the bridge.
json invoke(Cdp& cdp, const std::string& name, const json& args) {
    return cdp.evaluate("(async () => { const t = await window.__vm; return await t.invoke(" + json(name).dump() +
                        ", " + args.dump() + "); })()");
}

void listen_to(Cdp& cdp, const std::vector<std::string>& names) {
    cdp.evaluate("(async () => { const t = await window.__vm; for (const n of " + json(names).dump() +
                 ") await t.platform.listen(n, () => {}); return 1; })()");
}

json events_named(Cdp& cdp, const std::string& name) {
    return cdp.evaluate("(async () => { const t = await window.__vm; return t.events.filter(e => e.name === " +
                        json(name).dump() + ").map(e => e.payload); })()");
}


}  // namespace e2e
