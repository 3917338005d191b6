// The GIF recorder (recording.h), on giflib's streaming encoder.
//
// giflib writes into `pending`. Into a file, each frame's bytes, followed by the
// trailer, go in one write at `committed`, the offset of the trailer of the frame
// before, so the file is a whole GIF after every frame. A frame's delay is known only
// when the next frame comes (or the recording closes): it is then written into the
// graphic control block of the frame already on disk, in place. Into a stream (a FIFO,
// a character device, a socket) nothing can be patched afterwards: each frame is held
// back in `held` until its delay is known, and the trailer goes last. Delays follow
// real time as a total, so a paced run replays at the pace it ran; each is at least
// MIN_CS, and the frames at the end of a full-speed attempt at least HOLD_CS.
//
// The named file keeps its old content until the recording is closed: the recording is
// written into an unnamed file in the same folder (O_TMPFILE), linked into place at the
// end, so a run killed outright leaves nothing behind; where the file system cannot
// make one, into a temporary name beside it, renamed into place. A symlink is followed:
// its target is replaced and the link stays.
//
// A failed write (a full disk) cuts the file back to its last whole frame and its
// trailer, says so in one line on standard error, and ends the recording; the run goes
// on. The frame writes are made with the ending signals blocked, so the signal handler
// always finds the file whole: it only writes the last delay (and the held frame of a
// stream), closes and puts the file in place.
#include "capture/recording.h"

#include "capture/numbered_file.h"
#include "platform/clock.h"
#include "platform/palette.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/warnings.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gif_lib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

unsigned recording_frames;
bool recording_on;

namespace {

// Shortest delay most viewers honour; a shorter one is shown as a default of 10.
constexpr int MIN_CS = 2;
// How long the frame at the end of a full-speed attempt is held.
constexpr int HOLD_CS = 10;
// Shortest time between two frames that are not urgent (as a window presents).
constexpr uint64_t FRAME_MS = 16;
// Pixel aspect 35:48 (width to height) in the header's form (N + 15) / 64: 32 gives
// 0.734, the nearest to 0.729 the byte can hold.
constexpr int ASPECT_BYTE = 32;
constexpr unsigned char TRAILER = 0x3B;
// The signals whose handler closes the recording.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How the file being written reaches its name.
enum file_kind {
    UNNAMED,   // O_TMPFILE: linked to temp_path at the end, then renamed to final_path
    TEMPORARY, // written as temp_path, renamed to final_path at the end
    NUMBERED,  // created under its own new name: nothing to put in place
    STREAM,    // a FIFO, device or socket: written straight into, frames held back
};

GifFileType *gif;
std::vector<unsigned char> pending;               // bytes from giflib not yet written
bool discard_output;                              // closing: giflib's own trailer is not wanted
bool first_frame;                                 // the next frame is the whole screen
uint64_t last_frame_ms;                           // when the last frame was taken
unsigned char shown[SCREEN_HEIGHT][SCREEN_WIDTH]; // the screen as the file shows it
char display_path[PATH_MAX];                      // the name the user knows it by

// Read by the signal handler; changed only with the ending signals blocked.
volatile sig_atomic_t file_fd = -1;
volatile sig_atomic_t kind;
char final_path[PATH_MAX];          // put in place under this name on close
char temp_path[PATH_MAX];           // the name written to, or linked to first (UNNAMED)
char link_source[32];               // /proc/self/fd/N of an unnamed file
off_t committed;                    // offset of the trailer
off_t last_delay_at = -1;           // offset of the last frame's delay field; -1: none yet
std::vector<unsigned char> held;    // a stream's last frame, not yet written
volatile sig_atomic_t held_sending; // it is being written, its delay set
volatile sig_atomic_t held_sent;    // how much of it the stream has taken
int last_min_cs;                    // least delay of the last frame
uint64_t start_ms;                  // when the recording started
uint64_t last_replay_cs;            // when the last frame starts in the replay

int gif_output(GifFileType *, const GifByteType *data, int length) {
    if (!discard_output) pending.insert(pending.end(), data, data + length);
    return length;
}

void block_ending_signals(sigset_t *previous) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : ENDING_SIGNALS) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, previous);
}

