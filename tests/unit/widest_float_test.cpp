// The software extended format against the x87 itself, bit for bit: every sum,
// difference, product, root, comparison and conversion the search and the drawing
// make, on tables of hard cases and on a few million random operands. Where long
// double is not the x87's format there is no hardware to hold it to: these tests skip,
// and the whole searches of the web build are compared with the native ones instead.
#include "numbers/soft_extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#if LDBL_MANT_DIG == 64
namespace {

soft_extended from_bits(unsigned sign_exponent, uint64_t significand) {
    soft_extended x;
    x.significand = significand;
    x.sign_exponent = static_cast<uint16_t>(sign_exponent);
    return x;
}

long double to_hardware(soft_extended x) {
    long double h = 0;
    std::memcpy(&h, &x.significand, 8);
    std::memcpy(reinterpret_cast<char *>(&h) + 8, &x.sign_exponent, 2);
    return h;
}

soft_extended from_hardware(long double h) {
    soft_extended x;
    std::memcpy(&x.significand, &h, 8);
    std::memcpy(&x.sign_exponent, reinterpret_cast<const char *>(&h) + 8, 2);
    return x;
}

std::string text(soft_extended x) {
    char s[40];
    std::snprintf(s, sizeof s, "%04x:%016llx", x.sign_exponent,
                  static_cast<unsigned long long>(x.significand));
    return s;
}

uint64_t double_bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

// The hardware's side, out of line and through memory, so that the compiler folds
// nothing and every operation is the x87's own.
enum operation { ADD, SUBTRACT, MULTIPLY, ROOT };

[[gnu::noinline]] long double hardware(operation op, long double a, long double b) {
    volatile long double va = a, vb = b;
    switch (op) {
    case ADD:
        return va + vb;
    case SUBTRACT:
        return va - vb;
    case MULTIPLY:
        return va * vb;
    case ROOT:
        return std::sqrt(static_cast<long double>(va));
    }
    return 0;
}

soft_extended software(operation op, soft_extended a, soft_extended b) {
    switch (op) {
    case ADD:
        return a + b;
    case SUBTRACT:
        return a - b;
    case MULTIPLY:
        return a * b;
    case ROOT:
        return soft_sqrt(a);
    }
    return soft_extended(0);
}

[[gnu::noinline]] double hardware_double(long double a) {
    volatile long double va = a;
    return static_cast<double>(va);
}

[[gnu::noinline]] long double hardware_from(double d) {
    volatile double vd = d;
    return static_cast<long double>(vd);
}

[[gnu::noinline]] int hardware_compare(long double a, long double b) {
    volatile long double va = a, vb = b;
    return (va < vb) | (va > vb) << 1 | (va == vb) << 2 | (va <= vb) << 3 | (va >= vb) << 4 |
           (va != vb) << 5;
}

int software_compare(soft_extended a, soft_extended b) {
    return (a < b) | (a > b) << 1 | (a == b) << 2 | (a <= b) << 3 | (a >= b) << 4 | (a != b) << 5;
}

// Checks one operation and the result's conversion to double; false (with the
// operands in the failure) on the first difference.
bool agrees(operation op, soft_extended a, soft_extended b) {
    long double h = hardware(op, to_hardware(a), to_hardware(b));
    soft_extended s = software(op, a, b);
    soft_extended hs = from_hardware(h);
    if (hs.significand != s.significand || hs.sign_exponent != s.sign_exponent) {
        ADD_FAILURE() << "operation " << op << " of " << text(a) << " and " << text(b) << ": x87 "
                      << text(hs) << ", software " << text(s);
        return false;
    }
    uint64_t hd = double_bits(hardware_double(h)), sd = double_bits(static_cast<double>(s));
    if (hd != sd) {
        ADD_FAILURE() << "to double of " << text(s) << ": x87 " << std::hex << hd << ", software "
                      << sd;
        return false;
    }
    int hc = hardware_compare(to_hardware(a), to_hardware(b)), sc = software_compare(a, b);
    if (hc != sc) {
        ADD_FAILURE() << "comparison of " << text(a) << " and " << text(b) << ": x87 " << hc
                      << ", software " << sc;
        return false;
    }
    return true;
}

bool agrees_all(soft_extended a, soft_extended b) {
    return agrees(ADD, a, b) && agrees(SUBTRACT, a, b) && agrees(ADD, b, a) &&
           agrees(SUBTRACT, b, a) && agrees(MULTIPLY, a, b) && agrees(ROOT, a, b) &&
           agrees(ROOT, b, a);
}

bool converts(double d) {
    soft_extended h = from_hardware(hardware_from(d)), s = soft_extended(d);
    if (h.significand != s.significand || h.sign_exponent != s.sign_exponent) {
        ADD_FAILURE() << "from double " << std::hex << double_bits(d) << ": x87 " << text(h)
                      << ", software " << text(s);
        return false;
    }
    return true;
}

// The format's values named by their parts: sign, unbiased exponent, significand.
soft_extended value(bool negative, int exponent, uint64_t significand) {
    return from_bits((negative ? 0x8000u : 0u) | static_cast<unsigned>(exponent + 16383),
                     significand);
}

const uint64_t TOP = uint64_t{1} << 63;

// The 128-bit square of a 64-bit number as two 64-bit halves, from products of its
// 32-bit halves: 32-bit machines have no 128-bit type, and the test runs there too.
struct halves {
    uint64_t high, low;
    bool operator==(const halves &) const = default;
};

halves square(uint64_t x) {
    const uint64_t MASK = 0xFFFFFFFFu;
    uint64_t low = x & MASK, high = x >> 32;
    uint64_t low_square = low * low, cross = low * high;
    // Each sum below fits: a product of 32-bit halves is at most 2^64 - 2^33 + 1.
    uint64_t middle = (low_square >> 32) + cross;
    uint64_t carry = middle >> 32;
    middle = (middle & MASK) + cross;
    carry += middle >> 32;
    return {high * high + carry, (middle << 32) | (low_square & MASK)};
}

} // namespace

