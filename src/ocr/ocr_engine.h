#pragma once

#include "ocr/preprocess.h"
#include "screen_reader/captured_frame.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vm {

inline constexpr const char* kNameWhitelist = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .";
// The comma lets the reader see thousands separators ("1,250").
inline constexpr const char* kAmountWhitelist = "0123456789.,B$¢ ";

inline constexpr int kPageSegBlock = 6;  // names: one uniform block
inline constexpr int kPageSegLine = 7;   // amounts: one text line

// The HUD's name box holds the player's name above the stack.
inline constexpr uint32_t kNameBoxLines = 2;

// Names are read by a model of the Latin script without a word list
// (kNameLanguage), amounts by the English one. English's own model reads
// a digit among letters as the letter the words it was trained on have
// there ("K1ng" as "King"), and sure of it; names are not words. Where
// the name model gives a read it is all but unsure of (a mean confidence
// below kNameUnsureConfidence: on rare glyph shapes it gives letters of
// no likeness at all), the box is read again by the English model at
// kNameSecondScale and the surer read kept.
inline constexpr const char* kEnglishLanguage = "eng";
inline constexpr const char* kNameLanguage = "Latin";
inline constexpr int kNameUnsureConfidence = 10;

// An amount read with a lower mean confidence is doubtful: the HUD neither
// computes pot odds from it nor types a bet from it. A read without the
// decimal point its box shows is doubtful too (confidence 0), unless the box
// read once more with its point drawn apart gives the same digits with the
// point in its place (see read_amount_box). On the small one- and
// two-decimal amounts of tests/bench/ocr the lowest confidence of a right
// read was 68 and the next 76, and the one misread that kept its point (an
// extra digit) had 73. A read below it is read at a second scale, and where
// those two differ at a third: an amount two of them agree on is sure (given
// this confidence at least), since the recogniser is often unsure of an
// amount it reads right (a lone "0" most of all) and seldom misreads one box
// alike at two scales.
inline constexpr int kAmountSureConfidence = 74;

// Where the text of a box read as one line stood: a name box holds the name
// in its upper part and the stack in its lower one.
enum class LinePlace { upper, lower };

// A read with the recogniser's mean confidence in it, 0 to 100. A box the
// blank test answers is read surely as nothing.
struct OcrRead {
    std::string text;
    int confidence = 100;
};

// A name box's read: the text, how sure the recogniser was, and where a text
// of one line stood in the box.
struct NameRead {
    std::string text;
    int confidence = 100;
    LinePlace place = LinePlace::upper;
};

// The OCR interface shared by every table and command. Each operation takes
// its image by value and answers the recognised text, trimmed, or an error.
class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // recognize_text_in_region and recognize_amount with the confidence of
    // the read (and for a name, where a single line stood). An engine that
    // cannot tell answers its text as sure, in the upper part.
    virtual Result<NameRead> read_name_in_region(CapturedFrame image, uint32_t x, uint32_t y, uint32_t width,
                                                 uint32_t height) {
        auto text = recognize_text_in_region(std::move(image), x, y, width, height);
        if (!text) return Result<NameRead>::failure(text.error());
        return NameRead{std::move(*text), 100, LinePlace::upper};
    }
    virtual Result<OcrRead> read_amount(CapturedFrame image) {
        auto text = recognize_amount(std::move(image));
        if (!text) return Result<OcrRead>::failure(text.error());
        return OcrRead{std::move(*text), 100};
    }
    // Reads a name box: kNameBoxLines lines of text, the name above the stack.
    virtual Result<std::string> recognize_text_in_region(CapturedFrame image, uint32_t x, uint32_t y,
                                                         uint32_t width, uint32_t height) = 0;
    virtual Result<std::string> recognize_amount_in_region_keep_whitelist(CapturedFrame image, uint32_t x,
                                                                          uint32_t y, uint32_t width,
                                                                          uint32_t height) = 0;
    virtual Result<std::string> recognize_amount_keep_whitelist(CapturedFrame image) = 0;
    virtual Result<std::string> recognize_amount_in_region(CapturedFrame image, uint32_t x, uint32_t y,
                                                           uint32_t width, uint32_t height) = 0;
    virtual Result<std::string> recognize_amount(CapturedFrame image) = 0;
    // Also saves the preprocessed image to local/debug_preprocessed.png
    // under the working folder and prints its sizes.
    virtual Result<std::string> recognize_amount_debug(CapturedFrame image) = 0;
};

