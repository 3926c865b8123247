// Shows what the OCR engine reads in an image file, through the same
// operations the HUD uses: names by recognize_text_in_region, amounts by
// recognize_amount then parse_bet_amount.
//
//   ocr_probe [--tessdata DIR] IMAGE name|amount [X Y WIDTH HEIGHT]
//
// Without a region a name is read over the whole image; an amount's region
// is cropped first, as the recorder crops its boxes.

#include "ocr/bet_amount.h"
#include "ocr/image_files.h"
#include "ocr/ocr_engine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: ocr_probe [--tessdata DIR] IMAGE name|amount [X Y WIDTH HEIGHT]\n");
    return 2;
}

bool parse_u32(const char* s, uint32_t& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s, &end, 10);
    if (!*s || *end || v > 0xffffffffUL) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string tessdata = VM_TESSDATA_DIR;
    if (args.size() >= 2 && args[0] == "--tessdata") {
        tessdata = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2 && args.size() != 6) return usage();
    const std::string& kind = args[1];
    if (kind != "name" && kind != "amount") return usage();

    auto image = vm::read_image_file(args[0]);
    if (!image) {
        std::fprintf(stderr, "Failed to open image: %s\n", image.error().c_str());
        return 1;
    }
    uint32_t x = 0, y = 0, w = image->width, h = image->height;
    if (args.size() == 6 &&
        !(parse_u32(args[2].c_str(), x) && parse_u32(args[3].c_str(), y) && parse_u32(args[4].c_str(), w) &&
          parse_u32(args[5].c_str(), h)))
        return usage();

    setenv("OMP_THREAD_LIMIT", "1", 0);
    auto engine = vm::init_ocr_engine(tessdata);
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().c_str());
        return 1;
    }
    if (kind == "name") {
        auto text = (*engine)->recognize_text_in_region(*image, x, y, w, h);
        if (!text) {
            std::printf("error: %s\n", text.error().c_str());
            return 1;
        }
        std::printf("text: '%s'\n", text->c_str());
        return 0;
    }
    vm::CapturedFrame crop = vm::crop_region(*image, x, y, w, h);
    auto text = (*engine)->recognize_amount(crop);
    if (!text) {
        std::printf("error: %s\n", text.error().c_str());
        return 1;
    }
    vm::BetAmount amount = vm::parse_bet_amount(*text);
    std::printf("text: '%s'\nvalue: %s\nunit: %s\n", text->c_str(), amount.value.to_string().c_str(),
                vm::bet_unit_name(amount.unit));
    return 0;
}
