// Graphics mode drawn in the user's terminal, for when no window can be opened, on the
// alternate screen. Input keeps coming through the keyboard's reading of standard
// input, so this device has no input of its own.
//
// Looks, chosen when the device opens (terminal_query.h asked the terminal):
//  - kitty graphics or sixel: the exact 640 x 350 screen as an image, enlarged by whole
//    factors and centred in whole cells (terminal_image.h); sixel images keep off the
//    last row, so that none makes the screen scroll. A terminal whose pixel area is too
//    small for the screen's own size is shown in cells meanwhile.
//  - cells: the 80 x 25 cells of the screen model, centred in a larger terminal: text
//    as text, everything else as a pattern of dots (cell_render.h). In 24 to 22 rows
//    the whole screen is squeezed into them; below 80 x 22 the terminal shows a
//    request to enlarge it.
//
// Choices, all read when the device opens:
//  - It opens only when standard input and output are both terminals and TERM is set
//    and not "dumb": without escape sequences there is no way to draw, so the off-screen
//    device takes graphics mode instead.
//  - QUORVANE_CELLS: auto (the default), kitty, sixel, or a pattern of cells: braille
//    (2 x 4 dots a cell), sextants, quadrants, halfblocks or ascii.
//  - The character set is UTF-8 when the first set of LC_ALL, LC_CTYPE and LANG names
//    it (the program's own locale is left alone); otherwise plain ASCII patterns.
//  - Colours of cells: 24-bit EGA colours when COLORTERM is truecolor or 24bit, the 16
//    ANSI colours otherwise, none when NO_COLOR is set. With colour the background is
//    black, as on the graphics screen.
//  - GNU screen (inside_gnu_screen), with its defaults, has no alternate screen (its
//    clearing keeps the user's lines in its scrollback) and erases to the terminal's
//    own background: the black background is painted cell by cell, every way out
//    clears what was drawn, and no title is sent (screen cannot give one back).
//
// Pacing: a frame is drawn at most every TERMINAL_FRAME_GAP_MS (longer after a costly frame) when
// the screen model changes, and at once when the program is about to wait for a key. In cells each
// frame renders the cells, compares them with what the terminal shows, and rewrites only those that
// differ; a kitty image gets the rectangle of the changed pixels written into it in
// place; sixel sends the band of cell rows that holds the changed pixel rows. Each frame is one
// buffered write, after which the hidden cursor is parked at the top-left cell (a
// cursor left low on the screen makes a terminal that is made smaller scroll the
// user's lines away). A resize (seen through the flag that SIGWINCH sets) or a return
// from a suspend clears the terminal and draws everything anew. While the terminal is
// given back (suspended, in the background) nothing at all is written.
#include "devices/device_choice.h"
#include "devices/terminal/cell_render.h"
#include "devices/terminal/terminal_image.h"
#include "devices/terminal/terminal_query.h"
#include "host/terminal.h"
#include "host/warnings.h"
#include "machine/clock.h"
#include "machine/device.h"
#include "machine/frame_pacing.h"
#include "machine/screen.h"
#include "pace/pace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Entered: alternate screen, cursor hidden. Left: cursor shown, colours reset, main
// screen. Written by the terminal on every way out and back in while the device is open.
static const char ENTER_SEQUENCE[] = "\033[?1049h\033[?25l";
static const char LEAVE_SEQUENCE[] = "\033[?25h\033[0m\033[?1049l";
// Text mode set anew: colours reset, cursor home, cleared.
static const char CLEAR_SEQUENCE[] = "\033[0m\033[H\033[2J";

// The id of the kitty image; its one placement is 1.
static const unsigned KITTY_IMAGE_ID = 6403500;
// The largest sixel image when the terminal does not say (xterm's default).
static const int SIXEL_MAX_WIDTH = 1000, SIXEL_MAX_HEIGHT = 1000;

// What the terminal shows now.
enum shown_kind { SHOWN_BLANK, SHOWN_REQUEST, SHOWN_CELLS, SHOWN_IMAGE };

