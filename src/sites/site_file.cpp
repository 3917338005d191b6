// Site files (site_file.h): the reader of TSPLIB problem files and of plain x y lines,
// and the loading of a named file with the care a file named by the user needs (a
// directory, a FIFO that never ends, a file that cannot be read). Every fault is one
// line naming the file, the line and what is wrong; nothing is shown.
#include "sites/site_file.h"

#include "host/warnings.h"
#include "settings/figures.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

// Turns a named file, or text already in memory, into the sites of site_file, in the file's own
// units. load_site_file collects the bytes and passes them to load_site_text, which has
// read_site_text choose a reader by the first character that is not blank and then test the
// spread. A reader stops at its first fault, records it in a site_file_fault and returns its
// status, which travels up unchanged after one warning. When read_site_text fails, count is 0,
// though metric and tsplib may still hold what was read.
file_sites site_file;

// The coordinates stay in xy; count alone says how many rows are valid.
void reset_site_file() {
    site_file.count = 0;
    site_file.metric = METRIC_STRAIGHT;
    site_file.tsplib = false;
}

namespace {

// Longest number the reader takes, in characters.
constexpr size_t NUMBER_TEXT = 400;
// Below this many working-square units an axis has no spread, as for the layouts.
constexpr double LEAST_SPREAD = 1e-9;

// The format attribute needs a declaration apart from the definition; with it the compiler checks
// the values from the fifth argument on against the format in the fourth.
int fail(site_file_fault *fault, unsigned line, int status, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int fail(site_file_fault *fault, unsigned line, int status, const char *format, ...) {
    // Recording the fault and handing back its status lets a caller do both in one return
    // statement. A message longer than fault->text is cut and still terminated.
    fault->line = line;
    fault->status = status;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(fault->text, sizeof fault->text, format, arguments);
    va_end(arguments);
    return status;
}

bool is_blank(char c) {
    // The carriage return counts as a blank, so lines that end in CR LF lose the CR when
    // line_reader trims them. The line feed is absent because it separates the lines.
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(char c) {
    // A plain range test does not depend on the locale and takes negative char values, which
    // std::isdigit does not.
    return c >= '0' && c <= '9';
}

// One line of the text, without its line break, blanks cut at both ends.
struct line_text {
    const char *begin;
    const char *end;
    bool empty() const { return begin == end; }
};

void skip_blanks(const char *&p, const char *end) {
    while (p < end && is_blank(*p)) p++;
}

// A word of the line as the fault quotes it: printable characters only, cut short.
void quote(const char *p, const char *end, char (&out)[40]) {
    // The loop stops at 36 characters, which leaves room for three dots and the terminator: 36 + 3
    // + 1 = 40. A word of 36 characters is quoted whole, and one of 37 gets the dots. Bytes
    // outside printable ASCII become question marks, one for each byte.
    size_t n = 0;
    for (; p < end && !is_blank(*p) && n + 4 < sizeof out; p++)
        out[n++] = (*p >= 0x21 && *p <= 0x7e) ? *p : '?';
    if (p < end && !is_blank(*p)) {
        out[n++] = '.';
        out[n++] = '.';
        out[n++] = '.';
    }
    out[n] = '\0';
}

// A decimal number at p (sign, digits with one point, an exponent): its value, and p
// past it. False when none is there, or when it is not finite (1e999).
bool take_number(const char *&p, const char *end, double *value) {
    // The scan runs on q, and p and value change only on success, so after a refusal the caller
    // can still quote the word from p.
    const char *q = p;
    if (q < end && (*q == '+' || *q == '-')) q++;
    const char *digits = q;
    while (q < end && is_digit(*q)) q++;
    bool whole = q > digits;
    bool fraction = false;
    if (q < end && *q == '.') {
        q++;
        const char *after = q;
        while (q < end && is_digit(*q)) q++;
        fraction = q > after;
    }
    // One side of the point is enough: "5", "5." and ".5" pass, while "." and "+" do not.
    if (!whole && !fraction) return false;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char *e = q + 1;
        if (e < end && (*e == '+' || *e == '-')) e++;
        const char *exponent = e;
        while (e < end && is_digit(*e)) e++;
        // An exponent mark without digits, as in "1e" or "1e+", refuses the whole word.
        if (e == exponent) return false;
        q = e;
    }
    // The number must end at a blank, a comma or the end of the line, so "12abc" is refused and
    // "3,4" leaves p at the comma.
    if (q < end && !is_blank(*q) && *q != ',') return false;
    size_t length = static_cast<size_t>(q - p);
    // strtod needs a terminated string and the line is not one, hence the copy; with the
    // terminator, 399 characters is the longest number that fits. The scan above has let through
    // decimal digits only, so strtod does not meet "inf", "nan" or hexadecimal forms.
    if (length >= NUMBER_TEXT) return false;
    char text[NUMBER_TEXT];
    std::memcpy(text, p, length);
    text[length] = '\0';
    double v = std::strtod(text, nullptr);
    if (!std::isfinite(v)) return false;
    *value = v;
    p = q;
    return true;
}

// A whole number of digits at p (at most nine of them count; more read as too many).
bool take_count(const char *&p, const char *end, unsigned long *value) {
    const char *q = p;
    if (q < end && *q == '+') q++;
    const char *digits = q;
    unsigned long v = 0;
    while (q < end && is_digit(*q)) {
        // When the guard stops the adding, the scan still passes the remaining digits, so that the
        // test below looks at the character after the whole number.
        if (v < 1000000000ul) v = v * 10 + static_cast<unsigned long>(*q - '0');
        q++;
    }
    // Unlike take_number, this takes no comma after the digits, and "12.5" is refused as well.
    if (q == digits || (q < end && !is_blank(*q))) return false;
    *value = v;
    p = q;
    return true;
}

// The count's own status when it lies outside 9 to 240.
int count_fault(site_file_fault *fault, unsigned line, unsigned long count, const char *what) {
    // Callers come here only with a count already found out of range, so whatever is not too low
    // is reported as too high. The words in what open the message, as in "only 5 sites; there must
    // be at least 9".
    if (count < MIN_SITES)
        return fail(fault, line, EXIT_TOO_FEW_SITES, "%s %lu sites; there must be at least %d",
                    what, count, MIN_SITES);
    return fail(fault, line, EXIT_TOO_MANY_SITES, "%s %lu sites; there must be no more than %d",
                what, count, MAX_SITES);
}

// Reads the lines one by one, keeping the line number.
struct line_reader {
    const char *p;
    const char *end;
    // Counts the lines handed out, so after next returns true it is the number of that line,
    // starting at 1.
    unsigned number = 0;
    bool next(line_text *line) {
        if (p >= end) return false;
        const char *stop =
            static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        // The last line may lack its line break. A break at the very end adds no empty line:
        // "a\nb\n" gives two lines.
        if (stop == nullptr) stop = end;
        line->begin = p;
        line->end = stop;
        p = stop < end ? stop + 1 : end;
        number++;
        skip_blanks(line->begin, line->end);
        while (line->end > line->begin && is_blank(line->end[-1])) line->end--;
        return true;
    }
};

// A character that is no text (a NUL, a control code) makes the line a fault.
bool has_control(const line_text &line) {
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from comparing as negative
    // numbers and counting as control codes.
    for (const char *c = line.begin; c < line.end; c++)
        if ((static_cast<unsigned char>(*c) < 0x20 && !is_blank(*c)) || *c == 0x7f) return true;
    return false;
}

// Takes one site a line, x and y parted by blanks, a comma or both: "1 2", "1,2" and "1 , 2" read
// alike. It adds to sites->count, which read_site_text has set to 0.
int read_plain(line_reader &lines, file_sites *sites, site_file_fault *fault) {
    line_text line;
    // Stays 0 for a text without lines, and report_site_file_fault then names no line.
    unsigned last = 0;
    while (lines.next(&line)) {
        last = lines.number;
        if (line.empty() || *line.begin == '#') continue;
        if (has_control(line))
            return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT, "a character that is not text");
        const char *p = line.begin;
        double x, y;
        char word[40];
        if (!take_number(p, line.end, &x)) {
            quote(p, line.end, word);
            return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT, "\"%s\" is not a number", word);
        }
        const char *gap = p;
        skip_blanks(p, line.end);
        // One comma at most is passed: in "1,,2" the second comma reaches take_number and is
        // refused.
        if (p < line.end && *p == ',') {
            p++;
            skip_blanks(p, line.end);
        }
        if (p == line.end)
            return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                        "one number where x and y are needed");
        if (p == gap || !take_number(p, line.end, &y)) {
            quote(p, line.end, word);
            return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT, "\"%s\" is not a number", word);
        }
        skip_blanks(p, line.end);
        if (p != line.end) {
            quote(p, line.end, word);
            return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                        "\"%s\" after x and y: one site a line", word);
        }
        // Tested before the store, so the row index stays below MAX_SITES; the fault names the
        // line of the 241st site.
        if (sites->count == MAX_SITES)
            return fail(fault, lines.number, EXIT_TOO_MANY_SITES, "more than %d sites", MAX_SITES);
        sites->xy[sites->count][0] = x;
        sites->xy[sites->count][1] = y;
        sites->count++;
    }
    if (sites->count < MIN_SITES) return count_fault(fault, last, sites->count, "only");
    return RUN_GOES_ON;
}

