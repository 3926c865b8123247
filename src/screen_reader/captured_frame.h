#pragma once

#include <cstdint>
#include <vector>

namespace vm {

// An RGBA image in main memory: R, G, B, A bytes, rows top to bottom with no
// padding (row length width * 4). Captures give it and every OCR operation
// takes it, crops included.
struct CapturedFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

}  // namespace vm