// Operands chosen where rounding is decided: ties at the 64-bit point (even and odd
// significands), a sticky bit far below, cancellation to zero and to the last place,
// the ends of the double's range and of the format's own, its subnormals, infinities
// and quiet NaNs, signed zeros; every pair in both orders, every operation.
TEST(WidestFloat, HardCasesAgreeWithTheX87) {
    const soft_extended cases[] = {
        soft_extended(0.0),
        soft_extended(-0.0),
        soft_extended(1.0),
        soft_extended(-1.0),
        soft_extended(0.5),
        soft_extended(2.0),
        soft_extended(3.0),
        soft_extended(0x1p63),
        soft_extended(0x1p64),
        soft_extended(0x1p-64),
        soft_extended(0x1p-65),
        soft_extended(0x1p-53),
        soft_extended(1 + 0x1p-52),
        soft_extended(1 - 0x1p-53),
        soft_extended(DBL_MAX),
        soft_extended(-DBL_MAX),
        soft_extended(DBL_MIN),
        soft_extended(DBL_TRUE_MIN),
        soft_extended(-DBL_TRUE_MIN),
        soft_extended(DBL_MIN - DBL_TRUE_MIN),
        soft_extended(0.1),
        soft_extended(0.05),
        soft_extended(28.284271247461902),
        soft_extended(19.99),
        soft_extended(HUGE_VAL),
        soft_extended(-HUGE_VAL),
        soft_extended(std::nan("")),
        value(false, 0, TOP | 1),                 // 1 + one place
        value(false, 0, ~uint64_t{0}),            // just below 2
        value(true, 0, TOP | 3),                  // odd
        value(false, -64, TOP),                   // half a place of 1: a tie
        value(false, -64, TOP | 1),               // just above the tie
        value(false, -65, ~uint64_t{0}),          // just below the tie
        value(false, -63, TOP | (TOP >> 1)),      // one and a half places of 1
        value(false, -1, ~uint64_t{0}),           // 1 less a half place
        value(false, -130, TOP | 12345),          // far below 1: sticky only
        value(false, 1023, ~uint64_t{0}),         // the double's overflow point
        value(false, 1023, 0xFFFFFFFFFFFFFC00u),  // halfway to the double's overflow
        value(false, 1023, 0xFFFFFFFFFFFFF800u),  // the largest double
        value(false, -1075, TOP),                 // half the smallest subnormal: a tie
        value(false, -1075, TOP | 1),             // just above it
        value(false, -1074, TOP | (TOP >> 1)),    // 1.5 of the smallest subnormal
        value(false, -1023, ~uint64_t{0}),        // rounds up to the smallest normal
        value(false, -1030, 0xC000000000000400u), // a subnormal's tie
        value(false, 16383, ~uint64_t{0}),        // the format's largest
        value(true, 16383, TOP),                  //
        value(false, 8191, TOP | 99),             // its square overflows
        value(false, -16382, TOP),                // the format's smallest normal
        value(false, -16382, TOP | 1),            //
        value(false, -8200, TOP | 5),             // its square is subnormal
        from_bits(0x0000, 1),                     // the format's smallest subnormal
        from_bits(0x8000, 0x4000000000000000u),   // a subnormal
        from_bits(0x0000, 0x7FFFFFFFFFFFFFFFu),   // the largest subnormal
        value(false, 2, 0xB504F333F9DE6484u),     // about 4 sqrt 2
        value(false, 0, 0xB504F333F9DE6484u),     // about sqrt 2
        value(false, 126, 0xFFFFFFFFFFFFFFFEu),   // (2^64 - 1)^2 near
        from_bits(0x7FFF, 0xC000000000000123u),   // quiet NaNs
        from_bits(0xFFFF, 0xC000000000000123u),   //
        from_bits(0x7FFF, 0xE000000000000000u),   //
    };
    for (soft_extended a : cases)
        for (soft_extended b : cases) ASSERT_TRUE(agrees_all(a, b));
}

