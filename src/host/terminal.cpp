// The user's terminal: what standard input and output are, the output buffer of
// standard output, raw mode for the keyboard, and the giving back of the terminal.
//
// The terminal must never be left in raw mode or on a graphics screen, whatever way
// the program ends: the restoration is registered with atexit before the terminal is
// touched, and the signals that end or suspend the program give the terminal back
// before they take their usual course (so the exit status is the usual one: killed
// by SIGINT for Ctrl+C). Signal handlers call only async-signal-safe functions and
// read only what was prepared for them beforehand: the saved modes and the fixed
// buffers of the leave and resume sequences. They never draw; SIGWINCH and SIGCONT
// only raise flags for whoever shows the screen.
//
// Answers the terminal still owes to a question (terminal_answers_owed) are taken
// before it is given back, on every way out: read by whoever reads the terminal next,
// they would be typed into the shell, which runs them as a command. The handler of a
// signal that ends the program takes them too (poll and read are async-signal-safe),
// up to the question's deadline; a second such signal meanwhile ends it at once. So
// does the handler of Ctrl+Z, since the shell reads the terminal while it is stopped;
// what it reads is kept for the keyboard, so the answers count after the return.
//
// Job control: once given back (Ctrl+Z) the terminal is the shell's until the
// program is its foreground again. Continued in the background (bg), the program goes
// on without drawing or reading, and takes the terminal when it finds itself in the
// foreground (terminal_is_ours), since the shell's fg sends no SIGCONT to a job that
// runs. (It does not stop itself there: a job whose other process runs on, the script
// that started it or the rest of a pipeline, looks running to the shell, whose fg
// would then never continue it.) An ending signal after the terminal was given back
// writes nothing to it: the shell's screen and modes are the shell's.
#include "host/terminal.h"

#include "host/ending_signals.h"
#include "host/warnings.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

void (*volatile terminal_ending_hook)();
volatile int terminal_resized;
volatile int terminal_resumed;
volatile int terminal_events;

namespace {

constexpr size_t SEQUENCE_CAPACITY = 256;

// Every value the program keeps of the user's terminal and its standard output, in
// one place. The signal handlers read and write the volatile ones. Nothing resets it:
// the terminal is taken once a process (terminal_init) and given back at its end, so a
// run begun again in place finds it as the run before left it.
struct user_terminal_state {
    int stdin_tty_cache = -1;               // isatty(0), once asked
    int stdout_tty_cache = -1;              // isatty(1), once asked
    char output_buffer[16384];              // bytes for standard output not yet written
    size_t output_length;                   // how many
    bool output_broken;                     // standard output is gone (EPIPE, EIO): drop what comes
    bool output_flush_registered;           // term_flush runs at exit
    bool initialised;                       // terminal_init has run
    termios saved_modes;                    // the terminal's modes as found (stdin a terminal)
    termios raw_modes;                      // the modes the keyboard wants
    volatile sig_atomic_t raw_wanted;       // raw mode is ours to keep (until terminal_restore)
    volatile sig_atomic_t raw_active;       // the terminal is in raw mode now
    volatile sig_atomic_t terminal_given;   // given back (suspend, background), not taken again
    char leave_sequence[SEQUENCE_CAPACITY]; // written when the terminal is given back
    volatile sig_atomic_t leave_length;     // its length; 0 when nothing is needed
    char resume_sequence[SEQUENCE_CAPACITY]; // written when it is taken again
    volatile sig_atomic_t resume_length;
    // Answers still owed: until the end of the last one, or the deadline (milliseconds of
    // the monotonic clock). Written with the handled signals blocked.
    volatile sig_atomic_t answers_owed;
    uint64_t answers_deadline_ms;
    // What was read from the terminal while the owed answers were taken, for the keyboard
    // after a suspend. Appended by the handlers; taken with the handled signals blocked.
    unsigned char early_input[4096];
    volatile sig_atomic_t early_length;
    // A signal that ends the program is being handled: a second one ends it at once.
    volatile sig_atomic_t ending;
};
user_terminal_state tty{};

// Signals whose handlers read the state above.
// The ending signals and these.
constexpr int OTHER_HANDLED_SIGNALS[] = {SIGTSTP, SIGCONT, SIGWINCH};

// Adds every handled signal to a set.
void add_handled_signals(sigset_t *set) {
    add_ending_signals(set);
    for (int signal_number : OTHER_HANDLED_SIGNALS) sigaddset(set, signal_number);
}

// Writes all the bytes, through partial writes and interruptions. Gives up when the
// output is gone; a full non-blocking output is waited for, briefly when patience is
// short (signal handlers must not hang). Async-signal-safe.
bool write_fully(int fd, const char *data, size_t length, bool patient) {
    int waits = 0;
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            if (!patient && ++waits > 10) return false;
            poll(&ready, 1, patient ? 1000 : 100);
            continue;
        }
        return false; // EPIPE, EIO, EBADF: nobody is listening any more
    }
    return true;
}

