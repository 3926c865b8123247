#include "ocr/debug_ocr.h"
#include "ocr/image_files.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

namespace vm {
namespace {

namespace fs = std::filesystem;

// The diagnostic recogniser of a real engine over a recogniser that reads
// "$1.25" from anything.
class FixedBackend : public OcrBackend {
public:
    bool set_variable(const char*, const char*) override { return true; }
    void set_page_seg_mode(int) override {}
    void set_image(const uint8_t*, int w, int h, int, int) override { size = std::to_string(w) + "x" + std::to_string(h); }
    std::optional<std::string> get_utf8_text() override { return answer; }
    int mean_confidence() override { return 90; }
    std::string size;
    std::optional<std::string> answer = std::string(" $1.25\n");
};

// Runs in a fresh working folder: the diagnostic image lands under it.
struct DebugOcrFile : ::testing::Test {
    fs::path old = fs::current_path();
    fs::path dir = fs::temp_directory_path() / ("debug_ocr_" + std::to_string(getpid()));
    FixedBackend* backend = new FixedBackend;  // owned by the engine
    TesseractOcrEngine engine{std::unique_ptr<OcrBackend>(backend)};

    void SetUp() override {
        fs::create_directories(dir / "local");
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }

    void write_image(const std::string& name, int format) {
        PIX* pix = pixCreate(120, 30, 32);
        pixSetAllArbitrary(pix, 0x20804000);
        ASSERT_EQ(pixWrite(name.c_str(), pix, format), 0);
        pixDestroy(&pix);
    }
};

TEST_F(DebugOcrFile, ReadsPngAndJpegAndPrintsItsLines) {
    for (auto [name, format] : {std::pair{"box.png", IFF_PNG}, {"box.jpg", IFF_JFIF_JPEG}}) {
        SCOPED_TRACE(name);
        write_image(name, format);
        ::testing::internal::CaptureStdout();
        auto r = debug_ocr_file(engine, name);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, "$1.25");
        EXPECT_EQ(out, std::string("=== Debug OCR ===\n") + "File: " + name +
                           "\n"
                           "Saved preprocessed image to local/debug_preprocessed.png\n"
                           "Original size: 120x30\n"
                           // a flat box: its height of 30 becomes an amount's 18
                           "Preprocessed size: 72x18\n"
                           "OCR Result: '$1.25'\n");
        auto saved = read_image_file("local/debug_preprocessed.png");
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved->width, 72u);
        EXPECT_EQ(saved->height, 18u);
        fs::remove("local/debug_preprocessed.png");
    }
}

TEST_F(DebugOcrFile, FilesThatAreNoImagesPrintNothing) {
    std::ofstream("notes.txt") << "not an image\n";
    std::ofstream("fake.png") << "not an image either\n";
    struct Case {
        const char* path;
        const char* starts;
    } cases[] = {
        {"notes.txt", "Failed to open image: The image format could not be determined"},
        {"missing.png", "Failed to open image: "},
        {"fake.png", "Failed to open image: "},
        {"", "Failed to open image: The image format could not be determined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ::testing::internal::CaptureStdout();
        auto r = debug_ocr_file(engine, c.path);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().rfind(c.starts, 0), 0u) << r.error();
        EXPECT_GT(r.error().size(), std::string("Failed to open image: ").size()) << r.error();
    }
}

// Refused from the file's kind and the image's header, at once: the command
// runs on the main thread.
TEST_F(DebugOcrFile, SpecialFilesAndHugeImagesAreRefusedAtOnce) {
    ASSERT_EQ(::mkfifo("fifo.png", 0600), 0);
    fs::create_directories("folder.png");
    {
        // 64 megapixels in a file of a few kilobytes
        PIX* pix = pixCreate(8000, 8000, 1);
        ASSERT_EQ(pixWrite("bomb.png", pix, IFF_PNG), 0);
        pixDestroy(&pix);
    }
    ASSERT_LT(fs::file_size("bomb.png"), 100u * 1024);
    struct Case {
        const char* path;
        std::string error;
    } cases[] = {
        {"fifo.png", "Failed to open image: fifo.png: not a regular file"},
        {"folder.png", "Failed to open image: folder.png: not a regular file"},
        {"bomb.png", "Failed to open image: The image is 8000 x 8000 pixels, more than 50 megapixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto call = std::async(std::launch::async, [&] {
            ::testing::internal::CaptureStdout();
            auto r = debug_ocr_file(engine, c.path);
            return std::pair{r, ::testing::internal::GetCapturedStdout()};
        });
        if (call.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // let a reader stuck on the FIFO go before failing
            int fd = ::open("fifo.png", O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            FAIL() << "the call did not return";
        }
        auto [r, out] = call.get();
        EXPECT_EQ(out, "");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST_F(DebugOcrFile, RecognitionFailureIsReported) {
    // A 2000 x 1 strip without text: its one row is enlarged eightfold, up
    // to the longest side allowed.
    PIX* pix = pixCreate(2000, 1, 32);
    pixWrite("line.png", pix, IFF_PNG);
    pixDestroy(&pix);
    backend->answer = std::nullopt;
    ::testing::internal::CaptureStdout();
    auto r = debug_ocr_file(engine, "line.png");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.error(), "OCR failed: OCR operation failed");
    EXPECT_NE(out.find("Preprocessed size: 8192x4\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("OCR Result"), std::string::npos);
}

}  // namespace
}  // namespace vm
