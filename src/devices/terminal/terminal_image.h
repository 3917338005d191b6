// The graphics screen as an image in a terminal that takes images: where it goes and
// how large (image_layout), and its encodings, kitty graphics (kitty_image.cpp) and
// sixel (sixel_image.cpp). Pure functions over a 640 x 350 buffer of colour indices;
// the terminal device (terminal_device.cpp) does the writing.
//
// The picture is enlarged by whole factors only, each pixel repeated, so every pixel
// shown is one of the sixteen colours: 1 x 1 (the screen's own pixels), 2 x 2, 2 x 3
// (aspect 1.22) and 3 x 4 (aspect 1.37, within 3% of the 4:3 monitor the screen was
// made for), the largest that fits. 2 x 3 and 3 x 4 bring the picture near 4:3; 2 x 2
// keeps the screen's own shape when 2 x 3 does not fit.
#pragma once
#include <string>

struct image_layout {
    int factor_x, factor_y; // each pixel shown as factor_x x factor_y
    int width, height;      // the image in pixels
    int row, column;        // its top-left cell (from 0), centred in whole cells
    int rows;               // cell rows it covers
};

// The layout in the first usable_rows rows of a terminal of the given columns, each
// cell cell_width x cell_height pixels, no larger than max_width x max_height (0: no
// limit). False when not even the screen's own size fits.
bool choose_image_layout(int columns, int usable_rows, int cell_width, int cell_height,
                         int max_width, int max_height, image_layout *layout);

// Appends the kitty graphics commands that show the screen (framebuffer) as image id,
// placement 1, at the cursor without moving it; sent again under the same id it
// replaces the picture in place. The pixels are 24-bit RGB, zlib-compressed, sent in
// chunks. False when compression failed (nothing is appended).
bool kitty_encode_frame(std::string *out, const unsigned char (*framebuffer)[640],
                        const image_layout &layout, unsigned id);
// Appends the kitty graphics commands that write the pixels of screen rows top to
// bottom - 1 and columns left to right - 1 (of the 640 x 350 screen, before the
// enlargement) into image id as kitty_encode_frame placed it, in place, then show it.
// False when compression failed (nothing is appended).
bool kitty_encode_update(std::string *out, const unsigned char (*framebuffer)[640],
                         const image_layout &layout, unsigned id, int top, int bottom, int left,
                         int right);
// The command that deletes image id and frees its data.
std::string kitty_delete_command(unsigned id);

// Appends a sixel image of the image's pixel rows top to bottom - 1 (of the enlarged
// picture), drawn at the cursor: the sixteen colours as registers 0-15, then bands
// of six rows. Every pixel is painted, black included.
void sixel_encode_rows(std::string *out, const unsigned char (*framebuffer)[640],
                       const image_layout &layout, int top, int bottom);
