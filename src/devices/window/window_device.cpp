// The graphics window: graphics mode shown in an SDL2 window, with the window's key
// events feeding the key queue. The framebuffer is converted to RGB through the
// palette into a streaming texture, enlarged by whole factors with nearest-neighbour
// sampling into an intermediate render target, and scaled smoothly into the 4:3 area
// of the window (window_scale.h).
//
// Keys (window_keys.h): characters as typed, in code page 437; Ctrl+letter gives its
// control code 1 to 26 as at the DOS console (Ctrl+C too: in the window it is a key,
// not a break). The window's own keys never reach the program: F12 saves a screenshot
// into the current directory (a failure is one line on standard error), Alt+Enter
// toggles fullscreen, Shift+F12 starts or stops a recording (recording.h), Ctrl+F12
// and Ctrl+F11 double and halve the search's pace (pace.h), shown in the title bar
// with the keys that change it (+ - and * come through the key queue).
// Closing the window asks the program to stop, as Escape does. The window's icon is
// the desktop icons' picture, compiled into the module (window_icon.h).
//
// Cost: nothing happens per pixel plotted or per key poll beyond draining SDL's
// events; a picture is uploaded and rendered only when the framebuffer changed, at
// most about 60 times a second (fewer when the renderer is slow) unless the program
// is about to wait for a key, when it is shown at once.
//
// This file is the entry point of the window module (window_module.h): the program's
// framebuffer, key queue and clock are reached only through the host table it was
// handed, never by name, so the module links nothing of the program.
#include "devices/window/screenshot.h"
#include "devices/window/window_icon.h"
#include "devices/window/window_keys.h"
#include "devices/window/window_scale.h"
#include "devices/window_module.h"
#include "machine/frame_pacing.h"
#include "machine/palette.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>

// Pictures that are not urgent are paced (frame_pacing.h) so that showing them takes
// at most about a tenth of the time, however slow the renderer: the search runs as
// fast with the window as without it.

// The program, as handed to the entry point when the module is loaded: no value of a
// window, it outlives every one.
static const window_host *host;
// Every value of the open window, in one place; window_close leaves it as before any
// window was opened (win = {}).
struct window_state {
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *screen_texture;   // 640 x 350, the framebuffer in RGB
    SDL_Texture *enlarged_texture; // the whole-factor enlargement of it
    int enlarged_factor_x, enlarged_factor_y;
    int max_texture_w, max_texture_h; // the renderer's limits (0: none)
    uint32_t rgb_of_index[16];        // the palette in the streaming texture's format
    frame_pacing pacing = frame_pacing_of(FRAME_GAP_MS);
    bool redraw_pending;  // the window asked to be drawn again
    bool screen_uploaded; // screen_texture holds a picture
    bool fullscreen;
    int windowed_w, windowed_h; // size to return to when leaving fullscreen
    int x11_fd = -1;            // the X server connection, -1 when not on X11
};
static window_state win{};

static bool named(const char *variable) {
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// SDL's video drivers for the desktops that are named; "" when none is. Only these:
// SDL would otherwise fall back on drivers that show nothing to anyone (off-screen,
// the console's framebuffer).
static const char *desktop_video_drivers() {
    bool x11 = named("DISPLAY"), wayland = named("WAYLAND_DISPLAY");
    return x11 && wayland ? "x11,wayland" : x11 ? "x11" : wayland ? "wayland" : "";
}

static void destroy_textures() {
    if (win.enlarged_texture != nullptr) SDL_DestroyTexture(win.enlarged_texture);
    if (win.screen_texture != nullptr) SDL_DestroyTexture(win.screen_texture);
    win.enlarged_texture = win.screen_texture = nullptr;
    win.enlarged_factor_x = win.enlarged_factor_y = 0;
    win.screen_uploaded = false;
}

static bool create_screen_texture() {
    win.screen_texture =
        SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          SCREEN_WIDTH, SCREEN_HEIGHT);
    if (win.screen_texture == nullptr) return false;
    SDL_SetTextureScaleMode(win.screen_texture, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(win.screen_texture, SDL_BLENDMODE_NONE);
    return true;
}

// Converts the framebuffer into the streaming texture: one pass, one table look-up a
// pixel.
static bool upload_screen() {
    void *pixels;
    int pitch;
    if (SDL_LockTexture(win.screen_texture, nullptr, &pixels, &pitch) != 0) return false;
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        uint32_t *out = reinterpret_cast<uint32_t *>(static_cast<unsigned char *>(pixels) +
                                                     static_cast<ptrdiff_t>(y) * pitch);
        const unsigned char *in = host->framebuffer[y];
        for (int x = 0; x < SCREEN_WIDTH; x++) out[x] = win.rgb_of_index[in[x] & 15];
    }
    SDL_UnlockTexture(win.screen_texture);
    win.screen_uploaded = true;
    return true;
}

