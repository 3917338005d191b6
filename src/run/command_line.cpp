// The command line: the program's only input. Turns the words after the program's
// name into the run settings, and takes the program's own short name from its path.
#include "run/command_line.h"

#include "machine/screen.h"
#include "run/usage_screen.h"
#include "settings/exit_status.h"

#include <cstring>

char program_name[PROGRAM_NAME_SIZE];

static void upper_case(char *text) {
    for (; *text != '\0'; text++)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// The program's name: the text after the last directory separator (either "/" or
// "\"), cut to what the buffer holds, then cut at its first ".".
static void take_program_name(const char *path) {
    const char *base = path;
    for (const char *p = path; *p != '\0'; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    std::strncpy(program_name, base, PROGRAM_NAME_SIZE - 1);
    program_name[PROGRAM_NAME_SIZE - 1] = '\0';
    char *dot = std::strchr(program_name, '.');
    if (dot != nullptr) *dot = '\0';
    upper_case(program_name);
}

// Decimal text to a count: blanks and tabs skipped, one optional sign, digits up to
// the first non-digit; kept modulo 65536 after the sign is applied.
static uint16_t read_count(const char *text) {
    while (*text == ' ' || *text == '\t') text++;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<uint16_t>(value);
}

command_line_verdict read_command_line(int argc, char **argv) {
    if (argc > MAX_ARGUMENTS) return COMMAND_LINE_TOO_MANY;
    // An empty argument vector (argc 0) is possible from execve: no path, no words.
    take_program_name(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    reset_run_settings();
    for (int i = 1; i < argc; i++) {
        char *word = argv[i];
        if (word == nullptr) continue;
        upper_case(word);
        if (word[0] == '\0' || word[1] != ':') continue;
        if (word[0] == 'L')
            layout = word[2];
        else if (word[0] == 'N')
            num_sites = read_count(word + 2);
    }
    return argc >= 2 ? COMMAND_LINE_RUN : COMMAND_LINE_USAGE;
}

int parse_command_line(int argc, char **argv) {
    command_line_verdict verdict = read_command_line(argc, argv);
    if (verdict == COMMAND_LINE_TOO_MANY) {
        out_printf("\nToo many parameters on command line.\n");
        return EXIT_TOO_MANY_WORDS_OR_NO_SPREAD;
    }
    if (verdict == COMMAND_LINE_USAGE) {
        show_usage(program_name);
        return EXIT_NORMAL;
    }
    return RUN_GOES_ON;
}
