// Turns the bytes of standard input (a terminal in raw mode, or a pipe or file) into
// DOS key codes: characters as their code page 437 code, Enter 13, Backspace 8,
// Escape 27, and the keys without a character (cursor keys, Home, End, Page Up and
// Down, Insert, Delete, F1 to F12, Alt with a letter or digit) as 0 followed by the PC
// scan code. The decoder keeps no clock of its own: every call is told the time in
// milliseconds, so a lone Escape can be told from the start of an escape sequence.
//
// What the terminal sends that is not a key (its answers to queries: control strings
// ESC _ ... ESC \, ESC P ... ESC \, ESC ] ... BEL, and CSI reports) never becomes a
// key: it is handed whole to the reply callback, when there is one, or dropped.
#pragma once
#include <cstddef>
#include <cstdint>

// How long a lone Escape byte waits for the rest of a sequence before it counts as
// the Escape key.
constexpr uint64_t ESCAPE_TIMEOUT_MS = 30;
// How long a started sequence (more than the Escape byte) waits for its next byte
// before it is dropped.
constexpr uint64_t SEQUENCE_TIMEOUT_MS = 500;
// The longest sequence held whole. Terminals' answers run to a few dozen bytes (the
// device attributes of a VT525-class terminal, kitty's replies) and a report of a
// title or a colour to a few hundred; a longer one, or an endless one, is still read
// to its end and never becomes keys, but it is dropped instead of held.
constexpr int SEQUENCE_CAPACITY = 4096;

struct key_decoder {
    void (*emit)(int code, void *context); // receives each code, in order
    void *context;
    // Receives each complete sequence that is not a key and fits SEQUENCE_CAPACITY, from its
    // Escape byte: a CSI report with its final byte, a control string without its
    // terminator. nullptr: such sequences are dropped.
    void (*reply)(const unsigned char *sequence, int length, void *context);
    unsigned char sequence[SEQUENCE_CAPACITY]; // escape sequence so far, from its Escape byte
    int sequence_length;                       // bytes seen of it (may pass the array's size)
    bool string_escape; // inside a control string, an Escape came: ST may follow
    // The terminal has been asked something and its answer may still come: a lone
    // Escape then waits as long as a started sequence before it counts as the key, and
    // is never settled early, so an answer split after its first byte is not Escape.
    bool replies_expected;
    uint64_t last_byte_ms; // when its latest byte came
    uint32_t utf8_code;    // UTF-8 character being put together
    int utf8_left;         // continuation bytes still expected
    int utf8_length;       // total bytes of that character
    bool after_cr;         // the last byte was CR (a following LF is the same Enter)
};

void key_decoder_init(key_decoder *decoder, void (*emit)(int code, void *context), void *context);
// Decodes bytes that arrived at now_ms.
void key_decoder_feed(key_decoder *decoder, const unsigned char *bytes, size_t length,
                      uint64_t now_ms);
// Lets time pass: a lone Escape whose timeout is over becomes the Escape key; a
// started sequence that has stalled is dropped.
void key_decoder_tick(key_decoder *decoder, uint64_t now_ms);
// A lone Escape waiting for its timeout becomes the Escape key now (the bytes had
// been waiting long before they were read, so nothing more of a sequence is coming).
void key_decoder_resolve_escape(key_decoder *decoder);
// The input has ended: a lone Escape is the Escape key, anything unfinished is dropped.
void key_decoder_end(key_decoder *decoder);
// Whether an escape sequence is waiting for more bytes or for its timeout, and when
// key_decoder_tick will settle it.
bool key_decoder_pending(const key_decoder *decoder);
uint64_t key_decoder_deadline(const key_decoder *decoder);
