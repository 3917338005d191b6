// The command line: words to settings, the program's name, the too-many-words check.
#include "test_device.h"

#include "machine/screen.h"
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs parse_command_line on mutable copies of the words (it upper-cases in place).
struct command_line {
    // The pointers in argv lead into the buffers of these strings, so words must not grow, shrink
    // or be reassigned once the constructor has run, and a copy of the struct would still point
    // into the original.
    std::vector<std::string> words;
    std::vector<char *> argv;
    explicit command_line(std::vector<std::string> all) : words(std::move(all)) {
        for (auto &w : words) argv.push_back(w.data());
        // As in main, a null ends the vector; it is not counted, which is why parse passes
        // words.size() and not argv.size().
        argv.push_back(nullptr);
    }
    int parse() { return parse_command_line(static_cast<int>(words.size()), argv.data()); }
};

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override { reset_test_device(); }
};

// The number is kept in 16 bits: -5 becomes 65536 - 5 = 65531, and 65617 becomes 65617 - 65536 =
// 81. Digits end at the first other character, no digits give 0, and the last N: wins. A word
// without its colon in second place changes nothing.
TEST_F(CommandLine, WordsToSettings) {
    struct {
        std::vector<std::string> words;
        uint16_t sites;
        char layout;
    } cases[] = {
        {{"X"}, 81, 'R'},
        {{"N=50", "/?"}, 81, 'R'},
        {{"n:120", "l:g"}, 120, 'G'},
        {{"N:120abc"}, 120, 'R'},
        {{"N:+50"}, 50, 'R'},
        {{"N:"}, 0, 'R'},
        {{"N:abc"}, 0, 'R'},
        {{"N:-5"}, 65531, 'R'},
        {{"N:65617"}, 81, 'R'},
        {{"N:50", "N:60"}, 60, 'R'},
        {{"L:Random"}, 81, 'R'},
        {{"L:grid"}, 81, 'G'},
        {{"L:X"}, 81, 'X'},
        {{"L:"}, 81, '\0'},
        {{"N", ":", "LG", "N:\t 77"}, 77, 'R'},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "N:9"}, 9, 'R'},
    };
    // Nothing is reset between cases: L:Random expects 81 sites right after a case that left 60,
    // so each parse has to start again from the defaults.
    for (auto &c : cases) {
        std::vector<std::string> all{"quorvane"};
        all.insert(all.end(), c.words.begin(), c.words.end());
        command_line line(all);
        // Parsing goes on even with 0 or 65531 sites; its result says nothing about whether the
        // count is usable.
        EXPECT_EQ(line.parse(), RUN_GOES_ON);
        EXPECT_EQ(num_sites, c.sites) << c.words[0];
        EXPECT_EQ(layout, c.layout) << c.words[0];
    }
}

TEST_F(CommandLine, WordsAreUpperCasedInPlace) {
    command_line line({"quorvane", "n:12", "zé"});
    ASSERT_EQ(line.parse(), RUN_GOES_ON);
    EXPECT_STREQ(line.argv[1], "N:12");
    // In UTF-8 the é is the two bytes C3 A9, which must pass through unchanged; only the ASCII z
    // is raised.
    EXPECT_STREQ(line.argv[2], "Z\xc3\xa9");
}

// The name starts after the last slash or backslash, whichever comes later, stops at the first dot
// after that, and is cut to 15 characters.
TEST_F(CommandLine, ProgramNameFromThePath) {
    struct {
        const char *path, *name;
    } cases[] = {
        {"C:\\TOOLS\\ROUTE.EXE", "ROUTE"},
        {"C:\\TOOLS\\route.exe", "ROUTE"},
        {"/usr/local/bin/quorvane", "QUORVANE"},
        {"quorvane", "QUORVANE"},
        {"./build/a.b.c", "A"},
        {"/opt/x\\y/mixed.Name", "MIXED"},
        {"/bin/averyveryverylongprogramname.exe", "AVERYVERYVERYLO"},
        {"", ""},
    };
    for (auto &c : cases) {
        // The extra word keeps the parse from ending at the usage screen.
        command_line line({c.path, "X"});
        ASSERT_EQ(line.parse(), RUN_GOES_ON);
        EXPECT_STREQ(program_name, c.name) << c.path;
    }
}

TEST_F(CommandLine, NoWordsShowsTheUsageScreen) {
    command_line line({"/usr/bin/quorvane"});
    EXPECT_EQ(line.parse(), EXIT_NORMAL);
    EXPECT_EQ(grid_text(0, 29, 50), "Quorvane, Version 3.10");
    EXPECT_EQ(text_attrs[0][29], 14);
    EXPECT_EQ(grid_text(1), std::string(80, ' '));
    EXPECT_EQ(grid_text(2, 0, 9), "This is th");
    bool found = false;
    for (int row = 0; row < TEXT_ROWS; row++) {
        // Searching backwards from position 0 can match only at the start of the row, so the line
        // may stand on any row but must begin in column 0.
        found |= grid_text(row).rfind("Use: \"QUORVANE N:num_sites L:layout\"  ", 0) == 0;
        // Row 0 is left out because its title has attribute 14.
        for (int c = 0; row != 0 && c < TEXT_COLS; c++)
            ASSERT_EQ(text_attrs[row][c], 7) << row << "," << c;
        EXPECT_EQ(text_chars[row][78], ' ');
        EXPECT_EQ(text_chars[row][79], ' ');
    }
    EXPECT_TRUE(found);
}

TEST_F(CommandLine, EmptyArgumentVector) {
    // execve with no entries at all: no path, no words. The usage screen, with an
    // empty name, and no read of the missing entries.
    char *argv[] = {nullptr};
    EXPECT_EQ(parse_command_line(0, argv), EXIT_NORMAL);
    EXPECT_STREQ(program_name, "");
    // The defaults are in place even when the parse ends at the usage screen.
    EXPECT_EQ(num_sites, DEFAULT_SITES);
    bool found = false;
    for (int row = 0; row < TEXT_ROWS; row++)
        found |= grid_text(row).rfind("Use: \" N:num_sites L:layout\"  ", 0) == 0;
    EXPECT_TRUE(found);
}

TEST(CommandLineFatal, TenWordsAreTooMany) {
    reset_test_device();
    command_line nine(
        {"q", "N:50", "N:50", "N:50", "N:50", "N:50", "N:50", "N:50", "N:50", "N:50"});
    EXPECT_EQ(nine.parse(), RUN_GOES_ON);
    command_line ten(
        {"q", "N:50", "N:50", "N:50", "N:50", "N:50", "N:50", "N:50", "N:50", "N:50", "N:50"});
    set_video_mode(MODE_TEXT);
    EXPECT_EQ(ten.parse(), EXIT_TOO_MANY_WORDS_OR_NO_SPREAD);
    // Its one message, and nothing read: the settings keep what the nine words set.
    EXPECT_EQ(grid_text(1, 0, 35), "Too many parameters on command line.");
    EXPECT_EQ(grid_text(2, 0, 0), " ");
    EXPECT_EQ(num_sites, 50);
}

} // namespace
