#include "core/app_config.h"

#include <atomic>
#include <memory>

namespace vm {
namespace {

std::atomic<AppConfig*> slot{nullptr};

}  // namespace

bool fill_app_config(AppConfig config) {
    auto fresh = std::make_unique<AppConfig>(std::move(config));
    AppConfig* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return false;
    fresh.release();  // lives for the process
    return true;
}

const AppConfig* loaded_app_config() { return slot.load(std::memory_order_acquire); }

Result<std::string> configured_jwks_url() {
    const AppConfig* c = loaded_app_config();
    if (!c) return Result<std::string>::failure("Config not loaded");
    return c->clerk_jwks_url;
}

std::string configured_database_filename() {
    const AppConfig* c = loaded_app_config();
    return c ? c->database_filename : std::string("db.db");
}

void reset_app_config_for_tests() { delete slot.exchange(nullptr, std::memory_order_acq_rel); }

}  // namespace vm