// Every value of the terminal device, in one place; terminal_open starts it afresh
// (terminal = {}).
struct terminal_device_state {
    bool utf8;
    cell_style style;
    colour_depth depth;
    terminal_look look;
    terminal_answers answers;
    // Inside GNU screen (read when the device opens).
    bool gnu_screen;
    // Written when the terminal is given back: the kitty image deleted, then the leave
    // sequence.
    std::string leave_text;
    // What the terminal shows now.
    shown_kind showing;
    // In cells: what each cell shows, as last written, by model cell (squeezed: by terminal row),
    // and where the model's top-left cell is.
    cell_look shown[TEXT_ROWS][TEXT_COLS];
    int shown_rows; // TEXT_ROWS, or the rows squeezed into (22 to 24)
    int origin_row, origin_col;
    // As an image: its layout and the pixels it shows.
    image_layout shown_layout;
    unsigned char shown_pixels[SCREEN_HEIGHT][SCREEN_WIDTH];
    // The terminal must be cleared and everything drawn anew at the next frame.
    bool redraw_all;
    // Where the terminal's cursor stands (model row, column from 0), -1 when unknown.
    int at_row = -1, at_col = -1;
    // Foreground colour last selected, -1 when unknown.
    int at_colour = -1;
    // Frames that are not urgent: about 30 a second, and a costly one (a large kitty
    // image takes several milliseconds to compress) followed by a pause of ten times its
    // cost, counted from when it began (frame_pacing.h).
    frame_pacing pacing = frame_pacing_of(TERMINAL_FRAME_GAP_MS);
    // The frame being built; kept between frames so its storage is reused.
    std::string frame;
    // The user's title is saved on the terminal's own stack (SAVE_TITLE, below).
    bool title_saved;
};
static terminal_device_state terminal{};

// Brings the terminal's cursor to (row, column) by the shortest way: along the row
// over a few blank cells by writing blanks, further along by a cursor-forward, and
// anywhere else by addressing the cell.
static void frame_move(int row, int column) {
    if (row == terminal.at_row && column == terminal.at_col) return;
    if (row == terminal.at_row && column > terminal.at_col && terminal.at_col >= 0) {
        int gap = column - terminal.at_col;
        bool blank = gap <= 4;
        for (int c = terminal.at_col; blank && c < column; c++)
            blank = terminal.shown[row][c].glyph == ' ';
        if (blank) {
            terminal.frame.append(static_cast<size_t>(gap), ' ');
        } else {
            char sequence[32];
            std::snprintf(sequence, sizeof sequence, "\033[%dC", gap);
            terminal.frame += sequence;
        }
    } else {
        char sequence[32];
        std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", terminal.origin_row + row + 1,
                      terminal.origin_col + column + 1);
        terminal.frame += sequence;
    }
    terminal.at_row = row;
    terminal.at_col = column;
}

// Clears the whole terminal, black where there is colour; nothing is shown after it.
static void frame_clear() {
    if (terminal.showing == SHOWN_IMAGE && terminal.look == LOOK_KITTY)
        terminal.frame += kitty_delete_command(KITTY_IMAGE_ID);
    terminal.showing = SHOWN_BLANK;
    if (terminal.depth == COLOURS_TRUE) terminal.frame += "\033[0;48;2;0;0;0m";
    if (terminal.depth == COLOURS_16) terminal.frame += "\033[0;40m";
    terminal.frame += "\033[2J";
    if (terminal.gnu_screen && terminal.depth != COLOURS_NONE) {
        // No background colour erase there: the black is written, blank by blank.
        int rows, columns;
        terminal_size(&rows, &columns);
        for (int row = 0; row < rows; row++) {
            char move[32];
            std::snprintf(move, sizeof move, "\033[%d;1H", row + 1);
            terminal.frame += move;
            terminal.frame.append(static_cast<size_t>(columns), ' ');
        }
    }
    for (auto &row : terminal.shown)
        for (auto &cell : row) cell = {' ', 0};
    terminal.at_row = terminal.at_col = -1;
    terminal.at_colour = -1;
}

static void frame_cell(int row, int column, cell_look cell) {
    frame_move(row, column);
    if (cell.glyph != ' ' && cell.colour != terminal.at_colour && terminal.depth != COLOURS_NONE) {
        char sequence[32];
        colour_sgr(cell.colour, terminal.depth, sequence);
        terminal.frame += sequence;
        terminal.at_colour = cell.colour;
    }
    char bytes[4];
    terminal.frame.append(bytes, static_cast<size_t>(utf8_encode(cell.glyph, bytes)));
    terminal.at_col++;
    terminal.shown[row][column] = cell;
}

