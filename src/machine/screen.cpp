// Screen services over one screen model: the 80 x 25 text grid with its cursor and,
// in graphics mode 0x10, the 640 x 350 framebuffer. This file owns the model and
// text mode on the user's terminal; graphics mode is shown by a device (device.h).
//
// Text mode goes to standard output in one of three ways:
//  - a terminal whose screen the program has set anew: the grid is mirrored with
//    cursor addressing and colours by escape sequence;
//  - a terminal not yet set anew (the user's shell output is on it, and where the
//    cursor stands is unknown): plain text, with colours and line clearing by
//    escape sequence;
//  - a pipe or a file (or TERM=dumb): plain text only, the cursor model turning
//    moves into line breaks and spaces. No escape byte ever reaches a pipe.
#include "machine/screen.h"

#include "host/terminal.h"
#include "host/warnings.h"
#include "machine/device.h"
#include "machine/font.h"
#include "machine/palette.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

unsigned char text_chars[TEXT_ROWS][TEXT_COLS];
unsigned char text_attrs[TEXT_ROWS][TEXT_COLS];
unsigned char text_written[TEXT_ROWS][TEXT_COLS];
unsigned char framebuffer[SCREEN_HEIGHT][SCREEN_WIDTH];
bool framebuffer_dirty;
bool framebuffer_changed;
int cursor_row, cursor_col;
int video_mode = MODE_TEXT;

const graphics_device *active_device;
const graphics_device *(*device_chooser)(int mode);
void (*graphics_mode_hook)(graphics_mode_event event);
void (*presentation_hook)(bool urgent);

// Colour of standard-output text in graphics mode (the program does not choose one).
static const int STDOUT_GRAPHICS_COLOUR = 7;

enum output_kind { OUTPUT_UNKNOWN, OUTPUT_PLAIN, OUTPUT_TERMINAL };
// The screen's own values beside the model, in one place: how standard output is
// written and where it stands. reset_screen starts them afresh (screen = {}).
struct screen_state {
    output_kind output = OUTPUT_UNKNOWN;
    bool use_colour;
    // True once text mode has been set anew on a terminal: the grid is mirrored there.
    bool terminal_addressed;
    // Where the text written to standard output stands, in grid coordinates. The row
    // may go negative when the grid scrolls past it.
    int stream_row, stream_col;
    // Attribute of the last colour sequence sent (-1: the terminal's own colours).
    int stream_attr = -1;
    // While set, text-mode characters go into the grid only (see print_wrapped).
    bool stream_suppressed;
    // Number of times the grid has scrolled.
    int scroll_count;
    // screen_hold: no picture is presented.
    bool presents_held;
};
static screen_state screen{};

// A screen without a terminal (the web page) shows text mode on a device too.
static void show_text_mode_on_device() {
    if (device_chooser != nullptr) active_device = device_chooser(MODE_TEXT);
}

static void decide_output() {
    if (screen.output != OUTPUT_UNKNOWN) return;
    show_text_mode_on_device();
    // The screen the program starts on is a text screen in light grey on black.
    std::memset(text_chars, ' ', sizeof text_chars);
    std::memset(text_attrs, 7, sizeof text_attrs);
    screen.output = stdout_is_tty() && term_takes_escapes() ? OUTPUT_TERMINAL : OUTPUT_PLAIN;
    const char *no_colour = std::getenv("NO_COLOR");
    screen.use_colour =
        screen.output == OUTPUT_TERMINAL && !(no_colour != nullptr && *no_colour != '\0');
}

// Sends the colour sequence for an attribute. Light grey on black is the terminal's
// own colours, so ordinary text looks as the user's other programs do. Any other
// attribute brings its background too, black included, as on the screen it models:
// yellow on the terminal's own background would hardly show on a light terminal.
static void stream_colour(int attribute) {
    if (!screen.use_colour || attribute == screen.stream_attr) return;
    screen.stream_attr = attribute;
    if (attribute == 7) {
        term_puts("\033[0m");
        return;
    }
    int fg = attribute & 15, bg = (attribute >> 4) & 7;
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\033[0;%d;%dm",
                  ega_to_ansi[fg & 7] + (fg & 8 ? 90 : 30), 40 + ega_to_ansi[bg]);
    term_puts(sequence);
}

// Brings the output stream to grid position (row, column) before a character is
// written there.
static void stream_move(int row, int column) {
    if (row == screen.stream_row && column == screen.stream_col) return;
    if (screen.terminal_addressed) {
        char sequence[32];
        std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", row + 1, column + 1);
        term_puts(sequence);
    } else {
        // Plain text cannot go back: a position behind the stream starts a new line.
        if (row < screen.stream_row || (row == screen.stream_row && column < screen.stream_col)) {
            term_puts("\n");
            screen.stream_row = row;
            screen.stream_col = 0;
        }
        if (screen.stream_row < row) {
            for (; screen.stream_row < row; screen.stream_row++) term_puts("\n");
            screen.stream_col = 0;
        }
        for (; screen.stream_col < column; screen.stream_col++) term_puts(" ");
    }
    screen.stream_row = row;
    screen.stream_col = column;
}

