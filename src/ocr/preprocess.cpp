#include "ocr/preprocess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vm {

CapturedFrame crop_region(const CapturedFrame& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const uint32_t x0 = std::min(x, image.width);
    const uint32_t y0 = std::min(y, image.height);
    const uint32_t w = std::min(width, image.width - x0);
    const uint32_t h = std::min(height, image.height - y0);
    CapturedFrame out;
    out.width = w;
    out.height = h;
    out.rgba.resize(size_t(w) * h * 4);
    if (w == 0) return out;
    for (uint32_t row = 0; row < h; ++row)
        std::memcpy(out.rgba.data() + size_t(row) * w * 4,
                    image.rgba.data() + (size_t(y0 + row) * image.width + x0) * 4, size_t(w) * 4);
    return out;
}

GrayImage to_grayscale(const CapturedFrame& image) {
    GrayImage g;
    g.width = image.width;
    g.height = image.height;
    const size_t n = size_t(image.width) * image.height;
    g.pixels.resize(n);
    const uint8_t* p = image.rgba.data();
    for (size_t i = 0; i < n; ++i, p += 4)
        g.pixels[i] = static_cast<uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
    return g;
}

TextExtent find_text(const GrayImage& image) {
    TextExtent t;
    if (image.width == 0 || image.height == 0) return t;
    // The background is read off the box's edge: in a box drawn tight
    // around bold text the ink may cover most of the inside.
    size_t histogram[256] = {};
    const uint32_t w = image.width, h = image.height;
    for (uint32_t x = 0; x < w; ++x) {
        ++histogram[image.pixels[x]];
        if (h > 1) ++histogram[image.pixels[size_t(h - 1) * w + x]];
    }
    for (uint32_t y = 1; y + 1 < h; ++y) {
        ++histogram[image.pixels[size_t(y) * w]];
        if (w > 1) ++histogram[image.pixels[size_t(y) * w + w - 1]];
    }
    t.background = uint8_t(std::max_element(histogram, histogram + 256) - histogram);
    bool seen[256] = {};
    for (uint8_t v : image.pixels) seen[v] = true;
    int largest = 0;
    for (int v = 0; v < 256; ++v)
        if (seen[v]) largest = std::max(largest, std::abs(v - t.background));
    if (largest < kTextContrast) return t;
    const int threshold = std::max(kTextContrast, (largest + 1) / 2);
    uint32_t x0 = image.width, x1 = 0, y0 = image.height, y1 = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels.data() + size_t(y) * image.width;
        for (uint32_t x = 0; x < image.width; ++x)
            if (std::abs(int(row[x]) - t.background) >= threshold) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = y;
            }
    }
    t.found = true;
    t.x = x0;
    t.y = y0;
    t.width = x1 - x0 + 1;
    t.height = y1 - y0 + 1;
    return t;
}

double text_line_height(const GrayImage& image, uint32_t lines) {
    if (image.width == 0 || image.height == 0 || lines == 0) return 0;
    const TextExtent t = find_text(image);
    return double(t.found ? t.height : image.height) / double(lines);
}

GrayImage frame_text(const GrayImage& image, uint32_t lines, double margin_lines) {
    const TextExtent t = find_text(image);
    if (!t.found || lines == 0) return image;
    const int64_t m = std::llround(std::max(0.0, margin_lines) * double(t.height) / double(lines));
    const int64_t left = int64_t(t.x) - m, top = int64_t(t.y) - m;
    GrayImage out;
    out.width = uint32_t(t.width + 2 * m);
    out.height = uint32_t(t.height + 2 * m);
    out.pixels.assign(size_t(out.width) * out.height, t.background);
    for (uint32_t y = 0; y < out.height; ++y) {
        const int64_t sy = top + y;
        if (sy < 0 || sy >= int64_t(image.height)) continue;
        const int64_t from = std::max<int64_t>(left, 0), to = std::min<int64_t>(left + out.width, image.width);
        if (from < to)
            std::memcpy(out.pixels.data() + size_t(y) * out.width + (from - left),
                        image.pixels.data() + size_t(sy) * image.width + from, size_t(to - from));
    }
    return out;
}