// The delay of the last frame if the next starts at now_ms: real time since the
// recording started, less where the replay already is, but never under its least.
int last_delay(uint64_t now_ms) {
    uint64_t real_cs = (now_ms - start_ms + 5) / 10;
    uint64_t delay = real_cs > last_replay_cs ? real_cs - last_replay_cs : 0;
    if (delay < static_cast<uint64_t>(last_min_cs)) delay = static_cast<uint64_t>(last_min_cs);
    if (delay > 0xFFFF) delay = 0xFFFF;
    return static_cast<int>(delay);
}

// Writes all the bytes at the offset (-1: a stream's next bytes), through partial
// writes and a stream that is full for now. Called with the ending signals blocked;
// while it waits for a stream's reader they are let through (a reader that has
// stopped must not keep Ctrl+C from ending the run), and `progress` counts what the
// stream has taken, for the handler to go on from there.
bool write_all(const unsigned char *data, size_t length, off_t offset,
               volatile sig_atomic_t *progress = nullptr) {
    while (length > 0) {
        ssize_t written = recording_write(file_fd, data, length, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            sigset_t waiting;
            sigprocmask(SIG_SETMASK, nullptr, &waiting);
            for (int s : ENDING_SIGNALS) sigdelset(&waiting, s);
            pollfd ready{file_fd, POLLOUT, 0};
            ppoll(&ready, 1, nullptr, &waiting);
            continue;
        }
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
        if (offset >= 0) offset += written;
        if (progress != nullptr) *progress = *progress + static_cast<sig_atomic_t>(written);
    }
    return true;
}

// The last frame's delay if the next starts at now_ms, counted into the replay.
int settle_last_delay(uint64_t now_ms) {
    int delay = last_delay(now_ms);
    last_replay_cs += static_cast<uint64_t>(delay);
    return delay;
}

void put_delay(unsigned char *at, int delay) {
    at[0] = static_cast<unsigned char>(delay & 0xFF);
    at[1] = static_cast<unsigned char>(delay >> 8);
}

// Writes out the last frame's delay: in the file in place, or a stream's held frame
// with it.
bool write_last_delay(uint64_t now_ms) {
    if (last_delay_at < 0) return true;
    int delay = settle_last_delay(now_ms);
    if (kind == STREAM) {
        put_delay(held.data() + last_delay_at, delay);
        last_delay_at = -1;
        held_sent = 0;
        held_sending = 1;
        bool written = write_all(held.data(), held.size(), -1, &held_sent);
        held_sending = 0;
        held.clear();
        return written;
    }
    unsigned char bytes[2];
    put_delay(bytes, delay);
    return write_all(bytes, 2, last_delay_at);
}

