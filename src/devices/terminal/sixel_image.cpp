// The screen as sixels: a fixed palette of the sixteen colours (registers 0-15, as
// whole percents, the sixel colour unit, so a level may be one off: 170 is sent as 67%
// and shown as 171), then bands of six pixel rows, each colour of a band as one line
// of run-length-coded sixels. Pixels repeated across by the enlargement become longer
// runs, so an enlarged picture costs little more than the screen's own.
#include "devices/terminal/terminal_image.h"
#include "machine/palette.h"

#include <cstdio>
#include <cstring>

namespace {

void append_run(std::string *out, int count, char sixel) {
    char text[16];
    if (count > 3) {
        int length = std::snprintf(text, sizeof text, "!%d%c", count, sixel);
        out->append(text, static_cast<size_t>(length));
    } else {
        out->append(static_cast<size_t>(count), sixel);
    }
}

} // namespace

void sixel_encode_rows(std::string *out, const unsigned char (*framebuffer)[640],
                       const image_layout &layout, int top, int bottom) {
    char text[64];
    // P2 = 1: pixels not painted keep what the terminal showed; all are painted anyway.
    int length =
        std::snprintf(text, sizeof text, "\033P0;1;0q\"1;1;%d;%d", layout.width, bottom - top);
    out->append(text, static_cast<size_t>(length));
    for (int colour = 0; colour < 16; colour++) {
        uint32_t rgb = ega_palette[colour];
        auto percent = [](uint32_t level) { return static_cast<int>((level * 100 + 127) / 255); };
        length =
            std::snprintf(text, sizeof text, "#%d;2;%d;%d;%d", colour, percent((rgb >> 16) & 255),
                          percent((rgb >> 8) & 255), percent(rgb & 255));
        out->append(text, static_cast<size_t>(length));
    }
    // One band: for each screen column, the six bits of each colour.
    static unsigned char bits[16][640];
    for (int band = top; band < bottom; band += 6) {
        std::memset(bits, 0, sizeof bits);
        unsigned present = 0;
        for (int k = 0; k < 6 && band + k < bottom; k++) {
            const unsigned char *row = framebuffer[(band + k) / layout.factor_y];
            unsigned char bit = static_cast<unsigned char>(1u << k);
            for (int x = 0; x < 640; x++) {
                int colour = row[x] & 15;
                bits[colour][x] |= bit;
                present |= 1u << colour;
            }
        }
        bool first = true;
        for (int colour = 0; colour < 16; colour++) {
            if (!(present & (1u << colour))) continue;
            const unsigned char *line = bits[colour];
            int last = 639;
            while (last >= 0 && line[last] == 0) last--;
            if (!first) out->push_back('$');
            first = false;
            length = std::snprintf(text, sizeof text, "#%d", colour);
            out->append(text, static_cast<size_t>(length));
            for (int x = 0; x <= last;) {
                int end = x + 1;
                while (end <= last && line[end] == line[x]) end++;
                append_run(out, (end - x) * layout.factor_x, static_cast<char>(63 + line[x]));
                x = end;
            }
        }
        if (band + 6 < bottom) out->push_back('-');
    }
    out->append("\033\\");
}