// The header's keywords that a problem file may give, each at most once (COMMENT as
// often as it likes).
enum header_key {
    KEY_NAME,
    KEY_COMMENT,
    KEY_TYPE,
    KEY_DIMENSION,
    KEY_EDGE_WEIGHT_TYPE,
    KEY_NODE_COORD_TYPE,
    KEY_DISPLAY_DATA_TYPE,
    KEY_NODE_COORD_SECTION,
    KEY_EOF,
    KEY_COUNT
};
// The order must match header_key, because the index found here becomes the key and also indexes
// given. KEY_COUNT, the last enumerator, doubles as "no such keyword".
const char *const KEY_NAMES[KEY_COUNT] = {"NAME",
                                          "COMMENT",
                                          "TYPE",
                                          "DIMENSION",
                                          "EDGE_WEIGHT_TYPE",
                                          "NODE_COORD_TYPE",
                                          "DISPLAY_DATA_TYPE",
                                          "NODE_COORD_SECTION",
                                          "EOF"};

// The match is exact, including case. Comparing lengths first keeps memcmp inside the line and
// stops "TSPX" from passing as "TSP".
bool same(const char *begin, const char *end, const char *word) {
    size_t n = std::strlen(word);
    return static_cast<size_t>(end - begin) == n && std::memcmp(begin, word, n) == 0;
}