ImageSize ocr_target_size(const GrayImage& image, uint32_t lines, double target_line_height) {
    const double line = text_line_height(image, lines);
    if (!(line > 0) || !(target_line_height > 0)) return {};
    const double longest = double(std::max(image.width, image.height));
    const double scale = std::min({target_line_height / line, kOcrMaxScale, double(kOcrMaxSide) / longest});
    auto side = [scale](uint32_t n) {
        const double v = std::round(double(n) * scale);
        return v < 1 ? 1u : static_cast<uint32_t>(std::min(v, double(kOcrMaxSide)));
    };
    return {side(image.width), side(image.height)};
}

namespace {

double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For each output position, the first source index and the normalised
// weights of the source pixels that feed it.
struct Taps {
    std::vector<uint32_t> first;
    std::vector<uint32_t> count;
    std::vector<float> weights;  // count[i] weights per output, packed
    std::vector<size_t> offset;
};

Taps make_taps(uint32_t src, uint32_t dst) {
    Taps t;
    t.first.resize(dst);
    t.count.resize(dst);
    t.offset.resize(dst);
    const double ratio = double(src) / double(dst);
    const double scale = std::max(ratio, 1.0);
    const double support = 3.0 * scale;
    std::vector<double> w;
    for (uint32_t i = 0; i < dst; ++i) {
        const double center = (i + 0.5) * ratio;
        const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(center - support)));
        const int64_t hi = std::min<int64_t>(src, static_cast<int64_t>(std::ceil(center + support)));
        w.clear();
        double sum = 0;
        for (int64_t j = lo; j < hi; ++j) {
            const double v = lanczos3((double(j) + 0.5 - center) / scale);
            w.push_back(v);
            sum += v;
        }
        t.first[i] = static_cast<uint32_t>(lo);
        t.count[i] = static_cast<uint32_t>(w.size());
        t.offset[i] = t.weights.size();
        for (double v : w) t.weights.push_back(static_cast<float>(sum != 0 ? v / sum : 0));
    }
    return t;
}

// The boxes of a table keep their sizes from one reading to the next, so
// each thread keeps the last few sets of taps it made.
const Taps& cached_taps(uint32_t src, uint32_t dst) {
    struct Entry {
        uint32_t src = 0, dst = 0;
        Taps taps;
    };
    thread_local Entry entries[4];
    thread_local unsigned next = 0;
    for (auto& e : entries)
        if (e.src == src && e.dst == dst) return e.taps;
    Entry& e = entries[next++ % 4];
    e.src = src;
    e.dst = dst;
    e.taps = make_taps(src, dst);
    return e.taps;
}

uint8_t to_byte(float v) {
    const float r = std::round(v);
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

}  // namespace

GrayImage lanczos3_resize(const GrayImage& image, uint32_t width, uint32_t height) {
    GrayImage out;
    out.width = width;
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0) {
        out.height = (image.width == 0 || image.height == 0) ? 0 : height;
        out.pixels.assign(size_t(out.width) * out.height, 0);
        return out;
    }
    out.height = height;
    if (width == image.width && height == image.height) {
        out.pixels = image.pixels;
        return out;
    }
    // Rows first, into floats, then columns.
    const Taps& hx = cached_taps(image.width, width);
    std::vector<float> mid(size_t(width) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels.data() + size_t(y) * image.width;
        float* dst = mid.data() + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            const float* w = hx.weights.data() + hx.offset[x];
            const uint8_t* s = row + hx.first[x];
            float acc = 0;
            for (uint32_t k = 0; k < hx.count[x]; ++k) acc += w[k] * s[k];
            dst[x] = acc;
        }
    }
    const Taps& vy = cached_taps(image.height, height);
    out.pixels.resize(size_t(width) * height);
    std::vector<float> acc(width);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* w = vy.weights.data() + vy.offset[y];
        for (uint32_t k = 0; k < vy.count[y]; ++k) {
            const float* src = mid.data() + size_t(vy.first[y] + k) * width;
            const float wk = w[k];
            for (uint32_t x = 0; x < width; ++x) acc[x] += wk * src[x];
        }
        uint8_t* dst = out.pixels.data() + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) dst[x] = to_byte(acc[x]);
    }
    return out;
}

