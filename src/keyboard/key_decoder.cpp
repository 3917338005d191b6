// The key decoder: bytes of standard input to DOS key codes.
//
// Terminals send the keys without a character as escape sequences, in several
// dialects: CSI (ESC [ ... final) from xterm, VT220 and the Linux console, SS3
// (ESC O letter) from the same terminals in application mode, and the console's own
// ESC [ [ A..E for F1..F5. Modifiers (ESC [ 1 ; 5 A is Ctrl+Up) are read past: the
// key counts as the plain one. A sequence that is not a known key (a mouse report,
// a bracketed-paste marker, an answer to a query) is dropped whole, so none of its
// bytes turns into a stray key.
//
// Answers to queries also come as control strings: APC (ESC _), DCS (ESC P), OSC
// (ESC ]), SOS (ESC X) and PM (ESC ^), each up to the string terminator ESC \ (OSC
// also up to BEL). Their contents are never keys. ESC P and ESC X are also what Alt+P
// and Alt+X send: with nothing after them for a lone Escape's timeout they are those
// keys. CAN or SUB inside a string abandons it; an Escape inside one that does not
// begin the terminator starts a new sequence (a string cut short, then a key).
//
// The Escape key sends the same byte that starts every sequence. A terminal writes a
// whole sequence at once, so an Escape byte with nothing after it for a short while
// is the Escape key itself.
#include "keyboard/key_decoder.h"

#include "keyboard/scan_codes.h"
#include "machine/code_page.h"
#include "settings/figures.h"

