#pragma once

// The pages of the real program, signed in: a HUD run (display, key set,
// minted token) whose main window gets a stand-in identity client over
// DevTools before its page loads again, and what a test needs to act on the
// page as a user would (find by text, click, type) and to look at it.

#include "hud_support.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pages {

namespace fs = std::filesystem;
using e2e::json;
using namespace std::chrono_literals;

// The signed-in user the stand-in client reports; the token it hands out
// is the run's, which carries the analytics permission.
inline const json kUser = {{"id", "user_1"},
                           {"firstName", "Test"},
                           {"lastName", "Player"},
                           {"primaryEmailAddress", {{"emailAddress", "player@example.com"}}},
                           {"publicMetadata", {{"permissions", json::array({"view:analytics"})}}}};

class PagesRun {
public:
    struct Options {
        bool compositor = false;
        // hud-config.json written before the start (null: none).
        json hud_config;
    };
    PagesRun();
    explicit PagesRun(const Options& options);
    ~PagesRun();

    hud::HudRun& hud() { return *hud_; }
    e2e::Sandbox& box() { return hud_->box(); }
    std::string token() const { return hud_->token(); }

    // Puts the stand-in client in place and loads the main page again.
    // local_storage: entries set (as JSON text) before the load, the folder
    // list also in the core's store file, whose copy the page trusts; token:
    // what the client hands out instead of the run's token.
    void sign_in(const std::map<std::string, json>& local_storage = {},
                 const std::optional<std::string>& token = std::nullopt);

    // Ends the program with SIGKILL, as a crash or a power cut would, and
    // starts it again on the same data; its main page is not signed in.
    void kill_and_start_again();

    // The folder picker's next answer on the signed-in page, given by the
    // stand-in in place of the shell's dialog (a native one, out of the
    // reach of DevTools).
    void answer_folder_picker(const std::string& path);

    // A command through the page's own bridge: {ok, value}.
    json invoke(const std::string& name, const json& args = json::object());
    // The value of an expression on the main page, promises awaited.
    json eval(const std::string& expression, std::chrono::milliseconds limit = 15s);
    // Waits until the expression is true.
    bool wait(const std::string& expression, std::chrono::milliseconds limit = 20s);

    // The trimmed text of the first element matching the selector, or
    // nullopt when there is none.
    std::optional<std::string> text(const std::string& selector);
    bool wait_text(const std::string& selector, const std::string& expected, std::chrono::milliseconds limit = 20s);
    bool wait_text_contains(const std::string& selector, const std::string& part,
                            std::chrono::milliseconds limit = 20s);

    // A mouse click at the middle of the element the expression yields
    // (scrolled into view first), through the browser's input.
    void click(const std::string& element_expression);
    // The first visible button or link whose text or accessible name is this.
    void click_named(const std::string& name);
    // A key press (e.g. "Escape") on the focused element.
    void press(const std::string& key);
    // Types into the element as a user would: focus, select all, text, Enter.
    void type_into(const std::string& element_expression, const std::string& text);

    // Follows the sidebar's link (the page's own routing).
    void go(const std::string& path);

    // Saves the main page's picture as <name>.png in the screenshot folder.
    fs::path screenshot(const std::string& name);

    // The page's own calls of a command since it loaded: [{args, reply}],
    // reply {ok, payload} once the core answered.
    json sent(const std::string& name);
    // What the page logged as errors (or threw) since it loaded, and the
    // shell's reports of its failed requests since the sign-in.
    std::vector<std::string> console_errors();

private:
    e2e::Cdp& main();

    std::unique_ptr<hud::HudRun> hud_;
    // The main page of the run started again.
    std::optional<e2e::Cdp> again_;
    std::size_t stderr_from_ = 0;
};

// Saves the picture of any page target.
fs::path screenshot_of(hud::PageClient& page, const std::string& name);

// Saves what the whole display shows (the overlays over their table).
fs::path screen_picture(const std::string& display, const std::string& name);

// The screenshot folder (build/<type>/screenshots).
fs::path screenshot_dir();

// ---- hand-history files ----------------------------------------------------

struct HandFile {
    std::string text;
    std::size_t hands = 0;       // every hand in the file
    std::size_t cash_hands = 0;  // those the summaries count
};

// Generated hands (cash and tournament) all played on that day, UTC.
HandFile hands_on_day(std::size_t hands, std::uint64_t seed, std::chrono::sys_days day);

// Writes the file with a change time an hour ago, so a folder monitor
// started afterwards takes it for old.
void write_old_file(const fs::path& file, const std::string& text);

// Today (UTC) less the days.
std::chrono::sys_days days_ago(int days);
// "YYYY-MM-DDT00:00:00.000Z": the page's bound of that day in UTC.
std::string midnight_text(std::chrono::sys_days day);

// Rows of game_history in the database (0 when it has none yet).
std::int64_t saved_games(const fs::path& database);

}  // namespace pages
