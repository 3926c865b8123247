#include "hand_reader/amounts.h"

#include "hand_reader/text_scan.h"

namespace vm {
namespace {

using text::is_digit;

// A blank or no-break space at i that is followed by exactly three digits:
// the separator's length, else 0.
size_t group_blank(std::string_view s, size_t i) {
    size_t w = 0;
    if (s[i] == ' ') {
        w = 1;
    } else if (s[i] == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
        w = 2;
    } else {
        return 0;
    }
    size_t j = i + w;
    if (j + 3 > s.size()) return 0;
    for (size_t k = j; k < j + 3; ++k) {
        if (!is_digit(s[k])) return 0;
    }
    if (j + 3 < s.size() && is_digit(s[j + 3])) return 0;
    return w;
}

}  // namespace

AmountRun read_amount_run(std::string_view s, size_t start) {
    AmountRun out;
    size_t i = start, n = s.size();
    size_t commas = 0, dots = 0, last_sep = std::string_view::npos;
    while (i < n) {
        char c = s[i];
        if (is_digit(c)) {
            ++i;
        } else if (c == ',' || c == '.') {
            (c == ',' ? commas : dots)++;
            last_sep = i;
            ++i;
        } else if (size_t w = group_blank(s, i)) {
            i += w;
        } else {
            break;
        }
    }
    out.end = i;
    if (i == start) return out;

    // Which separator, if any, is the decimal point.
    size_t point = std::string_view::npos;
    if (commas > 0 && dots > 0) {
        point = last_sep;
    } else if (commas + dots == 1) {
        size_t digits_after = 0;
        for (size_t k = last_sep + 1; k < i && is_digit(s[k]); ++k) ++digits_after;
        if (digits_after != 3) point = last_sep;
    }

    // Up to 19 digits fit a 64-bit mantissa: every amount the client writes.
    uint64_t mant = 0;
    unsigned digits = 0, scale = 0;
    bool after_point = false;
    for (size_t k = start; k < i; ++k) {
        char c = s[k];
        if (k == point) {
            after_point = true;
        } else if (is_digit(c)) {
            if (++digits > 19) break;
            mant = mant * 10 + uint64_t(c - '0');
            if (after_point) ++scale;
        }
    }
    if (digits <= 19) {
        out.value = Decimal::from_parts(mant, scale, false);
        return out;
    }
    char buf[80];
    size_t len = 0;
    for (size_t k = start; k < i; ++k) {
        char c = s[k];
        if (k == point) {
            buf[len++] = '.';
        } else if (is_digit(c)) {
            buf[len++] = c;
        } else {
            continue;
        }
        if (len == sizeof buf) return out;  // far beyond any amount
    }
    out.value = Decimal::parse(std::string_view(buf, len));
    return out;
}

std::optional<Decimal> read_amount(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (is_digit(s[i])) return read_amount_run(s, i).value;
    }
    return std::nullopt;
}

namespace {

struct Bracket {
    Decimal total;
    Decimal first;  // the first number of the pair
    bool sum = false;
};

Bracket read_bracket(std::string_view s) {
    size_t n = s.size();
    size_t pos = 0;
    while (true) {
        size_t open = pos;
        while (open < n && s[open] != '[' && s[open] != '(') ++open;
        if (open == n) return {};
        size_t i = open + 1;
        while (i < n && !is_digit(s[i])) ++i;
        if (i == n) return {};  // no digit after any later opening either
        AmountRun run = read_amount_run(s, i);
        Decimal first = run.value ? *run.value : Decimal();
        std::optional<Decimal> total = first;
        size_t k = run.end;
        int terms = 1;
        while (true) {
            bool plus = false;
            while (k < n && !is_digit(s[k]) && s[k] != ']' && s[k] != ')') {
                plus = plus || s[k] == '+';
                ++k;
            }
            if (k < n && (s[k] == ']' || s[k] == ')')) {
                if (!total) return {};
                return {*total, first, terms > 1};
            }
            if (k < n && plus) {
                AmountRun next = read_amount_run(s, k);
                if (total) total = total->checked_add(next.value ? *next.value : Decimal());
                k = next.end;
                ++terms;
                continue;
            }
            break;  // a further number, or no closing bracket: not this pair
        }
        pos = open + 1;
    }
}

}  // namespace

Decimal bracket_amount(std::string_view s) { return read_bracket(s).total; }

Decimal bracket_dead_part(std::string_view s) {
    Bracket b = read_bracket(s);
    return b.sum ? b.first : Decimal();
}

Decimal paren_amount(std::string_view s) {
    size_t pos = 0;
    while (true) {
        size_t open = s.find('(', pos);
        if (open == std::string_view::npos) return Decimal();
        size_t close = s.find(')', open + 1);
        if (close == std::string_view::npos) return Decimal();
        for (size_t i = open + 1; i < close; ++i) {
            if (is_digit(s[i])) {
                auto run = read_amount_run(s, i);
                return run.value ? *run.value : Decimal();
            }
        }
        pos = open + 1;
    }
}

}  // namespace vm