// The recogniser's handle as the engine drives it; Tesseract's in the
// program, a recording fake in tests.
class OcrBackend {
public:
    virtual ~OcrBackend() = default;
    virtual bool set_variable(const char* name, const char* value) = 0;
    virtual void set_page_seg_mode(int mode) = 0;
    virtual void set_image(const uint8_t* data, int width, int height, int bytes_per_pixel, int bytes_per_line) = 0;
    // Nothing when the recogniser returns no text.
    virtual std::optional<std::string> get_utf8_text() = 0;
    // How sure the recogniser is of the text it returned last, 0 to 100.
    virtual int mean_confidence() = 0;
};

class TesseractOcrEngine final : public OcrEngine {
public:
    Result<NameRead> read_name_in_region(CapturedFrame image, uint32_t x, uint32_t y, uint32_t width,
                                         uint32_t height) override;
    Result<OcrRead> read_amount(CapturedFrame image) override;
    // Without a name backend, names are read by the one backend.
    explicit TesseractOcrEngine(std::unique_ptr<OcrBackend> backend, std::unique_ptr<OcrBackend> name_backend = nullptr)
        : backend_(std::move(backend)), name_backend_(std::move(name_backend)) {}

    Result<std::string> recognize_text_in_region(CapturedFrame image, uint32_t x, uint32_t y, uint32_t width,
                                                 uint32_t height) override;
    // The same for a box that holds the given number of lines of text.
    Result<std::string> recognize_text_in_region(CapturedFrame image, uint32_t x, uint32_t y, uint32_t width,
                                                 uint32_t height, uint32_t lines);
    Result<std::string> recognize_amount_in_region_keep_whitelist(CapturedFrame image, uint32_t x, uint32_t y,
                                                                  uint32_t width, uint32_t height) override;
    Result<std::string> recognize_amount_keep_whitelist(CapturedFrame image) override;
    Result<std::string> recognize_amount_in_region(CapturedFrame image, uint32_t x, uint32_t y, uint32_t width,
                                                   uint32_t height) override;
    Result<std::string> recognize_amount(CapturedFrame image) override;
    Result<std::string> recognize_amount_debug(CapturedFrame image) override;

private:
    using Read = OcrRead;
    // whitelist nullptr: the one set last stays in force. The caller holds mutex_.
    Result<Read> recognize_locked(OcrBackend& backend, const GrayImage& image, const char* whitelist,
                                  int page_seg_mode);
    // A name box: by the name backend, and where that read is all but
    // unsure, again by the amount backend. A plate (a ground that changes
    // from row to row) has its name line read alone.
    Result<NameRead> read_name(const CapturedFrame& box, uint32_t lines);
    // The name line of a plate, levelled already.
    Result<NameRead> read_plate_name(const LevelledPlate& plate, const TextBand& band);
    // One name image read by the name model, and when that read is all but
    // unsure, the second image (made only then, outside the lock) by English.
    Result<NameRead> read_name_image(const GrayImage& image, const std::function<GrayImage()>& second_image,
                                     int page_seg, LinePlace place);
    // An amount box, scaled already at kAmountScale: read, and where that
    // read is below kAmountSureConfidence, read again at kAmountSecondScale
    // and, where the two differ, at kAmountThirdScale. Where the box shows a
    // point that the first read lacks and a further read does not settle,
    // it is read once more as decimal_point_for_ocr draws it.
    Result<Read> read_amount_box(const CapturedFrame& box, const GrayImage& scaled, const char* whitelist);
    // Of an unsure first read and a second one, the one to keep.
    static Read surer(Read first, Result<Read> second);

    std::mutex mutex_;  // guards the backends and kept_whitelist_ alone
    std::unique_ptr<OcrBackend> backend_;
    std::unique_ptr<OcrBackend> name_backend_;
    // The whitelist in force on backend_: an operation that keeps it and is
    // read a second time, after the lock was let go in between, reads with
    // the one its first read had. "" is the recogniser's own (none set).
    std::string kept_whitelist_;
};

// Prints its progress lines; "Failed to initialize Tesseract" when the
// language data cannot be loaded from data_path.
Result<std::unique_ptr<TesseractOcrEngine>> init_ocr_engine(const std::string& data_path);

// The same engine without the progress lines: for tools that measure it.
Result<std::unique_ptr<TesseractOcrEngine>> create_tesseract_engine(const std::string& data_path);

// A Tesseract variable that only takes effect when the recogniser loads.
struct TesseractVariable {
    std::string name, value;
};

// A Tesseract handle set up as the engine's (which loads with no variable
// of its own), or with the given load-time variables, without the engine
// around it and without printing: for tools that measure the recogniser.
Result<std::unique_ptr<OcrBackend>> create_tesseract_backend(const std::string& data_path,
                                                             const std::vector<TesseractVariable>& init_variables = {},
                                                             const std::string& language = kEnglishLanguage);

}  // namespace vm