// Links an unnamed file to temp_path; a name taken meanwhile gives way to the next.
// Async-signal-safe.
bool link_unnamed(int fd) {
    size_t length = std::strlen(temp_path);
    for (int attempt = 0; attempt < 16; attempt++) {
        if (linkat(AT_FDCWD, link_source, AT_FDCWD, temp_path, AT_SYMLINK_FOLLOW) == 0 ||
            linkat(fd, "", AT_FDCWD, temp_path, AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST) return false;
        temp_path[length - 1] = "0123456789abcdef"[attempt];
    }
    return false;
}

// Puts the file in place under its final name (the descriptor still open). Returns 0,
// or the error. Async-signal-safe.
int put_in_place(int fd) {
    if (kind == UNNAMED && !link_unnamed(fd)) return errno;
    if (kind != UNNAMED && kind != TEMPORARY) return 0;
    if (rename(temp_path, final_path) == 0) return 0;
    int error = errno;
    unlink(temp_path); // nothing is left beside the named file
    return error;
}

// Lets go of the file: put in place under its name, and closed.
void release_file() {
    sigset_t previous;
    block_ending_signals(&previous);
    int fd = file_fd;
    file_fd = -1;
    recording_on = false;
    terminal_ending_hook = nullptr;
    if (fd >= 0) {
        int error = put_in_place(fd);
        if (error != 0) warn("recording not saved as %s: %s", display_path, std::strerror(error));
        if (::close(fd) != 0 && error == 0)
            warn("recording %s not closed: %s", display_path, std::strerror(errno));
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (gif != nullptr) {
        discard_output = true;
        EGifCloseFile(gif, nullptr);
        gif = nullptr;
    }
    pending.clear();
    held.clear();
}

// A write failed: the file goes back to its last whole frame and its trailer (a
// stream has taken what it has taken).
void abandon(int error) {
    warn("recording %s stopped: %s", display_path, std::strerror(error));
    sigset_t previous;
    block_ending_signals(&previous);
    if (kind != STREAM) {
        unsigned char trailer = TRAILER;
        write_all(&trailer, 1, committed);
        if (ftruncate(file_fd, committed + 1) != 0) {
            // The file keeps what it has; its trailer is in place.
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    release_file();
}

// The rectangle in which the framebuffer differs from what the file shows; false when
// it differs nowhere.
bool changed_rectangle(int *top, int *left, int *bottom, int *right) {
    int first = -1, last = -1;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        if (std::memcmp(framebuffer[y], shown[y], SCREEN_WIDTH) != 0) {
            if (first < 0) first = y;
            last = y;
        }
    if (first < 0) return false;
    int low = SCREEN_WIDTH, high = -1;
    for (int y = first; y <= last; y++) {
        const unsigned char *now = framebuffer[y], *was = shown[y];
        int x = 0;
        while (x < low && now[x] == was[x]) x++;
        if (x < low) low = x;
        int z = SCREEN_WIDTH - 1;
        while (z > high && now[z] == was[z]) z--;
        if (z > high) high = z;
    }
    *top = first;
    *bottom = last;
    *left = low;
    *right = high;
    return true;
}

// Encodes one frame of the rectangle into `pending`; returns the offset of its delay
// field within it, or -1.
long encode_frame(int top, int left, int bottom, int right, int min_cs) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = min_cs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    long delay_at = static_cast<long>(pending.size()) + 4; // after 21 F9 04 and the flags
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return -1;
    int width = right - left + 1, height = bottom - top + 1;
    if (EGifPutImageDesc(gif, left, top, width, height, false, nullptr) != GIF_OK) return -1;
    for (int y = top; y <= bottom; y++) {
        std::memcpy(&shown[y][left], &framebuffer[y][left], static_cast<size_t>(width));
        if (EGifPutLine(gif, &shown[y][left], width) != GIF_OK) return -1;
    }
    return delay_at;
}

// Takes a frame now if the screen changed since the last one.
void take_frame(int min_cs) {
    if (file_fd < 0) return;
    if (!framebuffer_changed && !first_frame) return;
    framebuffer_changed = false;
    int top = 0, left = 0, bottom = SCREEN_HEIGHT - 1, right = SCREEN_WIDTH - 1;
    if (!first_frame && !changed_rectangle(&top, &left, &bottom, &right)) return;
    first_frame = false;
    uint64_t now = recording_clock();
    long delay_in_frame = encode_frame(top, left, bottom, right, min_cs);
    if (delay_in_frame < 0) {
        abandon(ENOMEM);
        return;
    }
    sigset_t previous;
    block_ending_signals(&previous);
    bool written = write_last_delay(now);
    if (written && kind == STREAM) {
        // Held back until the next frame (or the end) gives its delay.
        held.swap(pending);
    } else if (written) {
        pending.push_back(TRAILER);
        written = write_all(pending.data(), pending.size(), committed);
    }
    int error = errno;
    if (written) {
        if (kind == STREAM) {
            last_delay_at = delay_in_frame;
        } else {
            last_delay_at = committed + delay_in_frame;
            committed += static_cast<off_t>(pending.size() - 1);
        }
        last_min_cs = min_cs;
        last_frame_ms = now;
        recording_frames++;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    pending.clear();
    if (!written) abandon(error);
}

// Opens giflib's encoder on a file just opened and writes the header; on failure the
// descriptor is closed.
bool begin(int fd, const char *name) {
    int error = 0;
    pending.clear();
    discard_output = false;
    gif = EGifOpen(nullptr, gif_output, &error);
    if (gif == nullptr) {
        ::close(fd);
        errno = ENOMEM;
        return false;
    }
    GifColorType colours[16];
    for (int i = 0; i < 16; i++) {
        colours[i].Red = static_cast<GifByteType>(ega_palette[i] >> 16);
        colours[i].Green = static_cast<GifByteType>(ega_palette[i] >> 8);
        colours[i].Blue = static_cast<GifByteType>(ega_palette[i]);
    }
    ColorMapObject *map = GifMakeMapObject(16, colours);
    EGifSetGifVersion(gif, true);
    gif->AspectByte = ASPECT_BYTE;
    bool ok =
        map != nullptr && EGifPutScreenDesc(gif, SCREEN_WIDTH, SCREEN_HEIGHT, 8, 0, map) == GIF_OK;
    if (map != nullptr) GifFreeMapObject(map);
    // The aspect byte follows the signature (6), the size (4), the flags and the
    // background colour.
    if (ok && pending.size() > 12) pending[12] = ASPECT_BYTE;
    if (!ok) {
        discard_output = true;
        EGifCloseFile(gif, nullptr);
        gif = nullptr;
        ::close(fd);
        errno = ENOMEM;
        return false;
    }
    if (kind != STREAM) pending.push_back(TRAILER);
    sigset_t previous;
    block_ending_signals(&previous);
    file_fd = fd;
    committed = 0;
    last_delay_at = -1;
    held.clear();
    bool written = write_all(pending.data(), pending.size(), kind == STREAM ? -1 : 0);
    int write_error = errno;
    committed = static_cast<off_t>(pending.size() - 1);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    pending.clear();
    std::snprintf(display_path, sizeof display_path, "%s", name);
    if (!written) {
        // Nothing is put in place: the named file keeps what it had.
        sigset_t blocked;
        block_ending_signals(&blocked);
        file_fd = -1;
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        ::close(fd);
        discard_output = true;
        EGifCloseFile(gif, nullptr);
        gif = nullptr;
        errno = write_error;
        return false;
    }
    start_ms = recording_clock();
    last_replay_cs = 0;
    last_frame_ms = 0;
    recording_frames = 0;
    first_frame = true;
    static bool close_registered;
    if (!close_registered) {
        close_registered = true;
        std::atexit(recording_stop);
    }
    recording_on = true;
    terminal_ending_hook = recording_close_from_signal;
    take_frame(MIN_CS);
    return true;
}

ssize_t write_at(int fd, const void *data, size_t length, off_t offset) {
    return offset < 0 ? ::write(fd, data, length) : ::pwrite(fd, data, length, offset);
}

bool set_path(char *buffer, const char *format, const char *text) {
    int length = std::snprintf(buffer, PATH_MAX, format, text);
    if (length < 0 || length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// Writes what a stream takes within a moment, from a signal handler: a reader that has
// stopped must not hold the end of the run. Async-signal-safe.
void write_from_signal(int fd, const unsigned char *data, size_t length) {
    int waits = 0;
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++waits <= 10) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, 100);
            continue;
        }
        return;
    }
}

// The file a name finally leads to when it does not exist (yet): each symlink of the
// chain followed by hand, a relative target from the link's own folder. False with
// errno when a link cannot be read.
bool follow_links(const char *path, char (&target)[PATH_MAX]) {
    if (!set_path(target, "%s", path)) return false;
    for (int links = 0; links < 40; links++) {
        struct stat info;
        if (lstat(target, &info) != 0) return errno == ENOENT;
        if (!S_ISLNK(info.st_mode)) return true;
        char link[PATH_MAX];
        ssize_t length = readlink(target, link, sizeof link - 1);
        if (length < 0) return false;
        link[length] = '\0';
        char *slash = std::strrchr(target, '/');
        if (link[0] == '/' || slash == nullptr) {
            std::memcpy(target, link, static_cast<size_t>(length) + 1);
        } else {
            slash[1] = '\0';
            char joined[PATH_MAX];
            int written = std::snprintf(joined, sizeof joined, "%s%s", target, link);
            if (written < 0 || written >= PATH_MAX) {
                errno = ENAMETOOLONG;
                return false;
            }
            std::memcpy(target, joined, static_cast<size_t>(written) + 1);
        }
    }
    errno = ELOOP;
    return false;
}

// Opens a stream: a FIFO only when something reads from it (never waiting for a
// reader), a socket by connecting to it; one of the program's own descriptors by
// itself (/dev/stdout). Non-blocking, so a reader that stops cannot hold the end.
int open_stream(const char *path, const struct stat &info) {
    int fd = -1;
    for (int own = STDIN_FILENO; own <= STDERR_FILENO && fd < 0; own++) {
        struct stat open_one;
        if (fstat(own, &open_one) == 0 && open_one.st_dev == info.st_dev &&
            open_one.st_ino == info.st_ino && open_one.st_rdev == info.st_rdev)
            fd = fcntl(own, F_DUPFD_CLOEXEC, 3);
    }
    if (fd < 0 && S_ISSOCK(info.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (std::strlen(path) >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::strcpy(address.sun_path, path);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
    } else if (fd < 0) {
        fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return fd;
}

// Opens what the recording is written into, deciding by the file the name finally
// leads to; sets kind, final_path and temp_path. False with errno.
bool open_named(const char *path, int *fd) {
    size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] == '/') {
        errno = EISDIR;
        return false;
    }
    struct stat info;
    bool found = stat(path, &info) == 0;
    if (!found && errno != ENOENT) return false;
    if (found && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (found && !S_ISREG(info.st_mode)) {
        kind = STREAM;
        *fd = open_stream(path, info);
        return *fd >= 0;
    }
    // A regular file, or none yet: replaced or made under the name the links lead to.
    if (found) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved) == nullptr || !set_path(final_path, "%s", resolved))
            return false;
    } else if (!follow_links(path, final_path)) {
        return false;
    }
    char folder[PATH_MAX];
    std::memcpy(folder, final_path, sizeof folder);
    char *slash = std::strrchr(folder, '/');
    if (slash == nullptr)
        std::strcpy(folder, ".");
    else if (slash == folder)
        folder[1] = '\0';
    else
        *slash = '\0';
    *fd = ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (*fd >= 0) {
        kind = UNNAMED;
        std::snprintf(link_source, sizeof link_source, "/proc/self/fd/%d", *fd);
        unsigned tag = static_cast<unsigned>(getpid()) * 2654435761u ^
                       static_cast<unsigned>(recording_clock());
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", tag);
        char name[PATH_MAX + 16];
        std::snprintf(name, sizeof name, "%s%s", final_path, suffix);
        if (set_path(temp_path, "%s", name)) return true;
        ::close(*fd);
        return false;
    }
    // The file system cannot make an unnamed file: a named one beside, then.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    kind = TEMPORARY;
    if (!set_path(temp_path, "%s.XXXXXX", final_path)) return false;
    *fd = mkstemp(temp_path);
    if (*fd < 0) return false;
    // A file made as any other the user writes, not mkstemp's private one.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(*fd, 0666 & ~mask);
    fcntl(*fd, F_SETFD, FD_CLOEXEC);
    return true;
}

} // namespace

