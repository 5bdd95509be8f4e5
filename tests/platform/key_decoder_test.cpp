// The key decoder fed from byte strings, as the terminals of each family send them, with
// the timing of their arrival; no terminal involved.
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Bytes in chunks, each arriving `delay_ms` after the one before it was read up.
struct Chunk {
    int delay_ms;
    std::string bytes;
};

// `chunk` and `at` point at the next unread byte. `waited` adds up the milliseconds already spent
// on the current chunk's delay. No real clock runs: time passes only when a read gives up after
// its limit, so the tests neither sleep nor depend on the machine's speed.
struct Feed {
    std::vector<Chunk> chunks;
    size_t chunk = 0, at = 0;
    int waited = 0;
    bool ended = false;  // a read without a time limit found nothing left
};

// Plays the terminal for the decoder: returns the next byte as 0 to 255, or -1 when none arrives
// within `wait_ms`. A negative `wait_ms` waits without limit.
int feed_next(void* context, int wait_ms) {
    Feed& f = *static_cast<Feed*>(context);
    // A loop and not a single step, because a chunk may be empty: decoding "" gives one chunk
    // without bytes. `waited` goes back to 0 since a chunk's delay starts when the one before is
    // used up.
    while (f.chunk < f.chunks.size() && f.at == f.chunks[f.chunk].bytes.size()) {
        ++f.chunk;
        f.at = 0;
        f.waited = 0;
    }
    if (f.chunk == f.chunks.size()) {
        // A limited wait that finds nothing is just a pause in the input, and the decoder still
        // owes a key for it: a lone ESC has to come out as 1B/01. So `ended` is left alone there
        // and is set once the decoder asks for a fresh key.
        if (wait_ms < 0) f.ended = true;
        return -1;
    }
    const Chunk& c = f.chunks[f.chunk];
    // The delay applies to the first byte of a chunk; the others came along with it.
    if (f.at == 0 && c.delay_ms > f.waited) {
        // With a delay of 100 and a limit of 25, 25 < 100, so the read fails and `waited` becomes
        // 25, which leaves 75 for later reads. With a delay of 20 the same limit is long enough
        // and the byte is delivered. A limit equal to the remaining delay also gets the byte.
        if (wait_ms >= 0 && wait_ms < c.delay_ms - f.waited) {
            f.waited += wait_ms;
            return -1;
        }
        f.waited = c.delay_ms;
    }
    // Without the cast a byte such as FFh could come out as -1 where char is signed, and the
    // decoder would take it for a pause.
    return static_cast<unsigned char>(c.bytes[f.at++]);
}

// Every key of the input, as "ascii/scan" in hex.
std::string decode(std::vector<Chunk> chunks, int escape_ms = default_escape_ms,
                   const int16_t* eight_bit = nullptr) {
    Feed f{std::move(chunks)};
    KeyDecoder d;
    d.next = feed_next;
    d.context = &f;
    d.escape_ms = escape_ms;
    // A table switches the decoder from UTF-8 to one character per byte. It holds 128 entries, for
    // the bytes 80h to FFh in order.
    if (eight_bit) {
        d.utf8 = false;
        for (int i = 0; i < 128; ++i) d.eight_bit[i] = eight_bit[i];
    }
    std::string keys;
    // Stops a decoder that keeps returning keys without using up input, which would otherwise hang
    // the test. No input may therefore hold more than 100 keys.
    for (int guard = 0; guard < 100; ++guard) {
        const KeyStroke k = d.read();
        // The key returned by the read that ran into the end belongs to no input byte, so it is
        // dropped before it is added to the text.
        if (f.ended) break;
        char text[16];
        std::snprintf(text, sizeof text, "%s%02X/%02X", keys.empty() ? "" : " ", k.ascii, k.scan);
        keys += text;
    }
    return keys;
}

// All the bytes arrive at once, followed by silence without end, so a sequence cut short here is
// settled by the escape delay running out.
std::string decode(const std::string& bytes) {
    return decode({{0, bytes}});
}

struct Case {
    const char* name;
    // Literals are split where a hex digit follows an escape, because \x takes in as many hex
    // digits as it finds: "\x1b" "1" is ESC and the digit 1, while "\x1b1" would be a single
    // escape.
    const char* bytes;
    const char* keys;
};

