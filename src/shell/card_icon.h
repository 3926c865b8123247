#pragma once

#include <QImage>

namespace vm {

// The default window icon, 32 x 32 RGBA: two red playing cards, the front
// one marked with a heart, on a grey square with rounded corners;
// transparent outside the square.
QImage card_icon_image();

}  // namespace vm
