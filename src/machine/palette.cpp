// The EGA palette: the sixteen colours every graphics device shows.
#include "machine/palette.h"

const uint32_t ega_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

const int ega_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
