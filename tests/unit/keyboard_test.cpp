// The keyboard: the decoder of terminal and pipe bytes (driven with explicit times, so
// no test sleeps for a timeout) and the key queue with its sources.
#include "devices/terminal/terminal_query.h"
#include "keyboard/key_decoder.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// --- the decoder ---

void collect(int code, void *context) {
    static_cast<std::vector<int> *>(context)->push_back(code);
}

// The constructor hands the decoder the address of this object's codes vector, and collect appends
// each emitted code there. The object must therefore stay where it was built: the decoder in a
// copy would go on appending to the first object's vector.
struct Decoder {
    key_decoder decoder;
    std::vector<int> codes;
    Decoder() { key_decoder_init(&decoder, collect, &codes); }
    void feed(const std::string &bytes, uint64_t now_ms) {
        // The length travels beside the pointer, so a zero byte in the middle or at the end
        // reaches the decoder like any other.
        key_decoder_feed(&decoder, reinterpret_cast<const unsigned char *>(bytes.data()),
                         bytes.size(), now_ms);
    }
    // The codes the bytes give, once any waiting Escape has had its time.
    std::vector<int> decode(const std::string &bytes) {
        // Times are plain numbers chosen by the test. The tick lies 4000 ms after the bytes, which
        // settles a trailing Escape, as in the "Escape twice" row. Call this once per object:
        // codes is never cleared, so a second call would also return the codes of the first, and
        // its time would run backwards from 5000 to 1000.
        feed(bytes, 1000);
        key_decoder_tick(&decoder, 5000);
        return codes;
    }
};

struct decode_case {
    const char *name;
    // A std::string rather than a C string, because the NUL row holds a zero byte; its s suffix
    // keeps that byte, where a plain literal would convert to an empty string.
    std::string bytes;
    // One flat list for all keys of the row. A key with a character gives one number, a key
    // without one gives 0 and then its scan code, so "\033[A\033[B" is expected as 0, 72, 0, 80.
    std::vector<int> codes;
};

