// The screen in the kitty graphics protocol: the enlarged picture as 24-bit RGB,
// compressed with zlib (o=z), in base64 chunks of 4096 bytes, transmitted and placed
// at once (a=T) under one image id and placement id, so that each frame replaces the
// last in place; the cursor stays where it is (C=1) and the terminal answers nothing
// (q=2). The layout arithmetic for both image kinds is here too.
#include "devices/terminal/terminal_image.h"
#include "platform/palette.h"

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

bool kitty_encode_frame(std::string *out, const unsigned char (*framebuffer)[640],
                        const image_layout &layout, unsigned id) {
    // The enlarged picture, row by row; rows repeated by the enlargement are copies.
    static std::vector<unsigned char> pixels, packed;
    size_t row_bytes = static_cast<size_t>(layout.width) * 3;
    pixels.resize(row_bytes * static_cast<size_t>(layout.height));
    unsigned char colours[16][3];
    for (int c = 0; c < 16; c++) {
        colours[c][0] = static_cast<unsigned char>(ega_palette[c] >> 16);
        colours[c][1] = static_cast<unsigned char>(ega_palette[c] >> 8);
        colours[c][2] = static_cast<unsigned char>(ega_palette[c]);
    }
    for (int y = 0; y < 350; y++) {
        unsigned char *row = pixels.data() + static_cast<size_t>(y * layout.factor_y) * row_bytes;
        unsigned char *to = row;
        for (int x = 0; x < 640; x++) {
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
    char header[160];
    for (size_t at = 0; at < encoded.size() || at == 0; at += CHUNK) {
        bool more = at + CHUNK < encoded.size();
        int length;
        if (at == 0)
            length = std::snprintf(header, sizeof header,
                                   "\033_Ga=T,f=24,o=z,s=%d,v=%d,i=%u,p=1,C=1,q=2,m=%d;",
                                   layout.width, layout.height, id, more ? 1 : 0);
        else
            length = std::snprintf(header, sizeof header, "\033_Gm=%d;", more ? 1 : 0);
        out->append(header, static_cast<size_t>(length));
        out->append(encoded, at, CHUNK);
        out->append("\033\\");
        if (encoded.empty()) break;
    }
    return true;
}

std::string kitty_delete_command(unsigned id) {
    char command[64];
    std::snprintf(command, sizeof command, "\033_Ga=d,d=I,i=%u,q=2\033\\", id);
    return command;
}
