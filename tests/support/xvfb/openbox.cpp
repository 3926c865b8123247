#include "xvfb/openbox.h"

#include <filesystem>
#include <unistd.h>

namespace vm::test {

Openbox::Openbox(const std::string& display) {
    namespace fs = std::filesystem;
    const fs::path marker = fs::temp_directory_path() / ("openbox_ready_" + std::to_string(getpid()));
    fs::remove(marker);
    start(display, {"openbox", "--sm-disable", "--startup", "touch " + marker.string()}, {},
          [&] { return fs::exists(marker); });
    fs::remove(marker);
}

}  // namespace vm::test
