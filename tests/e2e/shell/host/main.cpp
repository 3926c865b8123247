// The program with extra windows opened after start-up, for the tests that
// need more than the main window before the HUD opens any:
// VM_E2E_WINDOWS="label=/route/@x,y,width,height;...".
#include "core/window_host.h"
#include "shell/run.h"
#include "util/report.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void open_windows(vm::AppHandle& app) {
    const char* list = std::getenv("VM_E2E_WINDOWS");
    vm::WindowHost* host = app.windows();
    if (!list || !host) return;
    std::stringstream entries(list);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        const auto eq = entry.find('=');
        const auto at = entry.find('@');
        if (eq == std::string::npos || at == std::string::npos) continue;
        vm::WindowSpec spec;
        spec.label = entry.substr(0, eq);
        spec.route = entry.substr(eq + 1, at - eq - 1);
        double x = 0, y = 0, w = 0, h = 0;
        char c = 0;
        std::stringstream geometry(entry.substr(at + 1));
        geometry >> x >> c >> y >> c >> w >> c >> h;
        spec.x = x;
        spec.y = y;
        spec.width = w;
        spec.height = h;
        // The options of the overlay windows.
        spec.transparent = true;
        spec.decorations = false;
        spec.always_on_top = true;
        spec.resizable = false;
        spec.skip_taskbar = true;
        spec.shadow = false;
        spec.focusable = false;
        if (auto created = host->create_window(spec); !created) vm::report_line("e2e host: " + created.error());
    }
}

}  // namespace

int main(int argc, char** argv) { vm::run(argc, argv, vm::RunHooks{open_windows}); }
