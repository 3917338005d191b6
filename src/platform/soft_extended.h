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