GrayImage scale_for_ocr(const GrayImage& image, uint32_t lines, double target_line_height, double margin_lines) {
    const GrayImage framed = frame_text(image, lines, margin_lines);
    const ImageSize size = ocr_target_size(framed, lines, target_line_height);
    if (size.width == 0) return {};
    return lanczos3_resize(framed, size.width, size.height);
}

GrayImage preprocess_for_ocr(const CapturedFrame& image, uint32_t lines, const OcrScale& scale) {
    return scale_for_ocr(to_grayscale(image), lines, scale.line_height, scale.margin_lines);
}

bool text_in_upper_part(const GrayImage& image) {
    const TextExtent t = find_text(image);
    if (!t.found) return true;
    return 2.0 * t.y + t.height <= double(image.height);
}

namespace {

// Where a plate's name line ends: the first row of the box's middle half
// whose ground steps kPlateMinInk or more from the row above's, as the name
// line's gradient gives way to the stack line's ground; the box's middle
// where no row does. In a name area set over a real plate the name line
// may take little more than a third of the box.
uint32_t name_line_end(const LevelledPlate& p, uint32_t h) {
    for (uint32_t y = std::max<uint32_t>(1, h / 4); y <= 3 * h / 4 && y < h; ++y)
        if (std::abs(int(p.ground[y]) - int(p.ground[y - 1])) >= kPlateMinInk) return y;
    return h / 2;
}

// What a see-through plate lets show along its rows (a band of the rail, a
// lighter part of the table): each column's own offset from its rows'
// grounds, the same all down one line of the plate. A stroke covers well
// under four fifths of a line's rows, so the column's ground is read off its
// lowest fifth of inks. What lies behind the plate shows through both its
// lines: an offset in one line alone is a stroke drawn tall in its box, and
// stays.
void level_columns(LevelledPlate& p, const GrayImage& gray) {
    const uint32_t w = gray.width, h = gray.height;
    p.split = name_line_end(p, h);
    p.column_upper.assign(w, 0);
    p.column_lower.assign(w, 0);
    if (p.split == 0) return;
    std::vector<int> inks;
    auto offset = [&](uint32_t x, uint32_t from, uint32_t to) {
        inks.clear();
        for (uint32_t y = from; y < to; ++y) {
            const int v = gray.pixels[size_t(y) * w + x];
            inks.push_back(p.light_text ? v - p.ground[y] : p.ground[y] - v);
        }
        const size_t rank = inks.size() / 5;
        std::nth_element(inks.begin(), inks.begin() + long(rank), inks.end());
        return inks[rank];
    };
    std::vector<int> upper(w), lower(w);
    std::vector<char> lighter(w, 0);
    for (uint32_t x = 0; x < w; ++x) {
        upper[x] = offset(x, 0, p.split), lower[x] = offset(x, p.split, h);
        // Offsets of a level or two are the capture's noise.
        lighter[x] = upper[x] >= kPlateColumnLevels && lower[x] >= kPlateColumnLevels;
        const bool darker = upper[x] <= -kPlateColumnLevels && lower[x] <= -kPlateColumnLevels;
        if (lighter[x] || darker) p.column_upper[x] = upper[x], p.column_lower[x] = lower[x];
    }
    // The edge of what shows through is anti-aliased: where it slopes across
    // one line and falls on a pixel border in the other, its column is lit in
    // that line alone, by a share of the lift, and would pass for a thin
    // stroke (a slanting band's side columns too). Beside a column lit in
    // both lines it is ground in the line where it is lit, at the whole lift
    // of its neighbour: at its own, a fraction of it, its brightest rows
    // would still stand out. Lifts are not compared, for a stem of the name
    // may stand in that column; a column lit in neither line stays, as
    // strokes beside a band do.
    for (uint32_t x = 0; x < w; ++x) {
        if (lighter[x]) continue;
        const bool lit_upper = upper[x] >= kPlateColumnLevels, lit_lower = lower[x] >= kPlateColumnLevels;
        if (lit_upper == lit_lower) continue;
        const bool left = x > 0 && lighter[x - 1], right = x + 1 < w && lighter[x + 1];
        if (!left && !right) continue;
        // Of two lit neighbours, the one with the larger lift in that line.
        const std::vector<int>& line = lit_upper ? upper : lower;
        const uint32_t from = !right || (left && line[x - 1] >= line[x + 1]) ? x - 1 : x + 1;
        if (lit_upper) p.column_upper[x] = upper[from];
        else p.column_lower[x] = lower[from];
    }
}

}  // namespace

