// Every keyboard's map as it was once the program has gone. A bet lends
// spare key codes for characters the layout has no plain key for; the user
// keeps the keyboards afterwards. Each keyboard device's whole XKB map (key
// types, keysyms, modifier map, explicit components, actions, behaviours,
// virtual modifiers and their map) and its per-key autorepeat are read
// before the first bet, after the bets (lent keys aside) and after the
// program has ended (all of it equal): the XTest keyboard the program types
// through, the display's own keyboard, and the core keyboard where every
// keyboard has one layout (the core follows whichever keyboard typed last).
// The real program under an Xvfb of the test's own, a fake table, layouts
// set with setxkbmap, a keypad remapped with xmodmap, a run killed and
// started again on the same display.
#include "hud_support.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

namespace fs = std::filesystem;

// Where the program keeps the record of what it lent, for the next run to
// put back when this one was killed. It lives on the server, so it
// outlives a test on an Xvfb that does not reset.
constexpr const char* kLentRecord = "_VESSA_MARINET_LENT_KEYS";

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string sym_text(KeySym sym) {
    if (sym == NoSymbol) return "NoSymbol";
    const char* name = XKeysymToString(sym);
    return name ? name : hex(unsigned(sym));
}

// The keysyms a lend writes: digits as the keypad's or as their Unicode
// keysyms (where a key of the map carries the keypad digit first), the
// point as the keypad's or as its Unicode keysym.
bool lendable(KeySym sym) {
    return (sym >= XK_KP_0 && sym <= XK_KP_9) || sym == XK_KP_Decimal || sym == (0x1000000 | XK_period) ||
           (sym >= (0x1000000 | XK_0) && sym <= (0x1000000 | XK_9));
}

// One keyboard's map as text, a line per part: a part of a key code is
// "key <code> <part>", the rest stand for the whole map.
struct Keymap {
    std::map<std::string, std::string> parts;
    std::set<int> spare;      // key codes with no keysym
    std::set<int> lend_form;  // key codes written as a lend writes them
    std::string text() const {
        std::string out;
        for (const auto& [name, value] : parts) out += name + ": " + value + "\n";
        return out;
    }
};

Keymap read_keymap(Display* d, unsigned device) {
    XkbDescPtr xkb = XkbGetMap(d, XkbAllMapComponentsMask, device);
    if (!xkb || !xkb->map || !xkb->server) throw std::runtime_error("no keyboard map for device " + std::to_string(device));
    XkbGetNames(d, XkbKeyTypeNamesMask, xkb);
    XkbGetControls(d, XkbPerKeyRepeatMask, xkb);
    Keymap k;
    for (int t = 0; t < xkb->map->num_types; ++t) {
        const XkbKeyTypeRec& type = xkb->map->types[t];
        std::ostringstream line;
        char* name = type.name ? XGetAtomName(d, type.name) : nullptr;
        line << (name ? name : "?") << " mods " << hex(type.mods.mask) << "/" << hex(type.mods.real_mods) << "/"
             << hex(type.mods.vmods) << " levels " << int(type.num_levels);
        if (name) XFree(name);
        for (int e = 0; e < type.map_count; ++e) {
            const XkbKTMapEntryRec& m = type.map[e];
            line << " [" << (m.active ? "" : "inactive ") << hex(m.mods.mask) << "/" << hex(m.mods.real_mods) << "/"
                 << hex(m.mods.vmods) << " -> " << int(m.level);
            if (type.preserve)
                line << " keep " << hex(type.preserve[e].mask) << "/" << hex(type.preserve[e].real_mods) << "/"
                     << hex(type.preserve[e].vmods);
            line << "]";
        }
        char index[8];
        std::snprintf(index, sizeof index, "%02d", t);
        k.parts[std::string("type ") + index] = line.str();
    }
    std::ostringstream vmods;
    for (int v = 0; v < XkbNumVirtualMods; ++v) vmods << (v ? " " : "") << hex(xkb->server->vmods[v]);
    k.parts["virtual mods"] = vmods.str();
    std::string repeat_off;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        char code[8];
        std::snprintf(code, sizeof code, "%03d", kc);
        const std::string key = std::string("key ") + code + " ";
        const int groups = XkbKeyNumGroups(xkb, kc);
        const int width = XkbKeyGroupsWidth(xkb, kc);
        std::ostringstream syms;
        syms << "groups " << groups << " info " << hex(xkb->map->key_sym_map[kc].group_info) << " width " << width;
        bool any_sym = false;
        for (int g = 0; g < groups; ++g) {
            syms << " | type " << int(xkb->map->key_sym_map[kc].kt_index[g]) << ":";
            for (int level = 0; level < XkbKeyGroupWidth(xkb, kc, g); ++level) {
                const KeySym sym = XkbKeySymEntry(xkb, kc, level, g);
                any_sym = any_sym || sym != NoSymbol;
                syms << " " << sym_text(sym);
            }
        }
        k.parts[key + "syms"] = syms.str();
        k.parts[key + "modmap"] = hex(xkb->map->modmap[kc]);
        k.parts[key + "explicit"] = hex(xkb->server->c_explicit[kc]);
        std::ostringstream acts;
        const bool has_actions = XkbKeyHasActions(xkb, kc);
        if (has_actions) {
            XkbAction* a = XkbKeyActionsPtr(xkb, kc);
            for (int i = 0; i < XkbKeyNumActions(xkb, kc); ++i) {
                acts << (i ? " " : "") << "[" << int(a[i].any.type);
                for (int b = 0; b < XkbAnyActionDataSize; ++b) acts << " " << hex(a[i].any.data[b]);
                acts << "]";
            }
        } else {
            acts << "none";
        }
        k.parts[key + "actions"] = acts.str();
        k.parts[key + "behavior"] =
            hex(xkb->server->behaviors[kc].type) + " " + hex(xkb->server->behaviors[kc].data);
        k.parts[key + "vmodmap"] = hex(xkb->server->vmodmap[kc]);
        if (xkb->ctrls && !((xkb->ctrls->per_key_repeat[kc / 8] >> (kc % 8)) & 1))
            repeat_off += (repeat_off.empty() ? "" : " ") + std::to_string(kc);
        if (!any_sym) k.spare.insert(kc);
        if (groups == 1 && width == 1 && xkb->map->key_sym_map[kc].kt_index[0] == XkbOneLevelIndex &&
            lendable(XkbKeySymEntry(xkb, kc, 0, 0)) &&
            xkb->server->c_explicit[kc] == (XkbExplicitInterpretMask | XkbExplicitKeyType1Mask) && !has_actions)
            k.lend_form.insert(kc);
    }
    k.parts["per-key repeat off"] = repeat_off.empty() ? "none" : repeat_off;
    XkbFreeKeyboard(xkb, 0, True);
    return k;
}

