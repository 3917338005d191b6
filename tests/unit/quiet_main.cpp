// The unit tests' entry: GoogleTest's report on standard output as always, and the
// program's own text ("Now calculating ...", the usage screen, the messages) kept out
// of it. The program writes its standard output to descriptor 1, so that descriptor
// goes to /dev/null for the whole run, and the report goes to a copy of the real
// standard output through stdio's stdout (a variable glibc lets a program set). A test
// that needs the program's text points descriptor 1 at a file of its own for a while
// (terminal_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    std::fflush(stdout);
    int report = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (report >= 0 && null >= 0) {
        FILE *report_stream = fdopen(report, "w");
        if (report_stream != nullptr && dup2(null, STDOUT_FILENO) >= 0) {
            setvbuf(report_stream, nullptr, _IOLBF, 0);
            stdout = report_stream;
        }
    }
    if (null >= 0) close(null);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
