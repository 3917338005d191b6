// Code page 437, the character set of the program's screen and keys, and Unicode.
#pragma once
#include <cstdint>

// Unicode code point of a code page 437 character (0 gives 0; 1 to 31 and 127 are the
// graphic symbols the screen shows for them).
uint32_t cp437_to_unicode(unsigned char character);
// The code page 437 code of a Unicode character: printable ASCII is itself, 128 to 255
// by the table; -1 where it has none (and for the control characters, which are not
// typed as text).
int cp437_from_unicode(uint32_t code_point);