// A part a lend may change: a code spare before, written as a lend now.
bool lent_aside(const std::string& part, const Keymap& before, const Keymap& now) {
    int code = 0;
    char what[16] = {};
    if (std::sscanf(part.c_str(), "key %d %15s", &code, what) != 2) return false;
    const std::string w = what;
    return before.spare.count(code) && now.lend_form.count(code) && (w == "syms" || w == "explicit" || w == "actions");
}

struct Difference {
    std::string lines;    // "- part: before" / "+ part: now"
    std::string summary;  // the parts that differ, by kind, with their key codes
    std::string lent;     // key codes set aside as lent
};

Difference compare(const Keymap& before, const Keymap& now, bool lend_allowed) {
    Difference out;
    std::map<std::string, std::string> by_kind;  // part kind -> key codes
    std::set<int> lent;
    for (const auto& [part, value] : before.parts) {
        const auto it = now.parts.find(part);
        const std::string after = it == now.parts.end() ? "(none)" : it->second;
        if (after == value) continue;
        int code = 0;
        char what[16] = {};
        if (lend_allowed && lent_aside(part, before, now)) {
            std::sscanf(part.c_str(), "key %d", &code);
            lent.insert(code);
            continue;
        }
        out.lines += "    - " + part + ": " + value + "\n    + " + part + ": " + after + "\n";
        if (std::sscanf(part.c_str(), "key %d %15s", &code, what) == 2)
            by_kind[what] += (by_kind[what].empty() ? "" : " ") + std::to_string(code);
        else
            by_kind[part] += "";
    }
    for (const auto& [kind, codes] : by_kind) out.summary += (out.summary.empty() ? "" : "; ") + kind + (codes.empty() ? "" : " " + codes);
    for (int code : lent) out.lent += (out.lent.empty() ? "" : " ") + std::to_string(code);
    return out;
}

// ---- the display -----------------------------------------------------------

// A keyboard device the test reads, by the id XKB takes for it.
struct Device {
    std::string name;
    unsigned id;
};

