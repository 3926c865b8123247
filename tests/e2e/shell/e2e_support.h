#pragma once

// What the end-to-end tests need to drive the real program: a display of
// their own, child processes, a DevTools client and a look at the X windows.

#include "temp_folder/temp_folder.h"
#include "xvfb/xvfb.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using vm::test::Xvfb;

// A temporary folder, removed with its content.
class TempFolder : public vm::test::TempFolder {
public:
    TempFolder() : vm::test::TempFolder("e2e") {}
};

int free_port();

struct Exit {
    bool exited = false;  // false: ended by a signal
    int code = -1;
};

class Child {
public:
    // env: values to set; nullopt removes the variable.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
          const fs::path& cwd, const fs::path& out_file, const fs::path& err_file);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    std::optional<Exit> wait_for_exit(std::chrono::milliseconds limit);
    bool running();
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<Exit> exit_;
};

// Ends every process whose environment holds the entry ("NAME=value"): an
// instance that the program restarted is no child of the test.
void kill_processes_with_env(const std::string& entry);

// The program of that name on PATH, or the name itself (which then fails
// to start) when there is none.
std::string program_on_path(const std::string& name);

std::string read_file(const fs::path& file);
void write_file(const fs::path& file, const std::string& text);
std::vector<std::string> lines_of(const std::string& text);

// Waits until the predicate holds or the limit passes.
bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds limit);

// A DevTools session with one page.
class Cdp {
public:
    // The first page target at url_prefix: that very address when it ends
    // with "/", else any address that begins with it.
    static std::optional<Cdp> connect(int port, const std::string& url_prefix, std::chrono::milliseconds limit);
    Cdp(Cdp&&) noexcept;
    ~Cdp();

    json call(const std::string& method, const json& params = json::object(),
              std::chrono::milliseconds limit = 15s);
    // The value of a JavaScript expression, promises awaited. Throws on a
    // script exception.
    json evaluate(const std::string& expression, std::chrono::milliseconds limit = 15s);
    // Reads the session's events for a while.
    void drain(std::chrono::milliseconds duration);
    const std::vector<json>& events() const { return events_; }

private:
    explicit Cdp(int fd) : fd_(fd) {}
    void send_text(const std::string& text);
    std::optional<std::string> receive_text(std::chrono::milliseconds limit);

    int fd_ = -1;
    int next_id_ = 1;
    std::vector<json> events_;
};

// The page targets of a DevTools port: id, url, type.
std::vector<json> devtools_targets(int port);

// The pieces Cdp is made of, for a DevTools client of a test's own (one that
// reads on a thread of its own, say).
namespace net {
using Deadline = std::chrono::steady_clock::time_point;
// A connection to a loopback port, or -1.
int connect_loopback(int port);
// Sends all of data; false once the peer has gone.
bool send_all(int fd, const std::string& data);
// Exactly n bytes, or false on end, error or the deadline.
bool read_exact(int fd, char* out, std::size_t n, Deadline deadline);
// The WebSocket at that path of a loopback port, its handshake answered
// within the limit: the socket, or -1.
int websocket_connect(int port, const std::string& path, std::chrono::milliseconds limit = 5s);
// One text message in a masked frame, as a client sends it.
bool websocket_send_text(int fd, const std::string& text);
// The next whole text message, pings and pongs passed over; nullopt once
// the peer closes, on an error or at the deadline.
std::optional<std::string> websocket_receive_text(int fd, Deadline deadline);
}  // namespace net

// Top-level X windows of the display.
struct XWindowInfo {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::string wm_class;  // instance name
    std::optional<std::string> net_wm_name;
    std::optional<std::string> wm_name;
    bool viewable = false;
};
std::vector<XWindowInfo> x_windows(const std::string& display);
// Sends the window manager's close request.
bool x_request_close(const std::string& display, unsigned long window);

// ---- the program under test ------------------------------------------------

// The folders one run of the program sees: its resource folder (with a
// configuration whose key-set address is on loopback, and the OCR data), a
// data home of its own, a working folder; nothing of the user's.
struct Sandbox {
    TempFolder root;
    fs::path resources = root.path() / "res";
    fs::path data_home = root.path() / "data";
    fs::path home = root.path() / "home";
    fs::path work = root.path() / "work";
    fs::path app_data() const { return data_home / "com.vessa.marinet.app"; }
    fs::path config_file() const { return resources / "resources" / "config.json"; }
    fs::path database() const { return app_data() / "db.db"; }
    int jwks_port = free_port();

    Sandbox();
    void write_config(const json& config) const;
    // Links the OCR language data the build wrote into the given folder.
    static void link_tessdata(const fs::path& folder);
    // The configuration with the key set at the given address.
    void set_jwks_url(const std::string& url) const;
};

struct ProgramRun {
    std::unique_ptr<Child> child;
    std::string display;
    fs::path out, err;
    int devtools_port = 0;
    std::string stdout_text() const { return read_file(out); }
    std::string stderr_text() const { return read_file(err); }
};

using Env = std::map<std::string, std::optional<std::string>>;

// Starts the program in the sandbox on the display, with a DevTools port of
// its own; extra entries override the environment.
ProgramRun start_program(const Sandbox& box, const Xvfb& x, const std::string& program, Env extra = {},
                         const std::string& tag = "run");
// The same on an X display the test made otherwise (a nested compositor's
// XWayland, say).
ProgramRun start_program(const Sandbox& box, const std::string& display, const std::string& program, Env extra = {},
                         const std::string& tag = "run");

// The page whose address begins with url_prefix, once one document has
// stood for a moment, driven through the page's own bridge; from then on
// the events that reach the page are recorded.
Cdp page(int port, const std::string& url_prefix, const ProgramRun* run = nullptr);
// {ok, value} of one call through the page's bridge.
json invoke(Cdp& cdp, const std::string& name, const json& args = json::object());
// The payloads of the events of that name the page has received.
json events_named(Cdp& cdp, const std::string& name);
// Subscribes the page to these events through its own bridge; the shell
// sends a page only the events it listens for. Returns when all stand.
void listen_to(Cdp& cdp, const std::vector<std::string>& names);

}  // namespace e2e
