// The widest floating-point format, in which the search sums its lengths and changes
// and the drawing scales its positions: the x87's extended format, a 64-bit
// significand rounded to nearest even. Where long double is that format it is long
// double itself; everywhere else (WebAssembly's binary128, the double-double or plain
// double of other processors) it is the same format computed in software, so that
// every build takes the same decisions to the last bit. The choice goes by the format,
// not by the compiler or the processor's name.
#pragma once

#include "numbers/soft_extended.h"

#include <cfloat>
#include <cmath>

// The doubles of the search and the layouts are doubles: a build that evaluates them
// wider (32-bit x86 without SSE2's arithmetic, which the build asks for there) would
// take other decisions.
static_assert(FLT_EVAL_METHOD == 0, "double expressions must be evaluated as double");

#if LDBL_MANT_DIG == 64
// x87 at its full precision, as Linux sets it up.
using widest_float = long double;

inline widest_float widest_sqrt(widest_float x) {
    return std::sqrt(x);
}
#else
using widest_float = soft_extended;

inline widest_float widest_sqrt(widest_float x) {
    return soft_sqrt(x);
}
#endif
