// The x87's extended format in software: a 64-bit significand with its integer bit
// kept, a 15-bit exponent, and every operation rounded once to 64 bits, to nearest,
// ties to even, as the x87 does at its full precision. Kept bit for bit in the x87's
// own layout, so a value can be compared with the hardware's by its bits.
//
// It does what the search and the drawing's positions do with their widest format and
// no more: sums, differences and products, the square root, comparisons, conversion
// from doubles and ints, conversion to double (rounded once more, to nearest even, into
// the double's subnormals too: the hardware's double rounding) and truncation to int.
// Results beyond the format's range become infinities or its own subnormals, as the
// x87 gives them with its exceptions masked. A NaN result is the x87's: inf - inf,
// 0 * inf and the root of a negative number give its default NaN (negative, quiet);
// otherwise a NaN operand comes out quiet, and of two NaNs the one with the larger
// significand (the positive one between equals). Signalling NaNs never arise here: a
// double's is made quiet when it is converted, as the x87 does on loading it.
//
// The search's own shape, a sum or difference of a value and doubles, one after the
// other, is soft_sum: exact in integers while no step of the x87 would round, which is
// most of the time and much cheaper (below).
//
// This file gives the type its conversions, its operators, those exact sums, its
// comparisons and its square root; the type itself and the one rounding that every
// operation ends in are soft_extended_core.h's.
#pragma once

#include "numbers/soft_extended_core.h"

#include <climits>
#include <cmath>
#include <cstdint>

inline soft_extended::soft_extended(double x) {
    using namespace soft_extended_detail;
    uint64_t bits = bits_of(x);
    unsigned sign = static_cast<unsigned>(bits >> 48) & 0x8000;
    int biased = static_cast<int>(bits >> 52) & 0x7FF;
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
        *this = fraction == 0 ? make(TOP, sign | MAX_EXPONENT)
                              : make(TOP | QUIET | (fraction << 11), sign | MAX_EXPONENT);
    } else if (biased != 0) {
        *this = make((fraction | (uint64_t{1} << 52)) << 11,
                     sign | static_cast<unsigned>(biased - 1023 + BIAS));
    } else if (fraction == 0) {
        *this = make(0, sign);
    } else {
        // A double's subnormal is a normal number here: fraction * 2^-1074.
        int shift = std::countl_zero(fraction);
        *this = make(fraction << shift, sign | static_cast<unsigned>(-1011 - shift + BIAS));
    }
}

inline soft_extended::soft_extended(int x) {
    using namespace soft_extended_detail;
    if (x == 0) {
        *this = make(0, 0);
        return;
    }
    uint64_t size =
        x < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(x)) : static_cast<uint64_t>(x);
    int shift = std::countl_zero(size);
    *this = make(size << shift, (x < 0 ? 0x8000u : 0u) | static_cast<unsigned>(63 - shift + BIAS));
}

inline soft_extended::operator double() const {
    using namespace soft_extended_detail;
    uint64_t sign = static_cast<uint64_t>(sign_exponent & 0x8000) << 48;
    int biased = sign_exponent & 0x7FFF;
    if (biased == MAX_EXPONENT) {
        // Infinity, or a NaN keeping the top of its payload.
        return double_of(sign | (uint64_t{0x7FF} << 52) |
                         ((significand >> 11) & ((uint64_t{1} << 52) - 1)));
    }
    // Zero, and the format's own subnormals, far below the double's smallest.
    if (biased == 0) return double_of(sign);
    int exponent = biased - BIAS;
    uint64_t kept, half, dropped;
    if (exponent >= -1022) {
        kept = significand >> 11;
        dropped = significand & 0x7FF;
        half = 0x400;
    } else {
        // Into the double's subnormals: the places left are those above 2^-1074.
        int shift = -1011 - exponent;
        if (shift > 64) return double_of(sign);
        if (shift == 64) {
            kept = 0;
            dropped = significand;
            half = TOP;
        } else {
            kept = significand >> shift;
            dropped = significand & ((uint64_t{1} << shift) - 1);
            half = uint64_t{1} << (shift - 1);
        }
        if (dropped > half || (dropped == half && (kept & 1) != 0)) kept++;
        // A carry into bit 52 is the smallest normal double, exponent field 1.
        return double_of(sign | kept);
    }
    if (dropped > half || (dropped == half && (kept & 1) != 0)) kept++;
    if (kept >> 53 != 0) {
        kept >>= 1;
        exponent++;
    }
    if (exponent > 1023) return double_of(sign | (uint64_t{0x7FF} << 52));
    return double_of(sign | (static_cast<uint64_t>(exponent + 1023) << 52) |
                     (kept & ((uint64_t{1} << 52) - 1)));
}

