// The written form of large counts.
#pragma once
#include <cstdint>

// Writes value in decimal with "," between groups of three digits into buffer (at
// least 14 bytes) and returns buffer.
char *format_thousands(uint32_t value, char *buffer);
