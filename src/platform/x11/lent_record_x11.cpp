#include "platform/x11/lent_record_x11.h"

#include "platform/x11/lent_keys_x11.h"
#include "platform/x11/x11_display.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>

namespace vm::platform::x11 {
namespace {

constexpr int kItems = 4;  // run, device, key code, keysym

Window record_window(Display* dpy) { return RootWindow(dpy, 0); }

// The connection that owns this run's selection, kept open to the
// program's end: its end is what tells other runs this one ended.
struct Run {
    Display* dpy = nullptr;
    Window owner = None;
    Atom selection = None;
};
Run& run_state() {
    static Run run;
    return run;
}

bool run_ended(Display* dpy, Atom run) { return XGetSelectionOwner(dpy, run) == None; }

}  // namespace

std::vector<RecordEntry> read_record(Display* dpy) {
    std::vector<RecordEntry> out;
    const Atom name = atom(dpy, kLentKeysProperty);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap(dpy);
    const int status = XGetWindowProperty(dpy, record_window(dpy), name, 0, 1 << 16, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    const bool readable = status == Success && !trap.check() && data && type == name && format == 32 &&
                          after == 0 && count % kItems == 0;
    if (readable) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);  // format 32 comes as longs
        for (unsigned long i = 0; i + kItems <= count; i += kItems) {
            const unsigned long run = items[i], device = items[i + 1], code = items[i + 2], sym = items[i + 3];
            if (run == None || device > 255 || code < 8 || code > 255 || !lendable(sym)) continue;
            out.push_back({Atom(run), int(device), KeyCode(code), KeySym(sym)});
        }
    }
    if (data) XFree(data);
    return out;
}

void write_record(Display* dpy, const std::vector<RecordEntry>& entries) {
    const Atom name = atom(dpy, kLentKeysProperty);
    if (entries.empty()) {
        XDeleteProperty(dpy, record_window(dpy), name);
        return;
    }
    std::vector<long> items;
    for (const RecordEntry& e : entries) {
        items.push_back(long(e.run));
        items.push_back(e.device);
        items.push_back(e.code);
        items.push_back(long(e.sym));
    }
    XChangeProperty(dpy, record_window(dpy), name, name, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), int(items.size()));
}

std::vector<RecordEntry> with_own_entries(const std::vector<RecordEntry>& record, Atom run, int device,
                                          const LentKeys& lent) {
    std::vector<RecordEntry> out;
    for (const RecordEntry& e : record)
        if (e.run != run) out.push_back(e);
    for (const auto& [code, l] : lent.keys()) out.push_back({run, device, code, l.sym});
    return out;
}

Atom this_run(Display* dpy) {
    Run& run = run_state();
    if (run.selection != None) return run.selection;
    if (!run.dpy) {
        auto c = Connection::open();
        if (!c) return None;
        // Released only by the program's end.
        run.dpy = (new Connection(std::move(*c)))->get();
    }
    if (run.owner == None) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        run.owner = XCreateWindow(run.dpy, DefaultRootWindow(run.dpy), -1, -1, 1, 1, 0, 0, InputOnly,
                                  CopyFromParent, CWOverrideRedirect, &a);
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::string name = "_VESSA_MARINET_LENDER_" + std::to_string(getpid()) + "_" +
                             std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    const Atom selection = atom(run.dpy, name.c_str());
    XSetSelectionOwner(run.dpy, selection, run.owner, CurrentTime);
    const bool owned = XGetSelectionOwner(run.dpy, selection) == run.owner;
    XSync(run.dpy, False);
    if (!owned) return None;
    run.selection = selection;
    put_back_recorded(dpy, PutBack::ended_runs, lent_keys());
    return selection;
}

void put_back_recorded(Display* dpy, PutBack which, const LentKeys& lent) {
    const Atom run = run_state().selection;
    const ServerHold held(dpy);
    const std::vector<RecordEntry> record = read_record(dpy);
    std::vector<RecordEntry> back, kept;
    for (const RecordEntry& e : record) {
        const bool own = run != None && e.run == run;
        const bool put = own ? which == PutBack::this_and_ended_runs : run_ended(dpy, e.run);
        (put ? back : kept).push_back(e);
    }
    // Where the record lost this run's entries (a property deleted), what
    // it lent still goes back.
    if (which == PutBack::this_and_ended_runs && lent.device >= 0)
        for (const auto& [code, l] : lent.keys()) {
            const RecordEntry e{run, lent.device, code, l.sym};
            if (std::find(back.begin(), back.end(), e) == back.end()) back.push_back(e);
        }
    std::map<int, std::vector<RecordEntry>> by_device;
    for (const RecordEntry& e : back) by_device[e.device].push_back(e);
    for (const auto& [device, entries] : by_device) {
        ErrorTrap gone(dpy);
        const Map map(read_map(dpy, device));
        if (gone.check() || !map.usable()) continue;  // the keyboard is gone, and its keys with it
        LentNow spare;
        std::vector<RecordEntry> lent_form;
        for (const RecordEntry& e : entries)
            if (in_lend_form(map.xkb, e.code, e.sym)) {
                spare.emplace_back(e.code, NoSymbol);
                lent_form.push_back(e);
            }
        if (auto refused = write_keys(dpy, map.xkb, spare)) {
            std::cerr << "The keys lent on keyboard " << device << " could not be put back: " << *refused << std::endl;
            kept.insert(kept.end(), lent_form.begin(), lent_form.end());
        }
    }
    // After the keys: a run killed between the two leaves entries whose
    // keys are spare again, which the next run drops.
    if (kept != record) write_record(dpy, kept);
    XSync(dpy, False);
}

}  // namespace vm::platform::x11
