// The software extended format's type and its exact core (soft_extended.h is what
// the program includes): the value in the x87's own layout, its parts, the one
// rounding of an exact result to 64 bits (or to the subnormals' grid), and the sum
// and the product built on it, with every special case. The type's conversions,
// operators, exact sums of doubles, comparisons and square root are soft_extended.h's.
#pragma once

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

struct soft_extended {
    uint64_t significand;   // the integer bit (63) is explicit, as in the x87's register
    uint16_t sign_exponent; // the sign in bit 15, the exponent biased by 16383 below it

    soft_extended() = default;
    soft_extended(double x);
    soft_extended(int x);
    explicit operator double() const;
    // Toward zero; outside int's range (and for NaN) the x87's integer indefinite, INT_MIN.
    explicit operator int() const;

    soft_extended &operator+=(soft_extended b);
    soft_extended &operator-=(soft_extended b);
    soft_extended &operator*=(soft_extended b);
};

soft_extended soft_sqrt(soft_extended x);

namespace soft_extended_detail {

constexpr int BIAS = 16383;
constexpr int MAX_EXPONENT = 0x7FFF; // infinities and NaNs
constexpr int MIN_NORMAL = 1 - BIAS; // the unbiased exponent of the smallest normal
constexpr uint64_t TOP = uint64_t{1} << 63;
constexpr uint64_t QUIET = uint64_t{1} << 62;

inline soft_extended make(uint64_t significand, unsigned sign_exponent) {
    soft_extended r;
    r.significand = significand;
    r.sign_exponent = static_cast<uint16_t>(sign_exponent);
    return r;
}

// A double's bits and back (the page's library has no std::bit_cast).
inline uint64_t bits_of(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double double_of(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

inline soft_extended default_nan() {
    return make(TOP | QUIET, 0x8000 | MAX_EXPONENT);
}

inline bool is_nan(soft_extended x) {
    return (x.sign_exponent & 0x7FFF) == MAX_EXPONENT && (x.significand << 1) != 0;
}

// The NaN that an operation with a NaN operand gives.
inline soft_extended nan_result(soft_extended a, soft_extended b) {
    bool a_nan = is_nan(a), b_nan = is_nan(b);
    soft_extended r;
    if (a_nan && b_nan) {
        uint64_t ma = a.significand | QUIET, mb = b.significand | QUIET;
        if (ma != mb)
            r = ma > mb ? a : b;
        else
            r = (a.sign_exponent & 0x8000) == 0 ? a : b;
    } else {
        r = a_nan ? a : b;
    }
    r.significand |= QUIET;
    return r;
}

// 64 x 64 -> 128 bits. WebAssembly has no such instruction, and a 128-bit type there
// is a call into a routine for whole 128-bit products: four 32-bit products are faster.
inline void multiply_64(uint64_t a, uint64_t b, uint64_t &hi, uint64_t &lo) {
#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
    __extension__ typedef unsigned __int128 u128;
    u128 p = static_cast<u128>(a) * b;
    hi = static_cast<uint64_t>(p >> 64);
    lo = static_cast<uint64_t>(p);
#else
    uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    lo = (middle << 32) | (p00 & 0xFFFFFFFFu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
#endif
}

// A finite nonzero value, taken apart: value = significand * 2^(exponent - 63), the
// significand's top bit set (the format's subnormals are normalised here, their
// exponent going below MIN_NORMAL).
struct parts {
    uint64_t significand;
    int exponent;
    bool negative;
};

inline parts split(soft_extended x) {
    parts p;
    p.negative = (x.sign_exponent & 0x8000) != 0;
    int biased = x.sign_exponent & 0x7FFF;
    if (biased != 0) {
        p.significand = x.significand;
        p.exponent = biased - BIAS;
    } else {
        int shift = std::countl_zero(x.significand);
        p.significand = x.significand << shift;
        p.exponent = MIN_NORMAL - shift;
    }
    return p;
}

// Rounds (hi + lo / 2^64) * 2^(exponent - 63), hi's top bit set, once to the format:
// 64 bits to nearest even, or the fixed grid of the subnormals below MIN_NORMAL.
inline soft_extended round_to_format(bool negative, int exponent, uint64_t hi, uint64_t lo) {
    unsigned sign = negative ? 0x8000 : 0;
    if (exponent >= MIN_NORMAL) [[likely]] {
        // Up when the first bit dropped is set and the rest is not zero, or hi is odd.
        if ((lo & TOP) != 0 && ((lo << 1) != 0 || (hi & 1) != 0)) {
            hi++;
            if (hi == 0) {
                hi = TOP;
                exponent++;
            }
        }
        if (exponent > MAX_EXPONENT - 1 - BIAS) return make(TOP, sign | MAX_EXPONENT);
        return make(hi, sign | static_cast<unsigned>(exponent + BIAS));
    }
    // hi:lo >> (64 + shift) is the subnormal's significand: round it there, once.
    int shift = MIN_NORMAL - exponent;
    uint64_t kept, guard, rest;
    if (shift < 64) {
        kept = hi >> shift;
        guard = (hi >> (shift - 1)) & 1;
        rest = (hi & ((uint64_t{1} << (shift - 1)) - 1)) | lo;
    } else if (shift == 64) {
        kept = 0;
        guard = 1;
        rest = (hi << 1) | lo;
    } else {
        kept = 0;
        guard = 0;
        rest = 1;
    }
    if (guard != 0 && (rest != 0 || (kept & 1) != 0)) kept++;
    // A carry into bit 63 is the smallest normal, exponent field 1.
    return make(kept, sign | ((kept & TOP) != 0 ? 1u : 0u));
}

// |a| >= |b|, both finite and nonzero; b's sign already that of the operation.
inline soft_extended add_parts(parts a, parts b) {
    int gap = a.exponent - b.exponent;
    // b < 2^-65 ulp(a) * 2^63 = a quarter of a's last place: a itself is the rounded
    // sum or difference (below a power of two, whose places below are halved, the
    // halfway point is still a quarter of a's place away).
    if (gap >= 66) return round_to_format(a.negative, a.exponent, a.significand, 0);
    uint64_t b_hi, b_lo;
    if (gap == 0) {
        b_hi = b.significand;
        b_lo = 0;
    } else if (gap < 64) {
        b_hi = b.significand >> gap;
        b_lo = b.significand << (64 - gap);
    } else if (gap == 64) {
        b_hi = 0;
        b_lo = b.significand;
    } else {
        // The bit shifted out is kept in bit 0: far below where the sum is rounded,
        // it still tells that something lies below.
        b_hi = 0;
        b_lo = (b.significand >> 1) | (b.significand & 1);
    }
    int exponent = a.exponent;
    uint64_t hi, lo;
    if (a.negative == b.negative) {
        lo = b_lo;
        hi = a.significand + b_hi;
        if (hi < a.significand) {
            lo = (lo >> 1) | (hi << 63) | (lo & 1);
            hi = (hi >> 1) | TOP;
            exponent++;
        }
    } else {
        lo = 0 - b_lo;
        hi = a.significand - b_hi - (b_lo != 0 ? 1 : 0);
        if (hi == 0 && lo == 0) return make(0, 0); // exact cancellation: +0
        if (hi == 0) {
            hi = lo;
            lo = 0;
            exponent -= 64;
        }
        int shift = std::countl_zero(hi);
        if (shift != 0) {
            hi = (hi << shift) | (lo >> (64 - shift));
            lo <<= shift;
            exponent -= shift;
        }
    }
    return round_to_format(a.negative, exponent, hi, lo);
}

// Every case: infinities, NaNs, zeros, subnormals, far exponents, results out of range.
[[gnu::noinline]] inline soft_extended add_any(soft_extended a, soft_extended b,
                                               unsigned negate_b) {
    unsigned ea = a.sign_exponent & 0x7FFF, eb = b.sign_exponent & 0x7FFF;
    if (ea == MAX_EXPONENT || eb == MAX_EXPONENT) {
        if (is_nan(a) || is_nan(b)) return nan_result(a, b);
        unsigned sa = a.sign_exponent & 0x8000, sb = (b.sign_exponent ^ negate_b) & 0x8000;
        if (ea == MAX_EXPONENT && eb == MAX_EXPONENT) return sa == sb ? a : default_nan();
        return ea == MAX_EXPONENT ? a : make(TOP, sb | MAX_EXPONENT);
    }
    bool a_zero = a.significand == 0, b_zero = b.significand == 0;
    if (a_zero || b_zero) {
        b.sign_exponent = static_cast<uint16_t>(b.sign_exponent ^ negate_b);
        if (!b_zero) return b;
        if (!a_zero) return a;
        return make(0, a.sign_exponent & b.sign_exponent & 0x8000); // -0 only for -0 + -0
    }
    parts pa = split(a), pb = split(b);
    pb.negative = pb.negative != (negate_b != 0);
    if (pa.exponent < pb.exponent ||
        (pa.exponent == pb.exponent && pa.significand < pb.significand))
        return add_parts(pb, pa);
    return add_parts(pa, pb);
}

// The search's case, in a form with few branches that the data decide (whether a sum
// or a difference, which operand is larger, whether to round up: each would be
// mispredicted half the time): both operands normal, their exponents at most 63
// apart, the result normal. Both are placed in 128 bits, the one with the larger
// exponent as significand * 2^63 and the other shifted to its scale, which loses no
// bit at a gap of 63 or less; their exact sum or difference is then normalised and
// rounded once. Anything else goes to add_any.
[[gnu::always_inline]] inline soft_extended add(soft_extended a, soft_extended b,
                                                unsigned negate_b) {
    unsigned sa = a.sign_exponent, sb = b.sign_exponent ^ negate_b;
    unsigned ea = sa & 0x7FFF, eb = sb & 0x7FFF;
    bool swap = eb > ea;
    unsigned e_big = swap ? eb : ea, e_small = swap ? ea : eb;
    unsigned gap = e_big - e_small;
    if (e_small == 0 || e_big == MAX_EXPONENT || gap > 63) [[unlikely]]
        return add_any(a, b, negate_b);
    uint64_t m_big = swap ? b.significand : a.significand;
    uint64_t m_small = swap ? a.significand : b.significand;
    unsigned sign = (swap ? sb : sa) & 0x8000;
    bool subtract = ((sa ^ sb) & 0x8000) != 0;
    // x = m_big * 2^63, y = m_small * 2^(63 - gap), y negated for a difference.
    uint64_t x_hi = m_big >> 1, x_lo = m_big << 63;
    uint64_t y_hi = (m_small >> 1) >> gap, y_lo = m_small << (63 - gap);
    uint64_t negate = subtract ? ~uint64_t{0} : 0;
    y_lo ^= negate;
    y_hi ^= negate;
    uint64_t y_lo_plus = y_lo + (negate & 1);
    y_hi += y_lo_plus < y_lo ? 1 : 0;
    uint64_t lo = x_lo + y_lo_plus;
    uint64_t hi = x_hi + y_hi + (lo < x_lo ? 1 : 0);
    // A difference below zero (only at a gap of 0): its size, and the other sign.
    uint64_t below = subtract && (hi >> 63) != 0 ? ~uint64_t{0} : 0;
    lo ^= below;
    hi ^= below;
    uint64_t lo_plus = lo + (below & 1);
    hi += lo_plus < lo ? 1 : 0;
    lo = lo_plus;
    sign ^= static_cast<unsigned>(below & 0x8000);
    if ((hi | lo) == 0) [[unlikely]]
        return make(0, 0); // exact cancellation: +0
    int shift = hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(lo);
    if (shift < 64) [[likely]] {
        hi = (hi << shift) | ((lo >> 1) >> (63 - shift));
        lo <<= shift;
    } else {
        hi = lo << (shift - 64);
        lo = 0;
    }
    int exponent = static_cast<int>(e_big) + 1 - shift; // biased
    uint64_t up = (lo >> 63) & (((lo << 1) != 0 ? 1 : 0) | (hi & 1));
    hi += up;
    if (hi == 0) [[unlikely]] {
        hi = TOP;
        exponent++;
    }
    if (exponent < 1 || exponent >= MAX_EXPONENT) [[unlikely]]
        return add_any(a, b, negate_b);
    return make(hi, sign | static_cast<unsigned>(exponent));
}

inline soft_extended multiply(soft_extended a, soft_extended b) {
    unsigned ea = a.sign_exponent & 0x7FFF, eb = b.sign_exponent & 0x7FFF;
    unsigned sign = (a.sign_exponent ^ b.sign_exponent) & 0x8000;
    bool a_zero = ea != MAX_EXPONENT && a.significand == 0;
    bool b_zero = eb != MAX_EXPONENT && b.significand == 0;
    if (ea == MAX_EXPONENT || eb == MAX_EXPONENT) {
        if (is_nan(a) || is_nan(b)) return nan_result(a, b);
        if (a_zero || b_zero) return default_nan();
        return make(TOP, sign | MAX_EXPONENT);
    }
    if (a_zero || b_zero) return make(0, sign);
    parts pa = split(a), pb = split(b);
    uint64_t hi, lo;
    multiply_64(pa.significand, pb.significand, hi, lo);
    int exponent = pa.exponent + pb.exponent;
    if ((hi & TOP) != 0) {
        exponent++;
    } else {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
    }
    return round_to_format(sign != 0, exponent, hi, lo);
}

} // namespace soft_extended_detail