void block_handled_signals(sigset_t *previous) {
    sigset_t set;
    sigemptyset(&set);
    add_handled_signals(&set);
    sigprocmask(SIG_BLOCK, &set, previous);
}

// Sets the terminal's modes without being stopped for it: a program in the
// background that gives the terminal back must not be stopped with SIGTTOU on the
// way out. Async-signal-safe.
void set_modes(const termios *modes) {
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &previous);
    tcsetattr(STDIN_FILENO, TCSANOW, modes);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Gives the terminal back from a signal handler: leave sequence, then the modes as
// found. Async-signal-safe.
void give_back_from_handler() {
    if (tty.leave_length > 0) {
        // CAN first: should the signal have cut an escape sequence of ours short, the
        // terminal abandons it instead of taking the leave sequence as its tail.
        write_fully(STDOUT_FILENO, "\030", 1, false);
        write_fully(STDOUT_FILENO, tty.leave_sequence, static_cast<size_t>(tty.leave_length),
                    false);
    }
    if (tty.raw_active) {
        set_modes(&tty.saved_modes);
        tty.raw_active = 0;
    }
}

uint64_t monotonic_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// Where the search for the end of the owed answers stands. The last answer is the
// device attributes, CSI ? numbers c. The keyboard may already have read the start of
// it, so the first bytes are taken as its possible rest.
enum owed_scan { OWED_MAYBE_INSIDE, OWED_OUTSIDE, OWED_ESCAPE, OWED_CSI, OWED_ATTRIBUTES };

// Takes one byte; true when it ends the last answer.
bool owed_scan_byte(owed_scan *state, unsigned char byte) {
    bool parameter = (byte >= '0' && byte <= '9') || byte == ';';
    if (byte == 27) {
        *state = OWED_ESCAPE;
        return false;
    }
    switch (*state) {
    case OWED_MAYBE_INSIDE:
        if (byte == 'c') return true;
        if (!parameter && byte != '[' && byte != '?') *state = OWED_OUTSIDE;
        return false;
    case OWED_ESCAPE:
        *state = byte == '[' ? OWED_CSI : OWED_OUTSIDE;
        return false;
    case OWED_CSI:
        *state = byte == '?' ? OWED_ATTRIBUTES : OWED_OUTSIDE;
        return false;
    case OWED_ATTRIBUTES:
        if (byte == 'c') return true;
        if (!parameter) *state = OWED_OUTSIDE;
        return false;
    case OWED_OUTSIDE:
        return false;
    }
    return false;
}

// Keeps bytes read for the keyboard, as many as there is room for. Async-signal-safe.
void keep_early_input(const unsigned char *bytes, ssize_t count) {
    sig_atomic_t length = tty.early_length;
    for (ssize_t i = 0; i < count && length < static_cast<sig_atomic_t>(sizeof tty.early_input);
         i++)
        tty.early_input[length++] = bytes[i];
    tty.early_length = length;
}

// Reads what the terminal sends, and keeps it, until its owed answers have come or
// their deadline has passed. Only in raw mode (a read in line mode would wait for a
// whole line) and in the foreground (a read from the background would stop the
// program). Async-signal-safe.
void take_owed_answers() {
    if (!tty.answers_owed || !tty.raw_active || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    owed_scan state = OWED_MAYBE_INSIDE;
    for (;;) {
        uint64_t now = monotonic_milliseconds();
        if (now >= tty.answers_deadline_ms) break;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&input, 1, static_cast<int>(tty.answers_deadline_ms - now));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (input.revents & POLLIN) == 0) break; // time up, or hung up
        unsigned char bytes[256];
        ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        keep_early_input(bytes, got);
        bool last = false;
        for (ssize_t i = 0; i < got && !last; i++) last = owed_scan_byte(&state, bytes[i]);
        if (last) break;
    }
    tty.answers_owed = 0;
}

