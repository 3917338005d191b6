// The statistics panel. Labels and figures are printed through standard output, in
// the console's own colour; the title block is written in cyan.
#include "display/statistics_panel.h"

#include "display/version.h"
#include "machine/screen.h"
#include "search/search_schedule.h"
#include "settings/figures.h"
#include "settings/run_settings.h"

#include <cstdio>
#include <cstring>

static const int PANEL_COLUMN = 50;
static const int VALUE_END_COLUMN = 79;
// First column after the 17-character labels of rows 11 to 13.
static const int VALUE_AREA_COLUMN = PANEL_COLUMN + 17;

// Prints a value right-aligned to end in column 78, blanking the cells between the
// label and the value so no digit of an earlier, longer value stays behind.
static void show_value(int row, const char *text) {
    int column = VALUE_END_COLUMN - static_cast<int>(std::strlen(text));
    set_cursor(row, VALUE_AREA_COLUMN);
    for (int c = VALUE_AREA_COLUMN; c < column; c++) out_printf(" ");
    set_cursor(row, column);
    out_printf("%s", text);
}

void show_panel() {
    char text[40];
    set_cursor(0, PANEL_COLUMN);
    std::snprintf(text, sizeof text, "Quorvane, V%s", VERSION_TEXT);
    print_attr(text, PANEL_ATTRIBUTE);
    set_cursor(1, PANEL_COLUMN);
    print_attr("  Short tours, found live", PANEL_ATTRIBUTE);
    set_cursor(2, PANEL_COLUMN);
    print_attr("    Demonstration version", PANEL_ATTRIBUTE);
    set_cursor(4, PANEL_COLUMN);
    out_printf("Number of sites: %d", num_sites);
    set_cursor(7, PANEL_COLUMN);
    out_printf("Time elapsed:");
    set_cursor(11, PANEL_COLUMN);
    out_printf("Initial distance:");
    std::snprintf(text, sizeof text, "%.2f", initial_distance);
    set_cursor(11, VALUE_END_COLUMN - static_cast<int>(std::strlen(text)));
    out_printf("%s", text);
    set_cursor(12, PANEL_COLUMN);
    out_printf("Current distance:");
    set_cursor(13, PANEL_COLUMN);
    out_printf("Percent decrease:");
}

static const char *plural(unsigned count) {
    return count == 1 ? " " : "s";
}

void show_elapsed() {
    uint32_t t = current_time - start_time;
    uint32_t minutes = t / 60u;
    unsigned m = static_cast<uint16_t>(minutes);
    unsigned s = static_cast<unsigned>(t - 60u * minutes);
    set_cursor(8, PANEL_COLUMN);
    if (m != 0)
        out_printf("%2u minute%s %2u second%s", m, plural(m), s, plural(s));
    else
        out_printf("%2u second%s", s, plural(s));
}

void show_distances(int flag) {
    if (flag == 0) return;
    char text[40];
    std::snprintf(text, sizeof text, "%.2f", current_distance);
    show_value(12, text);
    double percent = (initial_distance - current_distance) * 100 / initial_distance;
    std::snprintf(text, sizeof text, "%.2f%%", percent);
    show_value(13, text);
}
