// Files of sites: the reader's faults as a table (line, status, words), both formats
// read right, and the placement into the working square with its shape kept.
#include "test_device.h"

#include "run/run_sequence.h"
#include "settings/exit_status.h"
#include "sites/layouts.h"
#include "sites/normalisation.h"
#include "sites/site_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string header(const char *dimension, const char *type = "EUC_2D") {
    return std::string("NAME : t\nTYPE : TSP\nDIMENSION : ") + dimension +
           "\nEDGE_WEIGHT_TYPE : " + type + "\nNODE_COORD_SECTION\n";
}

// n rows "i x y" of a spread-out set, numbered from `first`.
std::string rows(int n, int first = 1) {
    std::string text;
    // 7 shares no factor with 11, nor 5 with 13, so no spot comes twice in the first 143 rows. The
    // first three are "0 0", "7 5" and "3 10". With n = 0 the text stays empty.
    for (int i = 0; i < n; i++)
        text += std::to_string(first + i) + " " + std::to_string(i * 7 % 11) + " " +
                std::to_string(i * 5 % 13) + "\n";
    return text;
}

std::string plain(int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += std::to_string(i % 4) + " " + std::to_string(i / 4) + "\n";
    return text;
}

struct fault_case {
    const char *name;
    // A std::string rather than a C string, since one case carries a NUL byte in its middle; that
    // case states its length, 10, itself, or the text would end at the NUL.
    std::string text;
    int status;
    // Counted from 1; 0 stands for a text without any line. A missing keyword is reported where
    // its lack shows: at NODE_COORD_SECTION, or at the last line when the section never comes.
    unsigned line;
    const char *words; // a part of the fault's text
};

