// The 8 x 14 glyphs used to draw text in graphics mode, by character code (code page
// 437 order). One byte a glyph row, top row first, most significant bit leftmost.
#pragma once

extern const unsigned char font_8x14[256][14];
