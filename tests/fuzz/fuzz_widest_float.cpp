// Fuzz target for the software extended format: the input is a program of operations
// on a few registers, run at once on the software type and on the x87's long double;
// after every operation both must hold the same bits, and the conversion of the
// result to double (and to int, when the value is within int's range) must agree.
// Each step is a byte of operation and registers, then for a load its operand: eight
// bytes of a double, or ten of the format itself, or for a chain of sums and
// differences with doubles (the search's lengths and changes) a count and the doubles (made a value
// the arithmetic can produce: normal with its integer bit, subnormal without, infinity, or a quiet
// NaN).
#include "numbers/soft_extended.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if LDBL_MANT_DIG != 64
#error "this target holds the software format to the x87's long double"
#endif

namespace {

constexpr int REGISTERS = 4;

long double to_hardware(soft_extended x) {
    long double h = 0;
    std::memcpy(&h, &x.significand, 8);
    std::memcpy(reinterpret_cast<char *>(&h) + 8, &x.sign_exponent, 2);
    return h;
}

bool same(soft_extended s, long double h) {
    uint64_t significand;
    uint16_t sign_exponent;
    std::memcpy(&significand, &h, 8);
    std::memcpy(&sign_exponent, reinterpret_cast<const char *>(&h) + 8, 2);
    return significand == s.significand && sign_exponent == s.sign_exponent;
}

[[noreturn]] void differ(const char *what, soft_extended s, long double h) {
    soft_extended hs;
    std::memcpy(&hs.significand, &h, 8);
    std::memcpy(&hs.sign_exponent, reinterpret_cast<const char *>(&h) + 8, 2);
    std::fprintf(stderr, "%s: software %04x:%016llx, x87 %04x:%016llx\n", what, s.sign_exponent,
                 static_cast<unsigned long long>(s.significand), hs.sign_exponent,
                 static_cast<unsigned long long>(hs.significand));
    std::abort();
}

// A value of the format from ten bytes, made one that the arithmetic can produce.
soft_extended valid(uint64_t significand, uint16_t sign_exponent) {
    soft_extended x;
    x.sign_exponent = sign_exponent;
    unsigned field = sign_exponent & 0x7FFF;
    const uint64_t TOP = uint64_t{1} << 63;
    if (field == 0)
        significand &= ~TOP;
    else if (field == 0x7FFF && (significand << 1) != 0)
        significand |= TOP | (TOP >> 1);
    else
        significand |= TOP;
    x.significand = significand;
    return x;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    soft_extended soft[REGISTERS];
    volatile long double hard[REGISTERS];
    for (int r = 0; r < REGISTERS; r++) {
        soft[r] = soft_extended(r);
        hard[r] = r;
    }
    size_t at = 0;
    while (at < size) {
        uint8_t step = data[at++];
        int to = step & 3, from = (step >> 2) & 3;
        switch (step >> 4) {
        case 0: { // load a double
            if (size - at < 8) return 0;
            double d;
            std::memcpy(&d, data + at, 8);
            at += 8;
            soft[to] = soft_extended(d);
            hard[to] = d;
            break;
        }
        case 1: { // a chain of sums and differences with doubles, as the search writes them
            if (size - at < 9) return 0;
            int terms = 1 + data[at++] % 6;
            if (size - at < static_cast<size_t>(8 * terms)) return 0;
            double d[6];
            std::memcpy(d, data + at, static_cast<size_t>(8 * terms));
            at += static_cast<size_t>(8 * terms);
            // Each double goes into the x87 as a load does, which makes a signalling NaN
            // quiet; as an operand straight from memory it would not be, and a quiet NaN
            // against it would win whatever the payloads (which one the compiler chose
            // is not the format's to say).
            bool minus = (step & 4) != 0;
            volatile long double loaded = d[0];
            soft_sum chain = minus ? soft[to] - d[0] : soft[to] + d[0];
            long double h = minus ? hard[to] - loaded : hard[to] + loaded;
            for (int t = 1; t < terms; t++) {
                minus = ((step >> 3) ^ t) & 1;
                loaded = d[t];
                chain = minus ? chain - d[t] : chain + d[t];
                h = minus ? h - loaded : h + loaded;
            }
            soft[to] = chain;
            hard[to] = h;
            break;
        }
        case 2: { // load a value of the format
            if (size - at < 10) return 0;
            uint64_t significand;
            uint16_t sign_exponent;
            std::memcpy(&significand, data + at, 8);
            std::memcpy(&sign_exponent, data + at + 8, 2);
            at += 10;
            soft[to] = valid(significand, sign_exponent);
            hard[to] = to_hardware(soft[to]);
            break;
        }
        case 3: // load an int
            soft[to] = soft_extended(static_cast<int>(step) - 100);
            hard[to] = static_cast<int>(step) - 100;
            break;
        case 4:
        case 5:
            soft[to] = soft[to] + soft[from];
            hard[to] = hard[to] + hard[from];
            break;
        case 6:
        case 7:
            soft[to] = soft[to] - soft[from];
            hard[to] = hard[to] - hard[from];
            break;
        case 8:
        case 9:
            soft[to] = soft[to] * soft[from];
            hard[to] = hard[to] * hard[from];
            break;
        case 10:
            soft[to] = soft_sqrt(soft[from]);
            hard[to] = std::sqrt(static_cast<long double>(hard[from]));
            break;
        case 11: { // to double and back, as a result is stored
            double s = static_cast<double>(soft[from]);
            double h = static_cast<double>(hard[from]);
            if (std::memcmp(&s, &h, 8) != 0) differ("to double", soft[from], hard[from]);
            soft[to] = soft_extended(s);
            hard[to] = h;
            break;
        }
        case 12: { // comparisons
            soft_extended a = soft[to], b = soft[from];
            long double x = hard[to], y = hard[from];
            int s = (a < b) | (a > b) << 1 | (a == b) << 2 | (a <= b) << 3 | (a >= b) << 4 |
                    (a != b) << 5;
            int h = (x < y) | (x > y) << 1 | (x == y) << 2 | (x <= y) << 3 | (x >= y) << 4 |
                    (x != y) << 5;
            if (s != h) differ("comparison", a, x);
            break;
        }
        case 13: { // truncation, where int holds the value
            long double h = hard[from];
            if (h > -2147483648.0L && h < 2147483648.0L &&
                static_cast<int>(soft[from]) != static_cast<int>(h))
                differ("to int", soft[from], h);
            break;
        }
        default: // the drawing's scaling: by a double, then by an int
            soft[to] = soft[from] * 0.05 * (step & 0x0F);
            hard[to] = hard[from] * 0.05 * (step & 0x0F);
            break;
        }
        if (!same(soft[to], hard[to])) differ("result", soft[to], hard[to]);
        double s = static_cast<double>(soft[to]);
        double h = static_cast<double>(hard[to]);
        if (std::memcmp(&s, &h, 8) != 0) differ("result to double", soft[to], hard[to]);
    }
    return 0;
}
