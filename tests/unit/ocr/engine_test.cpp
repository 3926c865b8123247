#include "ocr/ocr_engine.h"

#include "drawn_decimals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vm {
namespace {

// Records what the engine asks of the recogniser, like Tesseract keeps the
// last whitelist set between calls.
struct Calls {
    std::string whitelist = "(none)";
    std::vector<std::string> seen;  // "<whitelist>|<mode>|<w>x<h>" per recognition
    int set_images = 0;
    bool refuse_variable = false;
    std::optional<std::string> answer = std::string("Alice\n");
    int confidence = 90;
    // Answers and confidences given before `answer`, one per recognition.
    std::vector<std::pair<std::string, int>> script;
    int last_confidence = 0;
};

class FakeBackend : public OcrBackend {
public:
    explicit FakeBackend(std::shared_ptr<Calls> c) : c_(std::move(c)) {}
    bool set_variable(const char* name, const char* value) override {
        if (c_->refuse_variable) return false;
        if (std::string(name) == "tessedit_char_whitelist") c_->whitelist = value;
        return true;
    }
    void set_page_seg_mode(int mode) override { mode_ = mode; }
    void set_image(const uint8_t*, int w, int h, int bpp, int bpl) override {
        ++c_->set_images;
        EXPECT_EQ(bpp, 1);
        EXPECT_EQ(bpl, w);
        c_->seen.push_back(c_->whitelist + "|" + std::to_string(mode_) + "|" + std::to_string(w) + "x" +
                           std::to_string(h));
    }
    std::optional<std::string> get_utf8_text() override {
        if (c_->script.empty()) {
            c_->last_confidence = c_->confidence;
            return c_->answer;
        }
        auto [text, confidence] = c_->script.front();
        c_->script.erase(c_->script.begin());
        c_->last_confidence = confidence;
        return text;
    }
    int mean_confidence() override { return c_->last_confidence; }

private:
    std::shared_ptr<Calls> c_;
    int mode_ = -1;
};

// Dark text-like stripes on a light ground: well above the blank test's variance.
CapturedFrame striped(uint32_t w, uint32_t h) {
    CapturedFrame f{w, h, {}};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t v = (x / 3) % 2 ? 20 : 230;
            f.rgba.insert(f.rgba.end(), {v, v, v, 255});
        }
    return f;
}

CapturedFrame flat(uint32_t w, uint32_t h) {
    CapturedFrame f{w, h, {}};
    for (size_t i = 0; i < size_t(w) * h; ++i) f.rgba.insert(f.rgba.end(), {31, 81, 48, 255});
    return f;
}

struct EngineTest : ::testing::Test {
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    TesseractOcrEngine engine{std::make_unique<FakeBackend>(calls)};
    const std::string names = std::string(kNameWhitelist) + "|6";
    const std::string amounts = std::string(kAmountWhitelist) + "|7";
};

// The size the recogniser is given for a box read as that many lines.
std::string scaled(const CapturedFrame& box, uint32_t lines, const OcrScale& scale = kAmountScale) {
    const GrayImage g = preprocess_for_ocr(box, lines, scale);
    return std::to_string(g.width) + "x" + std::to_string(g.height);
}

TEST_F(EngineTest, EachOperationSetsItsWhitelistAndModeOrKeepsTheLast) {
    const CapturedFrame img = striped(200, 40);
    const CapturedFrame left = crop_region(img, 0, 0, 100, 20);
    ASSERT_TRUE(engine.recognize_text_in_region(img, 0, 0, 100, 20));  // a name box: two lines
    ASSERT_TRUE(engine.recognize_text_in_region(img, 0, 0, 100, 20, 1));
    ASSERT_TRUE(engine.recognize_amount_in_region_keep_whitelist(img, 0, 0, 100, 20));
    ASSERT_TRUE(engine.recognize_amount_keep_whitelist(img));
    ASSERT_TRUE(engine.recognize_amount(img));
    ASSERT_TRUE(engine.recognize_amount_keep_whitelist(img));
    ASSERT_TRUE(engine.recognize_amount_in_region(img, 0, 0, 333, 20));
    ASSERT_NE(scaled(left, 2, kNameScale), scaled(left, 1, kNameScale));
    ASSERT_NE(scaled(left, 1, kNameScale), scaled(left, 1));
    EXPECT_EQ(calls->seen, (std::vector<std::string>{
                               names + "|" + scaled(left, 2, kNameScale),
                               names + "|" + scaled(left, 1, kNameScale),
                               std::string(kNameWhitelist) + "|7|" + scaled(left, 1),
                               std::string(kNameWhitelist) + "|7|" + scaled(img, 1),
                               amounts + "|" + scaled(img, 1),
                               amounts + "|" + scaled(img, 1),
                               // the region is cut to the 200 x 20 left of it
                               amounts + "|" + scaled(crop_region(img, 0, 0, 200, 20), 1),
                           }));
}