namespace {

// The byte that begins a terminal's sequences; alone, it is the Escape key.
constexpr unsigned char ESC = 27;

// Characters that look the same as one of the above and are typed in its place.
struct unicode_alias {
    uint32_t unicode;
    int code;
};
constexpr unicode_alias CP437_ALIASES[] = {
    {0x03B2, 0xE1}, // Greek beta, drawn as the sharp s
    {0x03BC, 0xE6}, // Greek mu, the micro sign
    {0x2126, 0xEA}, // ohm sign, Omega
    {0x2208, 0xEE}, // element of, epsilon
};

int cp437_code(uint32_t unicode) {
    int code = cp437_from_unicode(unicode);
    if (code >= 0) return code;
    for (const unicode_alias &alias : CP437_ALIASES)
        if (alias.unicode == unicode) return alias.code;
    return -1;
}

// Alt with a letter, a digit, '-' or '=' gives 0 and the scan code of that key, as
// on the PC; the terminal sends it as Escape followed by the character.
int alt_scan_code(unsigned char byte) {
    static const unsigned char LETTERS[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                              49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (byte >= 'a' && byte <= 'z') return LETTERS[byte - 'a'];
    if (byte >= 'A' && byte <= 'Z') return LETTERS[byte - 'A'];
    if (byte >= '1' && byte <= '9') return 120 + (byte - '1');
    if (byte == '0') return 129;
    if (byte == '-') return 130;
    if (byte == '=') return 131;
    return 0;
}

// The key of ESC [ number ~ (VT220 editing and function keys; rxvt sends ^, $ or @
// in place of ~ for its modified forms).
int tilde_scan_code(int number) {
    switch (number) {
    case 1:
    case 7:
        return SCAN_HOME;
    case 2:
        return SCAN_INSERT;
    case 3:
        return SCAN_DELETE;
    case 4:
    case 8:
        return SCAN_END;
    case 5:
        return SCAN_PAGE_UP;
    case 6:
        return SCAN_PAGE_DOWN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return SCAN_F1 + (number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return SCAN_F6 + (number - 17);
    case 23:
        return SCAN_F11;
    case 24:
        return SCAN_F12;
    default:
        return 0;
    }
}

// The key of a final letter shared by CSI and SS3: cursor keys (rxvt sends the
// lower-case letters for its modified forms), Home and End.
int letter_scan_code(unsigned char final) {
    switch (final) {
    case 'A':
    case 'a':
        return SCAN_UP;
    case 'B':
    case 'b':
        return SCAN_DOWN;
    case 'C':
    case 'c':
        return SCAN_RIGHT;
    case 'D':
    case 'd':
        return SCAN_LEFT;
    case 'H':
        return SCAN_HOME;
    case 'F':
        return SCAN_END;
    default:
        return 0;
    }
}

void emit(key_decoder *decoder, int code) {
    decoder->emit(code, decoder->context);
}

void emit_scan(key_decoder *decoder, int scan_code) {
    emit(decoder, 0);
    emit(decoder, scan_code);
}

bool is_string_introducer(unsigned char byte) {
    return byte == '_' || byte == 'P' || byte == ']' || byte == 'X' || byte == '^';
}

bool in_string(const key_decoder *decoder) {
    return decoder->sequence_length >= 2 && is_string_introducer(decoder->sequence[1]);
}

// ESC P or ESC X alone so far: Alt+P or Alt+X, unless the string's body follows at once.
bool alt_string_start(const key_decoder *decoder) {
    return decoder->sequence_length == 2 && !decoder->string_escape &&
           (decoder->sequence[1] == 'P' || decoder->sequence[1] == 'X');
}

bool sequence_overflowed(const key_decoder *decoder) {
    return decoder->sequence_length > static_cast<int>(sizeof decoder->sequence);
}

void sequence_append(key_decoder *decoder, unsigned char byte, uint64_t now_ms) {
    if (decoder->sequence_length < static_cast<int>(sizeof decoder->sequence))
        decoder->sequence[decoder->sequence_length] = byte;
    if (!sequence_overflowed(decoder)) decoder->sequence_length++;
    decoder->last_byte_ms = now_ms;
}

// Hands a finished sequence that is not a key to the reply callback: the bytes held,
// and extra (the final byte) when there is room for it.
void hand_over(key_decoder *decoder, int extra_byte) {
    if (decoder->reply == nullptr || sequence_overflowed(decoder)) return;
    int length = decoder->sequence_length;
    if (extra_byte >= 0) {
        if (length >= static_cast<int>(sizeof decoder->sequence)) return;
        decoder->sequence[length++] = static_cast<unsigned char>(extra_byte);
    }
    decoder->reply(decoder->sequence, length, decoder->context);
}

// A complete CSI sequence: ESC [ parameters final. Returns whether it was a key.
bool csi_key(key_decoder *decoder, unsigned char final) {
    // Private markers and intermediates belong to reports and answers, never to keys.
    int first_number = -1;
    for (int i = 2; i < decoder->sequence_length; i++) {
        unsigned char byte = decoder->sequence[i];
        if (byte == ';' || byte == ':') break;
        if (byte < '0' || byte > '9') return false;
        first_number = (first_number < 0 ? 0 : first_number * 10) + (byte - '0');
        if (first_number > 9999) return false;
    }
    for (int i = 2; i < decoder->sequence_length; i++) {
        unsigned char byte = decoder->sequence[i];
        if (byte < '0' || byte > ';') return false;
    }
    int scan_code = letter_scan_code(final);
    if (final >= 'P' && final <= 'S' && first_number <= 1) scan_code = SCAN_F1 + (final - 'P');
    if (final == 'Z') scan_code = SCAN_SHIFT_TAB;
    if (final == '~' || final == '^' || final == '$' || final == '@')
        scan_code = tilde_scan_code(first_number);
    if (scan_code == 0) return false;
    emit_scan(decoder, scan_code);
    return true;
}

void finish_csi(key_decoder *decoder, unsigned char final) {
    if (!csi_key(decoder, final)) hand_over(decoder, final);
}

// Takes one byte inside a control string (ESC and its introducer already seen).
void string_byte(key_decoder *decoder, unsigned char byte, uint64_t now_ms);

// A complete SS3 sequence: ESC O (modifier digits) final.
void finish_ss3(key_decoder *decoder, unsigned char final) {
    for (int i = 2; i < decoder->sequence_length; i++) {
        unsigned char byte = decoder->sequence[i];
        if (byte < '0' || byte > ';') return;
    }
    int scan_code = letter_scan_code(final);
    if (final >= 'P' && final <= 'S') scan_code = SCAN_F1 + (final - 'P');
    if (scan_code != 0) {
        emit_scan(decoder, scan_code);
        return;
    }
    // The numeric keypad in application mode: its characters.
    static const char KEYPAD[] = "*+,-./0123456789"; // finals 'j' to 'y'
    if (final >= 'j' && final <= 'y') emit(decoder, KEYPAD[final - 'j']);
    if (final == 'M') emit(decoder, 13);
    if (final == 'X') emit(decoder, '=');
}

// Takes one byte while a sequence is open. Returns false when the byte does not
// belong to it: the sequence has then been settled and the byte is decoded anew.
bool sequence_byte(key_decoder *decoder, unsigned char byte, uint64_t now_ms) {
    if (in_string(decoder)) {
        if (!decoder->string_escape || byte == '\\') {
            string_byte(decoder, byte, now_ms);
            return true;
        }
        // An Escape that does not end the string: the string was cut short, and a new
        // sequence begins with that Escape.
        decoder->string_escape = false;
        decoder->sequence_length = 1;
        decoder->last_byte_ms = now_ms;
    }
    if (decoder->sequence_length == 1) {
        if (byte == '[' || byte == 'O' || is_string_introducer(byte)) {
            sequence_append(decoder, byte, now_ms);
            return true;
        }
        if (byte == ESC) { // Escape pressed twice: the first is a key of its own
            emit(decoder, ESCAPE_KEY);
            decoder->last_byte_ms = now_ms;
            return true;
        }
        decoder->sequence_length = 0;
        if (byte >= 0x20 && byte < 0x7F) { // Alt with a character
            int scan_code = alt_scan_code(byte);
            if (scan_code != 0) emit_scan(decoder, scan_code);
            return true;
        }
        emit(decoder, ESCAPE_KEY); // Escape, then some other key
        return false;
    }
    unsigned char introducer = decoder->sequence[1];
    bool console_function_key =
        introducer == '[' && decoder->sequence_length >= 3 && decoder->sequence[2] == '[';
    if (introducer == '[' && decoder->sequence_length == 2 && byte == '[') {
        sequence_append(decoder, byte, now_ms); // the Linux console's ESC [ [ A..E
        return true;
    }
    if (byte >= 0x20 && byte <= 0x3F) {
        sequence_append(decoder, byte, now_ms);
        return true;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        bool whole = !sequence_overflowed(decoder);
        if (whole && console_function_key) {
            if (decoder->sequence_length == 3 && byte >= 'A' && byte <= 'E')
                emit_scan(decoder, SCAN_F1 + (byte - 'A'));
        } else if (whole && introducer == '[') {
            finish_csi(decoder, byte);
        } else if (whole) {
            finish_ss3(decoder, byte);
        }
        decoder->sequence_length = 0;
        return true;
    }
    // A control byte or a non-ASCII byte cuts the sequence short: drop what came of it.
    decoder->sequence_length = 0;
    return false;
}

void string_byte(key_decoder *decoder, unsigned char byte, uint64_t now_ms) {
    if (decoder->string_escape) { // ESC \: the end
        decoder->string_escape = false;
        hand_over(decoder, -1);
        decoder->sequence_length = 0;
        return;
    }
    if (byte == 7) { // BEL ends an OSC, and is taken as the end of any string
        hand_over(decoder, -1);
        decoder->sequence_length = 0;
        return;
    }
    if (byte == 0x18 || byte == 0x1A) { // CAN, SUB: abandoned
        decoder->sequence_length = 0;
        return;
    }
    if (byte == ESC) {
        decoder->string_escape = true;
        decoder->last_byte_ms = now_ms;
        return;
    }
    sequence_append(decoder, byte, now_ms);
}

void utf8_finish(key_decoder *decoder) {
    uint32_t code = decoder->utf8_code;
    static const uint32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < SMALLEST[decoder->utf8_length] || code > 0x10FFFF) return; // overlong, too big
    if (code >= 0xD800 && code <= 0xDFFF) return;                         // surrogate
    int cp437 = cp437_code(code);
    if (cp437 >= 0) emit(decoder, cp437);
}

void decode_byte(key_decoder *decoder, unsigned char byte, uint64_t now_ms) {
    if (decoder->sequence_length > 0 && sequence_byte(decoder, byte, now_ms)) return;
    if (decoder->utf8_left > 0) {
        if ((byte & 0xC0) == 0x80) {
            decoder->utf8_code = (decoder->utf8_code << 6) | (byte & 0x3Fu);
            if (--decoder->utf8_left == 0) utf8_finish(decoder);
            return;
        }
        decoder->utf8_left = 0; // a character cut short: dropped
    }
    bool after_cr = decoder->after_cr;
    decoder->after_cr = false;
    if (byte == ESC) {
        decoder->sequence[0] = ESC;
        decoder->sequence_length = 1;
        decoder->last_byte_ms = now_ms;
    } else if (byte == '\r') {
        emit(decoder, 13);
        decoder->after_cr = true;
    } else if (byte == '\n') {
        // A terminal sends CR for Enter, a text file LF, and a DOS text file both.
        if (!after_cr) emit(decoder, 13);
    } else if (byte == 0x7F) {
        emit(decoder, 8); // the Backspace key of most terminals
    } else if (byte == 0) {
        emit_scan(decoder, SCAN_CTRL_2); // Ctrl+2 (Ctrl+@): the PC gives 0 then 3
    } else if (byte < 0x80) {
        emit(decoder, byte);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        decoder->utf8_length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        decoder->utf8_left = decoder->utf8_length - 1;
        decoder->utf8_code = byte & (0x7Fu >> decoder->utf8_length);
    }
    // Other bytes (a stray continuation byte, C0, C1, F5 to FF) are not UTF-8: dropped.
}

} // namespace

void key_decoder_init(key_decoder *decoder, void (*emit)(int code, void *context), void *context) {
    *decoder = key_decoder{};
    decoder->emit = emit;
    decoder->context = context;
}

void key_decoder_feed(key_decoder *decoder, const unsigned char *bytes, size_t length,
                      uint64_t now_ms) {
    key_decoder_tick(decoder, now_ms);
    for (size_t i = 0; i < length; i++) decode_byte(decoder, bytes[i], now_ms);
}

bool key_decoder_pending(const key_decoder *decoder) {
    return decoder->sequence_length > 0;
}

uint64_t key_decoder_deadline(const key_decoder *decoder) {
    bool key_alone = decoder->sequence_length == 1 || alt_string_start(decoder);
    bool short_wait = key_alone && !decoder->replies_expected;
    return decoder->last_byte_ms + (short_wait ? ESCAPE_TIMEOUT_MS : SEQUENCE_TIMEOUT_MS);
}

namespace {

// A waiting Escape, or ESC P or ESC X alone, becomes its key; anything else is dropped.
void settle_now(key_decoder *decoder) {
    if (decoder->sequence_length == 1) emit(decoder, ESCAPE_KEY);
    if (alt_string_start(decoder)) emit_scan(decoder, alt_scan_code(decoder->sequence[1]));
    decoder->sequence_length = 0;
    decoder->string_escape = false;
}

} // namespace

void key_decoder_tick(key_decoder *decoder, uint64_t now_ms) {
    if (!key_decoder_pending(decoder) || now_ms < key_decoder_deadline(decoder)) return;
    settle_now(decoder);
}

void key_decoder_resolve_escape(key_decoder *decoder) {
    if (decoder->sequence_length != 1 || decoder->replies_expected) return;
    settle_now(decoder);
}

void key_decoder_end(key_decoder *decoder) {
    settle_now(decoder);
    decoder->utf8_left = 0;
}