// The test's own client on the display: its devices, their maps, the
// program's record on the root window.
class Look {
public:
    explicit Look(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) throw std::runtime_error("no display " + display);
        int op = 0, event = 0, error = 0, major = 2, minor = 2;
        if (!XQueryExtension(d_, "XInputExtension", &op, &event, &error) || XIQueryVersion(d_, &major, &minor))
            throw std::runtime_error("no XInput 2");
        int n = 0;
        XIDeviceInfo* info = XIQueryDevice(d_, XIAllDevices, &n);
        int master = -1;
        for (int i = 0; i < n; ++i)
            if (info[i].use == XIMasterKeyboard && std::string(info[i].name) == "Virtual core keyboard")
                master = info[i].deviceid;
        for (int i = 0; i < n; ++i) {
            if (info[i].use != XISlaveKeyboard || info[i].attachment != master) continue;
            if (std::string(info[i].name) == "Virtual core XTEST keyboard") xtest_ = info[i].deviceid;
            if (std::string(info[i].name) == "Xvfb keyboard") own_ = info[i].deviceid;
        }
        XIFreeDeviceInfo(info);
        if (!xtest_ || !own_) throw std::runtime_error("the XTest keyboard or the display's own is missing");
        record_ = XInternAtom(d_, kLentRecord, False);
    }
    ~Look() {
        if (own_device_) XCloseDevice(d_, own_device_);
        XCloseDisplay(d_);
    }
    Display* get() const { return d_; }
    unsigned own_id() const { return unsigned(own_); }

    // The devices to compare: the core only where it cannot have switched
    // to another keyboard's map.
    std::vector<Device> devices(bool with_core) const {
        std::vector<Device> out = {{"XTest keyboard", unsigned(xtest_)}, {"Xvfb keyboard", unsigned(own_)}};
        if (with_core) out.push_back({"core keyboard", XkbUseCoreKbd});
        return out;
    }
    std::map<std::string, Keymap> maps(bool with_core) {
        XSync(d_, False);
        std::map<std::string, Keymap> out;
        for (const Device& dev : devices(with_core)) out[dev.name] = read_keymap(d_, dev.id);
        return out;
    }

    bool has_record() {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d_, RootWindow(d_, 0), record_, 0, 0, False, AnyPropertyType, &type, &format, &items,
                           &after, &data);
        if (data) XFree(data);
        return type != 0;
    }
    void delete_record() {
        XDeleteProperty(d_, RootWindow(d_, 0), record_);
        XSync(d_, False);
    }

    // A tap of Shift on the display's own keyboard: the core takes that
    // keyboard's map, as when the user types on it between bets.
    void own_keyboard_tap() {
        if (!own_device_) own_device_ = XOpenDevice(d_, XID(own_));
        if (!own_device_) throw std::runtime_error("the display's own keyboard cannot be opened");
        const unsigned shift = 50;  // <LFSH> in the evdev key codes every layout here uses
        XTestFakeDeviceKeyEvent(d_, own_device_, shift, True, nullptr, 0, CurrentTime);
        XTestFakeDeviceKeyEvent(d_, own_device_, shift, False, nullptr, 0, CurrentTime);
        XSync(d_, False);
    }

private:
    Display* d_;
    int xtest_ = 0, own_ = 0;
    Atom record_ = 0;
    XDevice* own_device_ = nullptr;
};