TEST(SiteFile, EveryFaultNamesItsLineAndStatus) {
    // Some headers stand without rows, as header("8") and header("12", "EXPLICIT"): the fault must
    // name the header's own line, 3 or 4, and not the rows that would be missing later.
    const fault_case cases[] = {
        {"empty file", "", EXIT_TOO_FEW_SITES, 0, "only 0 sites"},
        {"eight plain sites", plain(8), EXIT_TOO_FEW_SITES, 8, "only 8 sites"},
        {"241 plain sites", plain(241), EXIT_TOO_MANY_SITES, 241, "more than 240"},
        {"one number", "1 2\n3\n", EXIT_UNKNOWN_LAYOUT, 2, "one number"},
        {"three numbers", plain(3) + "1 2 3\n", EXIT_UNKNOWN_LAYOUT, 4, "\"3\" after x and y"},
        {"text for a number", "1 2\nx 2\n", EXIT_UNKNOWN_LAYOUT, 2, "\"x\" is not a number"},
        {"NaN", "1 2\n1 nan\n", EXIT_UNKNOWN_LAYOUT, 2, "\"nan\" is not a number"},
        {"infinity", "1 2\ninf 2\n", EXIT_UNKNOWN_LAYOUT, 2, "\"inf\" is not a number"},
        {"1e999", "1 2\n3 4\n1e999 2\n", EXIT_UNKNOWN_LAYOUT, 3, "\"1e999\""},
        {"hexadecimal", "0x10 2\n", EXIT_UNKNOWN_LAYOUT, 1, "is not a number"},
        {"two commas", "1,,2\n", EXIT_UNKNOWN_LAYOUT, 1, "\",2\" is not a number"},
        {"a NUL byte", std::string("1 2\n3 \0 4\n", 10), EXIT_UNKNOWN_LAYOUT, 2, "not text"},
        {"no spread in x",
         "# all on x = 5\n" + std::string("5 1\n5 2\n5 3\n5 4\n5 5\n5 6\n5 7\n5 8\n5 9\n"),
         EXIT_TOO_MANY_WORDS_OR_NO_SPREAD, 10, "no spread in x"},
        {"all on one spot",
         header("9") + rows(0) + "1 3 3\n2 3 3\n3 3 3\n4 3 3\n5 3 3\n6 3 3\n7 3 3\n8 3 3\n9 3 3\n",
         EXIT_TOO_MANY_WORDS_OR_NO_SPREAD, 14, "no spread"},
        {"unknown keyword", "NAME : t\nEDGE_WEIGHT_FORMAT : FULL_MATRIX\n", EXIT_UNKNOWN_LAYOUT, 2,
         "EDGE_WEIGHT_FORMAT is not a keyword"},
        {"GEO", header("12", "GEO") + rows(12), EXIT_UNKNOWN_LAYOUT, 4,
         "EDGE_WEIGHT_TYPE GEO is not taken"},
        {"EXPLICIT", header("12", "EXPLICIT"), EXIT_UNKNOWN_LAYOUT, 4, "EXPLICIT is not taken"},
        {"TYPE ATSP", "TYPE : ATSP\n", EXIT_UNKNOWN_LAYOUT, 1, "TYPE ATSP is not taken"},
        {"NODE_COORD_TYPE", "NODE_COORD_TYPE : THREED_COORDS\n", EXIT_UNKNOWN_LAYOUT, 1,
         "THREED_COORDS"},
        {"DIMENSION 8", header("8"), EXIT_TOO_FEW_SITES, 3, "DIMENSION of 8 sites"},
        {"DIMENSION 241", header("241"), EXIT_TOO_MANY_SITES, 3, "DIMENSION of 241 sites"},
        {"DIMENSION not a count", header("12.5"), EXIT_UNKNOWN_LAYOUT, 3, "DIMENSION \"12.5\""},
        {"DIMENSION missing", "NAME : t\nTYPE : TSP\nEDGE_WEIGHT_TYPE : ATT\nNODE_COORD_SECTION\n",
         EXIT_UNKNOWN_LAYOUT, 4, "DIMENSION is missing"},
        {"EDGE_WEIGHT_TYPE missing", "TYPE : TSP\nDIMENSION : 9\nNODE_COORD_SECTION\n",
         EXIT_UNKNOWN_LAYOUT, 3, "EDGE_WEIGHT_TYPE is missing"},
        {"no section", "NAME : t\nTYPE : TSP\n", EXIT_UNKNOWN_LAYOUT, 2,
         "NODE_COORD_SECTION is missing"},
        {"keyword twice", "NAME : a\nNAME : b\n", EXIT_UNKNOWN_LAYOUT, 2, "NAME is given twice"},
        {"fewer rows than DIMENSION", header("12") + rows(11) + "EOF\n", EXIT_UNKNOWN_LAYOUT, 17,
         "node 12 is missing: 11 sites where DIMENSION is 12"},
        {"more rows than DIMENSION", header("12") + rows(13), EXIT_UNKNOWN_LAYOUT, 18,
         "node 13 is outside 1 to DIMENSION (12)"},
        {"repeated node", header("12") + rows(3) + rows(1, 2), EXIT_UNKNOWN_LAYOUT, 9,
         "node 2 is given twice"},
        {"node 0", header("12") + rows(1, 0), EXIT_UNKNOWN_LAYOUT, 6, "node 0 is outside"},
        {"node without y", header("12") + "1 5\n", EXIT_UNKNOWN_LAYOUT, 6,
         "needs a number, x and y"},
        {"node number not a count", header("12") + "1.5 2 3\n", EXIT_UNKNOWN_LAYOUT, 6,
         "not a node number"},
        {"keyword after the section", header("12") + rows(12) + "DISPLAY_DATA_SECTION\n",
         EXIT_UNKNOWN_LAYOUT, 18, "DISPLAY_DATA_SECTION is not a keyword"},
        {"header keyword after the section", header("12") + rows(12) + "NAME : again\n",
         EXIT_UNKNOWN_LAYOUT, 18, "NAME after NODE_COORD_SECTION"},
    };
    for (const fault_case &c : cases) {
        file_sites sites;
        site_file_fault fault;
        EXPECT_EQ(read_site_text(c.text.data(), c.text.size(), &sites, &fault), c.status) << c.name;
        EXPECT_EQ(fault.status, c.status) << c.name;
        EXPECT_EQ(fault.line, c.line) << c.name << ": " << fault.text;
        // Only a part of the message is sought, so the wording around it can change without
        // touching the table.
        EXPECT_NE(std::string(fault.text).find(c.words), std::string::npos)
            << c.name << ": " << fault.text;
        // No half-read list may be left behind: the 1e999 case fails on its third line, after two
        // good ones, and still has to give a count of 0.
        EXPECT_EQ(sites.count, 0u) << c.name;
    }
}

TEST(SiteFile, ProblemFileReadsByNodeNumberInItsOwnDistance) {
    // Rows in any order, the keywords TSPLIB files carry, blanks and CRLF line ends.
    std::string text =
        "NAME: back\r\nCOMMENT : one\r\nCOMMENT : two\r\nTYPE: TSP\r\nDIMENSION: 9\r\n"
        "EDGE_WEIGHT_TYPE: ATT\r\nNODE_COORD_TYPE : TWOD_COORDS\r\n"
        "DISPLAY_DATA_TYPE : COORD_DISPLAY\r\nNODE_COORD_SECTION\r\n";
    // Node 9 comes first with 90.5 and -9e1 and has to land at index 8; node 1 comes last with
    // 10.5 and belongs at index 0. Storing the rows in file order would fail.
    for (int node = 9; node >= 1; node--)
        text += "  " + std::to_string(node) + "\t" + std::to_string(node * 10) + ".5  -" +
                std::to_string(node) + "e1\r\n";
    // These words are neither a keyword nor a row, so success shows that reading stops at EOF.
    text += "EOF\r\nanything after the end\n";
    file_sites sites;
    site_file_fault fault;
    ASSERT_EQ(read_site_text(text.data(), text.size(), &sites, &fault), RUN_GOES_ON) << fault.text;
    EXPECT_TRUE(sites.tsplib);
    EXPECT_EQ(sites.metric, METRIC_ATT);
    ASSERT_EQ(sites.count, 9u);
    EXPECT_EQ(sites.xy[0][0], 10.5);
    EXPECT_EQ(sites.xy[8][1], -90.0);
}

