#include "data/time_text.h"

#include <cstdio>

namespace vm {

using namespace std::chrono;

std::string time_text(sys_time<nanoseconds> t) {
    sys_days day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss<nanoseconds> tod{t - day};
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld", int(ymd.year()),
                          unsigned(ymd.month()), unsigned(ymd.day()), long(tod.hours().count()),
                          long(tod.minutes().count()), long(tod.seconds().count()));
    std::string out(buf, size_t(n));
    long long ns = tod.subseconds().count();
    if (ns != 0) {
        if (ns % 1000000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%03lld", ns / 1000000);
        else if (ns % 1000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%06lld", ns / 1000);
        else
            n = std::snprintf(buf, sizeof buf, ".%09lld", ns);
        out.append(buf, size_t(n));
    }
    out += " UTC";
    return out;
}

std::string time_text(sys_seconds t) { return time_text(sys_time<nanoseconds>(t)); }

namespace {

struct Cursor {
    std::string_view s;
    size_t i = 0;
    bool digits(int count, int& value) {
        if (i + size_t(count) > s.size()) return false;
        value = 0;
        for (int k = 0; k < count; ++k) {
            char c = s[i + size_t(k)];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        i += size_t(count);
        return true;
    }
    bool take(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool done() const { return i == s.size(); }
    char peek() const { return i < s.size() ? s[i] : '\0'; }
};

}  // namespace

std::optional<sys_time<nanoseconds>> parse_iso_instant(std::string_view text) {
    Cursor c{text};
    int y, mo, d, h, mi, sec = 0;
    if (!c.digits(4, y) || !c.take('-') || !c.digits(2, mo) || !c.take('-') || !c.digits(2, d)) return std::nullopt;
    if (!(c.take('T') || c.take('t') || c.take(' '))) return std::nullopt;
    if (!c.digits(2, h) || !c.take(':') || !c.digits(2, mi)) return std::nullopt;
    long long frac_ns = 0;
    if (c.take(':')) {
        if (!c.digits(2, sec)) return std::nullopt;
        if (c.take('.') || c.take(',')) {
            int count = 0;
            long long scale = 100000000;
            while (c.peek() >= '0' && c.peek() <= '9') {
                if (scale > 0) frac_ns += (c.peek() - '0') * scale;
                scale /= 10;
                ++c.i;
                ++count;
            }
            if (count == 0) return std::nullopt;
        }
    }
    int offset_min = 0;
    if (c.take('Z') || c.take('z')) {
    } else if (c.peek() == '+' || c.peek() == '-') {
        int sign = c.peek() == '-' ? -1 : 1;
        ++c.i;
        int oh, om = 0;
        if (!c.digits(2, oh)) return std::nullopt;
        if (c.take(':')) {
            if (!c.digits(2, om)) return std::nullopt;
        } else if (!c.done()) {
            if (!c.digits(2, om)) return std::nullopt;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        offset_min = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    if (!c.done()) return std::nullopt;
    year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
    return sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + nanoseconds(frac_ns) - minutes(offset_min);
}

}  // namespace vm