// Renders the uploaded picture into the window at its current size.
static void render() {
    int output_w = 0, output_h = 0;
    if (SDL_GetRendererOutputSize(win.renderer, &output_w, &output_h) != 0) return;
    window_layout layout =
        choose_window_layout(output_w, output_h, win.max_texture_w, win.max_texture_h);
    if (layout.factor_x != win.enlarged_factor_x || layout.factor_y != win.enlarged_factor_y ||
        win.enlarged_texture == nullptr) {
        if (win.enlarged_texture != nullptr) SDL_DestroyTexture(win.enlarged_texture);
        win.enlarged_texture =
            SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                              SCREEN_WIDTH * layout.factor_x, SCREEN_HEIGHT * layout.factor_y);
        win.enlarged_factor_x = layout.factor_x;
        win.enlarged_factor_y = layout.factor_y;
        if (win.enlarged_texture != nullptr) {
            SDL_SetTextureScaleMode(win.enlarged_texture, SDL_ScaleModeLinear);
            SDL_SetTextureBlendMode(win.enlarged_texture, SDL_BLENDMODE_NONE);
        }
    }
    SDL_SetRenderTarget(win.renderer, nullptr);
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    if (win.screen_uploaded && layout.dest.w > 0) {
        SDL_Rect dest = {layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
        if (win.enlarged_texture != nullptr &&
            SDL_SetRenderTarget(win.renderer, win.enlarged_texture) == 0) {
            SDL_RenderCopy(win.renderer, win.screen_texture, nullptr, nullptr);
            SDL_SetRenderTarget(win.renderer, nullptr);
            SDL_RenderCopy(win.renderer, win.enlarged_texture, nullptr, &dest);
        } else {
            // No render target to be had: straight from the screen, still in shape.
            SDL_RenderCopy(win.renderer, win.screen_texture, nullptr, &dest);
        }
    }
    SDL_RenderPresent(win.renderer);
}

static void window_present(bool urgent) {
    if (win.window == nullptr || !*host->framebuffer_dirty) return;
    uint64_t now = host->clock_milliseconds();
    if (!urgent && !frame_due(win.pacing, now)) return;
    if (!upload_screen()) return;
    *host->framebuffer_dirty = false;
    render();
    uint64_t shown = host->clock_milliseconds();
    frame_shown(win.pacing, shown, shown - now);
}

