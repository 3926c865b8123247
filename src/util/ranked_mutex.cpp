#include "util/ranked_mutex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vm {

#ifdef VM_RANKED_LOCKS

bool ranked_lock_checks_enabled() { return true; }

namespace ranked_detail {
namespace {
thread_local std::vector<LockRank> held;
}

void note_acquire(LockRank rank) {
    for (LockRank h : held) {
        if (h >= rank) {
            std::fprintf(stderr, "Lock order violated: rank %d taken while rank %d is held\n", int(rank), int(h));
            std::fflush(stderr);
            std::abort();
        }
    }
    held.push_back(rank);
}

void note_release(LockRank rank) {
    // Guards may be released in any order.
    auto it = std::find(held.rbegin(), held.rend(), rank);
    if (it != held.rend()) held.erase(std::next(it).base());
}
}  // namespace ranked_detail

#else

bool ranked_lock_checks_enabled() { return false; }

namespace ranked_detail {
void note_acquire(LockRank) {}
void note_release(LockRank) {}
}  // namespace ranked_detail

#endif

}  // namespace vm
