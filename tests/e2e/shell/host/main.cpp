// The program with extra windows opened after start-up, for the tests that
// need more than the main window before the HUD opens any:
// VM_E2E_WINDOWS="label=/route/@x,y,width,height;...".
// The updater looks where VM_E2E_UPDATE_MANIFEST_URL says, trusts the key
// VM_E2E_UPDATE_PUBKEY and the certificate authority VM_E2E_UPDATE_CA_FILE,
// and waits VM_E2E_UPDATE_LIMIT_MS for the manifest: the shipped program
// has no such settings.

#include "core/window_host.h"
#include "shell/run.h"
#include "update/updater.h"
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
        double x = 0, y = 0, w = 0, h = 0;
        char c = 0;
        std::stringstream geometry(entry.substr(at + 1));
        geometry >> x >> c >> y >> c >> w >> c >> h;
        const vm::WindowSpec spec =
            vm::overlay_window(entry.substr(0, eq), entry.substr(eq + 1, at - eq - 1), x, y, w, h);
        if (auto created = host->create_window(spec); !created) vm::report_line("e2e host: " + created.error());
    }
}

void updater_from_environment(vm::UpdaterSettings& settings) {
    if (const char* url = std::getenv("VM_E2E_UPDATE_MANIFEST_URL")) settings.manifest_url = url;
    if (const char* key = std::getenv("VM_E2E_UPDATE_PUBKEY")) settings.pubkey = key;
    if (const char* ca = std::getenv("VM_E2E_UPDATE_CA_FILE")) settings.ca_file = ca;
    if (const char* limit = std::getenv("VM_E2E_UPDATE_LIMIT_MS")) {
        settings.manifest_limit = std::chrono::milliseconds(std::strtol(limit, nullptr, 10));
        settings.connect_limit = settings.manifest_limit;
    }
}

}  // namespace

int main(int argc, char** argv) {
    vm::RunHooks hooks;
    hooks.after_setup = open_windows;
    hooks.updater_settings = updater_from_environment;
    vm::run(argc, argv, std::move(hooks));
}