int LevelledPlate::ground_at(uint32_t x, uint32_t y) const {
    const std::vector<int>& column = y < split ? column_upper : column_lower;
    const int offset = x < column.size() ? column[x] : 0;
    return light_text ? ground[y] + offset : ground[y] - offset;
}

int LevelledPlate::ink(uint32_t x, uint32_t y, uint8_t v) const {
    const int g = ground_at(x, y);
    return light_text ? int(v) - g : g - int(v);
}

namespace {

// How many pixels of a row have each grey, and its darkest and lightest.
struct RowLevels {
    uint32_t histogram[256] = {};
    int lo = 255, hi = 0;
};
RowLevels row_levels(const GrayImage& gray, uint32_t y) {
    RowLevels r;
    const uint8_t* row = gray.pixels.data() + size_t(y) * gray.width;
    for (uint32_t x = 0; x < gray.width; ++x) {
        ++r.histogram[row[x]];
        r.lo = std::min(r.lo, int(row[x]));
        r.hi = std::max(r.hi, int(row[x]));
    }
    return r;
}

// Each row's own ground: its most common grey near its darkest (for light
// text; near its lightest for dark). A row the text all but fills (a bold
// crossbar) still has its ground at the ends, though the text's grey is its
// most common.
std::vector<uint8_t> row_grounds(const GrayImage& gray, bool light_text) {
    const uint32_t w = gray.width, h = gray.height;
    std::vector<uint8_t> ground(h);
    for (uint32_t y = 0; y < h; ++y) {
        const RowLevels levels = row_levels(gray, y);
        const uint32_t* histogram = levels.histogram;
        const int lo = levels.lo, hi = levels.hi;
        const int from = light_text ? lo : std::max(0, hi - kPlateGroundSpread);
        const int to = light_text ? std::min(255, lo + kPlateGroundSpread) : hi;
        int best = from;
        for (int v = from; v <= to; ++v)
            if (histogram[v] > histogram[best]) best = v;
        // A low-contrast name's bold tops can outnumber their ground and lie
        // within the spread of it: a well-filled level that much further
        // from the text's side is the ground then.
        auto around = [&](int v) {
            return histogram[v] + (v > 0 ? histogram[v - 1] : 0) + (v < 255 ? histogram[v + 1] : 0);
        };
        const uint32_t filled = std::max<uint32_t>(3, w / 8);
        if (light_text) {
            for (int v = from; v + kPlateMinInk <= best; ++v)
                if (around(v) >= filled && histogram[v] > 0) {
                    best = v;
                    break;
                }
        } else {
            for (int v = to; v - kPlateMinInk >= best; --v)
                if (around(v) >= filled && histogram[v] > 0) {
                    best = v;
                    break;
                }
        }
        ground[y] = uint8_t(best);
    }
    return ground;
}

}  // namespace

