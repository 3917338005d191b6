// The screen in the kitty graphics protocol: the enlarged picture as 24-bit RGB,
// compressed with zlib (o=z), in base64 chunks of 4096 bytes. The first frame is
// transmitted and placed at once (a=T) under one image id and placement id; the
// cursor stays where it is (C=1) and the terminal answers nothing (q=2). Each change
// after it sends only the rectangle of the changed pixels, as an edit of the image's
// root frame (a=f, r=1), overwriting (X=1), and then has it shown (a=a, c=1): kitty
// composes an edit only once all its chunks have come, so no half-sent picture (and
// no black one: the image is never replaced) is ever on the screen, and a second's
// tick of the clock costs a few hundred bytes instead of the whole picture. The
// layout arithmetic for both image kinds is here too.
#include "devices/terminal/terminal_image.h"
#include "machine/palette.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

constexpr size_t CHUNK = 4096; // base64 bytes a command carries at most

void base64_append(std::string *out, const unsigned char *data, size_t length) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t start = out->size();
    out->resize(start + (length + 2) / 3 * 4);
    char *to = out->data() + start;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned value = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        *to++ = DIGITS[value >> 18];
        *to++ = DIGITS[(value >> 12) & 63];
        *to++ = DIGITS[(value >> 6) & 63];
        *to++ = DIGITS[value & 63];
    }
    if (i < length) {
        unsigned value = data[i] << 16;
        if (i + 1 < length) value |= data[i + 1] << 8;
        *to++ = DIGITS[value >> 18];
        *to++ = DIGITS[(value >> 12) & 63];
        *to++ = i + 1 < length ? DIGITS[(value >> 6) & 63] : '=';
        *to++ = '=';
    }
}

} // namespace

bool choose_image_layout(int columns, int usable_rows, int cell_width, int cell_height,
                         int max_width, int max_height, image_layout *layout) {
    static const int FACTORS[][2] = {{3, 4}, {2, 3}, {2, 2}, {1, 1}};
    if (cell_width <= 0 || cell_height <= 0 || usable_rows <= 0) return false;
    int area_width = columns * cell_width, area_height = usable_rows * cell_height;
    if (max_width > 0 && max_width < area_width) area_width = max_width;
    if (max_height > 0 && max_height < area_height) area_height = max_height;
    for (const auto &factor : FACTORS) {
        int width = 640 * factor[0], height = 350 * factor[1];
        if (width > area_width || height > area_height) continue;
        layout->factor_x = factor[0];
        layout->factor_y = factor[1];
        layout->width = width;
        layout->height = height;
        int image_columns = (width + cell_width - 1) / cell_width;
        layout->rows = (height + cell_height - 1) / cell_height;
        layout->column = (columns - image_columns) / 2;
        layout->row = (usable_rows - layout->rows) / 2;
        return true;
    }
    return false;
}

namespace {

// The enlarged pixels of screen rows top to bottom - 1 and columns left to right - 1 as
// 24-bit RGB, zlib-compressed and in base64, in chunks with the command's keys on the
// first (on every one when keys_on_each) and each chunk's own m key.
bool append_pixels(std::string *out, const unsigned char (*framebuffer)[640],
                   const image_layout &layout, int top, int bottom, int left, int right,
                   const char *keys, bool keys_on_each) {
    // The enlarged picture, row by row; rows repeated by the enlargement are copies.
    static std::vector<unsigned char> pixels, packed;
    int width = (right - left) * layout.factor_x, height = (bottom - top) * layout.factor_y;
    size_t row_bytes = static_cast<size_t>(width) * 3;
    pixels.resize(row_bytes * static_cast<size_t>(height));
    unsigned char colours[16][3];
    for (int c = 0; c < 16; c++) {
        colours[c][0] = static_cast<unsigned char>(ega_palette[c] >> 16);
        colours[c][1] = static_cast<unsigned char>(ega_palette[c] >> 8);
        colours[c][2] = static_cast<unsigned char>(ega_palette[c]);
    }
    for (int y = top; y < bottom; y++) {
        unsigned char *row =
            pixels.data() + static_cast<size_t>((y - top) * layout.factor_y) * row_bytes;
        unsigned char *to = row;
        for (int x = left; x < right; x++) {
            const unsigned char *rgb = colours[framebuffer[y][x] & 15];
            for (int k = 0; k < layout.factor_x; k++) {
                to[0] = rgb[0];
                to[1] = rgb[1];
                to[2] = rgb[2];
                to += 3;
            }
        }
        for (int k = 1; k < layout.factor_y; k++) std::memcpy(row + k * row_bytes, row, row_bytes);
    }
    uLongf packed_length = compressBound(static_cast<uLong>(pixels.size()));
    packed.resize(packed_length);
    if (compress2(packed.data(), &packed_length, pixels.data(), static_cast<uLong>(pixels.size()),
                  Z_BEST_SPEED) != Z_OK)
        return false;
    std::string encoded;
    base64_append(&encoded, packed.data(), packed_length);
    for (size_t at = 0; at < encoded.size() || at == 0; at += CHUNK) {
        bool more = at + CHUNK < encoded.size();
        out->append("\033_G");
        if (at == 0 || keys_on_each) {
            out->append(keys);
            out->append(",");
        }
        out->append(more ? "m=1;" : "m=0;");
        out->append(encoded, at, CHUNK);
        out->append("\033\\");
        if (encoded.empty()) break;
    }
    return true;
}

} // namespace

bool kitty_encode_frame(std::string *out, const unsigned char (*framebuffer)[640],
                        const image_layout &layout, unsigned id) {
    char keys[128];
    std::snprintf(keys, sizeof keys, "a=T,f=24,o=z,s=%d,v=%d,i=%u,p=1,C=1,q=2", layout.width,
                  layout.height, id);
    return append_pixels(out, framebuffer, layout, 0, 350, 0, 640, keys, false);
}

bool kitty_encode_update(std::string *out, const unsigned char (*framebuffer)[640],
                         const image_layout &layout, unsigned id, int top, int bottom, int left,
                         int right) {
    char keys[160];
    std::snprintf(keys, sizeof keys, "a=f,r=1,i=%u,x=%d,y=%d,s=%d,v=%d,X=1,f=24,o=z,q=2", id,
                  left * layout.factor_x, top * layout.factor_y, (right - left) * layout.factor_x,
                  (bottom - top) * layout.factor_y);
    // Every chunk of an edit carries its keys: kitty 0.26 drops an edit whose later
    // chunks have only m (the first alone does not make a whole edit), and takes one
    // whose chunks all say what they belong to; one chunk may hold at most 4096 bytes.
    if (!append_pixels(out, framebuffer, layout, top, bottom, left, right, keys, true))
        return false;
    // The root frame shown anew: the edit alone would wait for the next redraw.
    char show[64];
    std::snprintf(show, sizeof show, "\033_Ga=a,i=%u,c=1,q=2\033\\", id);
    out->append(show);
    return true;
}

std::string kitty_delete_command(unsigned id) {
    char command[64];
    std::snprintf(command, sizeof command, "\033_Ga=d,d=I,i=%u,q=2\033\\", id);
    return command;
}
