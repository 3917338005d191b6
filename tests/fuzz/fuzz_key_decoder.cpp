// Fuzz target for the key decoder. The input is cut into reads (a length byte, that
// many bytes, a byte of milliseconds passing before the next read), so the same bytes
// arrive in every grouping and at every pace. Whatever comes:
//  - only whole keys come out: a character code 1..255, or 0 and then the scan code
//    of a key without a character, never a 0 left alone;
//  - the decoder's state stays inside its fixed buffers;
//  - nothing waits for ever: once its deadline has passed, nothing is pending;
//  - after it, a lone Escape byte is still the Escape key, and only once its timeout
//    is over;
//  - after it, each key's sequence, cut into reads at any points, gives that key and
//    nothing else; a terminal's answer gives no key at all;
//  - every sequence handed to the reply callback is whole: it starts with Escape and
//    fits the decoder's buffer.
// An input of odd length is decoded as while the terminal's answers are expected.
// At start-up every cut of every key's sequence is tried once, from a fresh decoder.
#include "keyboard/key_decoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct known_key {
    const char *bytes;
    std::vector<int> codes;
};

// Sequences terminals send and the codes a PC keyboard gives for the same key.
const known_key KNOWN_KEYS[] = {
    {"\033[A", {0, 72}},
    {"\033[B", {0, 80}},
    {"\033[C", {0, 77}},
    {"\033[D", {0, 75}},
    {"\033OA", {0, 72}},
    {"\033OD", {0, 75}},
    {"\033[H", {0, 71}},
    {"\033[F", {0, 79}},
    {"\033[1~", {0, 71}},
    {"\033[2~", {0, 82}},
    {"\033[3~", {0, 83}},
    {"\033[4~", {0, 79}},
    {"\033[5~", {0, 73}},
    {"\033[6~", {0, 81}},
    {"\033OP", {0, 59}},
    {"\033OS", {0, 62}},
    {"\033[15~", {0, 63}},
    {"\033[17~", {0, 64}},
    {"\033[21~", {0, 68}},
    {"\033[23~", {0, 133}},
    {"\033[24~", {0, 134}},
    {"\033[[A", {0, 59}},
    {"\033[[E", {0, 63}},
    {"\033[1;5A", {0, 72}},
    {"\033[3;5~", {0, 83}},
    {"\033[Z", {0, 15}},
    {"\033x", {0, 45}},
    {"\0331", {0, 120}},
    {"\033[200~", {}},
    {"\033[<0;12;5M", {}},
    {"\033[?62;1c", {}},
    {"\303\251", {130}},
    {"\342\226\221", {176}},
    {"\r\n", {13}},
    {"\177", {8}},
    {"a", {'a'}},
    {"\033_Gi=31;OK\033\\", {}},
    {"\033P1$r0m\033\\x", {'x'}},
    {"\033]11;rgb:0/0/0\007", {}},
    {"\033[?64;4c", {}},
    {"\033[6;17;8t", {}},
    {"\033P", {0, 25}},
};

// Scan codes the decoder may give after a 0.
bool is_scan_code(int code) {
    static const int SCANS[] = {3,   15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  30,
                                31,  32,  33,  34,  35,  36,  37,  38,  44,  45,  46,  47,  48,
                                49,  50,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  71,
                                72,  73,  75,  77,  79,  80,  81,  82,  83,  120, 121, 122, 123,
                                124, 125, 126, 127, 128, 129, 130, 131, 133, 134};
    for (int scan : SCANS)
        if (scan == code) return true;
    return false;
}

void collect(int code, void *context) {
    static_cast<std::vector<int> *>(context)->push_back(code);
}

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
}

void check_reply(const unsigned char *sequence, int length, void *) {
    if (length < 2 || length > SEQUENCE_CAPACITY || sequence[0] != 27)
        fail("a reply that is not whole");
}

void check_whole_keys(const std::vector<int> &codes) {
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] < 0 || codes[i] > 255) fail("a code outside 0..255");
        if (codes[i] != 0) continue;
        if (i + 1 == codes.size() || !is_scan_code(codes[i + 1])) fail("a 0 without a scan code");
        ++i;
    }
}