// Squares of whole significands, one below and one above, for the root: an exact
// root, and the nearest two that are not.
TEST(WidestFloat, RootsOfSquaresAndNearSquares) {
    // The squares themselves first: a carry out of each half, and none.
    EXPECT_EQ(square(~uint64_t{0}), (halves{~uint64_t{0} - 1, 1}));
    EXPECT_EQ(square(uint64_t{1} << 32), (halves{1, 0}));
    EXPECT_EQ(square(0xFFFFFFFFu), (halves{0, 0xFFFFFFFE00000001u}));
    EXPECT_EQ(square(0x123456789ABCDEF1u), (halves{0x14B66DC33F6ACDCu, 0xCA4AB582281EDEE1u}));
    std::mt19937_64 random(7);
    for (int k = 0; k < 20000; k++) {
        uint64_t root = random() | TOP; // a 64-bit root: its square has 127 or 128 bits
        int shift = static_cast<int>(random() % 40);
        root >>= shift; // and shorter ones, whose squares fit the significand
        root |= 1;
        halves squared = square(root);
        int width = 128 - (squared.high != 0 ? std::countl_zero(squared.high)
                                             : 64 + std::countl_zero(squared.low));
        if (width > 64) continue; // only squares the format holds exactly
        uint64_t significand = squared.low << (64 - width);
        for (uint64_t near : {significand - 1, significand, significand + 1}) {
            if ((near & TOP) == 0) continue;
            for (int exponent : {0, 1, -7, 40, -16382, 16000})
                ASSERT_TRUE(agrees(ROOT, value(false, exponent, near), soft_extended(0)));
        }
    }
}

// The double rounding of the x87: a sum rounded to 64 bits first, then to the double.
TEST(WidestFloat, ConversionToDoubleRoundsTheRoundedValue) {
    soft_extended s = soft_extended(1.0) + soft_extended(0x1p-53);
    s += soft_extended(0x1p-64);            // a tie at 64 bits, to even: 1 + 2^-53
    EXPECT_EQ(static_cast<double>(s), 1.0); // a tie again, to even; once rounded: 1 + 2^-52
    EXPECT_EQ(static_cast<double>(s), hardware_double(to_hardware(s)));
    EXPECT_TRUE(agrees(ADD, soft_extended(1.0) + soft_extended(0x1p-53), soft_extended(0x1p-64)));
}