TEST_F(EngineTest, AnUnsureAmountIsReadAgainAtTheSecondScale) {
    const CapturedFrame img = striped(200, 40);
    const std::string first = amounts + "|" + scaled(img, 1);
    const std::string second = amounts + "|" + scaled(img, 1, kAmountSecondScale);
    ASSERT_NE(first, second);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> script;
        const char* want;
        int reads;
    } cases[] = {
        {"sure: one read", {{"7.12", kAmountSureConfidence}}, "7.12", 1},
        {"all but sure: read again, the first kept", {{"7.12", kOcrSureConfidence}, {"7.1", 90}, {"7", 90}}, "7.12", 3},
        {"unsure, the second surer", {{"2", kOcrSureConfidence - 1}, {"7.12", 80}}, "7.12", 2},
        {"unsure, the first surer", {{"8", 60}, {"3", 40}}, "8", 3},
        {"as sure as each other: the first", {{"8", 60}, {"3", 60}}, "8", 3},
        {"read as nothing, then read", {{"", 95}, {"8", 10}}, "8", 3},
        {"unsure, then nothing", {{"8", 10}, {"", 95}}, "8", 3},
        {"nothing at both scales", {{"", 0}, {"", 0}}, "", 2},
        {"both agree: no third read", {{"0", 30}, {"0", 40}}, "0", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls->script = c.script;
        calls->seen.clear();
        auto r = engine.recognize_amount(img);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.want);
        std::vector<std::string> want{first};
        if (c.reads >= 2) want.push_back(second);
        if (c.reads == 3) want.push_back(amounts + "|" + scaled(img, 1, kAmountThirdScale));
        EXPECT_EQ(calls->seen, want);
    }
    // Every amount operation does so, with its own whitelist or the kept one;
    // names are read once.
    calls->confidence = 10;
    calls->seen.clear();
    ASSERT_TRUE(engine.recognize_amount_in_region(img, 0, 0, 200, 40));
    ASSERT_TRUE(engine.recognize_amount_keep_whitelist(img));
    ASSERT_TRUE(engine.recognize_amount_in_region_keep_whitelist(img, 0, 0, 200, 40));
    ASSERT_TRUE(engine.recognize_text_in_region(img, 0, 0, 200, 40));
    EXPECT_EQ(calls->seen, (std::vector<std::string>{first, second, first, second, first, second,
                                                     names + "|" + scaled(img, 2, kNameScale)}));
}

