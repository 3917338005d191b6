// Checks on the generated 8 x 14 glyph table: the shapes that the screen layout relies on
// (blank cells, distinct letters, box lines that join from cell to cell) and that the
// generator took each glyph from the right character.
#include "machine/font.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int rows = 14;

std::vector<unsigned char> glyph(unsigned char code) {
    return {font_8x14[code], font_8x14[code] + rows};
}

bool is_blank(unsigned char code) {
    for (int r = 0; r < rows; ++r)
        if (font_8x14[code][r] != 0) return false;
    return true;
}

TEST(Font, NulSpaceAndNoBreakSpaceAreBlank) {
    for (unsigned char code : {0x00, 0x20, 0xFF}) EXPECT_TRUE(is_blank(code)) << int(code);
}

TEST(Font, LettersAndDigitsAreDrawnAndAllDifferent) {
    const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::set<std::vector<unsigned char>> seen;
    for (char c : chars) {
        auto code = static_cast<unsigned char>(c);
        EXPECT_FALSE(is_blank(code)) << c;
        EXPECT_TRUE(seen.insert(glyph(code)).second) << c << " looks like another character";
    }
}

TEST(Font, BarIsOneVerticalStroke) {
    int drawn = 0;
    unsigned char column = 0;
    for (int r = 0; r < rows; ++r) {
        unsigned char row = font_8x14['|'][r];
        if (row == 0) continue;
        EXPECT_EQ(std::popcount(row), 1) << "row " << r;
        if (column == 0) column = row;
        EXPECT_EQ(row, column) << "row " << r;
        ++drawn;
    }
    EXPECT_GE(drawn, 9);
}

TEST(Font, UnderscoreSitsInTheBottomRows) {
    EXPECT_FALSE(is_blank('_'));
    for (int r = 0; r < rows - 4; ++r) EXPECT_EQ(font_8x14['_'][r], 0) << "row " << r;
}

// Box lines must reach the cell edges so that neighbouring cells join up, and the double
// lines must not be the single ones (some font files only approximate them).
TEST(Font, BoxDrawingLinesJoinAcrossCells) {
    for (unsigned char code : {0xB3, 0xBA}) { // | and ||
        for (int r = 0; r < rows; ++r)
            EXPECT_EQ(font_8x14[code][r], font_8x14[code][0]) << int(code) << " row " << r;
        EXPECT_NE(font_8x14[code][0], 0) << int(code);
    }
    for (unsigned char code : {0xC4, 0xCD}) { // - and =
        int full = 0;
        for (int r = 0; r < rows; ++r) {
            unsigned char row = font_8x14[code][r];
            EXPECT_TRUE(row == 0 || row == 0xFF) << int(code) << " row " << r;
            full += row == 0xFF;
        }
        EXPECT_EQ(full, code == 0xC4 ? 1 : 2) << int(code);
    }
    EXPECT_NE(glyph(0xBA), glyph(0xB3));
    EXPECT_NE(glyph(0xC9), glyph(0xDA)); // double and single top-left corners
    for (int r = 0; r < rows; ++r) EXPECT_EQ(font_8x14[0xDB][r], 0xFF) << "full block row " << r;
}

} // namespace
