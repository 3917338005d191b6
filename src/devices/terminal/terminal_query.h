// Asking the user's terminal what it can show: whether it takes images in the kitty
// graphics protocol or as sixels, and the size of its cells in pixels. The questions
// are sent early (terminal_query_start), so the round trip overlaps the run's set-up;
// the answers are read among the keys (keyboard.h), and waited for only when the
// terminal device opens (terminal_query_wait). Every terminal answers the primary
// device attributes query (CSI c), asked last: its answer ends the waiting. A terminal
// whose attributes name sixel, and whose graphics answer did not say kitty, is then
// asked the largest sixel image it takes (and the attributes again, to end that
// wait): kitty, asked that, logs it as an error.
#pragma once
#include <cstdint>

// The longest wait for the answers, from the moment the questions were sent (each
// round of them): long
// enough for a terminal at the far end of a slow SSH connection (a satellite link's
// round trip is about 600 ms), short enough to pass unnoticed beside the first
// screen. A terminal that has not answered by then is shown in character cells.
constexpr uint64_t QUERY_DEADLINE_MS = 1000;
// After the deadline, how long a late answer is still expected (a lone Escape waits
// longer meanwhile, so a late answer split after its first byte is not Escape).
constexpr uint64_t LATE_ANSWER_MS = 2000;
// The id of the kitty graphics query (its answer names it).
constexpr int KITTY_QUERY_ID = 31;

// What the terminal said, filled by parse_terminal_answer.
struct terminal_answers {
    bool kitty = false;      // the graphics query was answered OK
    bool sixel = false;      // the device attributes include 4 (sixel graphics)
    bool attributes = false; // the device attributes came (the last answer)
    int cell_width = 0;      // from CSI 16 t; 0 when not said
    int cell_height = 0;     //
    int graphics_width = 0;  // the largest sixel image, from XTSMGRAPHICS; 0 when not said
    int graphics_height = 0;
};

// Takes one answer, as the key decoder hands it over (from its Escape byte, a string
// without its terminator); answers of other kinds are ignored.
void parse_terminal_answer(terminal_answers *answers, const unsigned char *sequence, int length);

// Whether the program runs inside tmux or GNU screen, from TERM, TMUX and STY (nullptr
// when unset): TMUX or STY set, or TERM of screen* or tmux* (the multiplexer's own
// TERM, which survives ssh and sudo where its variables do not).
bool inside_multiplexer(const char *term, const char *tmux, const char *sty);
// Whether that multiplexer is GNU screen: STY set, or TERM of screen* without TMUX
// (tmux's own default TERM is screen too).
bool inside_gnu_screen(const char *term, const char *tmux, const char *sty);

// Sends the questions when graphics mode may go to this terminal: standard input and
// output terminals, TERM set and not dumb, and QUORVANE_CELLS not naming a cell style.
// The kitty query is left out inside a multiplexer, where cells are drawn anyway: tmux
// would take its text for the pane's title, GNU screen show it in its status line.
// Safe to call more than once; the first call asks.
void terminal_query_start();
// Waits for the answers (up to the deadline) and returns them; all zero when nothing
// was asked. Keys typed meanwhile stay in the queue, in order. Answers read on the way
// to a suspend count, however long the program was stopped.
const terminal_answers &terminal_query_wait();

// How graphics mode is drawn in the terminal.
enum terminal_look { LOOK_CELLS, LOOK_KITTY, LOOK_SIXEL };

// The look for QUORVANE_CELLS (nullptr when unset) and the answers: automatic (unset or
// "auto") takes kitty, then sixel, when the terminal said it takes them and the size
// of its cells in pixels is known, else cells; "kitty" and "sixel" are taken whenever
// the cell size is known; a cell style's name gives cells. What cannot be honoured
// (an unknown name, a protocol without a cell size) gives cells and *complaint a line
// to say so; *complaint is nullptr otherwise.
terminal_look choose_terminal_look(const char *quorvane_cells, const terminal_answers &answers,
                                   bool cell_size_known, const char **complaint);

// The size of the terminal's cells in pixels now: as the terminal said (CSI 16 t), else
// its pixel size (TIOCGWINSZ) divided by its cells; false when neither is known.
bool terminal_cell_pixels(const terminal_answers &answers, int *width, int *height);