// Names by the name model; a read it is all but unsure of, by English too.
TEST(EngineWithNameModel, ReadsNamesByTheNameModelAndUnsureOnesAgainByEnglish) {
    auto english = std::make_shared<Calls>(), latin = std::make_shared<Calls>();
    TesseractOcrEngine engine{std::make_unique<FakeBackend>(english), std::make_unique<FakeBackend>(latin)};
    const CapturedFrame img = striped(200, 40);
    const std::string names = std::string(kNameWhitelist) + "|6|";
    const std::string first = names + scaled(img, 2, kNameScale), second = names + scaled(img, 2, kNameSecondScale);
    ASSERT_NE(first, second);
    const int unsure = kNameUnsureConfidence - 1;
    struct Case {
        const char* name;
        std::pair<std::string, int> latin;
        std::pair<std::string, int> english;  // empty text: not asked
        const char* want;
    } cases[] = {
        {"sure enough: one read", {"K1ng.Kong\n$12.50", kNameUnsureConfidence}, {}, "K1ng.Kong\n$12.50"},
        {"unsure, English surer", {"LUEULG\n1,004.25", 0}, {"T.Hanks\n1,004.25", 60}, "T.Hanks\n1,004.25"},
        {"unsure, English less sure", {"ace99\n1,250", unsure}, {"CCEE", unsure - 1}, "ace99\n1,250"},
        {"nothing, then English", {"", 95}, {"Zed", 5}, "Zed"},
        {"unsure, English nothing", {"Zed", 0}, {"", 95}, "Zed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        latin->script = {c.latin};
        english->script.clear();
        const bool asks_english = c.latin.second < kNameUnsureConfidence || c.latin.first.empty();
        if (asks_english) english->script = {c.english};
        latin->seen.clear(), english->seen.clear();
        auto r = engine.recognize_text_in_region(img, 0, 0, 200, 40);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.want);
        EXPECT_EQ(latin->seen, std::vector<std::string>{first});
        EXPECT_EQ(english->seen, asks_english ? std::vector<std::string>{second} : std::vector<std::string>{});
    }
    // Amounts never reach the name model; one that keeps the whitelist reads
    // with the name whitelist a name read set last.
    latin->seen.clear(), english->seen.clear();
    english->answer = std::string("7");
    ASSERT_TRUE(engine.recognize_amount_keep_whitelist(img));
    ASSERT_TRUE(engine.recognize_amount(img));
    EXPECT_EQ(latin->seen, std::vector<std::string>{});
    EXPECT_EQ(english->seen, (std::vector<std::string>{std::string(kNameWhitelist) + "|7|" + scaled(img, 1),
                                                       std::string(kAmountWhitelist) + "|7|" + scaled(img, 1)}));
}

// A plate of the client: a gradient under a grey name, stripes under the
// stack; either line may be left out.
CapturedFrame plate_box(bool name, bool stack) {
    CapturedFrame f{40, 24, {}};
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            int v = y < 12 ? 100 - 25 * int(y) / 11 : (y % 2 ? 40 : 22);
            const bool column = x >= 6 && x <= 29 && (x / 2) % 2 == 0;
            if ((name && y >= 3 && y <= 9 && column) || (stack && y >= 15 && y <= 21 && column)) v = 113;
            f.rgba.insert(f.rgba.end(), {uint8_t(v), uint8_t(v), uint8_t(v), 255});
        }
    return f;
}

TEST_F(EngineTest, APlatesNameLineIsReadAloneAndAStackAloneIsNoName) {
    calls->answer = std::string("Alice");
    auto read = engine.read_name_in_region(plate_box(true, true), 0, 0, 40, 24);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->text, "Alice");
    EXPECT_EQ(read->place, LinePlace::upper);
    EXPECT_EQ(read->confidence, 90);
    ASSERT_EQ(calls->seen.size(), 1u);
    EXPECT_EQ(calls->seen[0].rfind(std::string(kNameWhitelist) + "|7|", 0), 0u) << calls->seen[0];  // one line

    calls->seen.clear();
    read = engine.read_name_in_region(plate_box(false, true), 0, 0, 40, 24);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->text, "");
    EXPECT_EQ(read->place, LinePlace::lower);
    EXPECT_EQ(read->confidence, 0);  // unsure: the seat keeps what it read before
    EXPECT_TRUE(calls->seen.empty());
}

TEST_F(EngineTest, AmountReadsCarryTheirConfidence) {
    calls->script = {{"1.2", 95}};
    auto sure = engine.read_amount(striped(200, 40));
    ASSERT_TRUE(sure);
    EXPECT_EQ(sure->text, "1.2");
    EXPECT_EQ(sure->confidence, 95);
    calls->script = {{"12", 40}, {"15", 45}, {"17", 50}};
    auto doubtful = engine.read_amount(striped(200, 40));
    ASSERT_TRUE(doubtful);
    EXPECT_EQ(doubtful->text, "15");
    EXPECT_EQ(doubtful->confidence, 45);  // the surer of the two reads
    auto blank = engine.read_amount(flat(120, 30));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->text, "");
    EXPECT_EQ(blank->confidence, 100);
}