TEST(WidestFloat, ConversionsFromDoublesAndIntsAndTruncation) {
    const double doubles[] = {
        0.0,           -0.0,      1.0,      DBL_MAX,   -DBL_MAX,     DBL_MIN,        DBL_TRUE_MIN,
        -DBL_TRUE_MIN, 0x1p-1060, HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan("1"), 0.05,
        384.0,         321.0};
    for (double d : doubles) ASSERT_TRUE(converts(d));
    const int ints[] = {0, 1, -1, 384, 321, 2147483647, -2147483647 - 1, -5, 1 << 30};
    for (int i : ints) {
        volatile int vi = i;
        soft_extended h = from_hardware(static_cast<long double>(vi));
        soft_extended s = soft_extended(i);
        ASSERT_EQ(text(h), text(s)) << i;
    }
    // Truncation toward zero, as the drawing takes its pixels.
    const soft_extended values[] = {
        soft_extended(0.0),
        soft_extended(-0.0),
        soft_extended(0.999999),
        soft_extended(-0.999999),
        soft_extended(383.99999999),
        soft_extended(384.0),
        soft_extended(-384.5),
        soft_extended(2147483647.9),
        soft_extended(-2147483648.0),
        value(false, -16000, TOP),
        value(false, 8, 0xBFFFFFFFFFFFFFFFu), // just below 384
    };
    for (soft_extended x : values) {
        volatile long double h = to_hardware(x);
        ASSERT_EQ(static_cast<int>(h), static_cast<int>(x)) << text(x);
    }
}

namespace {

// The search's own shapes of arithmetic on a random layout's values: the distance
// (differences of coordinates, two products, a sum, the root, the double), sums and
// differences of distances, and the drawing's scaling truncated to a pixel.
void search_shapes(std::mt19937_64 &random, int count) {
    std::uniform_int_distribution<int> lattice(0, 2000);
    for (int k = 0; k < count; k++) {
        // Coordinates as normalisation leaves them: (x - smallest) * (20 / spread).
        double spread = (lattice(random) + 1) * 0.01, smallest = lattice(random) * 0.01;
        double scale = 20.0 / spread;
        double c[4];
        for (double &x : c) x = (smallest + lattice(random) * 0.01 - smallest) * scale;
        soft_extended dx = soft_extended(c[2]) - c[0], dy = soft_extended(c[3]) - c[1];
        long double hdx = hardware(SUBTRACT, c[2], c[0]), hdy = hardware(SUBTRACT, c[3], c[1]);
        ASSERT_TRUE(agrees(SUBTRACT, soft_extended(c[2]), soft_extended(c[0])));
        ASSERT_TRUE(agrees(MULTIPLY, dx, dx));
        soft_extended sum = dx * dx + dy * dy;
        ASSERT_TRUE(agrees(ADD, dx * dx, dy * dy));
        ASSERT_TRUE(agrees(ROOT, sum, soft_extended(0)));
        long double hsum =
            hardware(ADD, hardware(MULTIPLY, hdx, hdx), hardware(MULTIPLY, hdy, hdy));
        ASSERT_EQ(hardware_double(hardware(ROOT, hsum, 0)), static_cast<double>(soft_sqrt(sum)));
        // Six distances combined left to right, as a reinsertion's change is.
        double d[6];
        for (double &x : d)
            x = static_cast<double>(soft_sqrt(soft_extended(c[0] * lattice(random) * 0.001)));
        soft_extended x = d[0];
        long double hx = d[0];
        for (int t = 1; t < 6; t++) {
            bool plus = t >= 4;
            ASSERT_TRUE(agrees(plus ? ADD : SUBTRACT, x, soft_extended(d[t])));
            x = plus ? x + d[t] : x - d[t];
            hx = hardware(plus ? ADD : SUBTRACT, hx, d[t]);
        }
        ASSERT_EQ(hx < 0, x < 0);
        // The drawing: x * 0.05 * 384, truncated.
        soft_extended pixel = soft_extended(c[0]) * 0.05 * 384;
        volatile long double hpixel = hardware(MULTIPLY, hardware(MULTIPLY, c[0], 0.05), 384);
        ASSERT_EQ(static_cast<int>(hpixel), static_cast<int>(pixel)) << c[0];
    }
}

double random_double(std::mt19937_64 &random) {
    double d;
    uint64_t bits = random();
    std::memcpy(&d, &bits, 8);
    return d;
}

// A value of the format with any exponent, its subnormals included, or one near the
// double's range, or a double's own.
soft_extended random_extended(std::mt19937_64 &random) {
    uint64_t bits = random();
    switch (bits & 7) {
    case 0:
        return soft_extended(random_double(random));
    case 1: // the format's subnormals
        return from_bits(static_cast<unsigned>(bits >> 48) & 0x8000,
                         (random() >> (bits >> 58)) & ~TOP);
    case 2:
    case 3: {
        int exponent = static_cast<int>((bits >> 8) % 2300) - 1150;
        return value((bits >> 63) != 0, exponent, random() | TOP);
    }
    default: {
        unsigned field = static_cast<unsigned>(bits >> 8) % 0x7FFF; // no infinities or NaNs
        uint64_t significand = random() | TOP;
        if (field == 0) significand &= ~TOP;
        // Short significands, like a double's, make exact cases and ties more likely.
        if ((bits >> 40) & 1) significand &= ~uint64_t{0} << ((bits >> 41) % 64);
        return from_bits(field | (static_cast<unsigned>(bits >> 48) & 0x8000), significand);
    }
    }
}

} // namespace