// Works in two states: keyword lines until NODE_COORD_SECTION, then node lines until EOF or the
// end of the text. Sites are stored by node number, so node lines may come in any order.
int read_tsplib(line_reader &lines, file_sites *sites, site_file_fault *fault) {
    bool given[KEY_COUNT] = {};
    unsigned long dimension = 0;
    bool in_section = false;
    bool node_seen[MAX_SITES] = {};
    line_text line;
    unsigned last = 0;
    char word[40];
    while (lines.next(&line)) {
        last = lines.number;
        if (line.empty()) continue;
        if (has_control(line))
            return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT, "a character that is not text");
        const char *p = line.begin;
        // A line that opens with a digit before the section, or with a minus sign inside it, falls
        // through to the keyword lookup and is refused there.
        if (in_section && (is_digit(*p) || *p == '+')) {
            unsigned long node;
            if (!take_count(p, line.end, &node)) {
                quote(line.begin, line.end, word);
                return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT, "\"%s\" is not a node number",
                            word);
            }
            // DIMENSION was held to 9 to 240 before the section could open, so this test also
            // keeps node - 1 inside node_seen and below MAX_SITES.
            if (node < 1 || node > dimension)
                return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                            "node %lu is outside 1 to DIMENSION (%lu)", node, dimension);
            // Refusing a repeated node keeps count equal to the number of distinct nodes, which
            // the completeness test after the loop relies on.
            if (node_seen[node - 1])
                return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT, "node %lu is given twice",
                            node);
            double xy[2];
            for (double &value : xy) {
                // Each number needs a blank before it. In "1 2,3" the scan stands at the comma
                // after x and has not moved, so the line is refused; here a comma does not part x
                // from y as it does in plain lines.
                const char *before = p;
                skip_blanks(p, line.end);
                if (p == line.end)
                    return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                                "node %lu needs a number, x and y", node);
                if (p == before || !take_number(p, line.end, &value)) {
                    quote(p, line.end, word);
                    return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT, "\"%s\" is not a number",
                                word);
                }
            }
            skip_blanks(p, line.end);
            if (p != line.end) {
                quote(p, line.end, word);
                return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                            "\"%s\" after node %lu's x and y", word, node);
            }
            node_seen[node - 1] = true;
            sites->xy[node - 1][0] = xy[0];
            sites->xy[node - 1][1] = xy[1];
            sites->count++;
            continue;
        }
        // The keyword ends at a blank or a colon, so "TYPE: TSP", "TYPE : TSP" and "TYPE TSP" give
        // the same key and value.
        const char *key_end = p;
        while (key_end < line.end && !is_blank(*key_end) && *key_end != ':') key_end++;
        int key = 0;
        while (key < KEY_COUNT && !same(p, key_end, KEY_NAMES[key])) key++;
        if (key == KEY_COUNT) {
            quote(p, key_end, word);
            return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT, "%s is not a keyword taken here",
                        word);
        }
        const char *value = key_end;
        skip_blanks(value, line.end);
        if (value < line.end && *value == ':') {
            value++;
            skip_blanks(value, line.end);
        }
        // Text after EOF is not read. An EOF before the section leaves in_section false, which is
        // reported after the loop.
        if (key == KEY_EOF) break;
        if (in_section)
            return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT, "%s after NODE_COORD_SECTION",
                        KEY_NAMES[key]);
        if (given[key] && key != KEY_COMMENT)
            return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT, "%s is given twice",
                        KEY_NAMES[key]);
        given[key] = true;
        quote(value, line.end, word);
        switch (key) {
        case KEY_TYPE:
            if (!same(value, line.end, "TSP"))
                return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                            "TYPE %s is not taken: only TSP", word);
            break;
        case KEY_DIMENSION:
            // take_count moves value past the digits, so anything still left, as in "12 13", is a
            // fault. The message uses word, quoted before the move.
            if (!take_count(value, line.end, &dimension) || value != line.end)
                return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                            "DIMENSION \"%s\" is not a count", word);
            if (dimension < MIN_SITES || dimension > MAX_SITES)
                return count_fault(fault, lines.number, dimension, "DIMENSION of");
            break;
        case KEY_EDGE_WEIGHT_TYPE:
            if (same(value, line.end, "EUC_2D"))
                sites->metric = METRIC_EUC_2D;
            else if (same(value, line.end, "CEIL_2D"))
                sites->metric = METRIC_CEIL_2D;
            else if (same(value, line.end, "ATT"))
                sites->metric = METRIC_ATT;
            else
                return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                            "EDGE_WEIGHT_TYPE %s is not taken: only EUC_2D, CEIL_2D or ATT", word);
            break;
        case KEY_NODE_COORD_TYPE:
            if (!same(value, line.end, "TWOD_COORDS"))
                return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                            "NODE_COORD_TYPE %s is not taken: only TWOD_COORDS", word);
            break;
        case KEY_NODE_COORD_SECTION:
            // Node lines depend on DIMENSION for their range, and without EDGE_WEIGHT_TYPE the
            // metric would silently stay METRIC_STRAIGHT.
            for (int needed : {KEY_TYPE, KEY_DIMENSION, KEY_EDGE_WEIGHT_TYPE})
                if (!given[needed])
                    return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                                "%s is missing before NODE_COORD_SECTION", KEY_NAMES[needed]);
            if (value != line.end)
                return fail(fault, lines.number, EXIT_UNKNOWN_LAYOUT,
                            "\"%s\" after NODE_COORD_SECTION", word);
            in_section = true;
            break;
        default: // NAME, COMMENT, DISPLAY_DATA_TYPE: any text
            break;
        }
    }
    if (!in_section) return fail(fault, last, EXIT_UNKNOWN_LAYOUT, "NODE_COORD_SECTION is missing");
    // Nodes are distinct and within 1 to dimension, so count cannot exceed dimension, and equality
    // means that none is missing.
    if (sites->count < dimension) {
        // The search ends inside the table because at least one flag below dimension is unset.
        // With DIMENSION 10 and node 4 left out, missing stops at 3, and the message names node 4
        // and 9 sites.
        unsigned missing = 0;
        while (node_seen[missing]) missing++;
        return fail(fault, last, EXIT_UNKNOWN_LAYOUT,
                    "node %u is missing: %u sites where DIMENSION is %lu", missing + 1,
                    sites->count, dimension);
    }
    return RUN_GOES_ON;
}

