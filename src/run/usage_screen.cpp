// The usage screen: one page in text mode explaining the command line.
#include "run/usage_screen.h"

#include "display/version.h"
#include "machine/screen.h"
#include "settings/figures.h"

#include <cstdio>

// Clears to text mode and prints the usage page from top to bottom; the spacing between its
// paragraphs comes from the explicit new_lines calls. One 200-byte buffer serves every formatted
// line, so each must be printed before the next is formed in it.
void show_usage(const char *program_name) {
    char text[200];
    restore_text_mode(1);
    std::snprintf(text, sizeof text, "Quorvane, Version %s", VERSION_TEXT);
    print_centred(text, 0, TITLE_ATTRIBUTE);
    new_lines(2);
    // The sentence runs on into the next call, with the line break placed by hand, so the two
    // strings must be edited together.
    print_wrapped("This is the demonstration version (and at present the only version) of");
    new_lines(1);
    print_wrapped("Quorvane, a program that searches for short tours through a set of sites.");
    new_lines(2);
    print_wrapped("Quorvane finds the shortest, or a nearly shortest, path connecting a set of "
                  "sites, such as the cities of a sales trip or the stops of a delivery round, "
                  "visiting each site once and returning to the start. The method it uses is "
                  "called simulated annealing, and you can watch it work: the tour is redrawn "
                  "as it improves.");
    new_lines(2);
    print_wrapped("Two input values can be specified on the DOS command line:");
    new_lines(1);
    // The name comes from the command line and may be any length: snprintf cuts the text at 199
    // characters. The fixed words here take 30, so a name of up to 169 fits whole.
    std::snprintf(text, sizeof text, "Use: \"%s N:num_sites L:layout\"  ", program_name);
    print_wrapped(text);
    new_lines(1);
    // The limits are read from the settings' constants, so this line follows a change to them; the
    // examples further down are literals and do not.
    std::snprintf(text, sizeof text,
                  "The number of sites (\"num_sites\") must be in the range %d through %d.",
                  MIN_SITES, MAX_SITES);
    print_wrapped(text);
    new_lines(1);
    print_wrapped("There are two types of layout available:");
    new_lines(1);
    print_wrapped("\"L:G\" produces a rectangular grid. \"L:R\" produces a random layout.");
    new_lines(1);
    std::snprintf(text, sizeof text, "Default values are N:%d and L:%c", DEFAULT_SITES,
                  DEFAULT_LAYOUT);
    print_wrapped(text);
    new_lines(2);
    // The example gives no L: word, so "randomly" holds only while DEFAULT_LAYOUT is 'R'.
    std::snprintf(text, sizeof text,
                  "For example, to specify 120 locations situated randomly use \"%s N:120\".",
                  program_name);
    print_wrapped(text);
    new_lines(1);
    // 13 x 13 = 169, so the count and the grid's sides must change together, and the count must
    // stay within MIN_SITES to MAX_SITES.
    std::snprintf(text, sizeof text,
                  "To specify 169 locations on an 13x13 grid use \"%s N:169 L:G\".", program_name);
    print_wrapped(text);
    new_lines(2);
    print_wrapped("Newer versions are published by the Quorvane project, from which this copy "
                  "came.");
    new_lines(1);
}
