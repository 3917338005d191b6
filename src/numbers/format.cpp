// The written form of large counts: decimal with "," between groups of three digits.
#include "numbers/format.h"

#include <cstdio>

char *format_thousands(uint32_t value, char *buffer) {
    unsigned groups[4];
    int kept = 0;
    while (value >= 1000) {
        groups[kept++] = value % 1000;
        value /= 1000;
    }
    int length = std::snprintf(buffer, 14, "%u", value);
    while (kept > 0) length += std::snprintf(buffer + length, 14 - length, ",%03u", groups[--kept]);
    return buffer;
}