// One key per case; "00/FF" is a key the PC keyboard does not have.
const Case single_keys[] = {
    // xterm and the terminals that follow it, in normal and application cursor mode
    {"Up", "\x1b[A", "00/48"},
    {"Down in application mode", "\x1bOB", "00/50"},
    {"Right", "\x1b[C", "00/4D"},
    {"Left", "\x1b[D", "00/4B"},
    {"Home as CSI H", "\x1b[H", "00/47"},
    {"Home as SS3 H", "\x1bOH", "00/47"},
    {"End as CSI F", "\x1b[F", "00/4F"},
    {"Home as CSI 1~", "\x1b[1~", "00/47"},
    {"End as CSI 4~", "\x1b[4~", "00/4F"},
    {"Ins", "\x1b[2~", "00/52"},
    {"Del", "\x1b[3~", "00/53"},
    {"PgUp", "\x1b[5~", "00/49"},
    {"PgDn", "\x1b[6~", "00/51"},
    {"Ctrl+Up", "\x1b[1;5A", "00/8D"},
    {"Ctrl+Left", "\x1b[1;5D", "00/73"},
    {"Ctrl+Right", "\x1b[1;5C", "00/74"},
    {"Ctrl+Home", "\x1b[1;5H", "00/77"},
    {"Ctrl+End", "\x1b[1;5F", "00/75"},
    {"Ctrl+PgUp", "\x1b[5;5~", "00/84"},
    {"Ctrl+PgDn", "\x1b[6;5~", "00/76"},
    {"Shift+Up is Up", "\x1b[1;2A", "00/48"},
    {"Alt+Up", "\x1b[1;3A", "00/98"},
    {"Meta counts as Alt", "\x1b[1;9A", "00/98"},
    {"F1", "\x1bOP", "00/3B"},
    {"F4", "\x1bOS", "00/3E"},
    {"F5", "\x1b[15~", "00/3F"},
    {"F10", "\x1b[21~", "00/44"},
    {"F11", "\x1b[23~", "00/85"},
    {"F12", "\x1b[24~", "00/86"},
    {"Shift+F1", "\x1b[1;2P", "00/54"},
    {"Ctrl+F5", "\x1b[15;5~", "00/62"},
    {"Alt+F12", "\x1b[24;3~", "00/8C"},
    {"Shift+Tab", "\x1b[Z", "00/0F"},
    {"keypad Enter", "\x1bOM", "0D/1C"},
    {"keypad 7", "\x1bOw", "37/00"},
    // rxvt
    {"rxvt Ctrl+Up", "\x1bOa", "00/8D"},
    {"rxvt Ctrl+Down", "\x1bOb", "00/91"},
    {"rxvt Ctrl+Right", "\x1bOc", "00/74"},
    {"rxvt Ctrl+Left", "\x1bOd", "00/73"},
    {"rxvt Shift+Up", "\x1b[a", "00/48"},
    {"rxvt Shift+Left", "\x1b[d", "00/4B"},
    {"rxvt Home", "\x1b[7~", "00/47"},
    {"rxvt End", "\x1b[8~", "00/4F"},
    {"rxvt Ctrl+Home", "\x1b[7^", "00/77"},
    {"rxvt Ctrl+End", "\x1b[8^", "00/75"},
    {"rxvt Ctrl+PgUp", "\x1b[5^", "00/84"},
    {"rxvt Ctrl+PgDn", "\x1b[6^", "00/76"},
    {"rxvt Ctrl+Ins", "\x1b[2^", "00/92"},
    {"rxvt Ctrl+Del", "\x1b[3^", "00/93"},
    {"rxvt Shift+Home", "\x1b[7$", "00/47"},
    {"rxvt Shift+PgDn", "\x1b[6$", "00/51"},
    {"rxvt Ctrl+Shift+End", "\x1b[8@", "00/75"},
    {"rxvt F1", "\x1b[11~", "00/3B"},
    {"rxvt Ctrl+F1", "\x1b[11^", "00/5E"},
    // Linux console
    {"Linux F1", "\x1b[[A", "00/3B"},
    {"Linux F5", "\x1b[[E", "00/3F"},
    {"Linux Shift+Tab", "\x1b\t", "00/0F"},
    // ansi
    {"ansi Ins", "\x1b[L", "00/52"},
    // controls
    {"Enter", "\r", "0D/1C"},
    {"Tab", "\t", "09/0F"},
    {"Backspace as DEL", "\x7f", "08/0E"},
    {"Backspace as ^H", "\x08", "08/0E"},
    {"Ctrl+A", "\x01", "01/1E"},
    {"Ctrl+C", "\x03", "03/2E"},
    {"Ctrl+Z", "\x1a", "1A/2C"},
    {"Ctrl+backslash is the code of Right", "\x1c", "1C/00"},
    {"lone Esc", "\x1b", "1B/01"},
    // Alt with a key: ESC and the key at once
    {"Alt+1",
     "\x1b"
     "1",
     "00/78"},
    {"Alt+9",
     "\x1b"
     "9",
     "00/80"},
    {"Alt+0",
     "\x1b"
     "0",
     "00/81"},
    {"Alt+minus", "\x1b-", "00/82"},
    {"Alt+A",
     "\x1b"
     "a",
     "00/1E"},
    {"Alt+O", "\x1bO", "00/18"},
    {"Alt+e acute", "\x1b\xc3\xa9", "00/FF"},
    // printable characters and UTF-8
    {"printable", "q", "71/00"},
    {"u umlaut", "\xc3\xbc", "81/00"},
    {"C cedilla, the first CP437 letter", "\xc3\x87", "80/00"},
    {"n tilde", "\xc3\xb1", "A4/00"},
    {"guillemet", "\xc2\xab", "AE/00"},
    {"y diaeresis", "\xc3\xbf", "98/00"},
    {"box corner below the key table", "\xe2\x95\x97", "BB/00"},
    {"box corner is no End", "\xe2\x95\x94", "00/FF"},
    {"no-break space is no OtherKey code", "\xc2\xa0", "00/FF"},
    {"arrow glyph is no Esc", "\xe2\x86\x90", "00/FF"},
    {"note glyph is no Enter", "\xe2\x99\xaa", "00/FF"},
    {"house glyph is no DEL", "\xe2\x8c\x82", "00/FF"},
    {"character without a CP437 glyph", "\xe2\x82\xac", "00/FF"},
    {"four-byte character", "\xf0\x9f\x8e\xb5", "00/FF"},
    // what no key sends
    {"unknown CSI", "\x1b[99~", "00/FF"},
    {"private CSI", "\x1b[?5~", "00/FF"},
    {"number past the limit", "\x1b[99999~", "00/FF"},
    {"CSI with a letter of no key", "\x1b[1;5X", "00/FF"},
    {"SS3 with a letter of no key", "\x1bOz", "00/FF"},
};

