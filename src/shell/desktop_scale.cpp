#include "shell/desktop_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vm {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A whole text that is a number; the toolkit reads these with the C locale.
std::optional<double> number(std::string_view s) {
    s = trim(s);
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long> whole(std::string_view s) {
    s = trim(s);
    long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

const std::string* find(const ScaleVariables& v, std::string_view name) {
    auto it = v.find(name);
    return it == v.end() ? nullptr : &it->second;
}

bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

DesktopScale::DesktopScale(const ScaleVariables& v) {
    if (const std::string* s = find(v, "QT_SCALE_FACTOR")) {
        if (auto f = number(*s); f && *f > 0) global_ = *f;
    }
    // "1.5;2" gives the screens in order, "HDMI-1=1.5;DP-2=2" by name; an
    // entry that is no positive number counts for nothing.
    if (const std::string* s = find(v, "QT_SCREEN_SCALE_FACTORS")) {
        std::string_view rest = *s;
        while (true) {
            const auto semicolon = rest.find(';');
            const std::string_view spec = rest.substr(0, semicolon);
            const auto equals = spec.rfind('=');
            const std::string_view value = equals == std::string_view::npos ? spec : spec.substr(equals + 1);
            if (auto f = number(value); f && *f > 0)
                screens_.push_back({equals == std::string_view::npos ? std::string() : std::string(spec.substr(0, equals)), *f});
            if (semicolon == std::string_view::npos) break;
            rest.remove_prefix(semicolon + 1);
        }
    }
    if (const std::string* s = find(v, "QT_ENABLE_HIGHDPI_SCALING")) {
        if (auto n = whole(*s)) from_dpi_ = *n > 0;
    }
    if (const std::string* s = find(v, "QT_USE_PHYSICAL_DPI")) {
        if (auto n = whole(*s)) physical_ = *n > 0;
    }
    if (const std::string* s = find(v, "QT_SCALE_FACTOR_ROUNDING_POLICY")) rounding_ = *s;
}

double DesktopScale::for_screen(const ScreenFacts& screen) const {
    // As the toolkit sets them: one after the other, a later entry for the
    // same screen over an earlier one; an entry without a name is for the
    // screen of its place among all valid entries, named ones included.
    std::optional<double> own;
    for (std::size_t i = 0; i < screens_.size(); ++i) {
        const ScreenFactor& f = screens_[i];
        if (f.name.empty() ? int(i) == screen.index : f.name == screen.name) own = f.factor;
    }
    double factor = 1;
    if (own) {
        factor = *own;
    } else if (from_dpi_) {
        const std::optional<double> dpi = physical_ ? screen.physical_dpi : screen.xft_dpi;
        const double raw = dpi && *dpi > 0 ? *dpi / 96.0 : 1.0;
        // PassThrough, the toolkit's default, keeps the fraction.
        factor = raw;
        bool rounded = true;
        if (same(rounding_, "Round")) {
            factor = std::round(raw);
        } else if (same(rounding_, "Ceil")) {
            factor = std::ceil(raw);
        } else if (same(rounding_, "Floor")) {
            factor = std::floor(raw);
        } else if (same(rounding_, "RoundPreferFloor")) {
            factor = raw - std::floor(raw) < 0.75 ? std::floor(raw) : std::ceil(raw);
        } else {
            rounded = false;
        }
        if (rounded) factor = std::max(factor, 1.0);
    }
    return global_ * factor;
}

std::optional<double> xft_dpi_from_resources(std::string_view resources) {
    std::optional<double> found;
    while (!resources.empty()) {
        const auto newline = resources.find('\n');
        std::string_view line = resources.substr(0, newline);
        resources.remove_prefix(newline == std::string_view::npos ? resources.size() : newline + 1);
        line = trim(line);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
        // The database keeps the last of a resource set twice.
        const auto value = number(line.substr(colon + 1));
        found = value && *value > 0 ? value : std::nullopt;
    }
    return found;
}

}  // namespace vm
