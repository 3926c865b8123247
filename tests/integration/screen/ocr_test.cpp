#include "fake_table/fake_table_process.h"
#include "ocr/bet_amount.h"
#include "ocr/debug_ocr.h"
#include "ocr/image_files.h"
#include "ocr/ocr_engine.h"
#include "screen_reader/capture_engine.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace vm {
namespace {

namespace fs = std::filesystem;
using test::FakeTableProcess;

constexpr int kWidth = 1000, kHeight = 700;

struct Box {
    uint32_t x, y, w, h;
};

// Where a label drawn at (fx, fy) with this pixel size sits, with a margin
// like the layout's boxes have.
Box box_of(double fx, double fy, int size, uint32_t w = 170) {
    return {uint32_t(fx * kWidth) - 6, uint32_t(fy * kHeight) - 6, w, uint32_t(size * 1.5) + 6};
}

Result<CapturedFrame> first_frame(CaptureEngine& engine) {
    for (int i = 0;; ++i) {
        auto f = capture_frame(engine);
        if (f || i == 200 || f.error() != "Failed to get frame: no frame yet") return f;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// One engine and one drawn table for the whole suite: loading the language
// data is the slow part.
class OcrOnFakeTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::testing::internal::CaptureStdout();
        auto e = init_ocr_engine(VM_TESSDATA_DIR);
        auto printed = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(e) << e.error();
        EXPECT_EQ(printed, std::string("Initializing Tesseract with resource_dir: ") + VM_TESSDATA_DIR +
                               "\nTesseract initialized successfully!\n");
        engine_ = std::move(*e).release();
        table_ = new FakeTableProcess({.title = "NL Hold'em Table", .width = kWidth, .height = kHeight});
        for (const auto& l : labels()) table_->command(l);
        ::testing::internal::CaptureStdout();
        auto capture = create_capture_engine(table_->window_id(), table_->pid());
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(capture) << capture.error();
        auto f = first_frame(**capture);
        ASSERT_TRUE(f) << f.error();
        frame_ = new CapturedFrame(std::move(*f));
    }
    static void TearDownTestSuite() {
        delete frame_;
        delete table_;
        delete engine_;
    }
    static std::vector<std::string> labels() {
        return {"text 0.05 0.10 22 Alice",      "text 0.05 0.20 22 BobSmith77", "text 0.05 0.30 22 Mr.Pink",
                "text 0.40 0.10 22 $12.50",     "text 0.40 0.20 22 45¢",        "text 0.40 0.30 22 2.5 BB",
                "text 0.40 0.40 22 1,250",      "text 0.40 0.50 22 $0.75",      "text 0.93 0.60 22 Zed",
                // a HUD name box: the name above the stack
                "text 0.05 0.50 22 RiverRat",   "text 0.05 0.54 22 1,250"};
    }
    static TesseractOcrEngine* engine_;
    static FakeTableProcess* table_;
    static CapturedFrame* frame_;
};
TesseractOcrEngine* OcrOnFakeTable::engine_ = nullptr;
FakeTableProcess* OcrOnFakeTable::table_ = nullptr;
CapturedFrame* OcrOnFakeTable::frame_ = nullptr;

TEST_F(OcrOnFakeTable, ReadsPlayerNames) {
    struct Case {
        const char* name;
        Box box;
        const char* want;
    } cases[] = {
        {"a name", box_of(0.05, 0.10, 22), "Alice"},
        {"letters and digits", box_of(0.05, 0.20, 22), "BobSmith77"},
        {"a full stop", box_of(0.05, 0.30, 22), "Mr.Pink"},
        // The region runs past the right edge and is cut to the image.
        {"a box cut at the right edge", box_of(0.93, 0.60, 22, 400), "Zed"},
    };
    for (const auto& c : cases) {
        // These boxes hold the name alone: one line.
        auto text = engine_->recognize_text_in_region(*frame_, c.box.x, c.box.y, c.box.w, c.box.h, 1);
        ASSERT_TRUE(text) << c.name << ": " << text.error();
        EXPECT_EQ(*text, c.want) << c.name;
        std::printf("name box %-28s read '%s'\n", c.name, text->c_str());
    }
    // The HUD's read of a name box holding the name above the stack.
    const Box two_lines{44, 344, 170, 72};
    auto text = engine_->recognize_text_in_region(*frame_, two_lines.x, two_lines.y, two_lines.w, two_lines.h);
    ASSERT_TRUE(text) << text.error();
    std::printf("name box above a stack read '%s'\n", text->c_str());
    // The name whitelist has no comma: the stack's comma reads as a full stop.
    EXPECT_EQ(text->substr(0, text->find('\n')), "RiverRat");
}

TEST_F(OcrOnFakeTable, ReadsAmountsWithTheirUnits) {
    struct Case {
        const char* name;
        Box box;
        const char* value;
        BetUnit unit;
    } cases[] = {
        {"dollars", box_of(0.40, 0.10, 22), "12.50", BetUnit::Dollars},
        {"cents", box_of(0.40, 0.20, 22), "45", BetUnit::Cents},
        {"big blinds", box_of(0.40, 0.30, 22), "2.5", BetUnit::BigBlinds},
        {"a thousands separator", box_of(0.40, 0.40, 22), "1250", BetUnit::Unmarked},
        {"below a dollar", box_of(0.40, 0.50, 22), "0.75", BetUnit::Dollars},
        {"a blank box", box_of(0.70, 0.10, 22), "0", BetUnit::Unmarked},
    };
    for (const auto& c : cases) {
        CapturedFrame crop = crop_region(*frame_, c.box.x, c.box.y, c.box.w, c.box.h);
        auto text = engine_->recognize_amount(crop);
        ASSERT_TRUE(text) << c.name;
        BetAmount a = ocr_bet_amount(crop, *engine_);
        std::printf("amount box %-24s read '%s' -> %s %s\n", c.name, text->c_str(), a.value.to_string().c_str(),
                    bet_unit_name(a.unit));
        EXPECT_EQ(a.value, *Decimal::parse(c.value)) << c.name << ": read '" << *text << "'";
        EXPECT_EQ(a.unit, c.unit) << c.name << ": read '" << *text << "'";
    }
    // A blank box is answered without recognition: the empty text.
    CapturedFrame blank = crop_region(*frame_, 700, 70, 170, 39);
    EXPECT_EQ(*engine_->recognize_amount(blank), "");
    EXPECT_EQ(ocr_bet_amount_with_unit_hint(blank, *engine_, BetUnit::BigBlinds),
              (BetAmount{0, BetUnit::BigBlinds}));
}

TEST_F(OcrOnFakeTable, RegionsOutsideTheImage) {
    EXPECT_EQ(engine_->recognize_text_in_region(*frame_, kWidth + 5, 10, 100, 30).error(), "Invalid dimensions");
    EXPECT_EQ(engine_->recognize_text_in_region(*frame_, 10, kHeight, 100, 30).error(), "Invalid dimensions");
    EXPECT_EQ(*engine_->recognize_amount_in_region(*frame_, kWidth + 5, 10, 100, 30), "");
}

// Writes an RGBA frame as an image file through the image library.
void write_frame(const CapturedFrame& f, const std::string& path, int format) {
    PIX* pix = pixCreate(int(f.width), int(f.height), 32);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            const uint8_t* p = &f.rgba[(size_t(y) * f.width + x) * 4];
            pixSetRGBPixel(pix, int(x), int(y), p[0], p[1], p[2]);
        }
    ASSERT_EQ(pixWrite(path.c_str(), pix, format), 0);
    pixDestroy(&pix);
}