// A new decoder and feed serve each case, so no pending byte carries over. A sequence of no known
// key has to give a single 00/FF, with none of its bytes left to appear as typed characters.
TEST(KeyDecoder, EachTerminalFamilysKeys) {
    for (const Case& c : single_keys) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// Several keys in one read, and sequences broken off.
const Case key_runs[] = {
    {"two arrows at once", "\x1b[A\x1b[B", "00/48 00/50"},
    {"a letter, PgUp, a letter", "a\x1b[5~b", "61/00 00/49 62/00"},
    {"Alt digits at once",
     "\x1b"
     "1\x1b"
     "2",
     "00/78 00/79"},
    {"Esc Esc", "\x1b\x1b", "1B/01 1B/01"},
    {"Esc before an arrow", "\x1b\x1b[A", "1B/01 00/48"},
    {"a control byte breaks a CSI off", "\x1b[1\r", "00/FF 0D/1C"},
    {"ESC breaks a CSI off", "\x1b[\x1b[B", "00/FF 00/50"},
    {"a control byte breaks an SS3 off", "\x1bO\t", "00/FF 09/0F"},
    {"cut UTF-8 before a letter",
     "\xc3"
     "a",
     "00/FF 61/00"},
    {"a lone continuation byte", "\x80z", "00/FF 7A/00"},
    {"a byte UTF-8 never has",
     "\xff"
     "z",
     "00/FF 7A/00"},
    {"UTF-8 glyphs in a row", "\xc3\xa9\xc3\xbc", "82/00 81/00"},
    {"rxvt Shift+Home and an arrow", "\x1b[7$\x1b[A", "00/47 00/48"},
};

// Checks where one key ends and the next begins. The byte that breaks a sequence off must be kept
// for the next read: ESC [ 1 CR gives 00/FF for the broken CSI and then 0D/1C for Enter.
TEST(KeyDecoder, KeysJoinedInOneRead) {
    for (const Case& c : key_runs) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// The same bytes mean different keys depending on the pause between them. ESC, then "[A" after 100
// ms, is three keys with a limit of 25 (Esc, "[" and "A") but the Up key with a limit of 200.
TEST(KeyDecoder, SplitSequencesAndTheEscapeDelay) {
    struct Split {
        const char* name;
        std::vector<Chunk> chunks;
        int escape_ms;
        const char* keys;
    };
    // The byte by byte case has five gaps of 10 ms, 50 in total, and still reads as one key with a
    // delay of 25: the limit applies to the gap before the next byte, not to the whole sequence.
    const Split cases[] = {
        {"rest within the delay", {{0, "\x1b"}, {20, "[A"}}, 25, "00/48"},
        {"rest after the delay", {{0, "\x1b"}, {100, "[A"}}, 25, "1B/01 5B/00 41/00"},
        {"a longer delay waits for it", {{0, "\x1b"}, {100, "[A"}}, 200, "00/48"},
        {"no delay: Esc at once", {{0, "\x1b"}, {1, "1"}}, 0, "1B/01 31/00"},
        {"CSI cut off, then a key", {{0, "\x1b[1;"}, {100, "\x1b[B"}}, 25, "00/FF 00/50"},
        {"byte by byte within the delay",
         {{0, "\x1b"}, {10, "["}, {10, "1"}, {10, ";"}, {10, "5"}, {10, "A"}},
         25,
         "00/8D"},
        {"UTF-8 cut off", {{0, "\xe2\x95"}, {100, "x"}}, 25, "00/FF 78/00"},
        {"keys apart", {{0, "a"}, {500, "\x1b[C"}, {500, "\x1b"}}, 25, "61/00 00/4D 1B/01"},
    };
    for (const Split& c : cases) EXPECT_EQ(decode(c.chunks, c.escape_ms), c.keys) << c.name;
}

TEST(KeyDecoder, EightBitCodesetReadsOneCharacterPerByte) {
    // Latin-1: each byte is its own code point.
    int16_t latin1[128];
    // -1 marks a byte without a CP437 character. A4h keeps it below and so reads as 00/FF.
    for (int i = 0; i < 128; ++i) latin1[i] = -1;
    latin1[0xFC - 0x80] = 0x81;  // u umlaut
    latin1[0xE9 - 0x80] = 0x82;  // e acute
    latin1[0xA0 - 0x80] = 0xFF;  // no-break space: a code of OtherKey
    // The closing z is below 80h and does not go through the table.
    EXPECT_EQ(decode({{0, "\xfc\xe9\xa4\xa0z"}}, 25, latin1), "81/00 82/00 00/FF 00/FF 7A/00");
    // ESC with a high byte is one Alt key that the PC does not have, so both bytes are used up and
    // the letter after them reads normally.
    EXPECT_EQ(decode({{0,
                       "\x1b\xfc"
                       "a"}},
                     25, latin1),
              "00/FF 61/00");
}

// Keys and characters share one range of numbers once `read_key` has run: 200 is Home and 27 is
// Esc. A typed character with such a number would act as that key, so it must become unknown here.
// 199 is the last one to pass and 200 the first to be refused.
TEST(KeyDecoder, TypedCharactersOfTheKeyTableRangeReadAsUnknown) {
    struct Typed {
        int cp437;
        int ascii, scan;
    };
    const Typed cases[] = {{-1, 0, 0xFF},   {0x01, 0, 0xFF}, {0x1B, 0, 0xFF}, {0x1F, 0, 0xFF},
                           {0x20, 0x20, 0}, {0x7F, 0, 0xFF}, {0x80, 0x80, 0}, {199, 199, 0},
                           {200, 0, 0xFF},  {232, 0, 0xFF},  {254, 0, 0xFF},  {255, 0, 0xFF}};
    for (const Typed& c : cases) {
        const KeyStroke k = typed_character(c.cp437);
        EXPECT_EQ(k.ascii, c.ascii) << c.cp437;
        EXPECT_EQ(k.scan, c.scan) << c.cp437;
    }
}

// The value has to be a plain number from end to end: "10ms" and "-5" give the default, as does a
// null pointer. A number that is too large is held at 60000 and does not fall back to the default,
// even when it would not fit an int.
TEST(KeyDecoder, EscapeDelayFromTheEnvironment) {
    struct Delay {
        const char* value;
        int ms;
    };
    const Delay cases[] = {{nullptr, default_escape_ms},
                           {"", default_escape_ms},
                           {"0", 0},
                           {"100", 100},
                           {"1000", 1000},
                           {"abc", default_escape_ms},
                           {"10ms", default_escape_ms},
                           {"-5", default_escape_ms},
                           {"99999999999", 60000}};
    for (const Delay& c : cases)
        EXPECT_EQ(escape_delay(c.value), c.ms) << (c.value ? c.value : "unset");
}

}  // namespace
