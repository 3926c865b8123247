#include "process_tree.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace bench {
namespace {

struct ProcStat {
    int ppid = 0;
    long long ticks = 0;  // user + system
};

std::optional<ProcStat> proc_stat(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    // The command name may hold spaces and parentheses: the fields start
    // after its last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    ProcStat st;
    long long skip = 0, utime = 0, stime = 0;
    rest >> state >> st.ppid;
    for (int i = 0; i < 9; ++i) rest >> skip;  // pgrp .. cmajflt
    rest >> utime >> stime;
    st.ticks = utime + stime;
    return st;
}

double status_mb(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
    return 0;
}

}  // namespace

double env_seconds(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

std::vector<int> process_tree(int root) {
    std::map<int, int> parent;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        if (auto st = proc_stat(pid)) parent[pid] = st->ppid;
    }
    if (d) closedir(d);
    std::vector<int> out{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& [pid, pp] : parent)
            if (std::find(out.begin(), out.end(), pp) != out.end() && std::find(out.begin(), out.end(), pid) == out.end()) {
                out.push_back(pid);
                grew = true;
            }
    }
    return out;
}

double rss_mb(int pid) { return status_mb("/proc/" + std::to_string(pid) + "/status", "VmRSS:"); }

double pss_mb(int pid) { return status_mb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:"); }

std::size_t thread_count(int pid) {
    std::size_t n = 0;
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') ++n;
    if (d) closedir(d);
    return n;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

CpuSeconds CpuMeter::seconds() {
    for (int pid : process_tree(root_))
        if (auto st = proc_stat(pid)) last_[pid] = st->ticks;
    long long program = 0, engine = 0;
    for (auto& [pid, t] : last_) (pid == root_ ? program : engine) += t;
    const double hz = double(sysconf(_SC_CLK_TCK));
    return {double(program) / hz, double(engine) / hz};
}

}  // namespace bench