static void toggle_fullscreen() {
    if (!win.fullscreen) {
        SDL_GetWindowSize(win.window, &win.windowed_w, &win.windowed_h);
        if (SDL_SetWindowFullscreen(win.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
            win.fullscreen = true;
    } else {
        if (SDL_SetWindowFullscreen(win.window, 0) == 0) {
            win.fullscreen = false;
            SDL_SetWindowSize(win.window, win.windowed_w, win.windowed_h);
        }
    }
    win.redraw_pending = true;
}

static void save_screen() {
    if (save_screenshot(".", host->framebuffer) == 0)
        host->warn("screenshot not saved: %s", std::strerror(errno));
}

// The pace and its keys in the title bar; told of every change while open.
static void show_pace_title() {
    if (win.window == nullptr) return;
    char title[128];
    host->pace_title(title, sizeof title);
    SDL_SetWindowTitle(win.window, title);
}

static void follow_pace_title(bool open) {
    *host->pace_title_listener = open ? show_pace_title : nullptr;
    if (open) show_pace_title();
}

static void handle_event(const SDL_Event &event) {
    window_event_result result;
    translate_window_event(&event, &result);
    for (int i = 0; i < result.key_count; i++) {
        if (result.keys[i].scan)
            host->key_push_scan(result.keys[i].code);
        else
            host->key_push(result.keys[i].code);
    }
    switch (result.action) {
    case WINDOW_NOTHING:
        break;
    case WINDOW_SAVE_SCREENSHOT:
        save_screen();
        break;
    case WINDOW_TOGGLE_FULLSCREEN:
        toggle_fullscreen();
        break;
    case WINDOW_TOGGLE_RECORDING:
        host->recording_toggle();
        break;
    case WINDOW_PACE_FASTER:
        host->pace_faster();
        break;
    case WINDOW_PACE_SLOWER:
        host->pace_slower();
        break;
    case WINDOW_REDRAW:
        win.redraw_pending = true;
        break;
    case WINDOW_RENDERER_LOST:
        destroy_textures();
        if (create_screen_texture()) upload_screen();
        win.redraw_pending = true;
        break;
    case WINDOW_CLOSED:
        // The user is done with it: out of sight at once; the program ends through its
        // own way out, which closes the window.
        SDL_HideWindow(win.window);
        host->key_request_quit();
        break;
    }
}

// Draws the window again once after a run of events that asked for it (a resize or
// an expose comes with several).
static void redraw_if_pending() {
    if (!win.redraw_pending || win.window == nullptr) return;
    win.redraw_pending = false;
    render();
}

static void window_pump() {
    if (win.window == nullptr) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event);
    redraw_if_pending();
}

// Where the window's events cannot be waited for beside standard input (not on X11),
// standard input is looked at this often.
static const int STDIN_SLICE_MILLISECONDS = 10;

// Waits for the window's events and for keys on standard input at once, so that an
// idle program sleeps until one of them comes (or the time is up) rather than waking
// every few milliseconds to look.
static void window_wait(int milliseconds) {
    if (win.window == nullptr) return;
    // The program is about to idle: whatever is drawn is shown first.
    window_present(true);
    if (milliseconds < 0) milliseconds = 0;
    SDL_Event event;
    // Events already read from the server are in SDL's queue, not on the socket.
    if (SDL_PollEvent(&event)) {
        handle_event(event);
    } else if (win.x11_fd >= 0) {
        pollfd watched[2] = {{win.x11_fd, POLLIN, 0}, {host->key_input_fd(), POLLIN, 0}};
        poll(watched, watched[1].fd >= 0 ? 2 : 1, milliseconds);
    } else {
        int slice = host->key_input_fd() >= 0 && milliseconds > STDIN_SLICE_MILLISECONDS
                        ? STDIN_SLICE_MILLISECONDS
                        : milliseconds;
        if (SDL_WaitEventTimeout(&event, slice)) handle_event(event);
    }
    while (SDL_PollEvent(&event)) handle_event(event);
    redraw_if_pending();
}

// The X server connection of the window, when SDL shows it through X11.
static int x11_connection(SDL_Window *shown) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(shown, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr)
        return -1;
    return ConnectionNumber(info.info.x11.display);
}

// When the X server goes away, Xlib calls its handler and then ends the process with
// status 1. Its own words are one line or two depending on whether the loss was seen
// writing (EPIPE) or reading (ECONNRESET): ours are always one line naming the display.
static int x11_connection_lost(Display *display) {
    host->warn("the connection to the X server %s was lost (explicit kill or server shutdown)",
               DisplayString(display));
    return 0;
}

