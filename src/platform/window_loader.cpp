// Finding and opening the window module (window_module.h). This file owns the one
// handle on it and the table handed to it.
//
// The module is looked for only where the program's own file is: beside it (the
// build tree) and in ../lib/quorvane/ from it (an installed or unpacked package),
// both found from /proc/self/exe. Never through the environment or the current
// directory: a program started from someone else's directory must not run code from
// there, and an unpacked package works wherever it lies.
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/keyboard.h"
#include "platform/pace.h"
#include "platform/recording.h"
#include "platform/screen.h"
#include "platform/window_module.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum load_state { NOT_TRIED, LOADED, FAILED };
load_state state = NOT_TRIED;
const graphics_device *loaded_device;

// Lives as long as the module: it keeps a pointer to it.
const window_host host = {
    .version = WINDOW_MODULE_VERSION,
    .size = sizeof(window_host),
    .framebuffer = framebuffer,
    .framebuffer_dirty = &framebuffer_dirty,
    .clock_milliseconds = clock_milliseconds,
    .key_push = key_push,
    .key_push_scan = key_push_scan,
    .key_request_quit = key_request_quit,
    .key_input_fd = key_input_fd,
    .pace_faster = pace_faster,
    .pace_slower = pace_slower,
    .recording_toggle = recording_toggle,
    .pace_title = pace_title,
    .pace_title_listener = &pace_title_listener,
};

bool named(const char *variable) {
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

bool exists(const char *path) {
    struct stat info;
    return stat(path, &info) == 0;
}

// The reason a window is not to be had, in the same words as the window's own
// failures, and nothing more is tried this run.
const graphics_device *fail(const char *reason) {
    std::fprintf(stderr, "quorvane: cannot open a window: %s\n", reason);
    state = FAILED;
    return nullptr;
}

// Room for a path and the words around it.
constexpr int MESSAGE_SIZE = 2 * PATH_MAX + 128;

// Fills path with the module's place: the first of the two that exists. False (with
// the reason in path) when neither does.
bool find_module(char (&path)[MESSAGE_SIZE]) {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof self)) {
        std::snprintf(path, sizeof path, "cannot find the program's own file: %s",
                      length < 0 ? std::strerror(errno) : "name too long");
        return false;
    }
    self[length] = '\0';
    char *slash = std::strrchr(self, '/');
    if (slash == nullptr) {
        std::snprintf(path, sizeof path, "cannot find the program's own directory");
        return false;
    }
    *slash = '\0';
    const char *places[] = {"", "/../lib/quorvane"};
    for (const char *place : places) {
        int written = std::snprintf(path, sizeof path, "%s%s/" WINDOW_MODULE_FILE, self, place);
        if (written > 0 && written < MESSAGE_SIZE && exists(path)) return true;
    }
    std::snprintf(path, sizeof path,
                  WINDOW_MODULE_FILE " is neither in %s nor in %s%s (it comes with the package "
                                     "quorvane-window)",
                  self, self, places[1]);
    return false;
}

} // namespace

const graphics_device *load_window_device() {
    if (state == LOADED) return loaded_device;
    if (state == FAILED) return nullptr;
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return nullptr;

    static char path[MESSAGE_SIZE];
    if (!find_module(path)) return fail(path);
    // Every symbol bound now, so a library that is missing or too old shows here and
    // not in the middle of a run. The module stays loaded to the end of the run.
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return fail(dlerror());
    void *entry = dlsym(module, WINDOW_MODULE_ENTRY);
    const graphics_device *device =
        entry != nullptr ? reinterpret_cast<window_module_entry *>(entry)(&host) : nullptr;
    if (device == nullptr) {
        static char reason[MESSAGE_SIZE + 64];
        std::snprintf(reason, sizeof reason, "%s: %s", path,
                      entry == nullptr ? "no entry point " WINDOW_MODULE_ENTRY
                                       : "from another build of the program");
        dlclose(module);
        return fail(reason);
    }
    loaded_device = device;
    state = LOADED;
    return device;
}