inline soft_extended::operator int() const {
    using namespace soft_extended_detail;
    const int INDEFINITE = INT_MIN;
    int biased = sign_exponent & 0x7FFF;
    if (biased == MAX_EXPONENT) return INDEFINITE;
    int exponent = biased - BIAS;
    if (exponent < 0) return 0;
    if (exponent > 30) return INDEFINITE; // only INT_MIN itself fits, and it is that
    int size = static_cast<int>(significand >> (63 - exponent));
    return (sign_exponent & 0x8000) != 0 ? -size : size;
}

[[gnu::always_inline]] inline soft_extended operator+(soft_extended a, soft_extended b) {
    return soft_extended_detail::add(a, b, 0);
}

[[gnu::always_inline]] inline soft_extended operator-(soft_extended a, soft_extended b) {
    return soft_extended_detail::add(a, b, 0x8000);
}

// Sums and differences with doubles, as the search writes its lengths and changes:
// (widest)a - b - c + d. Each step of the x87 rounds to 64 bits, but while every exact
// partial result has at most 64 significant bits no step rounds, and the x87's result
// is the exact one. So the partial results are kept exactly, as integers in units of
// 2^-80 in 128 bits, and checked at each step; the first that would have to be rounded
// (or an operand this form does not hold: below 2^-28 or from 2^40 on, -0, a
// subnormal, an infinity or a NaN) sends the rest of the chain to the format's own
// arithmetic from the last exact value, which is the x87's at that point.
struct soft_sum {
    uint64_t hi, lo;     // the exact partial result, two's complement, in units of 2^-80
    soft_extended value; // the partial result once it is no longer held exactly
    bool exact;

    operator soft_extended() const;
    explicit operator double() const { return static_cast<double>(soft_extended(*this)); }
};

namespace soft_extended_detail {

constexpr int SUM_UNIT = 80; // the exact form counts units of 2^-80

// A double as a number of units: false when the exact form does not hold it.
[[gnu::always_inline]] inline bool double_units(double x, uint64_t &hi, uint64_t &lo) {
    uint64_t bits = bits_of(x);
    if (bits == 0) {
        hi = lo = 0;
        return true;
    }
    int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    if (exponent < -28 || exponent >= 40) return false; // -0 and subnormals included
    uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    int shift = exponent - 52 + SUM_UNIT; // 0 to 67
    if (shift < 64) {
        hi = (m >> 1) >> (63 - shift);
        lo = m << shift;
    } else {
        hi = m << (shift - 64);
        lo = 0;
    }
    if ((bits >> 63) != 0) {
        lo = ~lo + 1;
        hi = ~hi + (lo == 0 ? 1 : 0);
    }
    return true;
}

// The same for a value of the format.
[[gnu::always_inline]] inline bool extended_units(soft_extended x, uint64_t &hi, uint64_t &lo) {
    unsigned field = x.sign_exponent & 0x7FFF;
    if (x.sign_exponent == 0 && x.significand == 0) {
        hi = lo = 0;
        return true;
    }
    int exponent = static_cast<int>(field) - BIAS;
    if (field == 0 || exponent < -28 || exponent >= 40) return false;
    int shift = exponent - 63 + SUM_UNIT; // -11 to 56
    uint64_t m = x.significand;
    if (shift < 0) {
        if ((m & ((uint64_t{1} << -shift) - 1)) != 0) return false;
        hi = 0;
        lo = m >> -shift;
    } else {
        hi = (m >> 1) >> (63 - shift);
        lo = m << shift;
    }
    if ((x.sign_exponent & 0x8000) != 0) {
        lo = ~lo + 1;
        hi = ~hi + (lo == 0 ? 1 : 0);
    }
    return true;
}

// Units back to the format; the caller has checked that they fit its 64 bits.
inline soft_extended from_units(uint64_t hi, uint64_t lo) {
    unsigned sign = 0;
    if ((hi >> 63) != 0) {
        sign = 0x8000;
        lo = ~lo + 1;
        hi = ~hi + (lo == 0 ? 1 : 0);
    }
    if ((hi | lo) == 0) return make(0, 0);
    int top = hi != 0 ? 127 - std::countl_zero(hi) : 63 - std::countl_zero(lo);
    int shift = 127 - top;
    uint64_t m = shift < 64 ? (hi << shift) | ((lo >> 1) >> (63 - shift)) : lo << (shift - 64);
    return make(m, sign | static_cast<unsigned>(top - SUM_UNIT + BIAS));
}

// Whether units are a value of the format as they stand: at most 64 significant bits,
// and far enough from the form's own limit that the next step cannot overflow it.
[[gnu::always_inline]] inline bool units_fit(uint64_t hi, uint64_t lo) {
    uint64_t negative = (hi >> 63) != 0 ? ~uint64_t{0} : 0;
    uint64_t size_lo = (lo ^ negative) + (negative & 1);
    uint64_t size_hi = (hi ^ negative) + (size_lo == 0 && negative != 0 ? 1 : 0);
    if ((size_hi | size_lo) == 0) return true;
    int leading = size_hi != 0 ? std::countl_zero(size_hi) : 64 + std::countl_zero(size_lo);
    int trailing = size_lo != 0 ? std::countr_zero(size_lo) : 64 + std::countr_zero(size_hi);
    return leading >= 2 && 128 - leading - trailing <= 64;
}

[[gnu::always_inline]] inline soft_sum sum_step(soft_sum s, double b, bool subtract) {
    uint64_t b_hi, b_lo;
    if (s.exact && double_units(b, b_hi, b_lo)) [[likely]] {
        if (subtract) {
            b_lo = ~b_lo + 1;
            b_hi = ~b_hi + (b_lo == 0 ? 1 : 0);
        }
        uint64_t lo = s.lo + b_lo;
        uint64_t hi = s.hi + b_hi + (lo < s.lo ? 1 : 0);
        if (units_fit(hi, lo)) [[likely]] {
            s.hi = hi;
            s.lo = lo;
            return s;
        }
    }
    soft_extended a = s.exact ? from_units(s.hi, s.lo) : s.value;
    s.value = add(a, soft_extended(b), subtract ? 0x8000 : 0);
    s.exact = false;
    return s;
}

[[gnu::always_inline]] inline soft_sum sum_start(soft_extended a, double b, bool subtract) {
    soft_sum s;
    s.exact = extended_units(a, s.hi, s.lo);
    s.value = a;
    return sum_step(s, b, subtract);
}

} // namespace soft_extended_detail