void check_bounds(const key_decoder &decoder) {
    if (decoder.sequence_length < 0 ||
        decoder.sequence_length > static_cast<int>(sizeof decoder.sequence) + 1)
        fail("sequence length out of bounds");
    if (decoder.utf8_left < 0 || decoder.utf8_left > 3) fail("UTF-8 state out of bounds");
}

// Lets every timeout run out: nothing may be pending after its deadline.
void settle(key_decoder *decoder, uint64_t *now) {
    if (key_decoder_pending(decoder)) {
        uint64_t deadline = key_decoder_deadline(decoder);
        if (deadline > *now + SEQUENCE_TIMEOUT_MS) fail("a deadline beyond the longest timeout");
        *now = deadline > *now ? deadline : *now;
        key_decoder_tick(decoder, *now);
    }
    if (key_decoder_pending(decoder)) fail("still pending after its deadline");
}

// Feeds a known key's bytes, cut before each byte whose bit is set in cuts, with a
// few milliseconds between reads (well inside a lone Escape's timeout); its codes must
// be exactly the key's.
void check_known_key(key_decoder *decoder, std::vector<int> *codes, uint64_t *now,
                     const known_key &key, unsigned cuts) {
    size_t before = codes->size();
    std::string bytes(key.bytes);
    size_t start = 0;
    for (size_t i = 1; i <= bytes.size(); ++i) {
        if (i < bytes.size() && !(cuts & (1u << (i - 1)))) continue;
        key_decoder_feed(decoder, reinterpret_cast<const unsigned char *>(bytes.data()) + start,
                         i - start, *now);
        *now += 3;
        start = i;
    }
    settle(decoder, now);
    std::vector<int> got(codes->begin() + static_cast<long>(before), codes->end());
    if (got != key.codes) fail("a known key's sequence gave other codes");
}

void check_lone_escape(key_decoder *decoder, std::vector<int> *codes, uint64_t *now) {
    size_t before = codes->size();
    const unsigned char escape = 27;
    key_decoder_feed(decoder, &escape, 1, *now);
    key_decoder_tick(decoder, *now + ESCAPE_TIMEOUT_MS - 1);
    if (codes->size() != before) fail("a lone Escape decided before its timeout");
    *now += ESCAPE_TIMEOUT_MS;
    key_decoder_tick(decoder, *now);
    if (codes->size() != before + 1 || codes->back() != 27) fail("a lone Escape is not Escape");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (const known_key &key : KNOWN_KEYS) {
        unsigned count = static_cast<unsigned>(std::string(key.bytes).size());
        for (unsigned cuts = 0; cuts < (1u << (count - 1)); ++cuts) {
            key_decoder decoder;
            std::vector<int> codes;
            key_decoder_init(&decoder, collect, &codes);
            decoder.reply = check_reply;
            uint64_t now = 1000;
            check_known_key(&decoder, &codes, &now, key, cuts);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    key_decoder decoder;
    std::vector<int> codes;
    key_decoder_init(&decoder, collect, &codes);
    decoder.reply = check_reply;
    decoder.replies_expected = size % 2 == 1;
    uint64_t now = 1000;
    size_t i = 0;
    // The last two bytes, when there are enough, choose a known key and its cuts.
    size_t end = size >= 4 ? size - 2 : size;
    while (i < end) {
        size_t length = data[i++] % 24 + 1;
        if (length > end - i) length = end - i;
        key_decoder_feed(&decoder, data + i, length, now);
        i += length;
        check_bounds(decoder);
        if (i < end) now += data[i++];
        key_decoder_tick(&decoder, now);
        check_bounds(decoder);
    }
    settle(&decoder, &now);
    check_whole_keys(codes);
    decoder.replies_expected = false;
    if (end < size) {
        const known_key &key = KNOWN_KEYS[data[end] % (sizeof KNOWN_KEYS / sizeof KNOWN_KEYS[0])];
        check_known_key(&decoder, &codes, &now, key, data[end + 1]);
    }
    check_lone_escape(&decoder, &codes, &now);
    check_whole_keys(codes);
    return 0;
}