void run_or_throw(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// ---- rows --------------------------------------------------------------------

// The user's own keypad remapped to type its digits whatever Num Lock says:
// one group, the keypad digit on every level.
const char* const kKeypadDigits =
    "-e 'keycode 90 = KP_0' -e 'keycode 87 = KP_1' -e 'keycode 88 = KP_2' -e 'keycode 84 = KP_5' -e 'keycode 85 = KP_6'";
// The left arrow, whose autorepeat a user may have turned off.
constexpr int kLeftArrow = 113;

enum class End { close, kill_and_run_again };

struct Row {
    const char* name;
    vm::test::KeyboardSetting core;  // setxkbmap on the core keyboard, which reaches every keyboard
    const char* own_layout = "";     // then the display's own keyboard alone given this layout
    bool keypad_digits = false;      // then the xmodmap remap above
    int repeat_off = 0;              // then `xset -r` for this code
    bool own_key_first = false;      // the display's own keyboard sends a key before each bet
    End end = End::close;
    bool measured = false;  // bets measured only: at least no "ok" over a wrong box
    const char* own_types = "";  // the key types of the own keyboard's layout (setxkbmap -types)
};

std::ostream& operator<<(std::ostream& out, const Row& r) { return out << r.name; }

const vm::test::KeyboardSetting kLt{.layouts = "lt"};
const vm::test::KeyboardSetting kDeAm{.layouts = "de,am", .group = 1};
const vm::test::KeyboardSetting kAmComma{.layouts = "am", .options = "kpdl:comma"};

const Row kRows[] = {
    // Keys of the user's own that look like lent ones: never taken over.
    {"LtKeypadDigitsClosed", kLt, "", true, 0, false, End::close},
    {"LtKeypadDigitsKilled", kLt, "", true, 0, false, End::kill_and_run_again},
    // A killed run's keys, put back by the next run, which lends none of them.
    {"LtKilled", kLt, "", false, 0, false, End::kill_and_run_again},
    {"DeAmWithAmKilled", kDeAm, "", false, 0, false, End::kill_and_run_again},
    {"AmKeypadCommaKilled", kAmComma, "", false, 0, false, End::kill_and_run_again},
    // A second keyboard with a layout of its own: no key of it is written.
    {"OwnDeCoreAmKeypadComma", kAmComma, "de"},
    {"OwnDeCoreLt", kLt, "de"},
    // The user typed on that keyboard last, so the core holds its map when
    // the bet starts.
    {"OwnDeCoreAmKeypadCommaOwnKeyFirst", kAmComma, "de", false, 0, true},
    {"OwnDeCoreLtOwnKeyFirst", kLt, "de", false, 0, true, End::close, true},
    // That keyboard with fewer key types than the core map: a write of the
    // core's keys on it is one the server refuses. No key of it is written.
    {"OwnDeFewerTypesCoreAmKeypadComma", kAmComma, "de", false, 0, false, End::close, false,
     "basic+numpad(pc)+extra(keypad)"},
    // A setting beside the map: a key whose autorepeat is off stays so.
    {"LtArrowRepeatOff", kLt, "", false, kLeftArrow},
};

class HudKeymapAfterTheProgram : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        x_ = std::make_unique<e2e::Xvfb>();
        look_ = std::make_unique<Look>(x_->display());
        // A fresh server has no record; one left by another run would be
        // taken for this display's.
        const bool had = look_->has_record();
        std::cout << "[keymap] " << GetParam().name << ": record on the root window of the fresh display: "
                  << (had ? "present" : "absent") << std::endl;
        look_->delete_record();
    }
    void TearDown() override {
        table_.reset();
        if (look_) look_->delete_record();
        look_.reset();
        x_.reset();
    }

    const std::string& display() const { return x_->display(); }

    // The user's keyboards, set up before any run.
    void set_up_keyboards(const Row& row) {
        vm::test::set_keyboard(display(), row.core);
        if (*row.own_layout)
            run_or_throw("setxkbmap -display " + display() + " -device " + std::to_string(look_->own_id()) +
                         " -layout " + row.own_layout + (*row.own_types ? std::string(" -types '") + row.own_types + "'" : ""));
        if (row.keypad_digits) run_or_throw("xmodmap -display " + display() + " " + kKeypadDigits);
        if (row.repeat_off) run_or_throw("xset -display " + display() + " -r " + std::to_string(row.repeat_off));
        ASSERT_EQ(vm::test::keyboard_differs(display(), row.core), "") << "the layout did not take";
    }

    // Bets of these amounts into the table, each checked and written down.
    void bet(HudRun& run, const Row& row, const std::vector<std::string>& amounts, const std::string& stage) {
        for (const std::string& amount : amounts) {
            SCOPED_TRACE(stage + ", " + amount);
            if (row.own_key_first) look_->own_keyboard_tap();
            table_->command("reset");
            const json reply = run.invoke("input_bet_big_blinds", {{"label", table_->label()}, {"amount", amount}});
            // The table takes its keys in on its own time.
            eventually([&] { return table_->box_text() == amount; }, 2s);
            const std::string box = table_->box_text();
            const bool ok_reply = reply == ok();
            std::cout << "[keymap] " << row.name << " | " << stage << " | bet " << amount << " | "
                      << (ok_reply ? std::string("ok") : reply.value("value", reply.dump())) << " | box \"" << box
                      << "\"" << std::endl;
            EXPECT_EQ(vm::test::keys_down(look_->get()), std::vector<int>{}) << "a key is down after the bet";
            if (row.measured) {
                EXPECT_FALSE(ok_reply && box != amount) << "an \"ok\" over a box that holds \"" << box << "\"";
            } else {
                EXPECT_EQ(reply, ok());
                EXPECT_EQ(box, amount);
            }
        }
    }

    // Each device's map against the one before the first bet; lent keys
    // set aside while a program runs.
    void expect_maps(const Row& row, const std::map<std::string, Keymap>& before, const std::string& stage,
                     bool lend_allowed, bool check = true) {
        const auto now = look_->maps(!*row.own_layout);
        for (const auto& [device, map] : before) {
            const Difference d = compare(map, now.at(device), lend_allowed);
            std::cout << "[keymap] " << row.name << " | " << stage << " | " << device << " | "
                      << (d.summary.empty() ? "same" : "differs: " + d.summary)
                      << (d.lent.empty() ? "" : " | lent aside: " + d.lent) << std::endl;
            if (d.summary.empty()) continue;
            // Both maps whole, for a diff of the rest.
            std::string file = std::string(row.name) + "-" + stage + "-" + device;
            for (char& c : file)
                if (c == ' ' || c == ',' || c == '\'') c = '_';
            const fs::path dir = ::testing::TempDir();
            std::ofstream(dir / (file + ".before.txt")) << map.text();
            std::ofstream(dir / (file + ".now.txt")) << now.at(device).text();
            if (check)
                ADD_FAILURE() << device << " " << stage << ": " << d.summary << " (whole maps in "
                              << (dir / file).string() << ".{before,now}.txt)\n"
                              << d.lines;
        }
    }

    // Ends the run with SIGTERM, as the user closes it, and waits for it.
    void close(HudRun& run) {
        ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
        const auto exit = run.run().child->wait_for_exit(5s);
        ASSERT_TRUE(exit) << "still running 5 s after SIGTERM";
        EXPECT_TRUE(exit->exited && exit->code == 0) << "exit " << exit->code;
    }

    std::unique_ptr<e2e::Xvfb> x_;
    std::unique_ptr<Look> look_;
    std::unique_ptr<FakeTable> table_;
};