// Moves the terminal's cursor to the model's, so the user's next output lands there.
static void stream_settle() {
    if (screen.terminal_addressed) stream_move(cursor_row, cursor_col);
}

// Writes one grid character to the stream, in the cell's colour.
static void stream_put(unsigned char ch, int attribute) {
    stream_colour(attribute);
    // A NUL byte shows as a blank cell; a terminal would not move past it.
    char byte = ch == 0 && screen.output == OUTPUT_TERMINAL ? ' ' : static_cast<char>(ch);
    term_write(&byte, 1);
    screen.stream_col++;
}

static void draw_cell(int row, int column) {
    const unsigned char *glyph = font_8x14[text_chars[row][column]];
    unsigned char colour = text_attrs[row][column] & 15;
    for (int y = 0; y < CELL_HEIGHT; y++) {
        unsigned char *pixels = &framebuffer[row * CELL_HEIGHT + y][column * CELL_WIDTH];
        unsigned bits = glyph[y];
        for (int x = 0; x < CELL_WIDTH; x++) pixels[x] = (bits & (0x80u >> x)) ? colour : 0;
    }
    framebuffer_dirty = true;
    framebuffer_changed = true;
}

static void scroll_up() {
    screen.scroll_count++;
    std::memmove(text_chars[0], text_chars[1], sizeof text_chars - sizeof text_chars[0]);
    std::memmove(text_attrs[0], text_attrs[1], sizeof text_attrs - sizeof text_attrs[0]);
    std::memmove(text_written[0], text_written[1], sizeof text_written - sizeof text_written[0]);
    int last = TEXT_ROWS - 1;
    std::memset(text_chars[last], ' ', TEXT_COLS);
    std::memset(text_written[last], 0, TEXT_COLS);
    for (int c = 0; c < TEXT_COLS; c++) text_attrs[last][c] = text_attrs[last - 1][c];
    if (video_mode == MODE_GRAPHICS) {
        std::memmove(framebuffer[0], framebuffer[CELL_HEIGHT],
                     sizeof framebuffer - CELL_HEIGHT * SCREEN_WIDTH);
        std::memset(framebuffer[SCREEN_HEIGHT - CELL_HEIGHT], 0, CELL_HEIGHT * SCREEN_WIDTH);
        framebuffer_dirty = true;
        framebuffer_changed = true;
        return;
    }
    if (screen.terminal_addressed) {
        // The terminal may have more rows than the grid, so it is not scrolled: the
        // grid is written out anew.
        for (int row = 0; row < TEXT_ROWS; row++) {
            stream_move(row, 0);
            for (int c = 0; c < TEXT_COLS; c++) stream_put(text_chars[row][c], text_attrs[row][c]);
        }
    } else {
        screen.stream_row--;
    }
}

static void cursor_down() {
    if (++cursor_row >= TEXT_ROWS) {
        scroll_up();
        cursor_row = TEXT_ROWS - 1;
    }
}

// Writes one character at the cursor and advances it. attribute < 0 keeps the cell's
// attribute (standard output in text mode, and attribute 0).
static void put_char(unsigned char ch, int attribute) {
    int row = cursor_row, column = cursor_col;
    text_chars[row][column] = ch;
    if (attribute > 0) text_attrs[row][column] = static_cast<unsigned char>(attribute);
    if (video_mode == MODE_GRAPHICS) {
        text_written[row][column] = 1;
        draw_cell(row, column);
    } else if (!screen.stream_suppressed) {
        stream_move(row, column);
        stream_put(ch, text_attrs[row][column]);
    }
    if (++cursor_col >= TEXT_COLS) {
        cursor_col = 0;
        cursor_down();
    }
}

// Standard output: a line feed goes to column 0 of the next row, a carriage return to
// column 0; every other byte is a character.
static void put_output_char(unsigned char ch) {
    if (ch == '\n') {
        bool plain = video_mode != MODE_GRAPHICS && !screen.terminal_addressed;
        if (plain) {
            if (screen.stream_row < cursor_row) stream_move(cursor_row, 0);
            term_puts("\n");
            screen.stream_col = 0;
        }
        cursor_col = 0;
        cursor_down();
        if (plain) screen.stream_row = cursor_row;
        return;
    }
    if (ch == '\r') {
        cursor_col = 0;
        return;
    }
    if (video_mode == MODE_GRAPHICS) text_attrs[cursor_row][cursor_col] = STDOUT_GRAPHICS_COLOUR;
    put_char(ch, -1);
}