// The recogniser is often unsure of an amount it reads right, a lone "0"
// most of all: an amount two scales read alike is sure, and no misread it
// is sure of passes while two reads differ.
TEST_F(EngineTest, AnAmountTwoScalesAgreeOnIsSure) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> script;
        const char* text;
        int confidence;
        size_t reads;
    } cases[] = {
        {"the first two agree", {{"0", 50}, {"0", 23}}, "0", kAmountSureConfidence, 2},
        {"nothing, then read alike", {{"", 0}, {"0", 50}, {"0", 58}}, "0", kAmountSureConfidence, 3},
        {"all but sure, agreed", {{"0", 73}, {"0", 40}}, "0", kAmountSureConfidence, 2},
        {"alike as amounts", {{"1,250", 60}, {"1250", 50}}, "1,250", kAmountSureConfidence, 2},
        {"surer than the bar: kept as read", {{"0", 60}, {"0", 90}}, "0", 90, 2},
        {"the third sides with the first", {{"0.38", 73}, {"0.8", 90}, {"0.38", 60}}, "0.38", kAmountSureConfidence,
         3},
        {"the third sides with the second", {{"0.38", 73}, {"0.8", 60}, {"0.8", 90}}, "0.8", kAmountSureConfidence,
         3},
        {"no two alike: doubtful", {{"0.38", 73}, {"0.8", 60}, {"8", 95}}, "0.38", 73, 3},
        {"no digits are no amount", {{"$", 40}, {"$", 40}}, "$", 40, 2},
        {"nothing twice stays nothing", {{"", 0}, {"", 0}}, "", 0, 2},
    };
    const CapturedFrame img = striped(200, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls->script = c.script;
        calls->seen.clear();
        auto r = engine.read_amount(img);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->text, c.text);
        EXPECT_EQ(r->confidence, c.confidence);
        EXPECT_EQ(calls->seen.size(), c.reads);
    }
}

// A box that shows a point which the first read lacks. The read with the
// point drawn apart counts only where it adds the point, in its place, to
// the first read's digits, and by its own confidence; where the second read
// has the point but is unsure, that read agreeing makes it sure.
TEST_F(EngineTest, APointTheReadsMissIsReadDrawnApart) {
    const GrayImage gray = test::one_point_two_10px();
    const CapturedFrame box = test::as_frame(gray);
    const std::string spread_read = amounts + "|" + [&] {
        const GrayImage g = decimal_point_for_ocr(gray, find_decimal_point(gray));
        return std::to_string(g.width) + "x" + std::to_string(g.height);
    }();
    const std::string first = amounts + "|" + scaled(box, 1), second = amounts + "|" + scaled(box, 1, kAmountSecondScale),
                      third = amounts + "|" + scaled(box, 1, kAmountThirdScale);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> script;
        const char* text;
        int confidence;
        std::vector<std::string> reads;
    } cases[] = {
        {"drawn apart, the point read", {{"12", 91}, {"12", 77}, {"1.2", 95}}, "1.2", 95, {first, second, spread_read}},
        {"drawn apart, unsure", {{"12", 91}, {"2", 0}, {"1.2", 60}}, "1.2", 60, {first, second, spread_read}},
        {"drawn apart, other digits", {{"12", 91}, {"12", 77}, {"1.5", 95}}, "12", 0, {first, second, spread_read}},
        {"drawn apart, a point elsewhere", {{"12", 91}, {"12", 77}, {"12.", 95}}, "12", 0, {first, second, spread_read}},
        {"drawn apart, two points", {{"12", 91}, {"12", 77}, {"1.2.", 95}}, "12", 0, {first, second, spread_read}},
        {"drawn apart, still none", {{"12", 91}, {"12", 77}, {"12", 95}}, "12", 0, {first, second, spread_read}},
        {"the second has it, sure", {{"12", 91}, {"1.2", 80}}, "1.2", 80, {first, second}},
        {"the second has it, the third agrees", {{"12", 91}, {"1.2", 60}, {"1.2", 50}}, "1.2",
         kAmountSureConfidence, {first, second, third}},
        {"the second has it, drawn apart agrees", {{"12", 91}, {"1.2", 68}, {"12", 90}, {"1.2", 95}}, "1.2",
         kAmountSureConfidence, {first, second, third, spread_read}},
        {"the second has it, none agrees", {{"12", 91}, {"1.2", 68}, {"12", 90}, {"12", 95}}, "1.2", 68,
         {first, second, third, spread_read}},
        {"the first has it: one read", {{"1.2", 91}}, "1.2", 91, {first}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls->script = c.script;
        calls->seen.clear();
        auto r = engine.read_amount(box);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->text, c.text);
        EXPECT_EQ(r->confidence, c.confidence);
        EXPECT_EQ(calls->seen, c.reads);
    }
}