static void frame_send() {
    if (!terminal_is_ours()) {
        // The shell's screen now: everything is drawn anew when it is taken again.
        terminal.frame.clear();
        terminal.redraw_all = true;
        return;
    }
    if (!terminal.frame.empty()) {
        terminal.frame += "\033[H";
        terminal.at_row = terminal.at_col = -1;
        term_write(terminal.frame.data(), terminal.frame.size());
    }
    term_flush();
    terminal.frame.clear();
}

// The one-line request shown while the terminal is smaller than 80 x 22.
static void frame_request(int rows, int columns) {
    char text[128];
    int length =
        std::snprintf(text, sizeof text, "Please enlarge the terminal to %d x %d (it is %d x %d).",
                      TEXT_COLS, MIN_SQUEEZED_ROWS, columns, rows);
    if (length > columns) length = columns;
    frame_clear();
    terminal.showing = SHOWN_REQUEST;
    terminal.frame += "\033[1;1H";
    if (terminal.depth == COLOURS_TRUE) terminal.frame += "\033[38;2;170;170;170m";
    if (terminal.depth == COLOURS_16) terminal.frame += "\033[37m";
    terminal.frame.append(text, static_cast<size_t>(length));
    terminal.at_row = terminal.at_col = -1;
    terminal.at_colour = -1;
}

// The pace in the terminal's title, while the search is paced: the user's title is
// saved on the terminal's own stack (CSI 22;0t) before the first change and given back
// (CSI 23;0t) with the main screen on every way out; after a suspend it is saved and
// set anew. Unpaced, the title is never touched.
static const char SAVE_TITLE[] = "\033[22;0t";
static const char RESTORE_TITLE[] = "\033[23;0t";

static void terminal_graphics_title() {
    if (terminal.gnu_screen || !terminal_is_ours()) return;
    if (!terminal.title_saved && pace_rate() <= 0) return;
    char title[96];
    pace_title(title, sizeof title);
    std::string set_title = std::string("\033]0;") + title + "\007";
    if (!terminal.title_saved) term_puts(SAVE_TITLE);
    terminal.title_saved = true;
    term_puts(set_title.c_str());
    term_flush();
    std::string leave = terminal.leave_text + RESTORE_TITLE;
    std::string resume = std::string(ENTER_SEQUENCE) + SAVE_TITLE + set_title;
    terminal_set_leave_sequence(leave.c_str(), resume.c_str());
}

const char *terminal_unusable() {
    static const char WATCH_TERM[] =
        "nothing is drawn; to watch the search, set TERM to the terminal's type (say, "
        "TERM=xterm-256color)";
    static char reason[192];
    const char *term = std::getenv("TERM");
    if (!stdout_is_tty())
        return "standard output is not a terminal: nothing is drawn; to watch the search, run it "
               "with standard output on the terminal";
    if (!stdin_is_tty())
        return "standard input is not a terminal: keys come from it and nothing is drawn; to "
               "watch the search, run it with standard input on the terminal";
    if (term == nullptr || *term == '\0') {
        std::snprintf(reason, sizeof reason, "TERM is not set: %s", WATCH_TERM);
        return reason;
    }
    if (!term_takes_escapes()) {
        std::snprintf(reason, sizeof reason, "TERM=dumb takes no escape sequences: %s", WATCH_TERM);
        return reason;
    }
    return nullptr;
}