int name_rows_polarity(const GrayImage& gray) {
    int light = 0, dark = 0;
    for (uint32_t y = 0; y < gray.height / 2; ++y) {
        const RowLevels levels = row_levels(gray, y);
        const uint32_t* histogram = levels.histogram;
        const int lo = levels.lo, hi = levels.hi;
        // The row's densest level, with the capture's spread about it.
        auto at = [&](int v) { return v >= 0 && v < 256 ? histogram[v] : 0u; };
        uint32_t window = 0;
        for (int v = lo - kPlateDenseLevels; v <= lo + kPlateDenseLevels; ++v) window += at(v);
        uint32_t densest = window;
        int reference = lo;
        for (int v = lo + 1; v <= hi; ++v) {
            window += at(v + kPlateDenseLevels);
            window -= at(v - kPlateDenseLevels - 1);
            if (window > densest) densest = window, reference = v;
        }
        uint32_t above = 0, below = 0;
        for (int v = lo; v + kPlateMinInk <= reference; ++v) below += histogram[v];
        for (int v = std::max(lo, reference + kPlateMinInk); v <= hi; ++v) above += histogram[v];
        if (above > below) ++light;
        else if (below > above) ++dark;
    }
    return (light > dark) - (dark > light);
}

LevelledPlate level_plate(const GrayImage& gray) {
    LevelledPlate p;
    const uint32_t w = gray.width, h = gray.height;
    if (w == 0 || h == 0) return p;
    // Whether the box is a plate at all is judged with the text on the side
    // of the box's edge grey its furthest grey is on.
    const TextExtent whole = find_text(gray);
    int furthest = whole.background;
    for (uint8_t v : gray.pixels)
        if (std::abs(int(v) - whole.background) > std::abs(furthest - whole.background)) furthest = v;
    p.edge_light_text = p.light_text = furthest >= whole.background;
    p.ground = row_grounds(gray, p.light_text);
    uint32_t on_one_ground = 0;
    for (uint8_t g : p.ground)
        if (std::abs(int(g) - int(whole.background)) <= kPlateFlatLevels) ++on_one_ground;
    if (double(on_one_ground) >= kPlateFlatRows * h) return p;
    p.plate = true;
    // A plate's edge can mislead: in a name area whose top edge lies on the
    // name line's ground and whose foot on a near-black stack line, the
    // furthest grey from the edge's is the stack's black, not the name. The
    // rows where the name is read tell its side.
    if (const int side = name_rows_polarity(gray); side != 0 && (side > 0) != p.light_text) {
        p.light_text = side > 0;
        p.ground = row_grounds(gray, p.light_text);
    }
    level_columns(p, gray);

    // The text's grey: the box's brightest (darkest) pixel that stands out
    // from its ground; a lighter backdrop behind the plate is no text.
    int text_grey = p.light_text ? 0 : 255;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = gray.pixels[size_t(y) * w + x];
            if (p.ink(x, y, v) >= kPlateMinInk)
                text_grey = p.light_text ? std::max(text_grey, int(v)) : std::min(text_grey, int(v));
        }

    std::vector<char> inked(h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = gray.pixels.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w && !inked[y]; ++x) {
            const int reach = p.light_text ? text_grey - p.ground_at(x, y) : p.ground_at(x, y) - text_grey;
            const int threshold = std::max(kPlateMinInk, int(std::lround(kPlateInkShare * reach)));
            if (p.ink(x, y, row[x]) >= threshold) inked[y] = 1;
        }
    }
    std::vector<TextBand> runs;
    for (uint32_t y = 0; y < h; ++y) {
        if (!inked[y]) continue;
        if (!runs.empty() && runs.back().top + runs.back().height == y) ++runs.back().height;
        else runs.push_back({y, 1});
    }
    uint32_t tallest = 0;
    for (const auto& r : runs) tallest = std::max(tallest, r.height);
    // Low runs join the nearer neighbour where it is close; alone they are noise.
    for (size_t i = 0; i < runs.size();) {
        if (runs.size() < 2 || double(runs[i].height) >= 0.4 * tallest) {
            ++i;
            continue;
        }
        const uint32_t gap_up = i > 0 ? runs[i].top - (runs[i - 1].top + runs[i - 1].height) : UINT32_MAX;
        const uint32_t gap_down = i + 1 < runs.size() ? runs[i + 1].top - (runs[i].top + runs[i].height) : UINT32_MAX;
        const uint32_t near = std::max<uint32_t>(2, tallest / 2);
        if (std::min(gap_up, gap_down) > near) {
            runs.erase(runs.begin() + long(i));
            continue;
        }
        const size_t into = gap_up <= gap_down ? i - 1 : i + 1;
        const uint32_t top = std::min(runs[into].top, runs[i].top);
        const uint32_t end = std::max(runs[into].top + runs[into].height, runs[i].top + runs[i].height);
        runs[into] = {top, end - top};
        runs.erase(runs.begin() + long(i));
        i = 0;
    }
    p.bands = std::move(runs);
    p.gray = gray;
    return p;
}