// Ends the process by the signal it received, with that signal's default action.
void die_by(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

// Whether the program is the terminal's foreground process group. Async-signal-safe.
bool in_foreground() {
    int fd = tty.stdin_tty_cache == 1 ? STDIN_FILENO : STDOUT_FILENO;
    return tcgetpgrp(fd) == getpgrp();
}

// Takes the terminal again, in the foreground: raw mode, the resume sequence when it
// was given back, and a flag for the screen to be shown anew. Async-signal-safe; with
// the handled signals blocked.
void take_back() {
    if (tty.raw_wanted) {
        set_modes(&tty.raw_modes);
        tty.raw_active = 1;
    }
    if (tty.terminal_given && tty.resume_length > 0)
        write_fully(STDOUT_FILENO, tty.resume_sequence, static_cast<size_t>(tty.resume_length),
                    false);
    tty.terminal_given = 0;
    terminal_resumed = 1;
    terminal_events = terminal_events + 1;
}

void on_ending_signal(int signal_number) {
    if (!tty.ending) {
        tty.ending = 1;
        void (*hook)() = terminal_ending_hook;
        if (hook != nullptr) hook();
        // The wait for owed answers may last up to a second on a slow link: a second
        // Ctrl+C meanwhile is let in, and ends the program at once.
        block_ending_signals(nullptr, SIG_UNBLOCK);
        take_owed_answers();
        block_ending_signals(nullptr);
    }
    if (!tty.terminal_given) give_back_from_handler();
    warnings_release_from_signal();
    die_by(signal_number);
    _exit(128 + signal_number); // only if the signal did not end the process
}

void install(int signal_number, void (*handler)(int));

// Ctrl+Z: give the terminal back, then stop as usual. The process goes on here when
// it is continued; on_continue has then taken the terminal again.
void on_suspend(int signal_number) {
    int saved_errno = errno;
    // The shell reads the terminal while the program is stopped: what it still owes
    // is taken first, as on the way out.
    if (!tty.terminal_given) {
        take_owed_answers();
        give_back_from_handler();
    }
    tty.terminal_given = 1;
    die_by(signal_number);
    install(signal_number, on_suspend);
    errno = saved_errno;
}

// Continued after a suspend (or any stop). In the foreground: the terminal taken
// again. In the background (bg) the terminal is the shell's, its modes too, until
// the program is the foreground again.
void on_continue(int) {
    int saved_errno = errno;
    if (in_foreground()) {
        take_back();
    } else {
        tty.terminal_given = 1;
        tty.raw_active = 0;
    }
    errno = saved_errno;
}

void on_resize(int) {
    terminal_resized = 1;
    terminal_events = terminal_events + 1;
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    add_handled_signals(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Installs a handler unless the signal is ignored: a program started with the signal
// ignored (nohup, a background job of a non-interactive shell) keeps it so.
void install_unless_ignored(int signal_number, void (*handler)(int)) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    install(signal_number, handler);
}

void flush_at_exit() {
    term_flush();
}

// A standard descriptor the program was started without (its parent closed it) is the
// one the next opened file takes: the window's connection to its display, say, which
// the keyboard would then read as keys, or standard output write into. Each is given
// /dev/null instead: input at its end at once, output swallowed, as if closed.
void fill_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) close(null); // fd was taken meanwhile: leave it
    }
}

void copy_sequence(char *buffer, volatile sig_atomic_t *length, const char *text) {
    size_t n = text == nullptr ? 0 : std::min(std::strlen(text), SEQUENCE_CAPACITY);
    std::memcpy(buffer, text == nullptr ? "" : text, n);
    *length = static_cast<sig_atomic_t>(n);
}

} // namespace

#ifdef __EMSCRIPTEN__
// A web page has no terminal behind its standard streams (its canvas shows the
// screen); standard output is the browser's console, as plain text.
bool stdin_is_tty() {
    tty.stdin_tty_cache = 0;
    return false;
}

bool stdout_is_tty() {
    tty.stdout_tty_cache = 0;
    return false;
}
#else
bool stdin_is_tty() {
    if (tty.stdin_tty_cache < 0) tty.stdin_tty_cache = isatty(STDIN_FILENO) ? 1 : 0;
    return tty.stdin_tty_cache == 1;
}

bool stdout_is_tty() {
    if (tty.stdout_tty_cache < 0) tty.stdout_tty_cache = isatty(STDOUT_FILENO) ? 1 : 0;
    return tty.stdout_tty_cache == 1;
}
#endif

bool stderr_is_tty() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