static bool terminal_open() {
    if (terminal_unusable() != nullptr) return false;
    terminal = {};
    terminal.gnu_screen =
        inside_gnu_screen(std::getenv("TERM"), std::getenv("TMUX"), std::getenv("STY"));
    terminal.utf8 =
        locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    const char *cells = std::getenv("QUORVANE_CELLS");
    terminal.style = cell_style_from(cells, terminal.utf8);
    terminal.depth = colour_depth_from(std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
    terminal_query_start(); // when the run did not ask before
    terminal.answers = terminal_query_wait();
    int cell_width, cell_height;
    const char *complaint;
    terminal.look = choose_terminal_look(
        cells, terminal.answers, terminal_cell_pixels(terminal.answers, &cell_width, &cell_height),
        &complaint);
    static bool complained;
    if (complaint != nullptr && !complained) {
        complained = true;
        // Held, like every line of the start of graphics mode, until the terminal is back
        // in text mode at the end: written now it would be lost with the final clear.
        warn("QUORVANE_CELLS=%s: %s; drawing in character cells", cells, complaint);
    }
    terminal.leave_text = terminal.look == LOOK_KITTY ? kitty_delete_command(KITTY_IMAGE_ID) : "";
    // GNU screen's main screen is where the picture is: it is cleared on the way out.
    if (terminal.gnu_screen) terminal.leave_text += CLEAR_SEQUENCE;
    terminal.leave_text += LEAVE_SEQUENCE;
    // After a return from a suspend the alternate screen is entered anew (and blank):
    // the resumed flag then has the next frame draw everything again.
    terminal_set_leave_sequence(terminal.leave_text.c_str(), ENTER_SEQUENCE);
    pace_title_listener = terminal_graphics_title;
    terminal_graphics_title();
    terminal_resized = 0;
    terminal_resumed = 0;
    terminal.frame += ENTER_SEQUENCE;
    terminal.showing = SHOWN_BLANK;
    frame_clear();
    frame_send();
    // Cleared and blank: the first frame draws what the model holds.
    terminal.redraw_all = false;
    return true;
}

// Back to text mode: text mode is set anew on the program's own screen (colours reset,
// cleared, cursor home), and that screen is then left, so the user's screen comes back
// as it was before the run, as full-screen programs leave it; what text mode writes
// from here on goes there.
static void terminal_close() {
    // Given back meanwhile, the terminal had the leave sequence then: nothing more.
    if (terminal_is_ours()) {
        if (terminal.look == LOOK_KITTY) term_puts(kitty_delete_command(KITTY_IMAGE_ID).c_str());
        term_puts(CLEAR_SEQUENCE);
        term_puts(LEAVE_SEQUENCE);
        if (terminal.title_saved) term_puts(RESTORE_TITLE);
    }
    terminal.title_saved = false;
    pace_title_listener = nullptr;
    terminal_set_leave_sequence("", "");
    term_flush();
}

// Takes the terminal's flags: true when it must be cleared and drawn anew (resized,
// or given back and taken again after a suspend).
static bool take_terminal_flags() {
    bool taken = false;
    if (terminal_resized) {
        terminal_resized = 0;
        taken = true;
    }
    if (terminal_resumed) {
        terminal_resumed = 0;
        taken = true;
    }
    return taken;
}

// The screen as an image, in the given layout: what changed since the last frame.
static void draw_image(const image_layout &layout) {
    bool anew = terminal.redraw_all || terminal.showing != SHOWN_IMAGE ||
                std::memcmp(&layout, &terminal.shown_layout, sizeof layout) != 0;
    if (anew && terminal.showing != SHOWN_BLANK) frame_clear();
    terminal.redraw_all = false;
    // The pixel rows that changed.
    int first = 0, last = SCREEN_HEIGHT - 1;
    if (!anew) {
        while (first < SCREEN_HEIGHT &&
               std::memcmp(framebuffer[first], terminal.shown_pixels[first], SCREEN_WIDTH) == 0)
            first++;
        if (first == SCREEN_HEIGHT) return;
        while (std::memcmp(framebuffer[last], terminal.shown_pixels[last], SCREEN_WIDTH) == 0)
            last--;
    }
    int cell_width, cell_height;
    terminal_cell_pixels(terminal.answers, &cell_width, &cell_height);
    terminal.origin_row = terminal.origin_col = 0;
    char move[32];
    if (terminal.look == LOOK_KITTY && !anew) {
        // The columns that changed, within those rows.
        int left = SCREEN_WIDTH, right = 0;
        for (int y = first; y <= last; y++) {
            int from = 0, to = SCREEN_WIDTH;
            while (from < left && framebuffer[y][from] == terminal.shown_pixels[y][from]) from++;
            while (to > right && to > from &&
                   framebuffer[y][to - 1] == terminal.shown_pixels[y][to - 1])
                to--;
            if (from < to) {
                left = std::min(left, from);
                right = std::max(right, to);
            }
        }
        kitty_encode_update(&terminal.frame, framebuffer, layout, KITTY_IMAGE_ID, first, last + 1,
                            left, right);
    } else if (terminal.look == LOOK_KITTY) {
        std::snprintf(move, sizeof move, "\033[%d;%dH", layout.row + 1, layout.column + 1);
        terminal.frame += move;
        kitty_encode_frame(&terminal.frame, framebuffer, layout, KITTY_IMAGE_ID);
    } else {
        // Whole cell rows, from the one that holds the first changed pixel row.
        int top_row = first * layout.factor_y / cell_height;
        int bottom_row = ((last + 1) * layout.factor_y + cell_height - 1) / cell_height;
        int top = top_row * cell_height;
        int bottom = std::min(layout.height, bottom_row * cell_height);
        std::snprintf(move, sizeof move, "\033[%d;%dH", layout.row + top_row + 1,
                      layout.column + 1);
        terminal.frame += move;
        sixel_encode_rows(&terminal.frame, framebuffer, layout, top, bottom);
    }
    terminal.at_row = terminal.at_col = -1;
    std::memcpy(terminal.shown_pixels, framebuffer, sizeof terminal.shown_pixels);
    terminal.shown_layout = layout;
    terminal.showing = SHOWN_IMAGE;
}

// The screen in cells: centred when the terminal is larger than 80 x 25, squeezed into
// its rows at 80 x 24 to 80 x 22.
static void draw_cells(int rows, int columns) {
    int model_rows = rows >= TEXT_ROWS ? TEXT_ROWS : std::min(rows, MAX_SQUEEZED_ROWS);
    int top = (rows - model_rows) / 2, left = (columns - TEXT_COLS) / 2;
    if (terminal.showing != SHOWN_BLANK &&
        (terminal.redraw_all || terminal.showing != SHOWN_CELLS ||
         model_rows != terminal.shown_rows || top != terminal.origin_row ||
         left != terminal.origin_col))
        frame_clear();
    terminal.redraw_all = false;
    terminal.showing = SHOWN_CELLS;
    terminal.shown_rows = model_rows;
    terminal.origin_row = top;
    terminal.origin_col = left;
    for (int row = 0; row < model_rows; row++)
        for (int column = 0; column < TEXT_COLS; column++) {
            cell_look cell = model_rows == TEXT_ROWS
                                 ? render_cell(row, column, terminal.style)
                                 : render_squeezed_cell(row, column, model_rows, terminal.style);
            if (!(cell == terminal.shown[row][column])) frame_cell(row, column, cell);
        }
}

// Draws one frame at the terminal's present size.
static void draw_frame() {
    int rows, columns;
    terminal_size(&rows, &columns);
    framebuffer_dirty = false;
    int cell_width, cell_height;
    image_layout layout;
    if (terminal.look != LOOK_CELLS &&
        terminal_cell_pixels(terminal.answers, &cell_width, &cell_height)) {
        bool sixel = terminal.look == LOOK_SIXEL;
        int max_width =
            terminal.answers.graphics_width > 0 ? terminal.answers.graphics_width : SIXEL_MAX_WIDTH;
        int max_height = terminal.answers.graphics_height > 0 ? terminal.answers.graphics_height
                                                              : SIXEL_MAX_HEIGHT;
        if (choose_image_layout(columns, sixel ? rows - 1 : rows, cell_width, cell_height,
                                sixel ? max_width : 0, sixel ? max_height : 0, &layout)) {
            draw_image(layout);
            frame_send();
            return;
        }
    }
    if (rows < MIN_SQUEEZED_ROWS || columns < TEXT_COLS) {
        if (terminal.redraw_all || terminal.showing != SHOWN_REQUEST) frame_request(rows, columns);
        terminal.redraw_all = false;
    } else {
        draw_cells(rows, columns);
    }
    frame_send();
}

static void terminal_present(bool urgent) {
    if (!terminal_is_ours()) return;
    uint64_t now = clock_milliseconds();
    if (!urgent && !frame_due(terminal.pacing, now)) return;
    // The flags are taken before the size is asked, so a resize that comes after is
    // seen anew; one that comes while the frame is drawn has it drawn again at once
    // (a few times at most: a window being dragged sends a stream of them).
    if (take_terminal_flags()) terminal.redraw_all = true;
    if (!terminal.redraw_all && !framebuffer_dirty) return;
    draw_frame();
    frame_shown(terminal.pacing, now, clock_milliseconds() - now);
    for (int again = 0; again < 3 && take_terminal_flags(); again++) {
        terminal.redraw_all = true;
        draw_frame();
    }
}

const graphics_device terminal_graphics_device = {"terminal",       terminal_open, terminal_close,
                                                  terminal_present, nullptr,       nullptr};
