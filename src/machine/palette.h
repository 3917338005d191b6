// The sixteen colours of the EGA palette, 0xRRGGBB, by colour index.
#pragma once
#include <cstdint>

extern const uint32_t ega_palette[16];

// The ANSI colour number (0-7) of each of the eight EGA base colours: the two orders
// of red, green and blue differ. The bright colours 8-15 add 8 to their base.
extern const int ega_to_ansi[8];
