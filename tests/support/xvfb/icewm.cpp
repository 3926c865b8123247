#include "xvfb/icewm.h"

#include <filesystem>
#include <unistd.h>

namespace vm::test {

Icewm::Icewm(const std::string& display, bool replace) {
    namespace fs = std::filesystem;
    // A settings folder of no one's: the user's own would change its
    // workspaces and its keys.
    const std::string settings =
        "ICEWM_PRIVCFG=" + (fs::temp_directory_path() / ("icewm_none_" + std::to_string(getpid()))).string();
    const unsigned long before = running_manager_check(display);
    std::vector<std::string> argv{"icewm"};
    if (replace) argv.push_back("--replace");
    start(display, argv, {settings}, [&] {
        const unsigned long now = running_manager_check(display);
        return now != 0 && now != before;
    });
}

}  // namespace vm::test