GrayImage plate_line_for_ocr(const LevelledPlate& p, const TextBand& band, const OcrScale& scale) {
    const uint32_t w = p.gray.width;
    if (band.height == 0 || w == 0) return {};
    // A few rows of ground around the band: the glyphs' anti-aliased rims.
    const uint32_t top = band.top >= 1 ? band.top - 1 : 0;
    const uint32_t end = std::min<uint32_t>(p.gray.height, band.top + band.height + 1);
    // The text's own grey: the band's brightest (darkest) pixel that stands
    // out from its ground.
    int text_grey = p.light_text ? 0 : 255;
    for (uint32_t y = band.top; y < band.top + band.height; ++y) {
        const uint8_t* row = p.gray.pixels.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x)
            if (p.ink(x, y, row[x]) >= kPlateMinInk)
                text_grey = p.light_text ? std::max(text_grey, int(row[x])) : std::min(text_grey, int(row[x]));
    }
    GrayImage out;
    out.width = w;
    out.height = end - top;
    out.pixels.resize(size_t(out.width) * out.height);
    for (uint32_t y = top; y < end; ++y) {
        const uint8_t* row = p.gray.pixels.data() + size_t(y) * w;
        uint8_t* o = out.pixels.data() + size_t(y - top) * w;
        for (uint32_t x = 0; x < w; ++x) {
            const int ground = p.ground_at(x, y);
            const int reach = p.light_text ? text_grey - ground : ground - text_grey;
            const int ink = p.ink(x, y, row[x]);
            const double share = reach > 0 ? std::clamp(double(ink) / reach, 0.0, 1.0) : 0.0;
            o[x] = uint8_t(std::lround(255.0 * (1.0 - share)));
        }
    }
    return scale_for_ocr(out, 1, scale.line_height, scale.margin_lines);
}

namespace {

struct FootPoint {
    bool found = false;
    int glyphs = 0;  // the blobs as tall as a digit
    DecimalPoint point;  // the first point found
};

// Whether the pixels this far from the background, or farther, hold a point
// at the digits' foot.
FootPoint point_at_foot(const GrayImage& image, int background, int threshold) {
    const TextExtent t{true, 0, 0, 0, 0, uint8_t(background)};
    const uint32_t w = image.width, h = image.height;
    std::vector<int> label(size_t(w) * h, -1);
    struct Blob {
        uint32_t x0, y0, x1, y1;
    };
    std::vector<Blob> blobs;
    std::vector<uint32_t> stack;
    for (uint32_t start = 0; start < w * h; ++start) {
        if (label[start] >= 0 || std::abs(int(image.pixels[start]) - t.background) < threshold) continue;
        Blob b{start % w, start / w, start % w, start / w};
        const int id = int(blobs.size());
        label[start] = id;
        stack.assign(1, start);
        while (!stack.empty()) {
            const uint32_t i = stack.back();
            stack.pop_back();
            const uint32_t x = i % w, y = i / w;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x), b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            // Four neighbours: a point's rim touches a digit's foot corner to
            // corner at small sizes.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx != 0 && dy != 0) continue;
                    const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
                    if (nx < 0 || ny < 0 || nx >= int64_t(w) || ny >= int64_t(h)) continue;
                    const uint32_t n = uint32_t(ny) * w + uint32_t(nx);
                    if (label[n] >= 0 || std::abs(int(image.pixels[n]) - t.background) < threshold) continue;
                    label[n] = id;
                    stack.push_back(n);
                }
        }
        blobs.push_back(b);
    }
    uint32_t tall = 0, foot = 0;
    for (const Blob& b : blobs)
        if (b.y1 - b.y0 + 1 > tall) tall = b.y1 - b.y0 + 1;
    if (tall < 5) return {};
    FootPoint out;
    for (const Blob& b : blobs)
        if (double(b.y1 - b.y0 + 1) >= 0.6 * tall) foot = std::max(foot, b.y1), ++out.glyphs;
    for (const Blob& b : blobs) {
        const double bh = b.y1 - b.y0 + 1, bw = b.x1 - b.x0 + 1;
        if (bh > 0.35 * tall || bw > 0.4 * tall) continue;
        if (std::abs(double(b.y1) - double(foot)) > 0.2 * tall) continue;  // at the digits' foot
        int left = 0, right = 0;
        for (const Blob& d : blobs) {
            if (double(d.y1 - d.y0 + 1) < 0.6 * tall) continue;
            if (d.x1 < b.x0) ++left;
            if (d.x0 > b.x1) ++right;
        }
        if (left > 0 && right > 0 && !out.found) {
            out.found = true;
            out.point = {true, b.x0, b.x1, left, right};
        }
    }
    return out;
}

}  // namespace

