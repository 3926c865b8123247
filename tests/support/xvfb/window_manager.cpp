#include "xvfb/window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace vm::test {

void WindowManagerProcess::start(const std::string& display, const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env, const std::function<bool()>& ready,
                                 std::chrono::milliseconds limit) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        execvp(args[0], args.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!(ready_ = ready()) && std::chrono::steady_clock::now() < deadline && running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool WindowManagerProcess::running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void WindowManagerProcess::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

WindowManagerProcess::~WindowManagerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

namespace {

int ignore_error(Display*, XErrorEvent*) { return 0; }

unsigned long window_property(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long out = 0;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        out = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return out;
}

}  // namespace

unsigned long running_manager_check(const std::string& display) {
    auto* old = XSetErrorHandler(ignore_error);
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    unsigned long out = 0;
    if (d) {
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        const unsigned long own = window_property(d, DefaultRootWindow(d), check);
        if (own && window_property(d, own, check) == own) out = own;
        XCloseDisplay(d);
    }
    XSetErrorHandler(old);
    return out;
}

}  // namespace vm::test
