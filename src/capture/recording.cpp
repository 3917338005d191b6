// The GIF recorder (recording.h): what the frames are, on giflib's streaming encoder.
// Where their bytes go, and how the file reaches its name, is recording_file.cpp.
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
// A failed write (a full disk) cuts the file back to its last whole frame and its
// trailer, says so in one line on standard error, and ends the recording; the run goes
// on. The frame writes are made with the ending signals blocked, so the signal handler
// always finds the file whole: it only writes the last delay (and the held frame of a
// stream), closes and puts the file in place.
#include "capture/recording.h"

#include "capture/numbered_file.h"
#include "capture/recording_file.h"
#include "host/ending_signals.h"
#include "host/terminal.h"
#include "host/warnings.h"
#include "machine/clock.h"
#include "machine/frame_pacing.h"
#include "machine/palette.h"
#include "machine/screen.h"
#include "machine/sources.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gif_lib.h>
#include <unistd.h>
#include <vector>

bool recording_on;

namespace {

// Shortest delay most viewers honour; a shorter one is shown as a default of 10.
constexpr int MIN_CS = 2;
// How long the frame at the end of a full-speed attempt is held.
constexpr int HOLD_CS = 10;
// Pixel aspect 35:48 (width to height) in the header's form (N + 15) / 64: 32 gives
// 0.734, the nearest to 0.729 the byte can hold.
constexpr int ASPECT_BYTE = 32;
constexpr unsigned char TRAILER = 0x3B;

// Every value of the recording in progress, in one place; begin starts it afresh.
struct recorder_state {
    GifFileType *gif;
    std::vector<unsigned char> pending;               // bytes from giflib not yet written
    bool discard_output;                              // closing: giflib's own trailer is not wanted
    bool first_frame;                                 // the next frame is the whole screen
    uint64_t last_frame_ms;                           // when the last frame was taken
    unsigned frames;                                  // frames written since the recording started
    unsigned char shown[SCREEN_HEIGHT][SCREEN_WIDTH]; // the screen as the file shows it
    char display_path[PATH_MAX];                      // the name the user knows it by
    off_t committed;                                  // offset of the trailer
    off_t last_delay_at = -1;           // offset of the last frame's delay field; -1: none yet
    std::vector<unsigned char> held;    // a stream's last frame, not yet written
    volatile sig_atomic_t held_sending; // it is being written, its delay set
    volatile sig_atomic_t held_sent;    // how much of it the stream has taken
    int last_min_cs;                    // least delay of the last frame
    uint64_t start_ms;                  // when the recording started
    uint64_t last_replay_cs;            // when the last frame starts in the replay
};
recorder_state recorder{};

int gif_output(GifFileType *, const GifByteType *data, int length) {
    if (!recorder.discard_output)
        recorder.pending.insert(recorder.pending.end(), data, data + length);
    return length;
}

// The delay of the last frame if the next starts at now_ms: real time since the
// recording started, less where the replay already is, but never under its least.
int last_delay(uint64_t now_ms) {
    uint64_t real_cs = (now_ms - recorder.start_ms + 5) / 10;
    uint64_t delay = real_cs > recorder.last_replay_cs ? real_cs - recorder.last_replay_cs : 0;
    if (delay < static_cast<uint64_t>(recorder.last_min_cs))
        delay = static_cast<uint64_t>(recorder.last_min_cs);
    if (delay > 0xFFFF) delay = 0xFFFF;
    return static_cast<int>(delay);
}

// The last frame's delay if the next starts at now_ms, counted into the replay.
int settle_last_delay(uint64_t now_ms) {
    int delay = last_delay(now_ms);
    recorder.last_replay_cs += static_cast<uint64_t>(delay);
    return delay;
}

void put_delay(unsigned char *at, int delay) {
    at[0] = static_cast<unsigned char>(delay & 0xFF);
    at[1] = static_cast<unsigned char>(delay >> 8);
}

// Writes out the last frame's delay: in the file in place, or a stream's held frame
// with it.
bool write_last_delay(uint64_t now_ms) {
    if (recorder.last_delay_at < 0) return true;
    int delay = settle_last_delay(now_ms);
    if (recording_kind == STREAM) {
        put_delay(recorder.held.data() + recorder.last_delay_at, delay);
        recorder.last_delay_at = -1;
        recorder.held_sent = 0;
        recorder.held_sending = 1;
        bool written =
            write_recording(recorder.held.data(), recorder.held.size(), -1, &recorder.held_sent);
        recorder.held_sending = 0;
        recorder.held.clear();
        return written;
    }
    unsigned char bytes[2];
    put_delay(bytes, delay);
    return write_recording(bytes, 2, recorder.last_delay_at);
}

// Lets go of the file: put in place under its name, and closed.
void release_file() {
    sigset_t previous;
    block_ending_signals(&previous);
    recording_on = false;
    terminal_ending_hook = nullptr;
    close_recording_file(recorder.display_path);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (recorder.gif != nullptr) {
        recorder.discard_output = true;
        EGifCloseFile(recorder.gif, nullptr);
        recorder.gif = nullptr;
    }
    recorder.pending.clear();
    recorder.held.clear();
}

// A write failed: the file goes back to its last whole frame and its trailer (a
// stream has taken what it has taken).
void abandon(int error) {
    warn("recording %s stopped: %s", recorder.display_path, std::strerror(error));
    sigset_t previous;
    block_ending_signals(&previous);
    if (recording_kind != STREAM) {
        unsigned char trailer = TRAILER;
        write_recording(&trailer, 1, recorder.committed);
        if (ftruncate(recording_fd, recorder.committed + 1) != 0) {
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
        if (std::memcmp(framebuffer[y], recorder.shown[y], SCREEN_WIDTH) != 0) {
            if (first < 0) first = y;
            last = y;
        }
    if (first < 0) return false;
    int low = SCREEN_WIDTH, high = -1;
    for (int y = first; y <= last; y++) {
        const unsigned char *now = framebuffer[y], *was = recorder.shown[y];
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
    long delay_at = static_cast<long>(recorder.pending.size()) + 4; // after 21 F9 04 and the flags
    if (EGifPutExtension(recorder.gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return -1;
    int width = right - left + 1, height = bottom - top + 1;
    if (EGifPutImageDesc(recorder.gif, left, top, width, height, false, nullptr) != GIF_OK)
        return -1;
    for (int y = top; y <= bottom; y++) {
        std::memcpy(&recorder.shown[y][left], &framebuffer[y][left], static_cast<size_t>(width));
        if (EGifPutLine(recorder.gif, &recorder.shown[y][left], width) != GIF_OK) return -1;
    }
    return delay_at;
}

// Takes a frame now if the screen changed since the last one.
void take_frame(int min_cs) {
    if (recording_fd < 0) return;
    if (!framebuffer_changed && !recorder.first_frame) return;
    framebuffer_changed = false;
    int top = 0, left = 0, bottom = SCREEN_HEIGHT - 1, right = SCREEN_WIDTH - 1;
    if (!recorder.first_frame && !changed_rectangle(&top, &left, &bottom, &right)) return;
    recorder.first_frame = false;
    uint64_t now = sources.recording_clock();
    long delay_in_frame = encode_frame(top, left, bottom, right, min_cs);
    if (delay_in_frame < 0) {
        abandon(ENOMEM);
        return;
    }
    sigset_t previous;
    block_ending_signals(&previous);
    bool written = write_last_delay(now);
    if (written && recording_kind == STREAM) {
        // Held back until the next frame (or the end) gives its delay.
        recorder.held.swap(recorder.pending);
    } else if (written) {
        recorder.pending.push_back(TRAILER);
        written =
            write_recording(recorder.pending.data(), recorder.pending.size(), recorder.committed);
    }
    int error = errno;
    if (written) {
        if (recording_kind == STREAM) {
            recorder.last_delay_at = delay_in_frame;
        } else {
            recorder.last_delay_at = recorder.committed + delay_in_frame;
            recorder.committed += static_cast<off_t>(recorder.pending.size() - 1);
        }
        recorder.last_min_cs = min_cs;
        recorder.last_frame_ms = now;
        recorder.frames++;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    recorder.pending.clear();
    if (!written) abandon(error);
}

// Opens giflib's encoder on a file just opened and writes the header; on failure the
// descriptor is closed.
bool begin(int fd, const char *name) {
    int error = 0;
    recorder = {}; // nothing of a recording before: the file before is released
    recorder.gif = EGifOpen(nullptr, gif_output, &error);
    if (recorder.gif == nullptr) {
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
    EGifSetGifVersion(recorder.gif, true);
    recorder.gif->AspectByte = ASPECT_BYTE;
    bool ok = map != nullptr &&
              EGifPutScreenDesc(recorder.gif, SCREEN_WIDTH, SCREEN_HEIGHT, 8, 0, map) == GIF_OK;
    if (map != nullptr) GifFreeMapObject(map);
    // The aspect byte follows the signature (6), the size (4), the flags and the
    // background colour.
    if (ok && recorder.pending.size() > 12) recorder.pending[12] = ASPECT_BYTE;
    if (!ok) {
        recorder.discard_output = true;
        EGifCloseFile(recorder.gif, nullptr);
        recorder.gif = nullptr;
        ::close(fd);
        errno = ENOMEM;
        return false;
    }
    if (recording_kind != STREAM) recorder.pending.push_back(TRAILER);
    sigset_t previous;
    block_ending_signals(&previous);
    recording_fd = fd;
    bool written = write_recording(recorder.pending.data(), recorder.pending.size(),
                                   recording_kind == STREAM ? -1 : 0);
    int write_error = errno;
    recorder.committed = static_cast<off_t>(recorder.pending.size() - 1);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    recorder.pending.clear();
    std::snprintf(recorder.display_path, sizeof recorder.display_path, "%s", name);
    if (!written) {
        // Nothing is put in place: the named file keeps what it had.
        sigset_t blocked;
        block_ending_signals(&blocked);
        recording_fd = -1;
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        ::close(fd);
        recorder.discard_output = true;
        EGifCloseFile(recorder.gif, nullptr);
        recorder.gif = nullptr;
        errno = write_error;
        return false;
    }
    recorder.start_ms = sources.recording_clock();
    recorder.first_frame = true;
    static bool close_registered;
    if (!close_registered) {
        close_registered = true;
        // Runs before the terminal is given back (exit order: run/run_sequence.h).
        std::atexit(recording_stop);
    }
    recording_on = true;
    terminal_ending_hook = recording_close_from_signal;
    take_frame(MIN_CS);
    return true;
}

} // namespace

unsigned recording_frames() {
    return recorder.frames;
}

bool recording_active() {
    return recording_fd >= 0;
}

bool recording_start_file(const char *path) {
    if (recording_active()) recording_stop();
    int fd = -1;
    if (!open_recording_file(path, sources.recording_clock(), &fd)) return false;
    if (!begin(fd, path)) {
        int error = errno;
        remove_temporary_file();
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
    recording_kind = NUMBERED;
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
    bool written = write_last_delay(sources.recording_clock());
    if (written && recording_kind == STREAM) {
        unsigned char trailer = TRAILER;
        written = write_recording(&trailer, 1, -1);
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
    if (!framebuffer_changed || recording_fd < 0) return;
    if (!urgent && sources.recording_clock() - recorder.last_frame_ms < FRAME_GAP_MS) return;
    take_frame(MIN_CS);
}

void recording_leave_out(uint64_t milliseconds) {
    if (recording_fd < 0) return;
    // Real time the replay has not yet given to a frame.
    uint64_t now = sources.recording_clock();
    uint64_t replayed_ms = recorder.last_replay_cs * 10;
    uint64_t real_ms = now - recorder.start_ms;
    uint64_t owed = real_ms > replayed_ms ? real_ms - replayed_ms : 0;
    recorder.start_ms += milliseconds < owed ? milliseconds : owed;
}

void recording_close_from_signal() {
    int fd = recording_fd;
    if (fd < 0) return;
    recording_fd = -1;
    if (recording_kind == STREAM && recorder.held_sending) {
        // Cut short while the reader was slow: the rest of the frame.
        write_recording_from_signal(fd, recorder.held.data() + recorder.held_sent,
                                    recorder.held.size() - static_cast<size_t>(recorder.held_sent));
    } else if (recorder.last_delay_at >= 0) {
        uint64_t now_ms = sources.recording_clock_signal_safe ? sources.recording_clock()
                                                              : recorder.last_frame_ms;
        int delay = last_delay(now_ms);
        if (recording_kind == STREAM) {
            // The held frame and the trailer, as far as the reader takes them now.
            put_delay(recorder.held.data() + recorder.last_delay_at, delay);
            write_recording_from_signal(fd, recorder.held.data(), recorder.held.size());
        } else {
            unsigned char bytes[2];
            put_delay(bytes, delay);
            if (lseek(fd, recorder.last_delay_at, SEEK_SET) == recorder.last_delay_at)
                write_recording_from_signal(fd, bytes, 2);
        }
    }
    if (recording_kind == STREAM) {
        unsigned char trailer = TRAILER;
        write_recording_from_signal(fd, &trailer, 1);
    }
    put_recording_in_place(fd);
    ::close(fd);
}
