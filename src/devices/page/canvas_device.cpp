// The web page's canvas: the one device of the web build. It shows the screen model
// in either mode (the 640 x 350 framebuffer in graphics mode; in text mode the 80 x 25
// grid drawn with the same 8 x 14 font, which fills the same 640 x 350), feeds the
// key queue from the page's key events, and gives the browser its turn.
//
// The page (web/quorvane-page.js, the object quorvanePage) owns everything of the
// browser: the canvases and their scaling, the key events and their translation, the
// screenshot, fullscreen, the status line. This file owns the picture in RGBA, the
// pacing of the browser's turns, and telling the page the search's pace (pace.h),
// which it shows in the status line below the canvas while graphics mode is on.
// Every run on the page uses the same instance, so the canvas is set up anew each
// time it opens, and nothing of it is kept from one run to the next.
//
// Giving the browser its turn: the program is one loop that never returns to the
// browser, so its loops are suspended (Asyncify) at the points where a window would
// present or drain its events, about 60 times a second, and wherever the program
// waits for a key. Between two turns the page cannot repaint or deliver a key; a turn
// costs little (a message to the page itself, no timer), so the search keeps its pace.
#include "devices/device_choice.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/code_page.h"
#include "machine/device.h"
#include "machine/font.h"
#include "machine/frame_pacing.h"
#include "machine/palette.h"
#include "machine/screen.h"
#include "pace/pace.h"

#include <cstdint>
#include <emscripten.h>

// Pictures that are not urgent are paced as a window's (frame_pacing.h); the browser
// has its turn as often, every FRAME_GAP_MS.
// What the page's key queue hands over: a Unicode character, or one of these.
static const int PAGE_NO_KEY = -1;
static const int PAGE_SCAN_KEY = 0x1000000; // | scan code: a key without a character
static const int PAGE_CODE_KEY = 0x2000000; // | code: Escape, Enter, Backspace, Tab, Ctrl+letter

static uint32_t picture[SCREEN_HEIGHT][SCREEN_WIDTH]; // RGBA bytes, as the canvas takes them
// Every value of the canvas device, in one place; prepare starts it afresh
// (canvas = {}). The picture above is no state: each showing writes all of it.
struct canvas_state {
    uint32_t rgba_of_index[16]; // the palette in that order
    frame_pacing pacing = frame_pacing_of(FRAME_GAP_MS);
    uint64_t last_turn_ms; // when the browser last had its turn
};
static canvas_state canvas{};

// The page learns where the text grid is, so that it (and a test) can read the
// screen's text, and what the run's exit statuses are called is its own business.
EM_JS(void, page_prepare, (const void *chars, int rows, int columns),
      { quorvanePage.prepare(chars, rows, columns); });
// The picture, and whether it is of graphics mode (the page offers to save only those).
EM_JS(void, page_show, (const void *rgba, int width, int height, bool graphics), {
    quorvanePage.show(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, graphics);
});
EM_JS(int, page_take_key, (), { return quorvanePage.takeKey(); });
// Graphics mode is left: the picture last shown is the run's last graphics screen,
// which the page keeps for its Save PNG once the run has ended.
EM_JS(void, page_graphics_left, (), { quorvanePage.graphicsLeft(); });
// The pace as a title gives it ("Quorvane - 4000 attempts/s, + - * to change").
EM_JS(void, page_pace, (const char *title), { quorvanePage.pace(UTF8ToString(title)); });
// Suspends the program until the page has had one turn of its event loop.
EM_ASYNC_JS(void, page_turn, (), { await quorvanePage.turn(); });
// Suspends the program until a key arrives or the milliseconds have passed.
EM_ASYNC_JS(void, page_wait, (int milliseconds), { await quorvanePage.waitForKey(milliseconds); });

// The picture of text mode: each cell's glyph in its foreground colour on its
// background colour (the attribute's high bit, blinking on the real adapter, is
// shown steady).
static void render_text() {
    for (int row = 0; row < TEXT_ROWS; row++) {
        for (int column = 0; column < TEXT_COLS; column++) {
            const unsigned char *glyph = font_8x14[text_chars[row][column]];
            unsigned attribute = text_attrs[row][column];
            uint32_t fg = canvas.rgba_of_index[attribute & 15],
                     bg = canvas.rgba_of_index[(attribute >> 4) & 7];
            for (int y = 0; y < CELL_HEIGHT; y++) {
                uint32_t *out = &picture[row * CELL_HEIGHT + y][column * CELL_WIDTH];
                unsigned bits = glyph[y];
                for (int x = 0; x < CELL_WIDTH; x++) out[x] = (bits & (0x80u >> x)) ? fg : bg;
            }
        }
    }
}

static void render_graphics() {
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            picture[y][x] = canvas.rgba_of_index[framebuffer[y][x] & 15];
}

static void show_now() {
    if (video_mode == MODE_GRAPHICS)
        render_graphics();
    else
        render_text();
    framebuffer_dirty = false;
    page_show(picture, SCREEN_WIDTH, SCREEN_HEIGHT, video_mode == MODE_GRAPHICS);
}

static void prepare() {
    canvas = {};
    for (int i = 0; i < 16; i++) {
        uint32_t rgb = ega_palette[i];
        canvas.rgba_of_index[i] =
            0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
    }
    page_prepare(text_chars, TEXT_ROWS, TEXT_COLS);
    canvas.last_turn_ms = clock_milliseconds();
}

static void show_pace() {
    char title[128];
    pace_title(title, sizeof title);
    page_pace(title);
}

static bool canvas_open() {
    prepare();
    framebuffer_dirty = true;
    pace_title_listener = show_pace;
    show_pace();
    return true;
}

static void canvas_close() {
    pace_title_listener = nullptr;
    if (video_mode != MODE_GRAPHICS) return;
    if (framebuffer_dirty) show_now();
    page_graphics_left();
}

static void canvas_present(bool urgent) {
    if (!framebuffer_dirty) return;
    uint64_t now = clock_milliseconds();
    if (!urgent && !frame_due(canvas.pacing, now)) return;
    show_now();
    uint64_t shown = clock_milliseconds();
    frame_shown(canvas.pacing, shown, shown - now);
}

// Moves the keys the page has collected into the program's queue.
static void take_keys() {
    for (int key = page_take_key(); key != PAGE_NO_KEY; key = page_take_key()) {
        if (key & PAGE_SCAN_KEY) {
            key_push_scan(key & 0xFF);
        } else if (key & PAGE_CODE_KEY) {
            key_push(key & 0xFF);
        } else {
            int code = cp437_from_unicode(static_cast<uint32_t>(key));
            if (code >= 0) key_push(code);
        }
    }
}

// Called from the keyboard's refill, at most about once a millisecond: the browser
// gets its turn when one is due, and then the keys it delivered are taken.
static void canvas_pump() {
    uint64_t now = clock_milliseconds();
    if (now - canvas.last_turn_ms >= FRAME_GAP_MS) {
        page_turn();
        canvas.last_turn_ms = clock_milliseconds();
    }
    take_keys();
}

static void canvas_wait(int milliseconds) {
    canvas_present(true);
    page_wait(milliseconds < 0 ? 0 : milliseconds);
    canvas.last_turn_ms = clock_milliseconds();
    take_keys();
}

const graphics_device canvas_device = {"canvas",       canvas_open, canvas_close,
                                       canvas_present, canvas_pump, canvas_wait};