inline soft_sum::operator soft_extended() const {
    return exact ? soft_extended_detail::from_units(hi, lo) : value;
}

[[gnu::always_inline]] inline soft_sum operator+(soft_extended a, double b) {
    return soft_extended_detail::sum_start(a, b, false);
}

[[gnu::always_inline]] inline soft_sum operator-(soft_extended a, double b) {
    return soft_extended_detail::sum_start(a, b, true);
}

[[gnu::always_inline]] inline soft_sum operator+(soft_sum s, double b) {
    return soft_extended_detail::sum_step(s, b, false);
}

[[gnu::always_inline]] inline soft_sum operator-(soft_sum s, double b) {
    return soft_extended_detail::sum_step(s, b, true);
}

inline soft_extended operator*(soft_extended a, soft_extended b) {
    return soft_extended_detail::multiply(a, b);
}

inline soft_extended &soft_extended::operator+=(soft_extended b) {
    return *this = *this + b;
}

inline soft_extended &soft_extended::operator-=(soft_extended b) {
    return *this = *this - b;
}

inline soft_extended &soft_extended::operator*=(soft_extended b) {
    return *this = *this * b;
}

// -1, 0 or 1 as a is below, equal to or above b; 2 when either is a NaN.
inline int soft_compare(soft_extended a, soft_extended b) {
    using namespace soft_extended_detail;
    if (is_nan(a) || is_nan(b)) return 2;
    bool a_zero = (a.sign_exponent & 0x7FFF) == 0 && a.significand == 0;
    bool b_zero = (b.sign_exponent & 0x7FFF) == 0 && b.significand == 0;
    if (a_zero && b_zero) return 0;
    bool a_negative = !a_zero && (a.sign_exponent & 0x8000) != 0;
    bool b_negative = !b_zero && (b.sign_exponent & 0x8000) != 0;
    if (a_negative != b_negative) return a_negative ? -1 : 1;
    // Same sign: the exponent field, then the significand, orders the sizes (a
    // subnormal's field is 0, below every normal's).
    unsigned ea = a.sign_exponent & 0x7FFF, eb = b.sign_exponent & 0x7FFF;
    int by_size = ea != eb                         ? (ea < eb ? -1 : 1)
                  : a.significand != b.significand ? (a.significand < b.significand ? -1 : 1)
                                                   : 0;
    return a_negative ? -by_size : by_size;
}