// Sites that have no spread on an axis, once scaled into the working square, cannot be
// placed: the layouts' own fatal case.
int check_spread(const file_sites *sites, unsigned line, site_file_fault *fault) {
    // Needs at least one site; both readers return RUN_GOES_ON only with MIN_SITES or more.
    double low[2] = {sites->xy[0][0], sites->xy[0][1]};
    double high[2] = {low[0], low[1]};
    for (unsigned s = 1; s < sites->count; s++)
        for (int axis = 0; axis < 2; axis++) {
            low[axis] = std::fmin(low[axis], sites->xy[s][axis]);
            high[axis] = std::fmax(high[axis], sites->xy[s][axis]);
        }
    double spread[2] = {high[0] - low[0], high[1] - low[1]};
    double longer = std::fmax(spread[0], spread[1]);
    // Two finite coordinates can still differ by more than a double holds: 1e308 and -1e308 give
    // an infinite spread, which would make the scale below 0.
    if (!std::isfinite(longer))
        return fail(fault, line, EXIT_UNKNOWN_LAYOUT, "the sites lie too far apart to measure");
    // Both axes are judged on the scale of the longer one: spreads of 1000 and 1e-8 scale the
    // shorter to 2e-10, below LEAST_SPREAD. Testing longer first avoids dividing by 0 when all
    // sites coincide.
    for (int axis = 0; axis < 2; axis++)
        if (!(longer > 0) || !(spread[axis] * (WORKING_SQUARE / longer) >= LEAST_SPREAD))
            return fail(fault, line, EXIT_TOO_MANY_WORDS_OR_NO_SPREAD,
                        "the sites have no spread in %c: not distinct, or on a line",
                        axis == 0 ? 'x' : 'y');
    return RUN_GOES_ON;
}

} // namespace