uint64_t (*recording_clock)() = clock_milliseconds;
ssize_t (*recording_write)(int fd, const void *data, size_t length, off_t offset) = write_at;

bool recording_active() {
    return file_fd >= 0;
}

bool recording_start_file(const char *path) {
    if (recording_active()) recording_stop();
    int fd = -1;
    if (!open_named(path, &fd)) return false;
    if (!begin(fd, path)) {
        int error = errno;
        if (kind == TEMPORARY) ::unlink(temp_path);
        errno = error;
        return false;
    }
    return true;
}

int recording_start_numbered(const char *directory) {
    if (recording_active()) recording_stop();
    char path[PATH_MAX];
    int number = 0;
    int fd = create_numbered_file(directory, "gif", path, sizeof path, &number);
    if (fd < 0) return 0;
    kind = NUMBERED;
    if (!begin(fd, path)) {
        int error = errno;
        ::unlink(path);
        errno = error;
        return 0;
    }
    return number;
}

void recording_stop() {
    if (!recording_active()) return;
    take_frame(MIN_CS);
    if (!recording_active()) return; // the last frame could not be written
    sigset_t previous;
    block_ending_signals(&previous);
    bool written = write_last_delay(recording_clock());
    if (written && kind == STREAM) {
        unsigned char trailer = TRAILER;
        written = write_all(&trailer, 1, -1);
    }
    int error = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (!written) {
        abandon(error);
        return;
    }
    release_file();
}

