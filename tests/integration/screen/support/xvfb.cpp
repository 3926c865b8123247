#include "xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vm::test {
namespace {

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = new Xvfb();
        ::setenv("DISPLAY", server_->display().c_str(), 1);
    }
    void TearDown() override {
        delete server_;
        server_ = nullptr;
    }

private:
    Xvfb* server_ = nullptr;
};

}  // namespace

void use_private_display() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
}

}  // namespace vm::test