// Octal escapes (\033) are used for Escape because a hex escape would swallow a
// following digit or letter A-F.
const decode_case DECODE_CASES[] = {
    {"printable ASCII", "aZ5 ~", {97, 90, 53, 32, 126}},
    {"Enter from a terminal (CR)", "\r", {13}},
    {"Enter from a pipe (LF)", "\n", {13}},
    {"CR LF of a DOS text file is one Enter", "a\r\nb", {97, 13, 98}},
    {"only the LF right after a CR is merged", "\r\r\n\n", {13, 13, 13}},
    {"Backspace as DEL and as ^H", "\177\b", {8, 8}},
    {"Tab", "\t", {9}},
    {"control codes keep their code", "\001\032\034", {1, 26, 28}},
    {"NUL is Ctrl+2: 0 then 3", "\0"s, {0, 3}},

    {"arrows, CSI", "\033[A\033[B\033[C\033[D", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"arrows, SS3", "\033OA\033OB\033OC\033OD", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"Home and End, CSI and SS3", "\033[H\033[F\033OH\033OF", {0, 71, 0, 79, 0, 71, 0, 79}},
    {"VT220 editing keys",
     "\033[1~\033[2~\033[3~\033[4~\033[5~\033[6~",
     {0, 71, 0, 82, 0, 83, 0, 79, 0, 73, 0, 81}},
    {"rxvt Home and End", "\033[7~\033[8~", {0, 71, 0, 79}},
    {"F1 to F4, SS3", "\033OP\033OQ\033OR\033OS", {0, 59, 0, 60, 0, 61, 0, 62}},
    {"F1 to F5, VT220",
     "\033[11~\033[12~\033[13~\033[14~\033[15~",
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"F6 to F12",
     "\033[17~\033[18~\033[19~\033[20~\033[21~\033[23~\033[24~",
     {0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
    {"F1 to F5, Linux console",
     "\033[[A\033[[B\033[[C\033[[D\033[[E",
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"modified keys count as the plain key",
     "\033[1;5A\033[1;2P\033[3;5~\033[15;2~\033O5P\033[2^\033[a",
     {0, 72, 0, 59, 0, 83, 0, 63, 0, 59, 0, 82, 0, 72}},
    {"Shift+Tab", "\033[Z", {0, 15}},
    {"Alt with a letter or digit", "\033x\033Q\0331", {0, 45, 0, 16, 0, 120}},
    {"keypad in application mode", "\033OM\033Op\033Ok\033Oj", {13, '0', '+', '*'}},

    {"Escape twice", "\033\033", {27, 27}},
    {"Escape then Enter", "\033\r", {27, 13}},
    {"Escape then an arrow", "\033\033[A", {27, 0, 72}},

    {"unknown VT220 key dropped", "\033[99~x", {'x'}},
    {"answer to a query dropped", "\033[?62;1cx", {'x'}},
    {"bracketed paste markers dropped", "\033[200~hi\033[201~", {'h', 'i'}},
    {"mouse report dropped", "\033[<0;12;5Mx", {'x'}},
    {"focus reports dropped", "\033[I\033[Ox", {'x'}},
    {"keypad 5 dropped", "\033[E\033OEx", {'x'}},
    {"unknown SS3 dropped", "\033O~x", {'x'}},
    {"unknown console key dropped", "\033[[Zx", {'x'}},
    {"Alt with punctuation dropped", "\033!x", {'x'}},
    {"overlong sequence dropped whole", "\033[" + std::string(80, '1') + "Ax", {'x'}},
    {"sequence cut by a control byte", "\033[1\rx", {13, 'x'}},
    {"sequence cut by a new Escape", "\033[1;\033[B", {0, 80}},

    {"graphics answer (APC) swallowed", "\033_Gi=31;OK\033\\x", {'x'}},
    {"DCS answer swallowed, not Alt+P", "\033P1$r0m\033\\x", {'x'}},
    {"OSC answers, BEL or ST ended", "\033]11;rgb:0/0/0\007\033]10;?\033\\x", {'x'}},
    {"long string swallowed whole", "\033_G" + std::string(300, 'A') + "\033\\x", {'x'}},
    {"string cut by CAN", "\033Pq#0\030x", {'x'}},
    {"string cut short, then a key", "\033_Gi=31\033[A", {0, 72}},
    {"sixel attributes answer swallowed", "\033[?64;1;2;4;6;9;15;18;21;22cx", {'x'}},
    {"cell size answer swallowed", "\033[6;17;8tx", {'x'}},
    {"Alt+P and Alt+X alone", "\033P", {0, 25}},

    {"UTF-8 accented letters", "é ü Ç ñ ÿ", {130, 32, 129, 32, 128, 32, 164, 32, 152}},
    {"UTF-8 box drawing and blocks", "░┐└╧╨▀■", {176, 191, 192, 207, 208, 223, 254}},
    {"UTF-8 Greek, symbols and no-break space",
     "αßβ∩≡²₧ƒ\u00a0",
     {224, 225, 225, 239, 240, 253, 158, 159, 255}},
    {"UTF-8 outside the code page dropped", "€😀x", {'x'}},
    {"malformed UTF-8 dropped", "\200x\303x\300\257x\355\240\200x\370x", {'x', 'x', 'x', 'x', 'x'}},
};

// Each row gets a fresh decoder, so a sequence or string left open by one row cannot swallow the
// start of the next.
TEST(KeyDecoder, BytesToDosCodes) {
    for (const decode_case &c : DECODE_CASES) {
        Decoder d;
        EXPECT_EQ(d.decode(c.bytes), c.codes) << c.name;
    }
}

// A Decoder that also records the answers a terminal sends. Both callbacks share the one context
// pointer, so the constructor changes all three fields that the base class setup left for collect
// alone.
struct Replies : Decoder {
    std::vector<std::string> replies;
    Replies() {
        decoder.reply = [](const unsigned char *bytes, int length, void *context) {
            static_cast<Replies *>(context)->replies.emplace_back(
                reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
        };
        // The context now points to the whole object instead of the codes vector. The emit
        // callback must be replaced along with it: collect would cast this pointer to a vector and
        // write through the wrong type.
        decoder.context = this;
        decoder.emit = [](int code, void *context) {
            static_cast<Replies *>(context)->codes.push_back(code);
        };
    }
};

TEST(KeyDecoder, AnswersReachTheReplyCallbackWholeAtEverySplit) {
    // Each answer, cut into two reads at every byte (the reads 40 ms apart, longer than
    // a lone Escape's timeout while no answer is expected), then a typed key.
    const std::string answers[] = {"\033_Gi=31;OK\033\\", "\033[?62;4;22c", "\033[6;17;8t",
                                   "\033P1$r0m\033\\", "\033]11;rgb:0/0/0\007"};
    // The cut runs from 1 to one less than the length, so neither read loses its share of the
    // answer: the 11 bytes of "\033[?62;4;22c" are tried at cuts 1 to 10.
    for (const std::string &answer : answers)
        for (size_t cut = 1; cut < answer.size(); cut++) {
            Replies r;
            // This matters most at cut 1, where the first read is a lone Escape. Without the flag
            // it would be taken for the Escape key when the second read comes 40 ms later, and the
            // rest of the answer would turn into keys.
            r.decoder.replies_expected = true;
            r.feed(answer.substr(0, cut), 100);
            r.feed(answer.substr(cut) + "x", 140);
            key_decoder_tick(&r.decoder, 5000);
            EXPECT_EQ(r.codes, std::vector<int>{'x'}) << answer << " cut at " << cut;
            // An ASSERT, as the lines below index replies[0] and must not run on an empty vector.
            ASSERT_EQ(r.replies.size(), 1u) << answer << " cut at " << cut;
            // Handed over without its terminator.
            std::string expected = answer.substr(0, answer.find_first_of("\007\\", 2));
            // The search above starts at index 2, past the introducer, and stops at BEL or at the
            // backslash of ESC \. In the second case the ESC is still there and is removed here:
            // "\033_Gi=31;OK\033\\" becomes "\033_Gi=31;OK". An answer that starts with ESC [ has
            // neither byte, so it stays whole, final letter included.
            if (expected.back() == '\033') expected.pop_back();
            EXPECT_EQ(r.replies[0], expected) << answer << " cut at " << cut;
        }
}

TEST(KeyDecoder, RealTerminalsAnswersAreHandedOverWhole) {
    // What terminals answer to the program's questions, as they send them: each reaches
    // the reply callback whole, however long, becomes no key, and its device attributes
    // say whether it takes sixel.
    struct terminal_case {
        const char *terminal;
        std::string answers;
        // The expected verdicts. In these rows sixel is true exactly where the answer ending in c
        // lists a 4 after its first number, and kitty where an "\033_G" answer is present.
        bool sixel, kitty;
    };
    const terminal_case cases[] = {
        {"xterm", "\033[?64;1;2;6;9;15;16;17;18;21;22;28c", false, false},
        {"xterm -ti vt340", "\033[?2;0;600;390S\033[?63;1;2;4;6;9;15;16;22;28c", true, false},
        {"xterm, VT525 with every option",
         "\033[?2;0;1000;1000S\033[?65;1;2;3;4;6;7;8;9;12;15;16;17;18;21;22;23;24;28;29;42;44;"
         "45;46c",
         true, false},
        {"kitty", "\033_Gi=31;OK\033\\\033[6;18;9t\033[?62;c", false, true},
        {"WezTerm", "\033_Gi=31;OK\033\\\033[6;17;8t\033[?2;0;1000;1000S\033[?65;4;6;18;22c", true,
         true},
        {"foot", "\033[6;17;8t\033[?2;0;1000;1000S\033[?62;4;22c", true, false},
        {"mlterm", "\033[6;16;8t\033[?63;1;2;3;4;7;29c", true, false},
        {"Windows Terminal", "\033[?61;4;6;7;14;21;22;23;24;28;32;42c", true, false},
        {"VTE", "\033[?65;1;9c", false, false},
        {"the Linux console", "\033[?6c", false, false},
        {"tmux", "\033[?1;2c", false, false},
    };
    for (const terminal_case &c : cases) {
        Replies r;
        r.decoder.replies_expected = true;
        r.feed(c.answers + "x", 100);
        key_decoder_tick(&r.decoder, 5000);
        EXPECT_EQ(r.codes, std::vector<int>{'x'}) << c.terminal;
        // Declared outside the loop because the facts gather over several answers: for kitty the
        // graphics answer and the device attributes arrive as separate replies, and both must show
        // in the one result.
        terminal_answers got{};
        std::string again;
        for (const std::string &reply : r.replies) {
            parse_terminal_answer(&got, reinterpret_cast<const unsigned char *>(reply.data()),
                                  static_cast<int>(reply.size()));
            // Puts back the terminator that was cut off the "\033_" strings. The other answers
            // here keep their final letter, so the joined replies must equal the bytes sent, which
            // also proves their number and order.
            again += reply + (reply[1] == '_' ? "\033\\" : "");
        }
        EXPECT_EQ(again, c.answers) << c.terminal;
        EXPECT_TRUE(got.attributes) << c.terminal;
        EXPECT_EQ(got.sixel, c.sixel) << c.terminal;
        EXPECT_EQ(got.kitty, c.kitty) << c.terminal;
    }
}

TEST(KeyDecoder, LongAndEndlessStringsAreBounded) {
    // A long report is handed over whole; one past the capacity (or one that never
    // ends) is read to its end and dropped, and the keys after it are keys again.
    Replies r;
    // 2003 bytes without the terminator, which have to fit in the decoder's capacity for the reply
    // to be handed over whole.
    std::string title = "\033]l" + std::string(2000, 't');
    r.feed(title + "\033\\x", 100);
    ASSERT_EQ(r.replies.size(), 1u);
    EXPECT_EQ(r.replies[0], title);
    Replies endless;
    // The first read opens the string and the other 99 bring 1000 bytes each, 99,003 in all with
    // no terminator. The stored length must stop growing near the capacity however much arrives.
    for (int k = 0; k < 100; k++) endless.feed(k == 0 ? "\033_G" : std::string(1000, 'A'), 100);
    EXPECT_LE(endless.decoder.sequence_length, SEQUENCE_CAPACITY + 1);
    endless.feed("\033\\y", 100);
    EXPECT_TRUE(endless.replies.empty());
    Replies csi;
    // The digits alone fill the capacity, so with its introducer the sequence is too long before
    // the c arrives. That c must still be recognised as its end, or it would come out as a key.
    csi.feed("\033[?" + std::string(SEQUENCE_CAPACITY, '1') + "cz", 100);
    EXPECT_TRUE(csi.replies.empty());
    EXPECT_EQ(r.codes, std::vector<int>{'x'});
    EXPECT_EQ(endless.codes, std::vector<int>{'y'});
    EXPECT_EQ(csi.codes, std::vector<int>{'z'});
}

TEST(KeyDecoder, ExpectedAnswerKeepsALoneEscapeWaiting) {
    Replies r;
    r.decoder.replies_expected = true;
    r.feed("\033", 100);
    // While an answer is expected, a lone Escape gets the longer time of a started sequence
    // instead of ESCAPE_TIMEOUT_MS, since it may be the first byte of that answer.
    EXPECT_EQ(key_decoder_deadline(&r.decoder), 100 + SEQUENCE_TIMEOUT_MS);
    key_decoder_resolve_escape(&r.decoder); // not settled early either
    // One millisecond before the deadline nothing may happen; the tick at the deadline itself
    // settles the key, so the limit is inclusive.
    key_decoder_tick(&r.decoder, 100 + SEQUENCE_TIMEOUT_MS - 1);
    EXPECT_TRUE(r.codes.empty());
    // Nothing came after it: it was the Escape key after all.
    key_decoder_tick(&r.decoder, 100 + SEQUENCE_TIMEOUT_MS);
    EXPECT_EQ(r.codes, std::vector<int>{27});

    // Cut short and stalled: dropped, and what comes later is keys again.
    Replies cut;
    cut.feed("\033_Gi=31;O", 100);
    key_decoder_tick(&cut.decoder, 100 + SEQUENCE_TIMEOUT_MS);
    // These bytes would have completed the answer, but the tick before them dropped its first
    // part. K is therefore an ordinary key, and the test proves that the decoder did not resume
    // the old string.
    cut.feed("K\033\\", 700);
    key_decoder_tick(&cut.decoder, 5000);
    EXPECT_TRUE(cut.replies.empty());
    EXPECT_EQ(cut.codes, std::vector<int>{'K'}); // ESC \\ alone is no key
}

TEST(KeyDecoder, LoneEscapeWaitsForItsTimeout) {
    Decoder d;
    d.feed("\033", 100);
    EXPECT_TRUE(d.codes.empty());
    EXPECT_TRUE(key_decoder_pending(&d.decoder));
    EXPECT_EQ(key_decoder_deadline(&d.decoder), 100 + ESCAPE_TIMEOUT_MS);
    key_decoder_tick(&d.decoder, 100 + ESCAPE_TIMEOUT_MS - 1);
    EXPECT_TRUE(d.codes.empty());
    key_decoder_tick(&d.decoder, 100 + ESCAPE_TIMEOUT_MS);
    EXPECT_EQ(d.codes, std::vector<int>{27});
    EXPECT_FALSE(key_decoder_pending(&d.decoder));
}

// No tick is made here: each code has to come out of the feed that brings the last byte of its
// sequence, so the decoder's state must survive from one read to the next.
TEST(KeyDecoder, SequenceSplitAcrossReads) {
    Decoder d;
    d.feed("\033", 100);
    d.feed("[", 110);
    d.feed("1;5", 112);
    d.feed("A", 115);
    EXPECT_EQ(d.codes, (std::vector<int>{0, 72}));

    // Enter and a UTF-8 character split between two reads.
    Decoder e;
    e.feed("\r", 0);
    // The LF opens a new read but still belongs to the CR of the read before, so the pair stays
    // one Enter. The \303 is the first half of é, which gives 130 once \251 arrives.
    e.feed("\n\303", 1);
    e.feed("\251", 2);
    EXPECT_EQ(e.codes, (std::vector<int>{13, 130}));
}

TEST(KeyDecoder, BytesAfterTheTimeoutFollowTheEscapeKey) {
    // The Escape key, then '[' and 'A' typed: the time of the later read settles it.
    Decoder d;
    d.feed("\033", 100);
    // The feed must settle the overdue Escape from its own time before it looks at the new bytes.
    // Otherwise the three bytes would join into the up arrow and give 0, 72.
    d.feed("[A", 100 + ESCAPE_TIMEOUT_MS);
    EXPECT_EQ(d.codes, (std::vector<int>{27, '[', 'A'}));
}

TEST(KeyDecoder, StalledSequenceIsDroppedNotLeaked) {
    Decoder d;
    d.feed("\033[1", 100);
    key_decoder_tick(&d.decoder, 100 + SEQUENCE_TIMEOUT_MS - 1);
    EXPECT_TRUE(key_decoder_pending(&d.decoder));
    key_decoder_tick(&d.decoder, 100 + SEQUENCE_TIMEOUT_MS);
    EXPECT_FALSE(key_decoder_pending(&d.decoder));
    d.feed("x", 1000);
    EXPECT_EQ(d.codes, std::vector<int>{'x'});
}

TEST(KeyDecoder, EndOfInput) {
    Decoder d;
    d.feed("\033", 100);
    key_decoder_end(&d.decoder); // no timeout to wait for: nothing more can come
    EXPECT_EQ(d.codes, std::vector<int>{27});

    Decoder unfinished;
    unfinished.feed("a\033[1;5", 100);
    // Two things are left open at the end of input: a sequence without its final letter, and two
    // bytes of a three-byte UTF-8 character. Neither may give a code.
    unfinished.feed("\342\226", 101);
    key_decoder_end(&unfinished.decoder);
    EXPECT_EQ(unfinished.codes, std::vector<int>{'a'});
    EXPECT_FALSE(key_decoder_pending(&unfinished.decoder));
}

TEST(KeyDecoder, TypedAheadEscapeResolvedAtOnce) {
    Decoder d;
    d.feed("x\033", 100);
    key_decoder_resolve_escape(&d.decoder);
    EXPECT_EQ(d.codes, (std::vector<int>{'x', 27}));

    // Only a lone Escape: a started sequence still waits for its end.
    Decoder started;
    started.feed("\033[", 100);
    key_decoder_resolve_escape(&started.decoder);
    started.feed("B", 101);
    EXPECT_EQ(started.codes, (std::vector<int>{0, 80}));
}

// --- the queue and its sources ---

// A graphics device whose input is scripted: pump and wait push a key when their call
// count reaches a given number.
int pump_calls, wait_calls, urgent_presents;
int pump_key_at, wait_key_at; // call number that pushes a key (0: never)
int last_wait_ms;

// The counter goes up before the comparison, so calls are numbered from 1 and a setting of 0
// matches none. Equality rather than "at least" makes the key come once only.
void fake_pump() {
    if (++pump_calls == pump_key_at) key_push('p');
}
// Returns at once instead of sleeping, so tests can ask for long waits and still finish quickly;
// the requested time is only recorded.
void fake_wait(int milliseconds) {
    last_wait_ms = milliseconds;
    if (++wait_calls == wait_key_at) key_push('w');
}
void fake_present(bool urgent) {
    urgent_presents += urgent ? 1 : 0;
}
bool fake_open() {
    return true;
}
void fake_close() {}

// The last entry is the device's wait function. This device has none and can deliver keys through
// its pump only; waiting_device differs in offering fake_wait as well.
const graphics_device pumped_device = {"pumped",     fake_open, fake_close,
                                       fake_present, fake_pump, nullptr};
const graphics_device waiting_device = {"waiting",    fake_open, fake_close,
                                        fake_present, fake_pump, fake_wait};

// The key queue, the active device and the call counters are global, so every test starts from an
// empty queue, no device and zeroed counters, and leaves the previous device in place again.
class KeyQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        // With standard input ignored and no device active, no source of keys is left, which
        // ReadKeyWithNoSourceLeftGivesEscape depends on. Tests that need a source set
        // active_device themselves.
        keyboard_ignore_stdin();
        keyboard_reset();
        saved_device = active_device;
        active_device = nullptr;
        pump_calls = wait_calls = urgent_presents = 0;
        pump_key_at = wait_key_at = 0;
    }
    void TearDown() override {
        active_device = saved_device;
        keyboard_reset();
    }
    const graphics_device *saved_device = nullptr;
};

TEST_F(KeyQueue, KeysComeInTheOrderTyped) {
    EXPECT_FALSE(key_ready());
    for (int code : {97, 13, 27, 98}) key_push(code);
    EXPECT_TRUE(key_ready());
    EXPECT_TRUE(key_ready()); // asking takes nothing
    for (int code : {97, 13, 27, 98}) EXPECT_EQ(read_key(), code);
    EXPECT_FALSE(key_ready());
}

// Such a key takes two places in the queue and two reads, and key_ready must stay true between
// them so that a caller can fetch the second half.
TEST_F(KeyQueue, KeyWithoutCharacterGivesZeroThenScanCode) {
    key_push_scan(72);
    key_push('x');
    EXPECT_EQ(read_key(), 0);
    EXPECT_TRUE(key_ready());
    EXPECT_EQ(read_key(), 72);
    EXPECT_EQ(read_key(), 'x');
}

TEST_F(KeyQueue, FullQueueNeverKeepsHalfAKey) {
    // Measures the capacity instead of assuming it: far more keys are pushed than fit, the surplus
    // is lost, and the reads count what was kept. The upper bound below proves that the queue
    // really filled up.
    for (int i = 0; i < 5000; i++) key_push('k');
    int capacity = 0;
    for (; key_ready(); capacity++) read_key();
    ASSERT_GT(capacity, 2);
    ASSERT_LT(capacity, 5000);
    for (int i = 0; i < capacity - 1; i++) key_push('k');
    key_push_scan(72); // one place left: the key is lost whole, not its first half kept
    int count = 0, zeros = 0;
    for (; key_ready(); count++) zeros += read_key() == 0 ? 1 : 0;
    EXPECT_EQ(count, capacity - 1);
    EXPECT_EQ(zeros, 0);
}

// The request overrides keys already waiting: the a typed before it is not delivered, and each
// read gives 27 until keyboard_reset clears both the request and the queue.
TEST_F(KeyQueue, QuitRequestMeansEscapeFromThenOn) {
    key_push('a');
    key_request_quit();
    EXPECT_TRUE(key_ready());
    EXPECT_EQ(read_key(), 27);
    EXPECT_TRUE(key_ready());
    EXPECT_EQ(read_key(), 27);
    keyboard_reset();
    EXPECT_FALSE(key_ready());
}

TEST_F(KeyQueue, ReadKeyWithNoSourceLeftGivesEscape) {
    EXPECT_EQ(read_key(), 27); // would hang if it waited
}

TEST_F(KeyQueue, DeviceEventsArePumpedIntoTheQueue) {
    active_device = &pumped_device;
    pump_key_at = 1;
    uint64_t start = clock_milliseconds();
    // A loop rather than one call, because key_ready looks at its sources at most once a
    // millisecond and a single call may skip the pump. The 2000 ms limit ends the loop if no key
    // comes.
    while (!key_ready() && clock_milliseconds() - start < 2000) {
    }
    EXPECT_EQ(read_key(), 'p');
}

TEST_F(KeyQueue, KeyReadyLooksAtTheSourcesAtMostOnceAMillisecond) {
    active_device = &pumped_device;
    uint64_t start = clock_milliseconds();
    for (int i = 0; i < 300000; i++) key_ready();
    uint64_t elapsed = clock_milliseconds() - start;
    EXPECT_GE(pump_calls, 1);
    // The extra one allows for both ends of the span: calls over 20 elapsed milliseconds can see
    // 21 different clock values, with one pump in each.
    EXPECT_LE(static_cast<uint64_t>(pump_calls), elapsed + 1);
}

TEST_F(KeyQueue, ReadKeyShowsTheScreenThenBlocksInTheDevice) {
    active_device = &waiting_device;
    // The first two waits return without a key, so read_key has to go back and wait again instead
    // of taking any return for input.
    wait_key_at = 3;
    EXPECT_EQ(read_key(), 'w');
    EXPECT_EQ(wait_calls, 3);
    EXPECT_GE(urgent_presents, 1);
    EXPECT_GT(last_wait_ms, 0);
}

TEST_F(KeyQueue, WaitForInputReturnsOnAKeyAndTakesNothing) {
    active_device = &waiting_device;
    // The first wait brings nothing and must not end the call; the key of the second one does,
    // long before the 60000 ms are over.
    wait_key_at = 2;
    wait_for_input(60000); // a wait that ignored the key would time this test out
    EXPECT_EQ(wait_calls, 2);
    EXPECT_TRUE(key_ready());
    EXPECT_EQ(read_key(), 'w');

    key_push('q'); // a key already waiting: no wait at all
    wait_for_input(60000);
    EXPECT_EQ(wait_calls, 2);
    EXPECT_EQ(read_key(), 'q');
}

TEST_F(KeyQueue, WaitForInputWithNoSourceStillLetsTheTimePass) {
    uint64_t start = clock_milliseconds();
    wait_for_input(5);
    EXPECT_GE(clock_milliseconds() - start, 5u); // the caller's loop must not spin
    EXPECT_FALSE(key_ready());
}

} // namespace
