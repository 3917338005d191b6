// Fuzz target for the command line: any argument vector (entries separated by NUL
// bytes in the input, the first being the program's path, an empty input giving no
// entries at all) goes through read_command_line, and the settings, the program's
// name and the verdict must agree with a second, deliberately different reading of
// the same words kept here. Ten or more words must be refused before anything is
// touched.
#include "run/command_line.h"
#include "settings/run_settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct reading {
    command_line_verdict verdict;
    uint16_t sites;
    char layout;
    std::string name;
};

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The count after "N:", taken modulo 65536 as it is read (every step stays small),
// with the sign applied at the end.
uint16_t count_of(const std::string &text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    int sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) sign = text[i++] == '-' ? -1 : 1;
    unsigned long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        value = (value * 10 + static_cast<unsigned>(text[i++] - '0')) % 65536;
    if (sign < 0) value = (65536 - value) % 65536;
    return static_cast<uint16_t>(value);
}

reading expected_reading(const std::vector<std::string> &entries) {
    reading r{COMMAND_LINE_USAGE, DEFAULT_SITES, DEFAULT_LAYOUT, ""};
    if (entries.size() > 10) {
        r.verdict = COMMAND_LINE_TOO_MANY;
        return r;
    }
    if (!entries.empty()) {
        const std::string &path = entries[0];
        size_t cut = path.find_last_of("/\\");
        std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
        base = base.substr(0, 15);
        base = base.substr(0, base.find('.'));
        for (char &c : base) c = upper(c);
        r.name = base;
    }
    for (size_t i = 1; i < entries.size(); ++i) {
        std::string word;
        for (char c : entries[i]) word += upper(c);
        if (word.size() < 2 || word[1] != ':') continue;
        if (word[0] == 'L') r.layout = word.size() > 2 ? word[2] : '\0';
        if (word[0] == 'N') r.sites = count_of(word.substr(2));
    }
    if (entries.size() >= 2) r.verdict = COMMAND_LINE_RUN;
    return r;
}

[[noreturn]] void disagree(const char *what) {
    std::fprintf(stderr, "command line reading disagrees: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> entries;
    if (size > 0) {
        std::string text(reinterpret_cast<const char *>(data), size);
        size_t from = 0;
        for (;;) {
            size_t nul = text.find('\0', from);
            entries.push_back(text.substr(from, nul == std::string::npos ? nul : nul - from));
            if (nul == std::string::npos) break;
            from = nul + 1;
        }
    }
    reading want = expected_reading(entries);

    // The argument vector as the system passes it: separate NUL-terminated words
    // (each its own allocation, so the address checker sees a read past any of them),
    // then a null pointer.
    std::vector<char *> argv;
    for (const std::string &entry : entries) {
        char *word = static_cast<char *>(std::malloc(entry.size() + 1));
        std::memcpy(word, entry.c_str(), entry.size() + 1);
        argv.push_back(word);
    }
    argv.push_back(nullptr);

    // Settings left over from another input must not leak into this one's check.
    num_sites = 1;
    layout = '?';
    std::strcpy(program_name, "?");
    command_line_verdict verdict = read_command_line(static_cast<int>(entries.size()), argv.data());

    if (verdict != want.verdict) disagree("verdict");
    if (verdict == COMMAND_LINE_TOO_MANY) {
        // Refused before anything is read: no setting and no word touched.
        if (num_sites != 1 || layout != '?' || std::strcmp(program_name, "?") != 0)
            disagree("a refused command line changed the settings");
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i] != argv[i]) disagree("a refused command line changed its words");
    } else {
        if (num_sites != want.sites) disagree("num_sites");
        if (layout != want.layout) disagree("layout");
        if (std::strlen(program_name) >= PROGRAM_NAME_SIZE || want.name != program_name)
            disagree("program_name");
        for (size_t i = 1; i < entries.size(); ++i)
            for (size_t k = 0; k < entries[i].size(); ++k)
                if (argv[i][k] != upper(entries[i][k])) disagree("a word not upper-cased in place");
    }
    for (char *word : argv) std::free(word);
    return 0;
}
