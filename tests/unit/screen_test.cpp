// The screen model: text at the cursor, wrapping, scrolling, the word wrap of
// paragraphs, blanking a row, text in graphics mode, and the written form of counts.
#include "test_device.h"

#include "devices/device_choice.h"
#include "machine/device.h"
#include "machine/font.h"
#include "machine/screen.h"
#include "numbers/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The screen tests write through the screen functions, then read the cells, attributes, pixels and
// cursor back. Those are globals that outlive a test, so the fixture calls the reset before each
// one. The graphics tests switch the video mode first, after which the same writing calls draw
// glyphs into the framebuffer as well as filling cells. The last two tests use no fixture and run
// tables of inputs through the count format and the screen choice.
class Screen : public ::testing::Test {
  protected:
    void SetUp() override { reset_test_device(); }
};

TEST_F(Screen, PrintAttrWrapsAndScrolls) {
    set_cursor(24, 75);
    print_attr("abcdefgh", 14);
    // Five characters fit; the rest scrolled the screen up and went on at row 24.
    EXPECT_EQ(grid_text(23, 75, 79), "abcde");
    EXPECT_EQ(grid_text(24, 0, 2), "fgh");
    // Column 2 holds "h", the last character written, so the attribute must still apply after the
    // scroll.
    EXPECT_EQ(text_attrs[24][2], 14);
    EXPECT_EQ(cursor_row, 24);
    EXPECT_EQ(cursor_col, 3);
}

TEST_F(Screen, CentredTextAndAttributeZero) {
    print_centred("Press a key to begin ...", 24, 7);
    // The text has 24 characters, so it starts at column (80 - 24) / 2 = 28 and ends at 51.
    EXPECT_EQ(grid_text(24, 28, 51), "Press a key to begin ...");
    // With 100 characters the same sum gives -10; the text has to start at column 0 instead.
    print_centred(std::string(100, 'x').c_str(), 3, 7);
    EXPECT_EQ(text_chars[3][0], 'x');
    set_cursor(5, 0);
    print_attr("y", 14);
    set_cursor(5, 0);
    print_attr("z", 0);
    EXPECT_EQ(text_chars[5][0], 'z');
    EXPECT_EQ(text_attrs[5][0], 14) << "attribute 0 writes characters only";
}

TEST_F(Screen, StandardOutputMovesTheCursor) {
    set_cursor(3, 10);
    out_printf("ab\ncd");
    EXPECT_EQ(grid_text(3, 10, 11), "ab");
    // The newline returns to column 0, not to column 10 where the text began.
    EXPECT_EQ(grid_text(4, 0, 1), "cd");
    EXPECT_EQ(cursor_row, 4);
    EXPECT_EQ(cursor_col, 2);
}

TEST_F(Screen, NewLinesAndClearRow) {
    set_cursor(2, 40);
    new_lines(2);
    EXPECT_EQ(cursor_row, 4);
    EXPECT_EQ(cursor_col, 0);
    set_cursor(24, 5);
    print_attr("last", 7);
    // On the bottom row each new line scrolls, so "last" moves from row 24 to row 22.
    new_lines(2);
    EXPECT_EQ(cursor_row, 24);
    EXPECT_EQ(grid_text(22, 5, 8), "last");
    set_cursor(10, 0);
    print_attr("   coloured row", 0x1E);
    set_cursor(10, 9);
    clear_row();
    EXPECT_EQ(grid_text(10), std::string(80, ' '));
    // The text covered columns 0 to 14 only, so 0x1E in column 79 shows that the whole row took
    // the colour of column 0, although the cursor stood at column 9.
    EXPECT_EQ(text_attrs[10][79], 0x1E) << "blanked in the colour of its first cell";
    EXPECT_EQ(cursor_col, 0);
}

// A paragraph of words that reach column 77 exactly in different ways.
TEST_F(Screen, WrappedParagraphRules) {
    // Rows are given without trailing blanks and must not exceed 78 characters, since the padding
    // below is an unsigned 78 minus their size. In the second case the word starts at column 71
    // and would reach column 80, so its seven letters already in columns 71 to 77 become blanks.
    struct {
        const char *name;
        std::string text;
        std::string row0, row1;
        int end_row, end_col;
    } cases[] = {
        {"space after a full row is skipped with its run", std::string(70, 'a') + " bcdefgh   ijk",
         std::string(70, 'a') + " bcdefgh", "ijk", 1, 3},
        {"cut word starts again on the next row", std::string(70, 'a') + " bcdefghijk",
         std::string(70, 'a') + "       ", "bcdefghijk", 1, 10},
        {"space in column 77 stays, the next space starts the row", std::string(77, 'a') + "  x",
         std::string(77, 'a') + " ", " x", 1, 2},
        {"last character in column 77 leaves the cursor after it",
         std::string(70, 'a') + " bcdefgh", std::string(70, 'a') + " bcdefgh", "", 0, 78},
    };
    for (auto &c : cases) {
        // The cases share one test, so the fixture's reset does not come between them.
        reset_test_device();
        print_wrapped(c.text.c_str());
        EXPECT_EQ(grid_text(0, 0, 77), c.row0 + std::string(78 - c.row0.size(), ' ')) << c.name;
        EXPECT_EQ(grid_text(1, 0, 77), c.row1 + std::string(78 - c.row1.size(), ' ')) << c.name;
        // Wrapped text ends at column 77, which leaves the last two columns blank.
        EXPECT_EQ(grid_text(0, 78, 79), "  ") << c.name;
        EXPECT_EQ(cursor_row, c.end_row) << c.name;
        EXPECT_EQ(cursor_col, c.end_col) << c.name;
    }
}

