#pragma once

// The display's record of lent keys: a property of the program's own on the
// root window of screen 0 that holds, for each key code a run lent, the
// keyboard it is lent on, its keysym and the run. Each run owns a selection
// of its own for its life, named in its entries; the server drops a
// selection's owner when the owner's connection ends, so an entry whose
// selection has no owner is a run that ended without putting its keys back
// (killed). Every reader acts on an entry only where the key code is still
// in the lend's form with that keysym: a map replaced since (setxkbmap)
// leaves the property behind, but not the form.

#include "platform/x11/lent_keys.h"

#include <X11/XKBlib.h>

#include <vector>

namespace vm::platform::x11 {

inline constexpr const char* kLentKeysProperty = "_VESSA_MARINET_LENT_KEYS";

struct RecordEntry {
    Atom run = None;  // the run's selection
    int device = -1;  // the keyboard the key is lent on
    KeyCode code = 0;
    KeySym sym = NoSymbol;
    bool operator==(const RecordEntry&) const = default;
};

// The record as the display has it. A property of another type or format,
// or of a length that is no whole number of entries, counts as none; an
// entry with no run, no device, a key code no map has or a keysym no lend
// writes is skipped.
std::vector<RecordEntry> read_record(Display* dpy);
// Replaces the record; an empty one deletes the property.
void write_record(Display* dpy, const std::vector<RecordEntry>& entries);
// The record with this run's entries those of `lent` (on `device`), every
// other run's as they were.
std::vector<RecordEntry> with_own_entries(const std::vector<RecordEntry>& record, Atom run, int device,
                                          const LentKeys& lent);

// This run's selection, owned from its first call to the program's end on a
// connection of its own. The first call also puts back every key of the
// record whose run has ended. None when the display takes neither. Called
// with lent_keys().m held.
Atom this_run(Display* dpy);

enum class PutBack { ended_runs, this_and_ended_runs };
// Under one hold of the server: puts back each recorded key of the runs
// that ended (and of this run, with `this_and_ended_runs`, those of `lent`
// included where the record lost them) that is still in the lend's form,
// drops the entries whose key is not, and keeps every other live run's. A
// device that refuses the write is told on standard error and keeps its
// entries. Called with lent.m held.
void put_back_recorded(Display* dpy, PutBack which, const LentKeys& lent);

}  // namespace vm::platform::x11