inline bool operator<(soft_extended a, soft_extended b) {
    return soft_compare(a, b) == -1;
}
inline bool operator>(soft_extended a, soft_extended b) {
    return soft_compare(a, b) == 1;
}
inline bool operator<=(soft_extended a, soft_extended b) {
    int c = soft_compare(a, b);
    return c == -1 || c == 0;
}
inline bool operator>=(soft_extended a, soft_extended b) {
    int c = soft_compare(a, b);
    return c == 1 || c == 0;
}
inline bool operator==(soft_extended a, soft_extended b) {
    return soft_compare(a, b) == 0;
}
inline bool operator!=(soft_extended a, soft_extended b) {
    return soft_compare(a, b) != 0;
}

inline soft_extended soft_sqrt(soft_extended x) {
    using namespace soft_extended_detail;
    unsigned biased = x.sign_exponent & 0x7FFF;
    bool negative = (x.sign_exponent & 0x8000) != 0;
    if (biased == MAX_EXPONENT) {
        if (is_nan(x)) {
            x.significand |= QUIET;
            return x;
        }
        return negative ? default_nan() : x;
    }
    if (x.significand == 0) return x; // the root of -0 is -0
    if (negative) return default_nan();
    parts p = split(x);
    // M = the significand times 2^63 or 2^64, whichever leaves an even exponent: its
    // integer root r then fills 64 bits, and the value's root is r * 2^(exponent - 63).
    uint64_t m_hi, m_lo;
    if ((p.exponent & 1) == 0) {
        m_hi = p.significand >> 1;
        m_lo = p.significand << 63;
    } else {
        m_hi = p.significand;
        m_lo = 0;
    }
    int exponent = p.exponent >> 1; // rounded down, below zero too
    // A first root from the double's, good to about 52 bits (m_lo is far below what a
    // double holds), then one step of the remainder, r + (M - r^2) / 2r, good to a unit
    // or so; the remainder taken again exactly, r is set to the root rounded down.
    double y = std::sqrt(static_cast<double>(m_hi) * 0x1p64);
    uint64_t r = y >= 0x1p64 ? ~uint64_t{0} : static_cast<uint64_t>(y);
    uint64_t p_hi, p_lo;
    multiply_64(r, r, p_hi, p_lo);
    uint64_t d_lo = m_lo - p_lo;
    uint64_t d_hi = m_hi - p_hi - (m_lo < p_lo ? 1 : 0);
    double step =
        (static_cast<double>(static_cast<int64_t>(d_hi)) * 0x1p64 + static_cast<double>(d_lo)) /
        (2.0 * static_cast<double>(r));
    if (step >= 0) {
        uint64_t up = step >= 0x1p62 ? TOP >> 1 : static_cast<uint64_t>(step);
        r = r > ~uint64_t{0} - up ? ~uint64_t{0} : r + up;
    } else {
        uint64_t down = -step >= 0x1p62 ? TOP >> 1 : static_cast<uint64_t>(-step);
        r -= down;
        if (r < TOP) r = TOP;
    }
    // rem = M - r^2, signed: down while it is below 0, up while it is above 2r.
    multiply_64(r, r, p_hi, p_lo);
    uint64_t rem_lo = m_lo - p_lo;
    uint64_t rem_hi = m_hi - p_hi - (m_lo < p_lo ? 1 : 0);
    while (static_cast<int64_t>(rem_hi) < 0) {
        // (r - 1)^2 = r^2 - 2r + 1: rem += 2r - 1
        uint64_t add_hi = r >> 63, add_lo = (r << 1) - 1;
        uint64_t sum_lo = rem_lo + add_lo;
        rem_hi += add_hi + (sum_lo < rem_lo ? 1 : 0);
        rem_lo = sum_lo;
        r--;
    }
    for (;;) {
        uint64_t twice_hi = r >> 63, twice_lo = r << 1;
        if (rem_hi < twice_hi || (rem_hi == twice_hi && rem_lo <= twice_lo)) break;
        // (r + 1)^2 = r^2 + 2r + 1: rem -= 2r + 1
        uint64_t sub_lo = twice_lo + 1, sub_hi = twice_hi + (sub_lo == 0 ? 1 : 0);
        rem_hi -= sub_hi + (rem_lo < sub_lo ? 1 : 0);
        rem_lo -= sub_lo;
        r++;
    }
    // No root lies halfway between two integers (M would be r^2 + r + 1/4): up when
    // M - r^2 > r, that is when the root is above r + 1/2.
    if (rem_hi != 0 || rem_lo > r) {
        r++;
        if (r == 0) {
            r = TOP;
            exponent++;
        }
    }
    return make(r, static_cast<unsigned>(exponent + BIAS));
}
