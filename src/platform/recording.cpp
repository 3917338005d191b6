// The GIF recorder (recording.h), on giflib's streaming encoder.
//
// giflib writes into `pending`; each frame's bytes, followed by the trailer, go to the
// file in one write at `committed`, the offset of the trailer of the frame before, so
// the file is a whole GIF after every frame. A frame's delay is known only when the
// next frame comes (or the recording closes): it is then written into the graphic
// control block of the frame already on disk, in place. Delays follow real time as a
// total, so a paced run replays at the pace it ran; each is at least MIN_CS, and the
// frames at the end of a full-speed attempt at least HOLD_CS.
//
// A failed write (a full disk) cuts the file back to its last whole frame and its
// trailer, says so in one line on standard error, and ends the recording; the run goes
// on. The frame writes are made with the ending signals blocked, so the signal handler
// always finds the file whole: it only writes the last delay, closes and renames.
#include "platform/recording.h"

#include "platform/clock.h"
#include "platform/numbered_file.h"
#include "platform/palette.h"
#include "platform/screen.h"
#include "platform/terminal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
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

GifFileType *gif;
std::vector<unsigned char> pending;               // bytes from giflib not yet written
bool discard_output;                              // closing: giflib's own trailer is not wanted
bool first_frame;                                 // the next frame is the whole screen
uint64_t last_frame_ms;                           // when the last frame was taken
unsigned char shown[SCREEN_HEIGHT][SCREEN_WIDTH]; // the screen as the file shows it
char display_path[PATH_MAX];                      // the name the user knows it by

// Read by the signal handler; changed only with the ending signals blocked.
volatile sig_atomic_t file_fd = -1;
char final_path[PATH_MAX]; // renamed into on close ("" for a numbered recording)
char temp_path[PATH_MAX];  // the name written to
off_t committed;           // offset of the trailer
off_t last_delay_at = -1;  // offset of the last frame's delay field; -1: none yet
int last_min_cs;           // least delay of the last frame
uint64_t start_ms;         // when the recording started
uint64_t last_replay_cs;   // when the last frame starts in the replay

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

bool write_all(const unsigned char *data, size_t length, off_t offset) {
    while (length > 0) {
        ssize_t written = recording_write(file_fd, data, length, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// Writes the last frame's delay into its graphic control block.
bool write_last_delay(uint64_t now_ms) {
    if (last_delay_at < 0) return true;
    int delay = last_delay(now_ms);
    unsigned char bytes[2] = {static_cast<unsigned char>(delay & 0xFF),
                              static_cast<unsigned char>(delay >> 8)};
    last_replay_cs += static_cast<uint64_t>(delay);
    return write_all(bytes, 2, last_delay_at);
}

// Lets go of the file: closed, and renamed into place when it replaces one.
void release_file() {
    sigset_t previous;
    block_ending_signals(&previous);
    int fd = file_fd;
    file_fd = -1;
    recording_on = false;
    terminal_ending_hook = nullptr;
    if (fd >= 0) {
        if (::close(fd) != 0)
            std::fprintf(stderr, "quorvane: recording %s not closed: %s\n", display_path,
                         std::strerror(errno));
        if (final_path[0] != '\0' && std::rename(temp_path, final_path) != 0)
            std::fprintf(stderr, "quorvane: recording not saved as %s: %s\n", final_path,
                         std::strerror(errno));
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (gif != nullptr) {
        discard_output = true;
        EGifCloseFile(gif, nullptr);
        gif = nullptr;
    }
    pending.clear();
}

// A write failed: the file goes back to its last whole frame and its trailer.
void abandon(int error) {
    std::fprintf(stderr, "quorvane: recording %s stopped: %s\n", display_path,
                 std::strerror(error));
    sigset_t previous;
    block_ending_signals(&previous);
    unsigned char trailer = TRAILER;
    write_all(&trailer, 1, committed);
    if (ftruncate(file_fd, committed + 1) != 0) {
        // The file keeps what it has; its trailer is in place.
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
    pending.push_back(TRAILER);
    sigset_t previous;
    block_ending_signals(&previous);
    bool written = write_last_delay(now) && write_all(pending.data(), pending.size(), committed);
    int error = errno;
    if (written) {
        last_delay_at = committed + delay_in_frame;
        committed += static_cast<off_t>(pending.size() - 1);
        last_min_cs = min_cs;
        last_frame_ms = now;
        recording_frames++;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    pending.clear();
    if (!written) abandon(error);
}

// Opens giflib's encoder on a file just created and writes the header.
bool begin(int fd, const char *name) {
    int error = 0;
    pending.clear();
    discard_output = false;
    gif = EGifOpen(nullptr, gif_output, &error);
    if (gif == nullptr) {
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
        errno = ENOMEM;
        return false;
    }
    pending.push_back(TRAILER);
    sigset_t previous;
    block_ending_signals(&previous);
    file_fd = fd;
    committed = 0;
    last_delay_at = -1;
    bool written = write_all(pending.data(), pending.size(), 0);
    int write_error = errno;
    committed = static_cast<off_t>(pending.size() - 1);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    pending.clear();
    std::snprintf(display_path, sizeof display_path, "%s", name);
    if (!written) {
        final_path[0] = '\0'; // nothing to put in place
        release_file();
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
    return ::pwrite(fd, data, length, offset);
}

bool set_path(char *buffer, const char *format, const char *text) {
    int length = std::snprintf(buffer, PATH_MAX, format, text);
    if (length < 0 || length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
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
    if (!set_path(final_path, "%s", path) || !set_path(temp_path, "%s.XXXXXX", path)) {
        final_path[0] = '\0';
        return false;
    }
    int fd = mkstemp(temp_path);
    if (fd < 0) {
        final_path[0] = '\0';
        return false;
    }
    // A file made as any other the user writes, not mkstemp's private one.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!begin(fd, path)) {
        int error = errno;
        ::unlink(temp_path);
        final_path[0] = '\0';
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
    final_path[0] = '\0';
    std::snprintf(temp_path, sizeof temp_path, "%s", path);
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
    if (recording_start_numbered(".") == 0)
        std::fprintf(stderr, "quorvane: recording not started: %s\n", std::strerror(errno));
}

void recording_setup() {
    const char *path = std::getenv("QUORVANE_RECORD");
    if (path == nullptr || *path == '\0') return;
    if (!recording_start_file(path))
        std::fprintf(stderr, "quorvane: cannot record into %s: %s\n", path, std::strerror(errno));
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
    if (last_delay_at >= 0) {
        // A test's own clock is not safe here: the real one is only clock_gettime.
        uint64_t now_ms =
            recording_clock == clock_milliseconds ? clock_milliseconds() : last_frame_ms;
        int delay = last_delay(now_ms);
        unsigned char bytes[2] = {static_cast<unsigned char>(delay & 0xFF),
                                  static_cast<unsigned char>(delay >> 8)};
        if (lseek(fd, last_delay_at, SEEK_SET) == last_delay_at) {
            ssize_t ignored = write(fd, bytes, 2);
            (void)ignored;
        }
    }
    ::close(fd);
    if (final_path[0] != '\0') rename(temp_path, final_path);
}
