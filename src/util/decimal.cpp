#include "util/decimal.h"

#include <array>
#include <charconv>

namespace vm {
namespace {

using u128 = unsigned __int128;
constexpr u128 kMax96 = (u128(1) << 96) - 1;

// Just enough of a 256-bit unsigned integer for aligning scales and for
// products of two 96-bit magnitudes times a power of ten.
struct U256 {
    std::array<uint64_t, 4> w{};  // little-endian limbs

    static U256 from(u128 v) {
        U256 r;
        r.w[0] = uint64_t(v);
        r.w[1] = uint64_t(v >> 64);
        return r;
    }
    bool is_zero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
    bool fits96() const { return w[3] == 0 && w[2] == 0 && (w[1] >> 32) == 0; }
    u128 low128() const { return (u128(w[1]) << 64) | w[0]; }

    // false on overflow past 256 bits
    bool mul_small(uint64_t m) {
        u128 carry = 0;
        for (auto& limb : w) {
            u128 p = u128(limb) * m + carry;
            limb = uint64_t(p);
            carry = p >> 64;
        }
        return carry == 0;
    }
    uint64_t div_small(uint64_t d) {
        u128 rem = 0;
        for (int i = 3; i >= 0; --i) {
            u128 cur = (rem << 64) | w[i];
            w[i] = uint64_t(cur / d);
            rem = cur % d;
        }
        return uint64_t(rem);
    }
    void add(const U256& o) {
        u128 carry = 0;
        for (int i = 0; i < 4; ++i) {
            u128 s = u128(w[i]) + o.w[i] + carry;
            w[i] = uint64_t(s);
            carry = s >> 64;
        }
    }
    // requires *this >= o
    void sub(const U256& o) {
        uint64_t borrow = 0;
        for (int i = 0; i < 4; ++i) {
            u128 d = u128(w[i]) - o.w[i] - borrow;
            w[i] = uint64_t(d);
            borrow = (d >> 64) ? 1 : 0;
        }
    }
    int cmp(const U256& o) const {
        for (int i = 3; i >= 0; --i) {
            if (w[i] != o.w[i]) return w[i] < o.w[i] ? -1 : 1;
        }
        return 0;
    }
    static U256 mul(u128 a, u128 b) {
        uint64_t a0 = uint64_t(a), a1 = uint64_t(a >> 64);
        uint64_t b0 = uint64_t(b), b1 = uint64_t(b >> 64);
        U256 r;
        u128 p00 = u128(a0) * b0, p01 = u128(a0) * b1, p10 = u128(a1) * b0, p11 = u128(a1) * b1;
        r.w[0] = uint64_t(p00);
        u128 mid = (p00 >> 64) + uint64_t(p01) + uint64_t(p10);
        r.w[1] = uint64_t(mid);
        u128 hi = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + uint64_t(p11);
        r.w[2] = uint64_t(hi);
        r.w[3] = uint64_t((hi >> 64) + (p11 >> 64));
        return r;
    }
};

// Divide by 10 with half-to-even rounding. sticky: digits already dropped
// below this one were not all zero.
void div10_round(U256& v, bool& sticky) {
    uint64_t digit = v.div_small(10);
    bool round_up = digit > 5 || (digit == 5 && (sticky || (v.w[0] & 1)));
    sticky = sticky || digit != 0;
    if (round_up) v.add(U256::from(1));
}

// Bring (mag, scale) into range by dropping digits below the point.
std::optional<Decimal> fit(U256 mag, int scale, bool neg) {
    bool sticky = false;
    while (scale > int(Decimal::kMaxScale) || (!mag.fits96() && scale > 0)) {
        div10_round(mag, sticky);
        --scale;
    }
    if (!mag.fits96() || scale < 0) return std::nullopt;
    return Decimal::from_parts(mag.low128(), unsigned(scale), neg);
}

bool scale_up(U256& v, unsigned by) {
    for (unsigned i = 0; i < by; ++i) {
        if (!v.mul_small(10)) return false;
    }
    return true;
}

std::optional<Decimal> add_signed(const Decimal& a, bool a_neg, const Decimal& b, bool b_neg) {
    unsigned scale = std::max(a.scale(), b.scale());
    U256 x = U256::from(a.mantissa()), y = U256::from(b.mantissa());
    scale_up(x, scale - a.scale());  // cannot overflow: 2^96 * 10^28 < 2^256
    scale_up(y, scale - b.scale());
    if (a_neg == b_neg) {
        x.add(y);
        return fit(x, int(scale), a_neg);
    }
    int c = x.cmp(y);
    if (c >= 0) {
        x.sub(y);
        return fit(x, int(scale), a_neg);
    }
    y.sub(x);
    return fit(y, int(scale), b_neg);
}

}  // namespace

std::optional<Decimal> Decimal::from_parts(u128 mantissa, unsigned scale, bool negative) {
    if (mantissa > kMax96 || scale > kMaxScale) return std::nullopt;
    Decimal d;
    d.mant_ = mantissa;
    d.scale_ = uint8_t(scale);
    d.neg_ = negative && mantissa != 0;
    return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    size_t i = 0;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        neg = text[i] == '-';
        ++i;
    }
    U256 mag;
    int digits = 0, scale = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        // 70 significant digits are far beyond any amount; refusing longer
        // texts keeps the accumulator from wrapping.
        if (++digits > 70) return std::nullopt;
        mag.mul_small(10);
        mag.add(U256::from(u128(c - '0')));
        if (point) ++scale;
    }
    if (digits == 0) return std::nullopt;
    return fit(mag, scale, neg);
}

