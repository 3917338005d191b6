// Lines for standard error, written at once or held back (warnings.h).
//
// Held lines live in one fixed buffer, so a signal handler can write them with a plain
// write(): they are added with the ending signals blocked, and the handler finds the
// buffer whole.
#include "host/warnings.h"

#include "host/ending_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char PREFIX[] = "quorvane: ";
constexpr char LEFT_OUT[] = "quorvane: more lines were left out\n";
char held[16384]; // lines held back, each with its line break
volatile sig_atomic_t held_length;
volatile sig_atomic_t holding;  // lines are held now
volatile sig_atomic_t left_out; // a line did not fit

// Async-signal-safe.
void write_all(const char *data, size_t length) {
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

// Whether standard error is the terminal standard output is: the one graphics mode
// is drawn on.
bool error_is_the_terminal() {
    struct stat out, err;
    if (!isatty(STDERR_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
    return out.st_rdev == err.st_rdev;
}

// Async-signal-safe.
void write_held() {
    int saved_errno = errno;
    write_all(held, static_cast<size_t>(held_length));
    if (left_out) write_all(LEFT_OUT, sizeof LEFT_OUT - 1);
    held_length = 0;
    left_out = 0;
    holding = 0;
    errno = saved_errno;
}

} // namespace

void warn(const char *format, ...) {
    char line[2048];
    std::memcpy(line, PREFIX, sizeof PREFIX - 1);
    size_t room = sizeof line - (sizeof PREFIX - 1) - 1; // the line break
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line + sizeof PREFIX - 1, room + 1, format, args);
    va_end(args);
    if (length < 0) return;
    size_t text_length = static_cast<size_t>(length) < room ? static_cast<size_t>(length) : room;
    size_t total = sizeof PREFIX - 1 + text_length;
    line[total++] = '\n';
    sigset_t previous;
    block_ending_signals(&previous);
    if (!holding) {
        std::fflush(stderr); // after anything written through stdio before it
        write_all(line, total);
    } else if (static_cast<size_t>(held_length) + total <= sizeof held) {
        std::memcpy(held + held_length, line, total);
        held_length = static_cast<sig_atomic_t>(held_length + static_cast<sig_atomic_t>(total));
    } else {
        left_out = 1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void warnings_hold() {
    if (!error_is_the_terminal()) return;
    sigset_t previous;
    block_ending_signals(&previous);
    holding = 1;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void warnings_release() {
    sigset_t previous;
    block_ending_signals(&previous);
    write_held();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void warnings_release_from_signal() {
    write_held();
}