TEST_F(EngineTest, BlankAmountBoxesNeverReachTheRecogniser) {
    EXPECT_EQ(*engine.recognize_amount(flat(120, 30)), "");
    EXPECT_EQ(*engine.recognize_amount_in_region(striped(200, 40), 300, 0, 50, 20), "");  // empty crop
    EXPECT_EQ(*engine.recognize_amount(CapturedFrame{}), "");
    EXPECT_EQ(calls->set_images, 0);
    EXPECT_EQ(calls->whitelist, "(none)");
    // Names have no blank test: a flat box is recognised.
    EXPECT_TRUE(engine.recognize_text_in_region(flat(120, 30), 0, 0, 120, 30));
    EXPECT_EQ(calls->set_images, 1);
}

TEST_F(EngineTest, TextIsTrimmedAtBothEndsOnly) {
    struct Case {
        const char* raw;
        const char* want;
    } cases[] = {
        {" Alice\n", "Alice"},
        {"Bob\nSmith\n\n", "Bob\nSmith"},
        {"\t 12.50 \xc2\xa0", "12.50"},
        {"", ""},
    };
    for (const auto& c : cases) {
        calls->answer = c.raw;
        auto r = engine.recognize_text_in_region(striped(100, 20), 0, 0, 100, 20);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.want);
    }
}

TEST_F(EngineTest, ErrorTexts) {
    const CapturedFrame img = striped(100, 20);
    auto right_of = engine.recognize_text_in_region(img, 150, 0, 40, 10);
    EXPECT_EQ(right_of.error(), "Invalid dimensions");
    auto below = engine.recognize_amount_in_region_keep_whitelist(img, 0, 20, 40, 10);
    EXPECT_EQ(below.error(), "Invalid dimensions");
    EXPECT_EQ(engine.recognize_amount_keep_whitelist(CapturedFrame{}).error(), "Invalid dimensions");
    EXPECT_EQ(calls->set_images, 0);

    calls->answer = std::nullopt;
    EXPECT_EQ(engine.recognize_amount(img).error(), "OCR operation failed");
    calls->answer = std::string("12\xff");
    EXPECT_EQ(engine.recognize_amount(img).error(), "Invalid UTF-8 in Tesseract output");
    calls->refuse_variable = true;
    EXPECT_EQ(engine.recognize_text_in_region(img, 0, 0, 10, 10).error(), "Failed to set variable");
    // Without a whitelist to set, the same refusal does not matter.
    calls->answer = std::string("7");
    EXPECT_EQ(*engine.recognize_amount_keep_whitelist(img), "7");
}

TEST_F(EngineTest, DebugRecogniserSavesAndPrintsItsPreprocessing) {
    const auto old = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() / ("ocr_debug_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    calls->answer = std::string("$1.25\n");
    for (bool with_folder : {false, true}) {
        SCOPED_TRACE(with_folder ? "with local/" : "without local/");
        if (with_folder) std::filesystem::create_directory("local");
        ::testing::internal::CaptureStdout();
        // A flat image too: the diagnostic variant has no blank test.
        auto r = engine.recognize_amount_debug(flat(100, 20));
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, "$1.25");
        EXPECT_EQ(out,
                  "Saved preprocessed image to local/debug_preprocessed.png\n"
                  "Original size: 100x20\n"
                  // no text: the box's height, 20, is scaled to an amount's 18
                  "Preprocessed size: 90x18\n");
        EXPECT_EQ(std::filesystem::exists("local/debug_preprocessed.png"), with_folder);
    }
    EXPECT_EQ(calls->seen.back(), amounts + "|90x18");
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vm