std::optional<Decimal> Decimal::checked_add(const Decimal& o) const { return add_signed(*this, neg_, o, o.neg_); }
std::optional<Decimal> Decimal::checked_sub(const Decimal& o) const { return add_signed(*this, neg_, o, !o.neg_); }

std::optional<Decimal> Decimal::checked_mul(const Decimal& o) const {
    return fit(U256::mul(mant_, o.mant_), int(scale_) + int(o.scale_), neg_ != o.neg_);
}

std::optional<Decimal> Decimal::checked_div(const Decimal& o) const {
    if (o.mant_ == 0) return std::nullopt;
    bool neg = neg_ != o.neg_;
    u128 b = o.mant_;
    u128 q = mant_ / b, r = mant_ % b;
    int scale = int(scale_) - int(o.scale_);
    // Long division, one digit at a time, while the digit still fits; the
    // scale must reach at least 0.
    while ((r != 0 || scale < 0) && scale < int(kMaxScale)) {
        u128 r10 = r * 10;  // r < b < 2^96, so no wrap
        u128 digit = r10 / b;
        if (q > (kMax96 - digit) / 10) break;
        q = q * 10 + digit;
        r = r10 % b;
        ++scale;
    }
    if (scale < 0) return std::nullopt;
    if (r != 0) {
        // half to even on what is left: compare 2r with b
        u128 twice = r * 2;  // < 2^97
        bool up = twice > b || (twice == b && (q & 1));
        if (up) {
            if (q == kMax96) {
                if (scale == 0) return std::nullopt;
                U256 m = U256::from(q + 1);
                return fit(m, scale, neg);
            }
            ++q;
        }
    }
    return from_parts(q, unsigned(scale), neg);
}

namespace {
Decimal or_throw(std::optional<Decimal> d, const char* what) {
    if (!d) throw DecimalOverflow(what);
    return *d;
}
}  // namespace

Decimal Decimal::operator+(const Decimal& o) const { return or_throw(checked_add(o), "decimal addition overflow"); }
Decimal Decimal::operator-(const Decimal& o) const { return or_throw(checked_sub(o), "decimal subtraction overflow"); }
Decimal Decimal::operator*(const Decimal& o) const { return or_throw(checked_mul(o), "decimal multiplication overflow"); }
Decimal Decimal::operator/(const Decimal& o) const {
    if (o.is_zero()) throw std::domain_error("decimal division by zero");
    return or_throw(checked_div(o), "decimal division overflow");
}

Decimal Decimal::operator-() const {
    Decimal d = *this;
    d.neg_ = !neg_ && mant_ != 0;
    return d;
}

std::strong_ordering Decimal::operator<=>(const Decimal& o) const {
    if (neg_ != o.neg_) return neg_ ? std::strong_ordering::less : std::strong_ordering::greater;
    unsigned scale = std::max(scale_, o.scale_);
    U256 x = U256::from(mant_), y = U256::from(o.mant_);
    scale_up(x, scale - scale_);
    scale_up(y, scale - o.scale_);
    int c = x.cmp(y);
    if (neg_) c = -c;
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

Decimal Decimal::round_dp(unsigned dp) const {
    if (scale_ <= dp) return *this;
    U256 m = U256::from(mant_);
    bool sticky = false;
    for (unsigned s = scale_; s > dp; --s) div10_round(m, sticky);
    // rounding up can only add a digit, never leave 96 bits at a lower scale
    return *fit(m, int(dp), neg_);
}

Decimal Decimal::normalized() const {
    Decimal d = *this;
    while (d.scale_ > 0 && d.mant_ % 10 == 0) {
        d.mant_ /= 10;
        --d.scale_;
    }
    return d;
}

std::string Decimal::to_string() const {
    char buf[64];
    int n = 0;
    u128 m = mant_;
    do {
        buf[n++] = char('0' + int(m % 10));
        m /= 10;
    } while (m != 0);
    while (n <= scale_) buf[n++] = '0';  // at least one digit before the point
    std::string out;
    out.reserve(size_t(n) + 2);
    if (neg_) out.push_back('-');
    for (int i = n - 1; i >= 0; --i) {
        out.push_back(buf[i]);
        if (i == scale_ && i != 0) out.push_back('.');
    }
    return out;
}

double Decimal::to_double() const {
    // Money fits the fast path: mantissa and power of ten are both exact
    // doubles, so the one division is the correctly rounded result.
    static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (mant_ < (u128(1) << 53) && scale_ <= 22) {
        double v = double(uint64_t(mant_)) / pow10[scale_];
        return neg_ ? -v : v;
    }
    // Otherwise through the text; from_chars, unlike strtod, ignores the
    // locale the shell may have set.
    std::string s = to_string();
    double d = 0;
    std::from_chars(s.data(), s.data() + s.size(), d);
    return d;
}

}  // namespace vm
