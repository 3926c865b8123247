// What a benchmark reads of the program's process tree from /proc: its
// processes (the program and its web engine's below it), their memory and
// the CPU they have used.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

// A number of seconds from the environment, or the fallback.
double env_seconds(const char* name, double fallback);

// The process and every process below it, the process first.
std::vector<int> process_tree(int root);

double rss_mb(int pid);
double pss_mb(int pid);
std::size_t thread_count(int pid);
std::string load_average();

struct CpuSeconds {
    double program = 0;  // the root process
    double engine = 0;   // every process below it
    double total() const { return program + engine; }
};

// CPU seconds used so far by the tree; a process that is gone keeps its
// last reading, so a window's engine that closes does not take its time
// away.
class CpuMeter {
public:
    explicit CpuMeter(int root) : root_(root) {}
    CpuSeconds seconds();

private:
    int root_;
    std::map<int, long long> last_;
};

}  // namespace bench