void recording_toggle() {
    if (recording_active()) {
        recording_stop();
        return;
    }
    if (recording_start_numbered(".") == 0) warn("recording not started: %s", std::strerror(errno));
}

void recording_setup() {
    const char *path = std::getenv("QUORVANE_RECORD");
    if (path == nullptr || *path == '\0') return;
    if (!recording_start_file(path)) {
        // ENXIO from a FIFO says nothing to a user: nobody has it open for reading.
        const char *reason = errno == ENXIO ? "nothing is reading from it" : std::strerror(errno);
        warn("cannot record into %s: %s", path, reason);
    }
}

void recording_attempt(bool full_speed) {
    if (framebuffer_changed) take_frame(full_speed ? HOLD_CS : MIN_CS);
}

void recording_present(bool urgent) {
    if (!framebuffer_changed || file_fd < 0) return;
    if (!urgent && recording_clock() - last_frame_ms < FRAME_MS) return;
    take_frame(MIN_CS);
}

void recording_close_from_signal() {
    int fd = file_fd;
    if (fd < 0) return;
    file_fd = -1;
    if (kind == STREAM && held_sending) {
        // Cut short while the reader was slow: the rest of the frame.
        write_from_signal(fd, held.data() + held_sent,
                          held.size() - static_cast<size_t>(held_sent));
    } else if (last_delay_at >= 0) {
        // A test's own clock is not safe here: the real one is only clock_gettime.
        uint64_t now_ms =
            recording_clock == clock_milliseconds ? clock_milliseconds() : last_frame_ms;
        int delay = last_delay(now_ms);
        if (kind == STREAM) {
            // The held frame and the trailer, as far as the reader takes them now.
            put_delay(held.data() + last_delay_at, delay);
            write_from_signal(fd, held.data(), held.size());
        } else {
            unsigned char bytes[2];
            put_delay(bytes, delay);
            if (lseek(fd, last_delay_at, SEEK_SET) == last_delay_at)
                write_from_signal(fd, bytes, 2);
        }
    }
    if (kind == STREAM) {
        unsigned char trailer = TRAILER;
        write_from_signal(fd, &trailer, 1);
    }
    put_in_place(fd);
    ::close(fd);
}