// Text mode shows what was written at once, with the terminal's cursor at the model's.
static void flush_text() {
    if (video_mode == MODE_TEXT) {
#ifdef __EMSCRIPTEN__
        framebuffer_dirty = true; // the canvas shows the text grid
#endif
        stream_settle();
        term_flush();
    }
}

void out_write(const char *text, int length) {
    decide_output();
    for (int i = 0; i < length; i++) put_output_char(static_cast<unsigned char>(text[i]));
    flush_text();
}

void out_printf(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
    out_write(text, length);
}

static void clear_model() {
    std::memset(text_chars, ' ', sizeof text_chars);
    std::memset(text_attrs, 7, sizeof text_attrs);
    std::memset(text_written, 0, sizeof text_written);
    std::memset(framebuffer, 0, sizeof framebuffer);
    framebuffer_dirty = true;
    framebuffer_changed = true;
    cursor_row = cursor_col = 0;
}

void set_video_mode(int mode) {
    decide_output();
    // A device that showed graphics mode on the terminal's own alternate screen sets
    // text mode anew there and leaves it: the user's screen is back as it was, with the
    // cursor where it stood, and is not cleared.
    bool user_screen_back = false;
    if (active_device != nullptr) {
        if (graphics_mode_hook != nullptr) graphics_mode_hook(GRAPHICS_MODE_LEAVING);
        bool screen_taken = terminal_screen_taken();
        active_device->close();
        active_device = nullptr;
        user_screen_back = screen_taken && !terminal_screen_taken();
    }
    clear_model();
    if (mode == MODE_GRAPHICS) {
        term_flush();
        video_mode = MODE_GRAPHICS;
        // Lines for standard error are held while the terminal may be about to show
        // graphics mode, and go on being held only if it does.
        warnings_hold();
        if (graphics_mode_hook != nullptr) graphics_mode_hook(GRAPHICS_MODE_ENTERING);
        active_device = device_chooser != nullptr ? device_chooser(MODE_GRAPHICS) : nullptr;
        if (graphics_mode_hook != nullptr) graphics_mode_hook(GRAPHICS_MODE_SHOWN);
        if (!terminal_screen_taken()) warnings_release();
        return;
    }
    video_mode = MODE_TEXT;
    show_text_mode_on_device();
    if (screen.output == OUTPUT_TERMINAL && !user_screen_back) {
        // Colours reset, screen cleared, cursor home; what the terminal showed is pushed
        // up into its scrollback first, so nothing the user had on it is lost.
        term_scroll_away();
        term_puts("\033[0m\033[H\033[2J");
        screen.terminal_addressed = true;
        screen.stream_attr = -1;
    } else {
        // The text goes on after the user's own, as plain text from a line of its own.
        if (user_screen_back) {
            screen.terminal_addressed = false;
            screen.stream_attr = -1;
        }
        if (screen.stream_col > 0) term_puts("\n");
    }
    screen.stream_row = screen.stream_col = 0;
    term_flush();
    warnings_release(); // on the screen just cleared, or after the user's own
}

void reset_screen() {
    if (active_device != nullptr) {
        if (graphics_mode_hook != nullptr) graphics_mode_hook(GRAPHICS_MODE_LEAVING);
        active_device->close();
        active_device = nullptr;
    }
    std::memset(text_chars, 0, sizeof text_chars);
    std::memset(text_attrs, 0, sizeof text_attrs);
    std::memset(text_written, 0, sizeof text_written);
    std::memset(framebuffer, 0, sizeof framebuffer);
    framebuffer_dirty = false;
    framebuffer_changed = false;
    cursor_row = cursor_col = 0;
    video_mode = MODE_TEXT;
    screen = {};
}

void restore_text_mode(int force) {
    if (video_mode == MODE_TEXT && !force) return;
    set_video_mode(MODE_TEXT);
}

void set_cursor(int row, int column) {
    if (row < 0) row = 0;
    if (row >= TEXT_ROWS) row = TEXT_ROWS - 1;
    if (column < 0) column = 0;
    if (column >= TEXT_COLS) column = TEXT_COLS - 1;
    cursor_row = row;
    cursor_col = column;
}

void print_attr(const char *text, int attribute) {
    decide_output();
    for (const char *p = text; *p != '\0'; p++) put_char(static_cast<unsigned char>(*p), attribute);
    flush_text();
}

void print_centred(const char *text, int row, int attribute) {
    int column = (TEXT_COLS - static_cast<int>(std::strlen(text))) / 2;
    set_cursor(row, column < 0 ? 0 : column);
    print_attr(text, attribute);
}

