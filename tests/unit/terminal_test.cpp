// The terminal's output buffer and the giving back of the terminal, with standard
// output sent to a file. What needs a real terminal (raw mode, Ctrl+C, Ctrl+Z) is
// checked under a pseudo-terminal by tests/pty.
#include "host/terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// A temporary file, removed when done with.
struct temporary_file {
    int fd;
    temporary_file() {
        char path[] = "/tmp/quorvane-terminal-test-XXXXXX";
        fd = mkstemp(path);
        unlink(path);
    }
    ~temporary_file() { close(fd); }
    std::string contents() const {
        std::string text;
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }
    off_t size() const {
        struct stat status {};
        fstat(fd, &status);
        return status.st_size;
    }
};

// Runs body with standard output going to the file.
template <class Body> void with_stdout_in(const temporary_file &file, Body body) {
    term_flush(); // whatever earlier tests left goes where it was meant to
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(file.fd, STDOUT_FILENO);
    body();
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

TEST(TerminalOutput, BuffersUntilFlushedAndPassesEveryByte) {
    std::string data;
    for (int i = 0; i < 70000; i++) data += static_cast<char>(i % 251); // NULs, and past one buffer
    temporary_file file;
    off_t before_flush = -1;
    with_stdout_in(file, [&] {
        term_write(data.data(), data.size());
        term_write("\0x", 2);
        term_puts("end");
        before_flush = file.size();
        term_flush();
    });
    EXPECT_LT(before_flush, static_cast<off_t>(data.size())); // not one write per call
    EXPECT_EQ(file.contents(), data + "\0x"s + "end");
}

TEST(TerminalOutput, LeaveSequenceIsWrittenOnceOnRestore) {
    temporary_file file;
    with_stdout_in(file, [] {
        term_puts("text ");
        terminal_set_leave_sequence("<leave>", "<resume>");
        terminal_restore();
        terminal_restore();
    });
    EXPECT_EQ(file.contents(), "text <leave>");
}

// Runs body in a child process with standard input from /dev/null and standard
// output to the file; returns the child's wait status.
template <class Body> int in_child(const temporary_file &file, Body body) {
    term_flush();
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(file.fd, STDOUT_FILENO);
        body();
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(TerminalSignals, EndingSignalWritesTheLeaveSequenceAndEndsByTheSignal) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        temporary_file file;
        int status = in_child(file, [signal_number] {
            terminal_init(); // standard input is no terminal; output still may need leaving
            terminal_set_leave_sequence("<leave>", "<resume>");
            raise(signal_number);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << signal_number;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(file.contents(), "\030<leave>") << signal_number;
    }
}

TEST(TerminalSignals, OutputToAReaderThatHasGoneIsDropped) {
    temporary_file unused;
    int status = in_child(unused, [] {
        int ends[2];
        if (pipe(ends) != 0) _exit(98);
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        terminal_init();
        term_puts("nobody reads this");
        term_flush();
        term_puts("nor this");
        term_flush();
        _exit(7);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

} // namespace