int read_site_text(const char *text, size_t length, file_sites *sites, site_file_fault *fault) {
    // Cleared before reading, so sites from an earlier text cannot mix with these.
    sites->count = 0;
    sites->metric = METRIC_STRAIGHT;
    sites->tsplib = false;
    fault->line = 0;
    fault->status = RUN_GOES_ON;
    fault->text[0] = '\0';
    // A problem file opens with a keyword; plain lines with a number (or a comment).
    line_reader lines{text, text + length};
    line_reader probe = lines;
    line_text first{text, text};
    while (probe.next(&first) && first.empty()) {
    }
    // A text of blank lines only leaves first empty; it goes to read_plain, which reports 0 sites.
    char lead = first.empty() ? '\0' : *first.begin;
    sites->tsplib = (lead >= 'A' && lead <= 'Z') || (lead >= 'a' && lead <= 'z') || lead == '_';
    int status = sites->tsplib ? read_tsplib(lines, sites, fault) : read_plain(lines, sites, fault);
    // The reader advanced lines by reference, so a spread fault names the last line read.
    if (status == RUN_GOES_ON) status = check_spread(sites, lines.number, fault);
    if (status != RUN_GOES_ON) sites->count = 0;
    return status;
}

void report_site_file_fault(const char *path, const site_file_fault &fault) {
    if (fault.line == 0)
        warn("%s: %s", path, fault.text);
    else
        warn("%s, line %u: %s", path, fault.line, fault.text);
}

static_assert(SITE_FILE_LIMIT == 4u << 20, "the fault of a longer stream names 4 MB");

// A file that cannot be read as a whole: one line naming it and the cause.
static int file_fault(const char *path, const char *cause) {
    site_file_fault fault{0, EXIT_UNKNOWN_LAYOUT, ""};
    std::snprintf(fault.text, sizeof fault.text, "%s", cause);
    report_site_file_fault(path, fault);
    return EXIT_UNKNOWN_LAYOUT;
}

int load_site_file(const char *path) {
    // Not waiting for a FIFO's writer to open it, nor for a device.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return file_fault(path, std::strerror(errno));
    struct stat info;
    // A directory can be opened for reading, so it is refused here. Asking the descriptor, not the
    // path, describes the very file that was opened.
    int error = fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    // The extra byte tells a file of exactly SITE_FILE_LIMIT bytes, which is taken, from a longer
    // one, without trusting a size that a FIFO does not have.
    char *text = error != 0 ? nullptr : static_cast<char *>(std::malloc(SITE_FILE_LIMIT + 1));
    if (error == 0 && text == nullptr) error = ENOMEM;
    if (error != 0) {
        ::close(fd);
        return file_fault(path, std::strerror(error));
    }
    // From here a read waits for what a FIFO's writer sends.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size_t length = 0;
    while (length <= SITE_FILE_LIMIT) {
        // At least one byte of room is left on every pass, so a result of 0 means the end of the
        // input and not a full buffer.
        ssize_t got = ::read(fd, text + length, SITE_FILE_LIMIT + 1 - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) {
            // A FIFO's writer has not written yet (and the descriptor stayed non-blocking).
            usleep(1000);
            continue;
        }
        if (got < 0) error = errno;
        if (got <= 0) break;
        length += static_cast<size_t>(got);
    }
    ::close(fd);
    int status = error != 0 ? file_fault(path, std::strerror(error))
                 : length > SITE_FILE_LIMIT
                     ? file_fault(path, "longer than 4 MB: not a file of sites")
                     : load_site_text(path, text, length);
    // The text can go now: the readers stored numbers, and the fault held its own copies of quoted
    // words.
    std::free(text);
    return status;
}

// Serves text that is already in memory as well; name takes the place of the path in the warning.
int load_site_text(const char *name, const char *text, size_t length) {
    site_file_fault fault;
    int status = read_site_text(text, length, &site_file, &fault);
    if (status != RUN_GOES_ON) report_site_file_fault(name, fault);
    return status;
}