// Chains of sums and differences with doubles, as the search writes them, which the
// software form keeps exactly while no step would round: operands that keep it exact,
// that make a step round (far exponents), and that it does not hold at all (tiny,
// huge, -0, subnormal, infinite, NaN), mixed.
TEST(WidestFloat, ChainsWithDoublesAgreeWithTheX87) {
    std::mt19937_64 random(58);
    const double odd[] = {0.0,    -0.0,   0x1p-28,      0x1p-29,  0x1.fffffffffffffp39,
                          0x1p40, 1e-300, DBL_TRUE_MIN, HUGE_VAL, std::nan(""),
                          -5e-9,  3e11};
    std::uniform_real_distribution<double> site(0.0, 28.3);
    for (int k = 0; k < 300000; k++) {
        double d[6];
        for (double &x : d) {
            uint64_t pick = random() % 16;
            if (pick < 10)
                x = site(random);
            else if (pick < 12)
                x = site(random) * std::ldexp(1.0, static_cast<int>(random() % 80) - 40);
            else if (pick < 14)
                x = odd[random() % (sizeof odd / sizeof odd[0])];
            else
                x = -site(random);
        }
        int terms = 2 + static_cast<int>(random() % 5);
        uint64_t signs = random();
        soft_extended start = (random() & 3) == 0 ? random_extended(random) : soft_extended(d[0]);
        long double h = to_hardware(start);
        soft_sum chain = (signs & 1) != 0 ? start - d[1] : start + d[1];
        h = hardware((signs & 1) != 0 ? SUBTRACT : ADD, h, d[1]);
        for (int t = 2; t < terms; t++) {
            bool minus = ((signs >> t) & 1) != 0;
            chain = minus ? chain - d[t] : chain + d[t];
            h = hardware(minus ? SUBTRACT : ADD, h, d[t]);
        }
        soft_extended s = chain;
        ASSERT_EQ(text(from_hardware(h)), text(s))
            << "chain of " << terms << " from " << text(start);
        ASSERT_EQ(double_bits(hardware_double(h)), double_bits(static_cast<double>(chain)));
    }
}

TEST(WidestFloat, RandomOperandsAgreeWithTheX87) {
    std::mt19937_64 random(20261225);
    search_shapes(random, 400000);
    // Whole double range, and the format's whole range: pairs of independent values,
    // and pairs one near the other (their sums cancel).
    for (int k = 0; k < 300000; k++) {
        soft_extended a = random_extended(random), b = random_extended(random);
        ASSERT_TRUE(agrees_all(a, b));
        soft_extended near = b;
        near.sign_exponent = a.sign_exponent ^ static_cast<uint16_t>((random() & 1) << 15);
        near.significand = a.significand ^ (random() >> (random() % 64));
        unsigned field = near.sign_exponent & 0x7FFF;
        if (field == 0x7FFF)
            near.significand |= TOP | (TOP >> 1); // a quiet NaN, or infinity
        else if (field != 0)
            near.significand |= TOP;
        else
            near.significand &= ~TOP;
        ASSERT_TRUE(agrees_all(a, near));
    }
    for (int k = 0; k < 200000; k++) ASSERT_TRUE(converts(random_double(random)));
}
#else
TEST(WidestFloat, HardCasesAgreeWithTheX87) {
    GTEST_SKIP() << "long double is not the x87's format here: nothing to hold it to";
}
#endif
