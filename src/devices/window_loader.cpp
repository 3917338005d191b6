// Finding and opening the window module (window_module.h). This file owns the one
// handle on it and the table handed to it.
//
// The module is looked for only where the program's own file is: beside it (the
// build tree) and in ../lib/quorvane/ from it (an installed or unpacked package),
// both found from /proc/self/exe. Never through the environment or the current
// directory: a program started from someone else's directory must not run code from
// there, and an unpacked package works wherever it lies.
//
// The file is checked before the dynamic loader sees it: one cut short (a full disk
// during an upgrade) would be mapped past its end and kill the program with SIGBUS at
// the first touch. Its ELF header must be this machine's, and every loadable segment
// must lie inside the file. The checks are made on the open file that is then loaded
// (through /proc/self/fd), so the name cannot be pointed at another file in between.
#include "capture/recording.h"
#include "devices/device_choice.h"
#include "devices/window_module.h"
#include "host/warnings.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "pace/pace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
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
    .warn = warn,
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
    warn("cannot open a window: %s", reason);
    state = FAILED;
    return nullptr;
}

// Room for a path and the words around it.
constexpr int MESSAGE_SIZE = 2 * PATH_MAX + 128;

// Fills path with the module's place: the first of the two that exists. False (with
// the reason in path) when neither does. Paths are given as the user would write them:
// the folder above the program's own, not the program's folder and "..".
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
    // /proc/self/exe has no links and no "..": the folder above is the name cut at its
    // last slash ("" for the root).
    char above[PATH_MAX];
    std::snprintf(above, sizeof above, "%s", self);
    char *last = std::strrchr(above, '/');
    if (last != nullptr) *last = '\0';
    char installed[PATH_MAX + 16];
    std::snprintf(installed, sizeof installed, "%s/lib/quorvane", above);
    const char *places[] = {self[0] != '\0' ? self : "/", installed};
    for (const char *place : places) {
        int written = std::snprintf(path, sizeof path, "%s%s" WINDOW_MODULE_FILE, place,
                                    std::strcmp(place, "/") == 0 ? "" : "/");
        if (written > 0 && written < MESSAGE_SIZE && exists(path)) return true;
    }
    std::snprintf(path, sizeof path,
                  WINDOW_MODULE_FILE " is neither in %s nor in %s (it comes with the package "
                                     "quorvane-window)",
                  places[0], places[1]);
    return false;
}

// Reads exactly length bytes at offset; false when the file holds fewer.
bool read_at(int fd, void *buffer, size_t length, off_t offset) {
    auto *bytes = static_cast<unsigned char *>(buffer);
    while (length > 0) {
        ssize_t got = pread(fd, bytes, length, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        length -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// What is wrong with the open file as a module for this program, or nullptr when it
// can be handed to the dynamic loader. The machine is the program's own file's.
const char *damage_of(int fd) {
    static char reason[160];
    struct stat info;
    if (fstat(fd, &info) != 0) return std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    auto size = static_cast<unsigned long long>(info.st_size);
    if (size == 0) return "the file is empty";
    ElfW(Ehdr) header{};
    bool whole_header = read_at(fd, &header, sizeof header, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || size < SELFMAG)
        return "not a loadable module (not an ELF file)";
    if (!whole_header) return "the file is cut short (its ELF header is not whole)";
    ElfW(Ehdr) own{};
    int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    bool known = self >= 0 && read_at(self, &own, sizeof own, 0);
    if (self >= 0) close(self);
    if (!known) return "cannot read the program's own file to compare";
    if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] ||
        header.e_ident[EI_DATA] != own.e_ident[EI_DATA] || header.e_machine != own.e_machine) {
        std::snprintf(reason, sizeof reason,
                      "built for another kind of machine (ELF machine %u, class %u; this one is "
                      "%u, class %u)",
                      header.e_machine, header.e_ident[EI_CLASS], own.e_machine,
                      own.e_ident[EI_CLASS]);
        return reason;
    }
    if (header.e_type != ET_DYN) return "not a shared object";
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0)
        return "its ELF header is damaged (no program headers)";
    unsigned long long table_end = static_cast<unsigned long long>(header.e_phoff) +
                                   1ULL * header.e_phnum * sizeof(ElfW(Phdr));
    if (header.e_phoff > size || table_end > size) {
        std::snprintf(reason, sizeof reason,
                      "the file is cut short (%llu bytes; its program headers end at %llu)", size,
                      table_end);
        return reason;
    }
    unsigned long long needed = 0;
    for (unsigned i = 0; i < header.e_phnum; i++) {
        ElfW(Phdr) segment;
        if (!read_at(fd, &segment, sizeof segment,
                     static_cast<off_t>(header.e_phoff + i * sizeof(ElfW(Phdr)))))
            return "the file cannot be read";
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        unsigned long long offset = segment.p_offset, length = segment.p_filesz;
        unsigned long long end = offset + length;
        if (end < offset) return "a segment of it is damaged";
        if (end > needed) needed = end;
    }
    if (needed > size) {
        std::snprintf(reason, sizeof reason,
                      "the file is cut short (%llu bytes; its segments need %llu)", size, needed);
        return reason;
    }
    return nullptr;
}

} // namespace

const graphics_device *load_window_device() {
    if (state == LOADED) return loaded_device;
    if (state == FAILED) return nullptr;
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return nullptr;

    static char path[MESSAGE_SIZE];
    if (!find_module(path)) return fail(path);
    static char reason[MESSAGE_SIZE + 256];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(reason, sizeof reason, "%s: %s", path, std::strerror(errno));
        return fail(reason);
    }
    if (const char *damage = damage_of(fd)) {
        close(fd);
        std::snprintf(reason, sizeof reason, "%s: %s", path, damage);
        return fail(reason);
    }
    // Every symbol bound now, so a library that is missing or too old shows here and
    // not in the middle of a run. The module stays loaded to the end of the run; its
    // mapping keeps the file, so the descriptor can go.
    char opened[64];
    std::snprintf(opened, sizeof opened, "/proc/self/fd/%d", fd);
    void *module = dlopen(opened, RTLD_NOW | RTLD_LOCAL);
    close(fd);
    if (module == nullptr) {
        // The loader names the descriptor's path; the user knows the file by its own.
        const char *said = dlerror();
        size_t opened_length = std::strlen(opened);
        if (said == nullptr) said = "cannot be loaded";
        if (std::strncmp(said, opened, opened_length) == 0 && said[opened_length] == ':')
            said += opened_length + 2;
        std::snprintf(reason, sizeof reason, "%s: %s", path, said);
        return fail(reason);
    }
    void *entry = dlsym(module, WINDOW_MODULE_ENTRY);
    const graphics_device *device =
        entry != nullptr ? reinterpret_cast<window_module_entry *>(entry)(&host) : nullptr;
    if (device == nullptr) {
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
