// The sixteen colours of the EGA palette, 0xRRGGBB, by colour index.
#pragma once
#include <cstdint>

extern const uint32_t ega_palette[16];
