#pragma once

#include <mutex>
#include <shared_mutex>

namespace vm {

// The HUD's locks stand in one order, and a thread may only take a lock of a
// higher rank than every lock it already holds. Locks of one rank are
// therefore taken one at a time.
enum class LockRank : int {
    monitor_slot = 1,  // AppState's window-monitor slot
    table_list = 2,    // the window monitor's list of tables
    resolver = 3,      // one table's or recorder's position resolver
    // The layout, recorder state, hand, geometry, window-handle and flag
    // locks (the monitor's and a table's running, the recorder's
    // is_recording and should_stop).
    inner = 4,
    // OCR engine, capture engine, store, main-thread queue, typing.
    leaf = 5,
};

// In builds with VM_RANKED_LOCKS (the Debug build the unit tests run in),
// taking a lock out of order prints both ranks and aborts, so a test that
// merely passes through a bad path fails at once. Elsewhere the wrappers
// cost nothing beyond the mutex.
bool ranked_lock_checks_enabled();

namespace ranked_detail {
void note_acquire(LockRank rank);
void note_release(LockRank rank);
}  // namespace ranked_detail

// The lock's exclusive side, with the rank noted around it.
template <class Mutex>
class RankedLock {
public:
    explicit RankedLock(LockRank rank) : rank_(rank) {}
    RankedLock(const RankedLock&) = delete;
    RankedLock& operator=(const RankedLock&) = delete;

    void lock() {
        ranked_detail::note_acquire(rank_);
        mutex_.lock();
    }
    void unlock() {
        mutex_.unlock();
        ranked_detail::note_release(rank_);
    }
    LockRank rank() const { return rank_; }

protected:
    LockRank rank_;
    Mutex mutex_;
};

using RankedMutex = RankedLock<std::mutex>;

class RankedSharedMutex : public RankedLock<std::shared_mutex> {
public:
    using RankedLock::RankedLock;

    // A second shared lock of the same lock in one thread could deadlock
    // behind a waiting writer: the rank rule refuses it too.
    void lock_shared() {
        ranked_detail::note_acquire(rank_);
        mutex_.lock_shared();
    }
    void unlock_shared() {
        mutex_.unlock_shared();
        ranked_detail::note_release(rank_);
    }
};

}  // namespace vm