// The bets land, and every keyboard's map and autorepeat are as they were
// once the program has gone, however it went.
TEST_P(HudKeymapAfterTheProgram, EveryKeyboardIsAsItWas) {
    const Row& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(set_up_keyboards(row));
    const auto before = look_->maps(!*row.own_layout);
    // The user's settings took on every keyboard the row reads.
    for (const auto& [device, map] : before) {
        const std::string keypad_1 = map.parts.at("key 087 syms");
        const std::string repeat_off = " " + map.parts.at("per-key repeat off") + " ";
        if (row.keypad_digits) {
            ASSERT_EQ(keypad_1, "groups 1 info 0x01 width 1 | type 0: KP_1") << device << ": the remap did not take";
        }
        if (row.repeat_off) {
            ASSERT_NE(repeat_off.find(" " + std::to_string(row.repeat_off) + " "), std::string::npos)
                << device << ": autorepeat off for" << repeat_off;
        }
    }

    auto first = std::make_unique<HudRun>(HudRun::Options{.compositor = false, .display = display()});
    table_ = first->open_table({.x = 100, .y = 50});
    table_->commands({bet_box_at(builtin_bet_input())});
    ASSERT_EQ(first->start_monitoring(), ok());
    ASSERT_TRUE(listed(*first, table_->label())) << said(*first);
    bet(*first, row, {"12.5", "0.06"}, "first run");
    expect_maps(row, before, "after the bets", true);

    if (row.end == End::close) {
        ASSERT_NO_FATAL_FAILURE(close(*first));
        std::cout << "[keymap] " << row.name << " | after the close | record "
                  << (look_->has_record() ? "present" : "absent") << std::endl;
        expect_maps(row, before, "after the close", false);
        return;
    }

    ASSERT_EQ(::kill(first->pid(), SIGKILL), 0);
    ASSERT_TRUE(first->run().child->wait_for_exit(5s)) << "the program outlived SIGKILL";
    // What the killed run left is the next run's to put back: written down, not judged.
    std::cout << "[keymap] " << row.name << " | after the kill | record "
              << (look_->has_record() ? "present" : "absent") << std::endl;
    expect_maps(row, before, "after the kill", true, false);

    // The display stays with the first run's server; the second run uses it.
    HudRun second({.compositor = false, .display = display()});
    ASSERT_EQ(second.start_monitoring(), ok());
    ASSERT_TRUE(listed(second, table_->label())) << said(second);
    // None of the first run's characters: what it lent comes back only
    // through its record.
    bet(second, row, {"34"}, "second run");
    expect_maps(row, before, "after the second run's bet", true);
    ASSERT_NO_FATAL_FAILURE(close(second));
    std::cout << "[keymap] " << row.name << " | after the second run's close | record "
              << (look_->has_record() ? "present" : "absent") << std::endl;
    expect_maps(row, before, "after the second run's close", false);
}

INSTANTIATE_TEST_SUITE_P(Keyboards, HudKeymapAfterTheProgram, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hud
