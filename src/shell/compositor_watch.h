#pragma once

// Translucent windows over a table on a desktop that may not blend them: a
// compositing manager draws a window's clear pixels as what lies below it;
// without one they show black, and the shell cuts an overlay to the parts
// it draws.

#include <functional>
#include <memory>

namespace vm {

// Follows whether a compositing manager runs on the screen. On a desktop
// that always composites (or one this shell cannot ask) it always does.
class CompositorWatch {
public:
    // `changed` runs on the main thread after each start or end of one.
    explicit CompositorWatch(std::function<void(bool present)> changed);
    ~CompositorWatch();
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;
    bool present() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vm
