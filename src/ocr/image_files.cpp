#include "ocr/image_files.h"

#include "ocr/text_util.h"
#include "util/regular_file.h"

#include <leptonica/allheaders.h>

#include <cctype>
#include <filesystem>
#include <mutex>

namespace vm {
namespace {

// Leptonica reports its failures only as lines on standard error; while we
// read a file they are kept as the error text instead.
thread_local std::string* t_messages = nullptr;

void leptonica_message(const char* text) {
    if (t_messages) {
        if (!t_messages->empty()) t_messages->append("; ");
        t_messages->append(trim_white_space(text));
    } else {
        std::fputs(text, stderr);
    }
}

void install_handler() {
    static std::once_flag once;
    std::call_once(once, [] { leptSetStderrHandler(leptonica_message); });
}

struct CaptureMessages {
    std::string text;
    CaptureMessages() {
        install_handler();
        t_messages = &text;
    }
    ~CaptureMessages() { t_messages = nullptr; }
};

// The formats the image library decodes here, by file-name extension.
bool image_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".tif", ".tiff", ".pnm", ".ppm",
                              ".pgm", ".pbm", ".jp2", ".j2k"})
        if (ext == known) return true;
    return false;
}

}  // namespace

Result<CapturedFrame> read_image_file(const std::string& path) {
    using R = Result<CapturedFrame>;
    CaptureMessages messages;
    if (!image_extension(path))
        return R::failure("The image format could not be determined");
    auto file = read_regular_file(path, kMaxImageFileBytes);
    if (!file) return R::failure(file.error());
    const auto* bytes = reinterpret_cast<const l_uint8*>(file->data());
    // The size from the header, before a decoder allocates for it: a small
    // file can claim a huge image.
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeaderMem(bytes, file->size(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0) {
        return R::failure(messages.text.empty() ? "The image could not be decoded" : messages.text);
    }
    if (uint64_t(w) * uint64_t(h) > kMaxImagePixels) {
        return R::failure("The image is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
                          std::to_string(kMaxImagePixels / 1000000) + " megapixels");
    }
    PIX* pix = pixReadMem(bytes, file->size());
    if (!pix) return R::failure(messages.text.empty() ? "The image could not be decoded" : messages.text);
    const bool has_alpha = pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4;
    PIX* rgb = pixConvertTo32(pix);
    pixDestroy(&pix);
    if (!rgb) return R::failure(messages.text.empty() ? "The image could not be converted" : messages.text);
    CapturedFrame out;
    out.width = static_cast<uint32_t>(pixGetWidth(rgb));
    out.height = static_cast<uint32_t>(pixGetHeight(rgb));
    out.rgba.resize(size_t(out.width) * out.height * 4);
    const l_uint32* data = pixGetData(rgb);
    const l_int32 wpl = pixGetWpl(rgb);
    uint8_t* dst = out.rgba.data();
    for (uint32_t y = 0; y < out.height; ++y) {
        const l_uint32* line = data + size_t(y) * wpl;
        for (uint32_t x = 0; x < out.width; ++x, dst += 4) {
            const l_uint32 p = line[x];
            dst[0] = static_cast<uint8_t>(p >> L_RED_SHIFT);
            dst[1] = static_cast<uint8_t>(p >> L_GREEN_SHIFT);
            dst[2] = static_cast<uint8_t>(p >> L_BLUE_SHIFT);
            dst[3] = has_alpha ? static_cast<uint8_t>(p >> L_ALPHA_SHIFT) : 255;
        }
    }
    pixDestroy(&rgb);
    return out;
}

bool write_gray_png(const GrayImage& image, const std::string& path) {
    if (image.width == 0 || image.height == 0) return false;
    // Leptonica would complain about a missing folder on standard error;
    // the caller ignores the failure, so spare the noise.
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) return false;
    CaptureMessages quiet;
    PIX* pix = pixCreate(int(image.width), int(image.height), 8);
    if (!pix) return false;
    l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (uint32_t y = 0; y < image.height; ++y) {
        l_uint32* line = data + size_t(y) * wpl;
        const uint8_t* src = image.pixels.data() + size_t(y) * image.width;
        for (uint32_t x = 0; x < image.width; ++x) SET_DATA_BYTE(line, x, src[x]);
    }
    const bool ok = pixWrite(path.c_str(), pix, IFF_PNG) == 0;
    pixDestroy(&pix);
    return ok;
}

}  // namespace vm
