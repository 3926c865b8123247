#pragma once

// Translucent windows over a table on a desktop that may not blend them: a
// compositing manager draws a window's clear pixels as what lies below it;
// without one they show black, so an overlay is cut to the parts it draws.

#include <QRect>

#include <vector>

class QWindow;

namespace vm {

// The window shows only these rectangles of itself (its own pixels); none:
// nothing of it. Its input stays as the click-through flag set it, within
// these.
void set_window_shape(QWindow& window, const std::vector<QRect>& rects);
// The whole window shows again.
void clear_window_shape(QWindow& window);

}  // namespace vm
