// Fuzz target for the reader of site files: any bytes go through read_site_text, which
// must either give 9 to 240 finite sites with a spread on both axes, or a fault with
// its status (26, 27, 11 or 21), a line no later than the text's last, and words; and
// reading the same bytes again must give the same answer.
#include "sites/site_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void wrong(const char *what) {
    std::fprintf(stderr, "site file reader: %s\n", what);
    std::abort();
}

file_sites first, second;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly the bytes given, so the address checker sees a read past them.
    char *text = static_cast<char *>(std::malloc(size == 0 ? 1 : size));
    std::memcpy(text, data, size);
    site_file_fault fault, again;
    int status = read_site_text(text, size, &first, &fault);
    if (read_site_text(text, size, &second, &again) != status || fault.line != again.line ||
        std::strcmp(fault.text, again.text) != 0)
        wrong("two readings of the same bytes differ");
    unsigned lines = 1;
    for (size_t i = 0; i < size; i++) lines += text[i] == '\n';
    std::free(text);
    if (status == RUN_GOES_ON) {
        if (first.count < MIN_SITES || first.count > MAX_SITES) wrong("a count outside 9 to 240");
        if (first.count != second.count ||
            std::memcmp(first.xy, second.xy, sizeof(double[2]) * first.count) != 0)
            wrong("two readings give other sites");
        bool spread[2] = {false, false};
        for (unsigned s = 0; s < first.count; s++)
            for (int axis = 0; axis < 2; axis++) {
                if (!std::isfinite(first.xy[s][axis])) wrong("a coordinate that is not finite");
                if (first.xy[s][axis] != first.xy[0][axis]) spread[axis] = true;
            }
        if (!spread[0] || !spread[1]) wrong("sites with no spread accepted");
        return 0;
    }
    if (status != EXIT_TOO_FEW_SITES && status != EXIT_TOO_MANY_SITES &&
        status != EXIT_UNKNOWN_LAYOUT && status != EXIT_TOO_MANY_WORDS_OR_NO_SPREAD)
        wrong("a status no fault of a file has");
    if (fault.status != status || fault.line > lines || fault.text[0] == '\0' || first.count != 0)
        wrong("a fault without its status, its line or its words");
    return 0;
}
