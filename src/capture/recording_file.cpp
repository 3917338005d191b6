// Where a recording's bytes go (recording_file.h): the writes into the file or stream
// a recording is made in, and its close. How the name is opened and how the file is
// put in place under it when the recording closes is placed_file.cpp's: the named file
// keeps its old content until the recording is closed, and a run killed outright
// leaves nothing behind.
#include "capture/recording_file.h"

#include "host/ending_signals.h"
#include "host/warnings.h"
#include "machine/sources.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <unistd.h>

volatile sig_atomic_t recording_fd = -1;
volatile sig_atomic_t recording_kind;

namespace {

placed_file recording_place; // where the recording goes and its names

} // namespace

// Writes all the bytes at the offset (-1: a stream's next bytes), through partial
// writes and a stream that is full for now. Called with the ending signals blocked;
// while it waits for a stream's reader they are let through (a reader that has
// stopped must not keep Ctrl+C from ending the run), and `progress` counts what the
// stream has taken, for the handler to go on from there.
bool write_recording(const unsigned char *data, size_t length, off_t offset,
                     volatile sig_atomic_t *progress) {
    while (length > 0) {
        ssize_t written = sources.recording_write(recording_fd, data, length, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            sigset_t waiting;
            sigprocmask(SIG_SETMASK, nullptr, &waiting);
            for (int s : ENDING_SIGNALS) sigdelset(&waiting, s);
            pollfd ready{recording_fd, POLLOUT, 0};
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

// Puts the file in place under its final name (the descriptor still open). Returns 0,
// or the error. Async-signal-safe.
int put_recording_in_place(int fd) {
    recording_place.kind = static_cast<file_kind>(recording_kind);
    return put_in_place(recording_place, fd);
}

void close_recording_file(const char *name) {
    int fd = recording_fd;
    recording_fd = -1;
    if (fd < 0) return;
    int error = put_recording_in_place(fd);
    if (error != 0) warn("recording not saved as %s: %s", name, std::strerror(error));
    if (::close(fd) != 0 && error == 0)
        warn("recording %s not closed: %s", name, std::strerror(errno));
}

void remove_temporary_file() {
    if (recording_kind == TEMPORARY) ::unlink(recording_place.temp_path);
}

// Writes what a stream takes within a moment, from a signal handler: a reader that has
// stopped must not hold the end of the run. Async-signal-safe.
void write_recording_from_signal(int fd, const unsigned char *data, size_t length) {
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

bool open_recording_file(const char *path, uint64_t now_ms, int *fd) {
    bool opened = open_placed_file(recording_place, path, now_ms, fd);
    recording_kind = recording_place.kind;
    return opened;
}
