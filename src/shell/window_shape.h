#pragma once

// Translucent windows over a table on a desktop that may not blend them: a
// compositing manager draws a window's clear pixels as what lies below it;
// without one they show black, so an overlay is cut to the parts it draws.
// Everything here is in desktop pixels (the X server's), whatever scale the
// toolkit applies to its own geometry.

#include <QRect>

#include <optional>
#include <vector>

class QWindow;

namespace vm {

// The window's rectangle as the X server holds it: its place in its parent
// (the root, for an overlay) and its size. Nothing while it has no native
// window.
std::optional<QRect> desktop_geometry(const QWindow& window);

// The window shows only these rectangles of itself (desktop pixels from its
// top-left corner); none: nothing of it. Its input stays as the
// click-through flag set it, within these.
void set_window_shape(QWindow& window, const std::vector<QRect>& rects);
// The whole window shows again.
void clear_window_shape(QWindow& window);

}  // namespace vm