// SDL loads Xlib itself; its handler is set in the copy SDL uses, found by name.
static void watch_x11_connection() {
    void *xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using io_error_handler = int (*)(Display *);
    using set_handler = io_error_handler (*)(io_error_handler);
    if (void *set = dlsym(xlib, "XSetIOErrorHandler"); set != nullptr)
        reinterpret_cast<set_handler>(set)(x11_connection_lost);
    dlclose(xlib);
}

// Lets go of the window, the renderer and SDL's video, whatever of them exists.
static void window_close() {
    follow_pace_title(false);
    destroy_textures();
    if (win.renderer != nullptr) SDL_DestroyRenderer(win.renderer);
    if (win.window != nullptr) SDL_DestroyWindow(win.window);
    win = {};
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A display was named but cannot be used: one line on standard error (the screen
// belongs to the program), and the next device is tried.
static bool open_failed() {
    host->warn("cannot open a window: %s", SDL_GetError());
    window_close();
    return false;
}

// The desktop icons' picture as the window's own (the title bar, the task switcher).
// Without it the window simply shows the desktop's default icon.
static void set_window_icon() {
    SDL_Surface *icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char *>(WINDOW_ICON_RGB), WINDOW_ICON_SIZE, WINDOW_ICON_SIZE, 24,
        WINDOW_ICON_SIZE * 3, SDL_PIXELFORMAT_RGB24);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(win.window, icon);
    SDL_FreeSurface(icon);
}

static bool window_open() {
    if (win.window != nullptr) return true;
    const char *drivers = desktop_video_drivers();
    if (*drivers == '\0') return false;
    // A driver the user chose (SDL_VIDEODRIVER) still comes first.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    // The program's own handlers restore the terminal on SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A window on the desktop, not a game: leave the compositor and screen saver alone.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return open_failed();

    SDL_Rect usable = {0, 0, SHOWN_WIDTH, SHOWN_HEIGHT};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    int w, h;
    choose_default_window_size(usable.w, usable.h, &w, &h);
    win.window = SDL_CreateWindow("Quorvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (win.window == nullptr) return open_failed();
    set_window_icon();
    win.x11_fd = x11_connection(win.window);
    if (win.x11_fd >= 0) watch_x11_connection();
    // Without vertical sync: a picture never holds up the search.
    win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (win.renderer == nullptr) win.renderer = SDL_CreateRenderer(win.window, -1, 0);
    if (win.renderer == nullptr) return open_failed();
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(win.renderer, &info) == 0) {
        win.max_texture_w = info.max_texture_width;
        win.max_texture_h = info.max_texture_height;
    }
    if (!create_screen_texture()) return open_failed();
    SDL_PixelFormat *format = SDL_AllocFormat(SDL_PIXELFORMAT_ARGB8888);
    if (format == nullptr) return open_failed();
    for (int i = 0; i < 16; i++)
        win.rgb_of_index[i] =
            SDL_MapRGB(format, static_cast<Uint8>(ega_palette[i] >> 16),
                       static_cast<Uint8>(ega_palette[i] >> 8), static_cast<Uint8>(ega_palette[i]));
    SDL_FreeFormat(format);
    // Motion of the mouse means nothing here; keep it out of the queue.
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    SDL_StartTextInput();
    *host->framebuffer_dirty = true;
    follow_pace_title(true);
    window_present(true);
    return true;
}

static const graphics_device window_device = {"window",       window_open, window_close,
                                              window_present, window_pump, window_wait};

// The one symbol the module exports. A program of another build (another table) gets
// nothing, and says so.
extern "C" __attribute__((visibility("default"))) const graphics_device *
quorvane_window_module(const window_host *program) {
    if (program == nullptr || program->version != WINDOW_MODULE_VERSION ||
        program->size != sizeof(window_host))
        return nullptr;
    host = program;
    return &window_device;
}