bool term_takes_escapes() {
    const char *term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

void term_write(const char *data, size_t length) {
    if (!tty.output_flush_registered) {
        tty.output_flush_registered = true;
        std::atexit(flush_at_exit); // runs last of all (order: run/run_sequence.h)
    }
    while (length > 0) {
        if (tty.output_length == sizeof tty.output_buffer) term_flush();
        size_t n = std::min(length, sizeof tty.output_buffer - tty.output_length);
        std::memcpy(tty.output_buffer + tty.output_length, data, n);
        tty.output_length += n;
        data += n;
        length -= n;
    }
}

void term_puts(const char *text) {
    term_write(text, std::strlen(text));
}

void term_flush() {
    if (tty.output_length > 0 && !tty.output_broken)
        tty.output_broken = !write_fully(STDOUT_FILENO, tty.output_buffer, tty.output_length, true);
    tty.output_length = 0;
}

void term_scroll_away() {
    int rows, columns;
    terminal_size(&rows, &columns);
    term_puts("\r");
    for (int row = 0; row < rows; row++) term_puts("\n");
}

void terminal_init() {
    if (tty.initialised) return;
    tty.initialised = true;
    fill_standard_descriptors();
    // Output to a reader that has gone away is dropped, not a cause of death: the
    // program's outcome is its exit status.
    std::signal(SIGPIPE, SIG_IGN);
    // Before the terminal is touched; it also flushes. Registered first in a run, so it
    // runs after every other exit handler (their order: run/run_sequence.h).
    std::atexit(terminal_restore);
    tty.output_flush_registered = true;

    bool input_terminal = stdin_is_tty(), output_terminal = stdout_is_tty();
    if (input_terminal && tcgetattr(STDIN_FILENO, &tty.saved_modes) == 0) {
        tty.raw_modes = tty.saved_modes;
        // Every byte as typed: no line editing, no echo, CR left as CR, and Ctrl+S,
        // Ctrl+Q and Ctrl+V as keys. ISIG stays, so Ctrl+C and Ctrl+Z still signal,
        // and output processing stays, so a line break still goes to column 0.
        tty.raw_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
        tty.raw_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        tty.raw_modes.c_cc[VMIN] = 0;
        tty.raw_modes.c_cc[VTIME] = 0;
    }
    for (int signal_number : ENDING_SIGNALS)
        install_unless_ignored(signal_number, on_ending_signal);
    if (input_terminal || output_terminal) {
        install_unless_ignored(SIGTSTP, on_suspend);
        install(SIGCONT, on_continue);
        install(SIGWINCH, on_resize);
    }
    if (input_terminal) {
        // The modes are set with TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
        sigset_t previous;
        block_handled_signals(&previous);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &tty.raw_modes) == 0) {
            tty.raw_wanted = 1;
            tty.raw_active = 1;
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
}

void terminal_restore() {
    term_flush();
    sigset_t previous;
    block_handled_signals(&previous);
    take_owed_answers();
    if (tty.leave_length > 0) {
        // Given back (suspended, in the background), the terminal has had it already.
        if (!tty.terminal_given)
            write_fully(STDOUT_FILENO, tty.leave_sequence, static_cast<size_t>(tty.leave_length),
                        true);
        tty.leave_length = 0;
        tty.resume_length = 0;
    }
    tty.raw_wanted = 0;
    if (tty.raw_active) {
        set_modes(&tty.saved_modes);
        tty.raw_active = 0;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    warnings_release();
}

void terminal_answers_owed(int milliseconds) {
    sigset_t previous;
    block_handled_signals(&previous);
    tty.answers_deadline_ms =
        monotonic_milliseconds() + static_cast<uint64_t>(std::max(milliseconds, 0));
    tty.answers_owed = milliseconds > 0 ? 1 : 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

bool terminal_screen_taken() {
    return tty.leave_length > 0;
}

size_t terminal_take_early_input(unsigned char *bytes, size_t capacity) {
    sigset_t previous;
    block_handled_signals(&previous);
    size_t length = static_cast<size_t>(tty.early_length);
    size_t taken = std::min(length, capacity);
    std::memcpy(bytes, tty.early_input, taken);
    std::memmove(tty.early_input, tty.early_input + taken, length - taken);
    tty.early_length = static_cast<sig_atomic_t>(length - taken);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return taken;
}

bool terminal_is_ours() {
    if (!tty.terminal_given) return true;
    if (!in_foreground()) return false;
    sigset_t previous;
    block_handled_signals(&previous);
    if (tty.terminal_given && in_foreground()) take_back();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return !tty.terminal_given;
}

void terminal_set_leave_sequence(const char *leave, const char *resume) {
    sigset_t previous;
    block_handled_signals(&previous);
    copy_sequence(tty.leave_sequence, &tty.leave_length, leave);
    copy_sequence(tty.resume_sequence, &tty.resume_length, resume);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void terminal_size(int *rows, int *columns) {
    winsize size{};
    if ((ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) ||
        (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)) {
        *rows = size.ws_row;
        *columns = size.ws_col;
        return;
    }
    *rows = 25;
    *columns = 80;
}