TEST_F(OcrOnFakeTable, DebugOcrFileOnImageFiles) {
    const fs::path old = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("debug_ocr_display_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    const Box b = box_of(0.40, 0.10, 22);
    const CapturedFrame crop = crop_region(*frame_, b.x, b.y, b.w, b.h);
    write_frame(crop, "pot.png", IFF_PNG);
    write_frame(crop, "pot.jpg", IFF_JFIF_JPEG);
    std::ofstream("pot.txt") << "$12.50\n";

    struct Case {
        const char* path;
        bool with_local;
        const char* result;  // the reply, or the start of the error
        bool ok;
    } cases[] = {
        {"pot.png", true, "$12.50", true},
        {"pot.jpg", false, "$12.50", true},
        {"missing.png", true, "Failed to open image: ", false},
        {"pot.txt", true, "Failed to open image: The image format could not be determined", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove_all("local");
        if (c.with_local) fs::create_directory("local");
        ::testing::internal::CaptureStdout();
        auto r = debug_ocr_file(*engine_, c.path);
        const std::string out = ::testing::internal::GetCapturedStdout();
        std::printf("debug_ocr_file(\"%s\") printed:\n%s", c.path, out.c_str());
        ASSERT_EQ(bool(r), c.ok) << (r ? *r : r.error());
        if (!c.ok) {
            EXPECT_EQ(r.error().rfind(c.result, 0), 0u) << r.error();
            std::printf("  replied the error: %s\n", r.error().c_str());
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_EQ(*r, c.result);
        // The size the amount's text gets at 32 pixels a line (the JPEG's
        // pixels differ a little from the PNG's, hence the decoded image).
        const GrayImage scaled = preprocess_for_ocr(*read_image_file(c.path));
        EXPECT_EQ(out, std::string("=== Debug OCR ===\nFile: ") + c.path +
                           "\nSaved preprocessed image to local/debug_preprocessed.png\n"
                           "Original size: 170x39\nPreprocessed size: " + std::to_string(scaled.width) + "x" +
                           std::to_string(scaled.height) + "\nOCR Result: '$12.50'\n");
        EXPECT_EQ(fs::exists("local/debug_preprocessed.png"), c.with_local);
    }
    fs::current_path(old);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vm
