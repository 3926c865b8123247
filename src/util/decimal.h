#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vm {

// Thrown by the operator forms when a result does not fit the type; the
// checked_* forms give nullopt instead.
struct DecimalOverflow : std::overflow_error {
    using std::overflow_error::overflow_error;
};

// Fixed-point decimal: a 96-bit magnitude, a sign and a scale of 0..28
// decimal digits. Money is never held in binary floating point: a bet typed
// into the client must be the exact amount that was computed.
//
// + - * are exact while the result fits; when it does not, digits below the
// point are rounded away (half to even) before the result counts as an
// overflow. Division rounds at the type's precision, half to even.
class Decimal {
public:
    static constexpr unsigned kMaxScale = 28;
    using u128 = unsigned __int128;

    constexpr Decimal() = default;
    constexpr Decimal(int64_t v) : mant_(v < 0 ? u128(-(v + 1)) + 1 : u128(v)), neg_(v < 0) {}

    // mantissa * 10^-scale; nullopt when mantissa needs more than 96 bits or
    // scale is above 28.
    static std::optional<Decimal> from_parts(u128 mantissa, unsigned scale, bool negative);

    // Plain decimal text: optional sign, digits, optional point and digits
    // ("12", "-0.50", "+3.", ".5"). Nothing else is allowed, not even blanks.
    // Digits beyond what the type holds below the point are rounded.
    static std::optional<Decimal> parse(std::string_view text);

    std::optional<Decimal> checked_add(const Decimal& o) const;
    std::optional<Decimal> checked_sub(const Decimal& o) const;
    std::optional<Decimal> checked_mul(const Decimal& o) const;
    std::optional<Decimal> checked_div(const Decimal& o) const;  // nullopt also for o == 0

    Decimal operator+(const Decimal& o) const;
    Decimal operator-(const Decimal& o) const;
    Decimal operator*(const Decimal& o) const;
    Decimal operator/(const Decimal& o) const;
    Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
    Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
    Decimal operator-() const;

    // Numeric comparison: 1.50 == 1.5.
    std::strong_ordering operator<=>(const Decimal& o) const;
    bool operator==(const Decimal& o) const { return (*this <=> o) == 0; }

    // Rounded (half to even) to at most dp digits below the point.
    Decimal round_dp(unsigned dp) const;
    // Trailing zeros below the point removed: 1.500 -> 1.5.
    Decimal normalized() const;

    bool is_zero() const { return mant_ == 0; }
    bool is_negative() const { return neg_; }
    unsigned scale() const { return scale_; }
    u128 mantissa() const { return mant_; }

    // The plain text with the value's own scale: 0.50 stays "0.50".
    std::string to_string() const;
    double to_double() const;
    // Same digits and scale (1.50 and 1.5 differ here, not under ==).
    bool identical(const Decimal& o) const {
        return mant_ == o.mant_ && scale_ == o.scale_ && neg_ == o.neg_;
    }

private:
    u128 mant_ = 0;
    uint8_t scale_ = 0;
    bool neg_ = false;
};

}  // namespace vm