TEST(SiteFile, PlainLinesTakeBlanksTabsOrAComma) {
    // The comment and the empty line give no site, which leaves nine, the fewest the reader takes;
    // without the last three rows the text would be refused.
    std::string text = "# x y\n\n1 2\n3\t4\n5,6\n7 , 8\n  -9.5e0,+10\n.5 1.\n1 1\n2 2\n3 3\n";
    file_sites sites;
    site_file_fault fault;
    ASSERT_EQ(read_site_text(text.data(), text.size(), &sites, &fault), RUN_GOES_ON) << fault.text;
    EXPECT_FALSE(sites.tsplib);
    EXPECT_EQ(sites.metric, METRIC_STRAIGHT);
    ASSERT_EQ(sites.count, 9u);
    const double expected[9][2] = {{1, 2},   {3, 4}, {5, 6}, {7, 8}, {-9.5, 10},
                                   {0.5, 1}, {1, 1}, {2, 2}, {3, 3}};
    for (int s = 0; s < 9; s++) {
        EXPECT_EQ(sites.xy[s][0], expected[s][0]) << s;
        EXPECT_EQ(sites.xy[s][1], expected[s][1]) << s;
    }
}

// These tests fill the program's globals (site_file, num_sites, coords). TearDown runs even when
// an ASSERT leaves a test early, so reset_run() is not skipped.
class SiteFilePlacement : public ::testing::Test {
  protected:
    void SetUp() override { reset_test_device(); }
    void TearDown() override { reset_run(); }
};

// A map twice as wide as tall fills the working square's width, centred in height,
// north up; the search's draws follow the seed as after a grid.
TEST_F(SiteFilePlacement, OneScaleForBothAxesShorterCentredNorthUp) {
    std::string text;
    // Three rows of four: x is 100, 120, 140, 160 and y is 0, 10, 20. The longer span, 60 in x,
    // sets the scale of 20/60 for both axes.
    for (int i = 0; i < 12; i++)
        text += std::to_string(100 + (i % 4) * 20) + " " + std::to_string(i / 4 * 10) + "\n";
    site_file_fault fault;
    // Read into the global site_file, not a local, because load_file_coords() takes no argument.
    // It has to run before normalise_file_coords(), which rescales coords in place.
    ASSERT_EQ(read_site_text(text.data(), text.size(), &site_file, &fault), RUN_GOES_ON)
        << fault.text;
    ASSERT_EQ(load_file_coords(), RUN_GOES_ON);
    normalise_file_coords();
    ASSERT_EQ(num_sites, 12);
    // x from 100 to 160 spans 20; y from 0 to 20 spans 20 * 20/60, centred: 6.67 to 13.33.
    EXPECT_DOUBLE_EQ(coords[0][0], 0.0);
    EXPECT_DOUBLE_EQ(coords[3][0], 20.0);
    EXPECT_DOUBLE_EQ(coords[0][1], 10.0 + 20.0 / 6); // y = 0 is the bottom
    EXPECT_DOUBLE_EQ(coords[11][1], 10.0 - 20.0 / 6);
    // 20 apart in x, 10 in y: the shape kept.
    EXPECT_DOUBLE_EQ(coords[5][0] - coords[4][0], 2 * (coords[0][1] - coords[4][1]));
}

TEST_F(SiteFilePlacement, FileFaultEndsTheRunBeforeAnythingIsShown) {
    // 'R' with 81 sites is a permitted run, so this status can come only from the path.
    EXPECT_EQ(prepare_run('R', 81, 1, "/nonexistent/sites.tsp"), EXIT_UNKNOWN_LAYOUT);
    // 'X' alone would give the same status; here the bad letter and the bad path come together.
    EXPECT_EQ(prepare_run('X', 81, 1, "/nonexistent/sites.tsp"), EXIT_UNKNOWN_LAYOUT);
    EXPECT_EQ(site_file.count, 0u);
}

} // namespace
