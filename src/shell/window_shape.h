#pragma once

// Translucent windows over a table on a desktop that may not blend them: a
// compositing manager draws a window's clear pixels as what lies below it;
// without one they show black, so an overlay is cut to the parts it draws.

#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QWindow;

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

// The window shows only these rectangles of itself (its own pixels); none:
// nothing of it. Its input stays as the click-through flag set it, within
// these.
void set_window_shape(QWindow& window, const std::vector<QRect>& rects);
// The whole window shows again.
void clear_window_shape(QWindow& window);

// An input-only window lying over another window's rectangle just below it,
// so that the clicks which pass that window's shape reach nothing below.
class InputShield {
public:
    explicit InputShield(QWindow& above);
    ~InputShield();
    InputShield(const InputShield&) = delete;
    InputShield& operator=(const InputShield&) = delete;
    // After the window above moved, changed size or was raised.
    void follow();

private:
    QWindow* above_;
    unsigned window_ = 0;
};

}  // namespace vm
