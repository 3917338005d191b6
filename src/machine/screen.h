// Screen services: the 80 x 25 text grid with its cursor, the 640 x 350 graphics
// framebuffer of mode 0x10, and the program's standard output, which is written at
// the cursor in either mode. One model serves every device; the devices only show it.
#pragma once
#include <cstdint>

constexpr int TEXT_ROWS = 25;
constexpr int TEXT_COLS = 80;
constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 350;
constexpr int CELL_WIDTH = 8;
constexpr int CELL_HEIGHT = 14;
constexpr int MODE_TEXT = 3;
constexpr int MODE_GRAPHICS = 0x10;

// Character codes of the text grid; written by every text operation.
extern unsigned char text_chars[TEXT_ROWS][TEXT_COLS];
// Attributes of the text grid (low nibble foreground, high nibble background).
extern unsigned char text_attrs[TEXT_ROWS][TEXT_COLS];
// 1 where the program wrote a character while in graphics mode; cleared by a mode set.
extern unsigned char text_written[TEXT_ROWS][TEXT_COLS];
// Graphics framebuffer, one colour index (0-15) a pixel; written by plot_pixel and by text.
extern unsigned char framebuffer[SCREEN_HEIGHT][SCREEN_WIDTH];
// Set by every change of the framebuffer; cleared by the device that shows it.
extern bool framebuffer_dirty;
// The same for the recorder (recording.h), which keeps its own pace.
extern bool framebuffer_changed;
// Cursor position, row first.
extern int cursor_row, cursor_col;
// The current video mode: MODE_TEXT or MODE_GRAPHICS.
extern int video_mode;

void set_video_mode(int mode);
// The screen as the program finds it when it starts: text mode, the model blank,
// nothing decided yet about standard output, no device open. For a run begun again in
// the same process (start_run); the user's terminal itself is left as it is.
void reset_screen();
void restore_text_mode(int force);
void set_cursor(int row, int column);
void print_attr(const char *text, int attribute);
void print_centred(const char *text, int row, int attribute);
void print_wrapped(const char *text);
void new_lines(int count);
void clear_row();
void plot_pixel(int row, int column, int colour);

// The program's standard output: formatted text written at the cursor, in either mode.
// Bytes are written as formatted, NUL bytes included.
void out_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same for a buffer of known length.
void out_write(const char *text, int length);

// Shows whatever changed on the graphics device now (called before any wait for a key).
void screen_present();
// Called often (from the keyboard's refill): presents at the device's own pace.
void screen_tick();
// While held, neither of them presents nor tells the recorder: a picture being redrawn
// (display/tour_drawing.h, redraw_tour) is shown only once it is whole.
void screen_hold(bool held);

// The moments of graphics mode that others follow (the recorder and the pace).
enum graphics_mode_event {
    GRAPHICS_MODE_ENTERING, // graphics mode set, its device not yet chosen
    GRAPHICS_MODE_SHOWN,    // its device chosen and open, as active_device
    GRAPHICS_MODE_LEAVING,  // before the device closes
};
// Told of those moments and of each presentation; set where the run starts
// (connect_run_hooks, run_sequence.h), so that the model knows nothing of what listens.
// nullptr: nobody.
extern void (*graphics_mode_hook)(graphics_mode_event event);
extern void (*presentation_hook)(bool urgent);