TEST_F(Screen, LongRunIsWrittenUnwrapped) {
    std::string text = "x " + std::string(78, 'b') + " y";
    print_wrapped(text.c_str());
    // The run of 78 starts at column 2 and fills the row to column 79, past the usual limit of 77.
    // The rest follows at the start of row 1, its space included.
    EXPECT_EQ(grid_text(0, 78, 79), "bb");
    EXPECT_EQ(grid_text(1, 0, 1), " y");
}

TEST_F(Screen, WrappedParagraphScrollsAtTheBottom) {
    set_cursor(24, 0);
    std::string text = std::string(70, 'a') + " bcdefghijk";
    print_wrapped(text.c_str());
    EXPECT_EQ(grid_text(23, 0, 70), std::string(70, 'a') + " ");
    // The blanks over the cut word must scroll up with its row.
    EXPECT_EQ(grid_text(23, 71, 77), "       ");
    EXPECT_EQ(grid_text(24, 0, 9), "bcdefghijk");
}

TEST_F(Screen, GraphicsTextReplacesItsWholeCell) {
    set_video_mode(MODE_GRAPHICS);
    // Fills cell (1, 1), pixel rows 14 to 27 and columns 8 to 15, so that leftover background
    // would show.
    for (int y = 14; y < 28; y++)
        for (int x = 8; x < 16; x++) plot_pixel(y, x, 2);
    set_cursor(1, 1);
    print_attr("A", 3);
    for (int y = 0; y < CELL_HEIGHT; y++) {
        for (int x = 0; x < CELL_WIDTH; x++) {
            // The highest bit of a font row is its leftmost pixel.
            bool on = font_8x14['A'][y] & (0x80 >> x);
            ASSERT_EQ(framebuffer[14 + y][8 + x], on ? 3 : 0);
        }
    }
    EXPECT_EQ(text_written[1][1], 1);
    EXPECT_EQ(text_chars[1][1], 'A');
    set_cursor(1, 1);
    print_attr(" ", 0);
    for (int y = 14; y < 28; y++)
        for (int x = 8; x < 16; x++) ASSERT_EQ(framebuffer[y][x], 0);
    // Attribute 0 clears the pixels but keeps the stored attribute, as in text mode.
    EXPECT_EQ(text_attrs[1][1], 3);
}

TEST_F(Screen, GraphicsScrollMovesPixelsUpACell) {
    set_video_mode(MODE_GRAPHICS);
    plot_pixel(349, 0, 14);
    plot_pixel(14, 0, 2);
    set_cursor(24, 79);
    // Filling the last cell scrolls at once, without waiting for another character, so the "x"
    // ends on row 23.
    out_printf("x");
    EXPECT_EQ(framebuffer[349 - 14][0], 14);
    EXPECT_EQ(framebuffer[0][0], 2);
    EXPECT_EQ(framebuffer[349][0], 0);
    EXPECT_EQ(cursor_row, 24);
    EXPECT_EQ(text_chars[23][79], 'x');
}

TEST_F(Screen, ModeSetClears) {
    set_video_mode(MODE_GRAPHICS);
    plot_pixel(10, 10, 2);
    print_attr("x", 3);
    // Setting the mode that is already active still clears the pixels and the record of written
    // text.
    set_video_mode(MODE_GRAPHICS);
    EXPECT_EQ(framebuffer[10][10], 0);
    EXPECT_EQ(text_written[0][0], 0);
    restore_text_mode(0);
    EXPECT_EQ(video_mode, MODE_TEXT);
    set_cursor(3, 3);
    print_attr("kept", 7);
    restore_text_mode(0);
    EXPECT_EQ(grid_text(3, 3, 6), "kept") << "text mode already set: left untouched";
    // A nonzero argument clears the screen even when text mode is already set.
    restore_text_mode(1);
    EXPECT_EQ(grid_text(3, 3, 6), "    ");
    EXPECT_EQ(cursor_row, 0);
}

TEST(FormatThousands, Groups) {
    struct {
        uint32_t value;
        const char *text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1,000"},
                 {40401, "40,401"},
                 {57600, "57,600"},
                 {1000000, "1,000,000"},
                 {1234567, "1,234,567"},
                 {4294967295u, "4,294,967,295"}};
    for (auto c : cases) {
        // The largest value takes 13 characters with its commas, plus the terminating null.
        char buffer[14];
        EXPECT_STREQ(format_thousands(c.value, buffer), c.text);
    }
}

TEST(ScreenChoice, FromItsVariable) {
    struct {
        const char *value;
        screen_choice choice;
        bool unknown;
    } cases[] = {{nullptr, SCREEN_AUTO, false},        {"", SCREEN_AUTO, false},
                 {"auto", SCREEN_AUTO, false},         {"Window", SCREEN_WINDOW, false},
                 {"TERMINAL", SCREEN_TERMINAL, false}, {"term", SCREEN_AUTO, true},
                 {"kitty", SCREEN_AUTO, true}};
    for (auto c : cases) {
        // Starts as the opposite of the expected flag, so the test fails if the function leaves it
        // unwritten.
        bool unknown = !c.unknown;
        // A null pointer must not be streamed as text, hence the substitute word.
        EXPECT_EQ(screen_choice_from(c.value, &unknown), c.choice) << (c.value ? c.value : "unset");
        EXPECT_EQ(unknown, c.unknown) << (c.value ? c.value : "unset");
    }
}

} // namespace