// Usable width of a wrapped paragraph: the last two columns are never written.
static const int WRAP_WIDTH = TEXT_COLS - 2;

// Writes the paragraph into the grid by the wrapping rules; a cut word is blanked
// where it stood and written anew on the next row.
static void wrap_into_grid(const char *text, int length) {
    int i = 0;
    while (i < length) {
        put_char(static_cast<unsigned char>(text[i]), 0);
        if (cursor_col != WRAP_WIDTH || i + 1 >= length) {
            i++;
            continue;
        }
        // The row is full: what follows starts the next row.
        cursor_col = 0;
        cursor_down();
        if (text[i] == ' ') {
            i++;
            continue;
        }
        if (text[i + 1] == ' ') {
            for (i++; i < length && text[i] == ' ';) i++;
            continue;
        }
        int start = i;
        while (start > 0 && text[start - 1] != ' ') start--;
        int row = cursor_row;
        cursor_row = row - 1;
        cursor_col = WRAP_WIDTH - (i - start + 1);
        for (int k = start; k <= i; k++) put_char(' ', 0);
        cursor_row = row;
        cursor_col = 0;
        i = start;
    }
}

void print_wrapped(const char *text) {
    decide_output();
    int length = static_cast<int>(std::strlen(text));
    int run = 0;
    for (int i = 0; i < length; i++) {
        run = text[i] == ' ' ? 0 : run + 1;
        if (run >= WRAP_WIDTH) {
            print_attr(text, 0);
            return;
        }
    }
    bool plain_stream = video_mode == MODE_TEXT && !screen.terminal_addressed;
    if (!plain_stream) {
        wrap_into_grid(text, length);
        flush_text();
        return;
    }
    // Plain text cannot go back to blank a cut word, so the paragraph is laid out in
    // the grid first and then written out as it stands there.
    int first_row = cursor_row, first_col = cursor_col;
    int scrolls_before = screen.scroll_count;
    screen.stream_suppressed = true;
    wrap_into_grid(text, length);
    screen.stream_suppressed = false;
    first_row -= screen.scroll_count - scrolls_before;
    int end_row = cursor_row, end_col = cursor_col;
    for (int row = first_row < 0 ? 0 : first_row; row <= end_row; row++) {
        int from = row == first_row ? first_col : 0;
        int to = row == end_row ? end_col : WRAP_WIDTH;
        // Blanks left at the end of a full row (a cut word) are not written out.
        if (row != end_row)
            while (to > from && text_chars[row][to - 1] == ' ') to--;
        for (int column = from; column < to; column++) {
            stream_move(row, column);
            stream_put(text_chars[row][column], text_attrs[row][column]);
        }
    }
    flush_text();
}

void new_lines(int count) {
    decide_output();
    for (int k = 0; k < count; k++) cursor_down();
    cursor_col = 0;
    if (video_mode == MODE_TEXT && !screen.terminal_addressed) stream_move(cursor_row, 0);
    flush_text();
}

void clear_row() {
    decide_output();
    int row = cursor_row;
    unsigned char attribute = text_attrs[row][0];
    for (int c = 0; c < TEXT_COLS; c++) {
        text_chars[row][c] = ' ';
        text_attrs[row][c] = attribute;
        text_written[row][c] = 0;
    }
    cursor_col = 0;
    if (video_mode == MODE_GRAPHICS) {
        std::memset(framebuffer[row * CELL_HEIGHT], 0, CELL_HEIGHT * SCREEN_WIDTH);
        framebuffer_dirty = true;
        framebuffer_changed = true;
        return;
    }
    if (screen.output == OUTPUT_TERMINAL) {
        if (screen.terminal_addressed) {
            stream_move(row, 0);
        } else {
            term_puts("\r");
            screen.stream_col = 0;
        }
        stream_colour(attribute);
        term_puts("\033[2K");
    }
    flush_text();
}

void plot_pixel(int row, int column, int colour) {
    framebuffer[row][column] = static_cast<unsigned char>(colour);
    framebuffer_dirty = true;
    framebuffer_changed = true;
}

void screen_hold(bool held) {
    screen.presents_held = held;
}

void screen_present() {
    if (screen.presents_held) return;
    // With no device nothing is owed: the picture is shown nowhere.
    if (active_device != nullptr)
        active_device->present(true);
    else
        framebuffer_dirty = false;
    if (framebuffer_changed && presentation_hook != nullptr) presentation_hook(true);
    term_flush();
}

void screen_tick() {
    if (screen.presents_held) return;
    if (active_device != nullptr && framebuffer_dirty) active_device->present(false);
    if (framebuffer_changed && presentation_hook != nullptr) presentation_hook(false);
}