bool shows_decimal_point(const GrayImage& image) { return find_decimal_point(image).found; }

DecimalPoint find_decimal_point(const GrayImage& image) {
    const TextExtent t = find_text(image);
    if (!t.found) return {};
    int largest = 0;
    for (uint8_t v : image.pixels) largest = std::max(largest, std::abs(int(v) - t.background));
    // A point's few pixels are drawn fainter than a digit's strokes.
    const FootPoint faint = point_at_foot(image, t.background, std::max(kTextContrast / 2, largest / 3));
    if (faint.found) return faint.point;
    // Where a point's anti-aliased rim touches the next digit's foot, only its
    // bright core stands apart; a digit that comes apart there (a thin "0"'s
    // ring, a "¢") leaves pieces that are no point.
    const FootPoint bright = point_at_foot(image, t.background, std::max(kTextContrast / 2, largest * 2 / 3));
    if (bright.found && bright.glyphs == faint.glyphs) return bright.point;
    return {};
}

GrayImage spread_decimal_point(const GrayImage& image, const DecimalPoint& point, uint32_t gap) {
    if (!point.found || point.x1 >= image.width || point.x0 > point.x1) return image;
    const uint8_t background = find_text(image).background;
    GrayImage out;
    out.width = image.width + 2 * gap;
    out.height = image.height;
    out.pixels.assign(size_t(out.width) * out.height, background);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels.data() + size_t(y) * image.width;
        uint8_t* o = out.pixels.data() + size_t(y) * out.width;
        std::memcpy(o, row, point.x0);
        std::memcpy(o + point.x0 + gap, row + point.x0, point.x1 - point.x0 + 1);
        std::memcpy(o + point.x1 + 1 + 2 * gap, row + point.x1 + 1, image.width - point.x1 - 1);
    }
    return out;
}

GrayImage dark_on_white(const GrayImage& image) {
    const TextExtent t = find_text(image);
    int reach = 0;
    for (uint8_t v : image.pixels) reach = std::max(reach, std::abs(int(v) - t.background));
    if (reach == 0) return image;
    GrayImage out = image;
    for (uint8_t& v : out.pixels) v = uint8_t(255 - (255 * std::abs(int(v) - t.background) + reach / 2) / reach);
    return out;
}

GrayImage decimal_point_for_ocr(const GrayImage& image, const DecimalPoint& point) {
    return scale_for_ocr(dark_on_white(spread_decimal_point(image, point, kDecimalPointGap)), 1,
                         kAmountScale.line_height, kAmountScale.margin_lines);
}

bool is_blank(const GrayImage& image) {
    const size_t n = image.pixels.size();
    if (n == 0) return true;
    float sum = 0;
    for (uint8_t v : image.pixels) sum += static_cast<float>(v);
    const float mean = sum / static_cast<float>(n);
    float sq = 0;
    for (uint8_t v : image.pixels) {
        const float d = static_cast<float>(v) - mean;
        sq += d * d;
    }
    return sq / static_cast<float>(n) < 300.0f;
}

}  // namespace vm
