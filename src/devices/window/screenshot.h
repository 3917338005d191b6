// Screenshots of graphics mode: the 640 x 350 framebuffer exactly as the program drew
// it, as a paletted PNG in the EGA palette whose pixel aspect (35:48) gives the 4:3
// shape of the monitor in viewers that honour it.
//
// It goes with the window (and libpng with it), so it is handed the framebuffer rows
// rather than reading the program's own.
#pragma once
#include "machine/screen.h"

#include <cstdio>

// Writes the framebuffer (SCREEN_HEIGHT rows) as a PNG to an open file. False on a
// write error.
bool write_framebuffer_png(FILE *file, const unsigned char (*pixels)[SCREEN_WIDTH]);

// Saves the framebuffer in the directory as quorvane-0001.png, quorvane-0002.png, ...:
// the first name not yet taken, never replacing a file. Returns the number used, or 0
// (with errno set) when nothing could be saved.
int save_screenshot(const char *directory, const unsigned char (*pixels)[SCREEN_WIDTH]);
