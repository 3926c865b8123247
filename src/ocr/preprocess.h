#pragma once

#include "screen_reader/captured_frame.h"

#include <cstdint>
#include <vector>

namespace vm {

// One byte per pixel, rows top to bottom, no padding.
struct GrayImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// How a box is scaled for recognition: the text is framed by margin_lines
// line heights of background on every side (whatever the box had: Tesseract
// reads worst where glyphs touch the image's edge or stand alone in a wide
// empty field), and each of its lines becomes line_height pixels tall. The
// line height is that of the ink: a capital or a digit for most amounts;
// for a name box, half the span from the name's top to the stack's foot.
struct OcrScale {
    double line_height;
    double margin_lines;
};

// Chosen by measuring exact reads of rendered table text (tests/bench/ocr):
// of the heights from 16 to 40 pixels and margins from a quarter of a line
// to two lines tried, amounts read best at 18 pixels with a line around
// them, and names at 20 pixels with half a line around them for the name
// model and at 24 for the English one (see ocr_engine.h).
inline constexpr OcrScale kNameScale{20.0, 0.5};
inline constexpr OcrScale kNameSecondScale{24.0, 0.5};
inline constexpr OcrScale kAmountScale{18.0, 1.0};

// An amount read as nothing, or with a confidence below kOcrSureConfidence,
// is read once more at this scale, and the surer of the two reads is kept:
// the recogniser's misreads of clear digits at one scale are seldom made at
// another, and its confidence tells the two apart.
inline constexpr OcrScale kAmountSecondScale{28.0, 1.0};
inline constexpr int kOcrSureConfidence = 70;
// Where the first two reads of an amount that is not sure differ, a third
// read at this scale, between theirs, decides (see ocr_engine.h).
inline constexpr OcrScale kAmountThirdScale{23.0, 1.0};

// How far a box may be enlarged, and the longest side it may get: a stray
// thin line in a box without text must not become a huge image.
inline constexpr double kOcrMaxScale = 8.0;
inline constexpr uint32_t kOcrMaxSide = 8192;

// The w x h area at (x, y) cut to the image: x and y are held to the image's
// edge, width and height to what is left right of and below them. A region
// wholly outside gives an empty image.
CapturedFrame crop_region(const CapturedFrame& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// (2126 R + 7152 G + 722 B) / 10000 in integers; alpha ignored.
GrayImage to_grayscale(const CapturedFrame& image);

// Where the text stands in a box: the rows and columns from the first to the
// last that stand out from the background (the most common grey level on
// the box's outer rows and columns). A pixel stands out when it differs from
// the background by at least half the largest difference in the image, and
// by at least kTextContrast.
inline constexpr int kTextContrast = 32;
struct TextExtent {
    bool found = false;  // false: nothing stands out (or an empty image)
    uint32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t background = 0;
};
TextExtent find_text(const GrayImage& image);

// The height of one line of text: the text's rows divided by the number of
// lines the box holds; where no row stands out, the image's height divided
// by the lines stands in. 0 for an empty image or no lines.
double text_line_height(const GrayImage& image, uint32_t lines);

// The text's extent with margin_lines line heights around it, cut out of
// the image and filled with the background where the image has less; an
// image without text comes back unchanged.
GrayImage frame_text(const GrayImage& image, uint32_t lines, double margin_lines);

struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The size at which the image's line height becomes target_line_height,
// keeping the aspect ratio (each side rounded, at least 1 pixel; the scale
// at most kOcrMaxScale and no side above kOcrMaxSide); an empty image or no
// lines give 0 x 0.
ImageSize ocr_target_size(const GrayImage& image, uint32_t lines, double target_line_height);

// Separable Lanczos3 resampling (kernel radius 3, widened when shrinking).
// The same size gives the pixels unchanged; an empty source gives an empty
// image of the requested width.
GrayImage lanczos3_resize(const GrayImage& image, uint32_t width, uint32_t height);

// The text framed by frame_text, then resized with Lanczos3 to
// ocr_target_size.
GrayImage scale_for_ocr(const GrayImage& image, uint32_t lines, double target_line_height, double margin_lines);

// Grayscale, then framed and scaled as the scale says for a box of that
// many lines of text.
GrayImage preprocess_for_ocr(const CapturedFrame& image, uint32_t lines = 1, const OcrScale& scale = kAmountScale);

// Where a text of one line stands in its box: in the upper part when the
// middle of its rows lies above the box's middle. The text's rows are
// find_text's; a box with none counts as upper.
bool text_in_upper_part(const GrayImage& image);

// A player's plate, as a client draws it: a ground that changes from row to
// row (a vertical gradient under the name, alternating rows under the stack)
// with the text on it, perhaps only 15 grey levels above its ground. Each
// row's own ground is its most common grey; a box whose rows nearly all have
// one ground is no plate and is read whole. A dimmed plate is see-through:
// a band of the rail behind it, or a lighter part of the table, lifts some
// columns above their rows' ground, as much as a stroke stands above it, so
// each column's own offset is levelled too, for the name line and the stack
// line apart.
struct TextBand {
    uint32_t top = 0, height = 0;
};
struct LevelledPlate {
    bool plate = false;
    // The box's lines of text, top to bottom: rows where some pixel stands
    // out from its ground by at least kPlateInkShare of the way to the
    // text's grey (and by kPlateMinInk levels). The text's grey is the
    // brightest (darkest) pixel that stands out from its ground by
    // kPlateMinInk at all. A band much lower than the tallest (an i's dot, a
    // stray row) joins its neighbour.
    std::vector<TextBand> bands;
    GrayImage gray;
    std::vector<uint8_t> ground;  // per row
    // Each column's offset from its rows' ground, towards the text's side,
    // in the rows above split (the name line's) and in those below.
    std::vector<int> column_upper, column_lower;
    uint32_t split = 0;
    // The text's side of its ground: light_text as the plate's name rows
    // tell it (name_rows_polarity), edge_light_text as the box's edge does
    // (the side of the edge's most common grey the box's furthest grey lies
    // on), which decides whether the box is a plate; a box that is none
    // keeps the edge's.
    bool light_text = true;
    bool edge_light_text = true;

    // The ground under a pixel, and how far the pixel of grey v stands from
    // it towards the text's side.
    int ground_at(uint32_t x, uint32_t y) const;
    int ink(uint32_t x, uint32_t y, uint8_t v) const;
};
inline constexpr double kPlateFlatRows = 0.8;  // share of rows on the box's one ground: no plate
inline constexpr int kPlateFlatLevels = 4;
inline constexpr int kPlateGroundSpread = 12;  // a row's ground lies this near its darkest grey
inline constexpr double kPlateInkShare = 0.35;
inline constexpr int kPlateMinInk = 8;
inline constexpr int kPlateColumnLevels = 3;  // a column offset smaller than this is the capture's noise
LevelledPlate level_plate(const GrayImage& gray);

// Which side of its ground the text of a plate stands on, by the rows of
// the box's upper half, where a plate's name is read: each row votes for the
// side of its densest grey (the level whose kPlateDenseLevels either side
// hold most of its pixels: its ground, spread by the capture) on which more
// of its pixels lie kPlateMinInk or more from that grey; a row with none, or
// as many on each side, does not vote. A row's median would not do: it falls
// on a glyph's rim where a bold name covers half the row, or on a lighter
// part of the table behind a third of it. A row that the name all but fills
// (a bold crossbar) votes for the wrong side, but the name's other rows
// outvote it. 1: light, -1: dark, 0: a tie.
inline constexpr int kPlateDenseLevels = 2;
int name_rows_polarity(const GrayImage& gray);

// One band of a plate as the recogniser reads best: each pixel's share of
// the text's grey above its ground (the text's own grey being the band's
// brightest that stands out from its ground), drawn dark on white, the band framed and scaled to the
// scale's line height. A red "All-In" or a stack below it is not in it.
GrayImage plate_line_for_ocr(const LevelledPlate& plate, const TextBand& band, const OcrScale& scale);

// How a plate's name line is scaled: its ink (capitals to descenders) to
// this height, half a line around it; a read the name model is all but
// unsure of is read again by the English one at the second scale. Of 17,
// 20 and 23 pixels, 20 read the dimmed plates best (tests/bench/ocr).
inline constexpr OcrScale kPlateNameScale{20.0, 0.5};
inline constexpr OcrScale kPlateNameSecondScale{24.0, 0.5};

// Whether an amount box shows a decimal point: a small blob of text at the
// foot of the digits, with digits left and right of it. The recogniser
// misses a point of two pixels beside 8-pixel digits and is sure of the
// number it reads without it (ten times the amount); a read with no point
// or comma from a box that shows one is not to be trusted.
bool shows_decimal_point(const GrayImage& image);

// Where shows_decimal_point saw the point: its columns, and how many blobs as
// tall as a digit stand left and right of it.
struct DecimalPoint {
    bool found = false;
    uint32_t x0 = 0, x1 = 0;
    int glyphs_left = 0, glyphs_right = 0;
};
DecimalPoint find_decimal_point(const GrayImage& image);

// The image with gap columns of its background put in on either side of the
// point: at 10 to 12 pixels a bold "1.2" leaves its point a column from the
// "1"'s foot and the "2", and scaled up, the three run into one shape.
GrayImage spread_decimal_point(const GrayImage& image, const DecimalPoint& point, uint32_t gap);

// Each pixel's share of the way from the background (find_text's) to the
// image's furthest grey, drawn dark on white: light text on a dark ground
// comes out as dark text on white. An image with nothing on its background
// comes back unchanged.
GrayImage dark_on_white(const GrayImage& image);

// The image for the read of an amount box whose point the first reads
// missed: the point spread apart from its neighbours by kDecimalPointGap
// columns, drawn dark on white, and scaled at kAmountScale. Of the eight
// light "1.2"s at 10 to 12 pixels that the recogniser read "12" at two
// scales (tests/bench/ocr), it reads all eight "1.2" this way, with a
// confidence of 92 to 96; with the point spread but light on dark, five at
// best at any scale, and dark on white without the spread, five at this one.
inline constexpr uint32_t kDecimalPointGap = 2;
GrayImage decimal_point_for_ocr(const GrayImage& image, const DecimalPoint& point);

// True when the image holds no pixels or their variance is below 300
// (mean and variance in single precision, summed in row order).
bool is_blank(const GrayImage& image);

}  // namespace vm
