// The terminal back end, the start-up and the data image stamp, run for real: the demo
// program file in a pseudo-terminal, read back through the end-to-end harness.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bios_memory.h"
#include "bios_terminal.h"
#include "cp437.h"
#include "files.h"
#include "harness.h"

namespace fs = std::filesystem;
using e2e::Key;
using e2e::Options;
using e2e::Session;

namespace {

const char* const demo = SCREEN_DEMO;
const char* const stamp_tool = STAMP_IMAGE;

Options demo_options(const std::string& program = demo) {
    Options o;
    o.program = program;
    return o;
}

// The demo's line for the last key: BIOS pair and key code.
std::string key_line(int ascii, int scan, int code) {
    char line[64];
    std::snprintf(line, sizeof line, "ascii %02X scan %02X code %03d", ascii, scan, code);
    return line;
}

uint16_t word_at(const std::vector<uint8_t>& f, size_t at) {
    return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}

// Copies the demo program file to `dir` (the build output is never patched).
fs::path copy_demo(const fs::path& dir) {
    fs::path copy = dir / "screen_demo.exe";
    fs::copy_file(demo, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// A named run of the stamp tool; its standard error comes back in `message`.
int run_stamp(const fs::path& file, std::string* message) {
    Options o;
    o.program = stamp_tool;
    o.args = {file.string()};
    e2e::PlainRun r = e2e::run_without_terminal(o);
    if (message) *message = r.err;
    return r.exit_code;
}

bool normal_mode(const termios& t) {
    return (t.c_lflag & ECHO) && (t.c_lflag & ICANON) && (t.c_lflag & ISIG) &&
           (t.c_iflag & ICRNL) && (t.c_oflag & OPOST);
}

// ---- keys ----

struct KeyCase {
    const char* name;
    Key key;
    int ascii, scan, code;
};

// A few keys of each kind; the decoder's own tests cover every sequence.
const KeyCase key_cases[] = {
    {"Up", Key::Up, 0, 0x48, 30},
    {"PgDn", Key::PgDn, 0, 0x51, 203},
    {"Del", Key::Del, 0, 0x53, 207},
    {"F1", Key::F1, 0, 0x3B, 210},
    {"F10", Key::F10, 0, 0x44, 219},
    {"ShiftTab", Key::ShiftTab, 0, 0x0F, 232},
    {"CtrlLeft", Key::CtrlLeft, 0, 0x73, 209},
    {"CtrlPgUp", Key::CtrlPgUp, 0, 0x84, 220},
    {"CtrlUp", Key::CtrlUp, 0, 0x8D, 255},  // a PC key the key table does not hold
    {"Enter", Key::Enter, 13, 0x1C, 13},
    {"Backspace as DEL", Key::Backspace, 8, 0x0E, 8},
    {"lone Esc", Key::Esc, 27, 0x01, 27},
};

// Byte sequences from terminals in other modes, and keys that have no code of their own.
struct ByteCase {
    const char* name;
    const char* bytes;
    int ascii, scan, code;
};

const ByteCase byte_cases[] = {
    {"Up in application mode", "\x1bOA", 0, 0x48, 30},
    {"Alt+1",
     "\x1b"
     "1",
     0, 0x78, 222},
    {"rxvt Ctrl+Home", "\x1b[7^", 0, 0x77, 204},
    {"Linux console Shift+Tab", "\x1b\t", 0, 0x0F, 232},
    {"ansi Ins", "\x1b[L", 0, 0x52, 206},
    {"unknown CSI", "\x1b[99~", 0, 0xFF, 255},
    {"Ctrl+C", "\x03", 3, 0x2E, 3},
    {"printable", "q", 'q', 0, 'q'},
    {"u umlaut as UTF-8", "\xc3\xbc", 0x81, 0, 0x81},
    {"box corner as UTF-8 is no End", "\xe2\x95\x94", 0, 0xFF, 255},
    {"arrow glyph is no Esc", "\xe2\x86\x90", 0, 0xFF, 255},
};

// After each key a 'z' with its own line, so that two keys with equal lines are told apart.
testing::AssertionResult separate(Session& s) {
    s.type("z");
    return s.wait_for_text(5, 0, key_line('z', 0, 'z'));
}

TEST(TerminalKeys, EveryKeyGivesItsPairAndKeyCode) {
    Session s(demo_options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.name);
        s.press(c.key);
        EXPECT_TRUE(s.wait_for_text(5, 0, key_line(c.ascii, c.scan, c.code)));
        ASSERT_TRUE(separate(s));
    }
    for (const ByteCase& c : byte_cases) {
        SCOPED_TRACE(c.name);
        s.send(c.bytes);
        EXPECT_TRUE(s.wait_for_text(5, 0, key_line(c.ascii, c.scan, c.code)));
        ASSERT_TRUE(separate(s));
    }
}

TEST(TerminalKeys, AltDigitsHelperAndSplitSequences) {
    Session s(demo_options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
    s.alt_digit('2');
    EXPECT_TRUE(s.wait_for_text(5, 0, key_line(0, 0x79, 223)));
    // A sequence cut off reads as one unknown key; the key after it is whole.
    s.send("\x1b[1;");
    EXPECT_TRUE(s.wait_for_text(5, 0, key_line(0, 0xFF, 255)));
    s.press(Key::Down);
    EXPECT_TRUE(s.wait_for_text(5, 0, key_line(0, 0x50, 31)));
    // Esc, then after the delay a digit: Esc and the digit, not Alt with it.
    s.press(Key::Esc);
    EXPECT_TRUE(s.wait_for_text(5, 0, key_line(27, 0x01, 27)));
    s.type("4");
    EXPECT_TRUE(s.wait_for_text(5, 0, key_line('4', 0, '4')));
}

TEST(TerminalKeys, EscapeDelayFromTheEnvironment) {
    // An arrow key whose bytes arrive 150 ms apart: Esc and two characters at the default
    // delay, the arrow with ESCDELAY=1000.
    for (const char* delay : {"", "1000"}) {
        SCOPED_TRACE(delay);
        Options o = demo_options();
        if (*delay) o.env = {{"ESCDELAY", delay}};
        Session s(o);
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
        s.send("\x1b");
        usleep(150 * 1000);
        s.send("[B");
        if (*delay) {
            EXPECT_TRUE(s.wait_for_text(5, 0, key_line(0, 0x50, 31)));
        } else {
            EXPECT_TRUE(s.wait_for_text(5, 0, key_line('B', 0, 'B')));
        }
    }
}

// ---- screen ----

struct ColourTerm {
    const char* term;
    bool bright_by_bold;
};

class TerminalColours : public testing::TestWithParam<ColourTerm> {};

TEST_P(TerminalColours, AttributesShowAsTheirColours) {
    Options o = demo_options();
    o.term = GetParam().term;
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(1, 29, "blink"));
    EXPECT_TRUE(s.alternate_screen());
    EXPECT_FALSE(s.cursor_visible());

    struct Expect {
        int column;
        const char* text;
        uint8_t attribute;
    };
    const Expect cells[] = {
        {0, "cyan", 0x03},     {5, "red", 0x04},     {9, "grey", 0x07},
        {14, "reverse", 0x70}, {22, "bright", 0x0E}, {29, "blink", 0x9E},
    };
    for (const Expect& e : cells) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(s.text(1, e.column, static_cast<int>(std::strlen(e.text))), e.text);
        for (int i = 0; e.text[i]; ++i)
            EXPECT_EQ(s.attribute(1, e.column + i), e.attribute) << "column " << e.column + i;
    }
    EXPECT_EQ(s.attribute(0, 0), 0x02);
    // Blank cells between the texts: normal attribute, black drawn as black.
    e2e::Cell blank = s.cell(1, 4);
    EXPECT_EQ(blank.bg, 0);
    EXPECT_FALSE(blank.bg_default) << "black sent as a colour, not left to the terminal";
    EXPECT_EQ(s.attribute(1, 4), 0x07);

    e2e::Cell bright = s.cell(1, 22);
    if (GetParam().bright_by_bold) {
        EXPECT_TRUE(bright.bold);
        EXPECT_EQ(bright.fg, 3);  // the terminal's yellow
    } else {
        EXPECT_FALSE(bright.bold);
        EXPECT_EQ(bright.fg, 11);
    }
    EXPECT_TRUE(s.cell(1, 29).blink);
    EXPECT_EQ(s.cell(1, 29).bg, 4);  // the terminal's blue
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalColours,
                         testing::Values(ColourTerm{"xterm-256color", false},
                                         ColourTerm{"xterm", true}),
                         [](const auto& info) {
                             return std::string(info.param.bright_by_bold ? "EightColours"
                                                                          : "SixteenColours");
                         });

TEST(TerminalScreen, ControlCharactersAndHighBytesShowAsTheirGlyphs) {
    Session s(demo_options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(2, 0, "\u263A\u2554\u2550\u2557\u2591\u00DF\u2190\u2302"));
    EXPECT_EQ(s.cp437_text(2, 0, 8), "\x01\xC9\xCD\xBB\xB0\xE1\x1B\x7F");
    // No raw control byte reached the terminal: the only ones sent start sequences or are
    // the line controls ncurses uses for cursor motion.
    for (unsigned char c : s.output())
        EXPECT_TRUE(c >= 0x20 || c == 0x1B || c == '\r' || c == '\n' || c == '\b' || c == 0x18)
            << "control byte " << int(c);
}

TEST(TerminalScreen, GlyphsAreSingleColumnsOrAsciiLookAlikes) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    for (int ch = 0; ch < 256; ++ch) {
        SCOPED_TRACE(ch);
        uint32_t ascii = terminal_glyph(static_cast<uint8_t>(ch), false);
        EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F);
        if (ch >= 0x20 && ch < 0x7F) {
            EXPECT_EQ(ascii, static_cast<uint32_t>(ch));
        }
        uint32_t glyph = terminal_glyph(static_cast<uint8_t>(ch), true);
        EXPECT_EQ(glyph, cp437_unicode(static_cast<uint8_t>(ch)));
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1);
    }
    std::string lookalikes;
    for (uint8_t ch : {0x01, 0xC9, 0xCD, 0xBB, 0xB0, 0xE1, 0x1B, 0x7F})
        lookalikes += static_cast<char>(terminal_glyph(ch, false));
    EXPECT_EQ(lookalikes, "o+=+#B<^");
}

TEST(TerminalScreen, FieldsEditOnTheRealTerminal) {
    Session s(demo_options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
    s.send("\x14");  // Ctrl+T
    ASSERT_TRUE(s.wait_for_text(7, 10, "abc"));
    ASSERT_TRUE(s.wait_until([](Session& t) { return t.cursor_visible(); }, 5000, "cursor on"));
    EXPECT_EQ(s.attribute(7, 10), 0x70);  // the field is shown in reverse video
    // u umlaut is taken as its CP437 byte, the box corner (a key-table code) is not.
    s.type("x\xc3\xbc\xe2\x95\x94yz");
    s.press(Key::Backspace);
    s.press(Key::Enter);
    EXPECT_TRUE(s.wait_for_text(9, 0, "text x\u00fcy end 013"));
    EXPECT_TRUE(s.wait_until([](Session& t) { return !t.cursor_visible(); }, 5000, "cursor off"));

    s.send("\x12");  // Ctrl+R
    ASSERT_TRUE(s.wait_for_text(8, 10, "Red"));
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(8, 10, "Green"));
    s.press(Key::PgDn);
    s.press(Key::PgDn);
    s.press(Key::Enter);
    EXPECT_TRUE(s.wait_for_text(9, 0, "choice 0 end 013"));
}

TEST(TerminalScreen, AKeystrokeCostsAHandfulOfBytes) {
    Session s(demo_options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
    s.type("y");
    ASSERT_TRUE(s.wait_for_text(5, 0, key_line('y', 0, 'y')));
    ASSERT_TRUE(s.wait_quiet(100));
    size_t before = s.output().size();
    s.type("z");
    ASSERT_TRUE(s.wait_for_text(5, 0, key_line('z', 0, 'z')));
    ASSERT_TRUE(s.wait_quiet(100));
    // One hex digit and one decimal changed: two moves and two characters, with no
    // attribute reset after them.
    EXPECT_LE(s.output().size() - before, 24u) << testing::PrintToString(s.output().substr(before));
}

TEST(TerminalScreen, SmallTerminalGetsANoticeUntilLargeEnough) {
    Options o = demo_options();
    o.rows = 24;
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(
        0, 0, "Enlarge the terminal to 80x25 (now 80x24), or press Ctrl+C to quit"));
    EXPECT_EQ(s.text(1, 0, 4), "    ");
    // Keys pressed meanwhile act on nothing.
    s.send("\x14");
    ASSERT_TRUE(s.wait_quiet(100));
    s.resize(25, 80);
    ASSERT_TRUE(s.wait_for_text(0, 0, "work f:\\"));
    EXPECT_TRUE(s.wait_for_text(1, 0, "cyan"));
    EXPECT_EQ(s.text(7, 10, 3), "   ");  // no text field was opened
    s.resize(25, 100);
    ASSERT_TRUE(s.wait_for_text(1, 14, "reverse"));
    s.type("z");
    EXPECT_TRUE(s.wait_for_text(5, 0, key_line('z', 0, 'z')));
}

TEST(TerminalScreen, CtrlCLeavesTheSizeNotice) {
    Options o = demo_options();
    o.rows = 20;
    o.columns = 100;
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(
        0, 0, "Enlarge the terminal to 80x25 (now 100x20), or press Ctrl+C to quit"));
    // Other keys stay dropped, Esc and the demo's own way out among them.
    s.press(Key::Esc);
    s.send("\x18q");
    ASSERT_TRUE(s.wait_quiet(200));
    EXPECT_TRUE(s.running());
    s.send("\x03");
    EXPECT_EQ(s.wait_exit(), 130);
    EXPECT_TRUE(normal_mode(s.pty_settings()));
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_TRUE(s.cursor_visible());
}

// A terminal narrower than the notice shows it whole, broken at spaces.
TEST(TerminalScreen, NarrowTerminalShowsTheWholeNotice) {
    struct NarrowCase {
        const char* term;
        int rows, columns;
        std::vector<std::string> lines;
    };
    const NarrowCase cases[] = {
        {"xterm-256color",
         20,
         40,
         {"Enlarge the terminal to 80x25 (now", "40x20), or press Ctrl+C to quit"}},
        {"ansi",
         3,
         24,
         {"Enlarge the terminal to", "80x25 (now 24x3), or", "press Ctrl+C to quit"}},
    };
    for (const NarrowCase& c : cases) {
        SCOPED_TRACE(c.term);
        Options o = demo_options();
        o.term = c.term;
        o.rows = c.rows;
        o.columns = c.columns;
        Session s(o);
        ASSERT_TRUE(s.started());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(s.wait_for_text(static_cast<int>(i), 0, c.lines[i]));
        s.send("\x03");
        EXPECT_EQ(s.wait_exit(), 130);
    }
}

TEST(TerminalScreen, CursorIsParkedWhereTerminalsCannotHideIt) {
    for (const char* term : {"vt100", "xterm-mono", "ansi"}) {
        SCOPED_TRACE(term);
        Options o = demo_options();
        o.term = term;
        Session s(o);
        ASSERT_TRUE(s.started());
        auto parked = [](Session& t) { return t.cursor_row() == 24 && t.cursor_column() == 79; };
        ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
        EXPECT_TRUE(s.wait_until(parked, 5000, "cursor at the bottom right"));
        // A text field shows the cursor where typing goes; it is parked again afterwards.
        s.send("\x14");
        ASSERT_TRUE(s.wait_for_text(7, 10, "abc"));
        s.type("xy");
        EXPECT_TRUE(s.wait_until([](Session& t) { return t.cursor_column() == 12; }, 5000,
                                 "cursor after the typed text"));
        EXPECT_EQ(s.cursor_row(), 7);
        s.press(Key::Enter);
        ASSERT_TRUE(s.wait_for_text(9, 0, "text xy end 013"));
        EXPECT_TRUE(s.wait_until(parked, 5000, "cursor at the bottom right again"));
        s.send("\x18");
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

TEST(TerminalScreen, TheLastCellIsDrawnWithoutScrolling) {
    // ansi wraps as soon as the last column is written; vt100 and xterm wait for the next
    // character.
    for (const char* term : {"ansi", "vt100", "xterm-256color"}) {
        SCOPED_TRACE(term);
        Options o = demo_options();
        o.term = term;
        Session s(o);
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
        s.send("\x05");
        EXPECT_TRUE(s.wait_for_text(24, 78, "<>"));
        EXPECT_EQ(s.attribute(24, 78), 0x70);
        EXPECT_EQ(s.attribute(24, 79), 0x70);
        EXPECT_EQ(s.text(24, 0, 7), "^T text");
        EXPECT_EQ(s.text(0, 0, 8), "work f:\\");
    }
}

// A locale of an 8-bit codeset, made for the test where the system has none installed.
struct Latin1Locale {
    ScratchDir dir{"terminal_test"};
    std::string error;
    Latin1Locale() {
        Options o;
        o.program = "/usr/bin/localedef";
        o.args = {"-i", "en_US", "-f", "ISO-8859-1", (dir / "en_US.ISO-8859-1").string()};
        e2e::PlainRun r = e2e::run_without_terminal(o, "", 30000);
        if (r.exit_code != 0) error = "localedef: " + r.err;
    }
};

TEST(TerminalScreen, LocalesChooseTheGlyphs) {
    Latin1Locale latin1;
    if (!latin1.error.empty()) GTEST_SKIP() << latin1.error;
    struct LocaleCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        bool utf8;
    };
    const LocaleCase cases[] = {
        {"UTF-8", {{"LC_ALL", "C.UTF-8"}}, true},
        {"C falls back to C.UTF-8", {{"LC_ALL", "C"}, {"LANG", "C"}}, true},
        {"POSIX falls back to C.UTF-8", {{"LC_ALL", "POSIX"}}, true},
        {"a locale that does not exist", {{"LC_ALL", "xx_YY.nothing"}}, true},
        {"ISO-8859-1",
         {{"LC_ALL", "en_US.ISO-8859-1"}, {"LOCPATH", latin1.dir.path().string()}},
         false},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Options o = demo_options();
        o.env = c.env;
        Session s(o);
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
        ASSERT_TRUE(s.wait_quiet(100));
        if (c.utf8) {
            EXPECT_EQ(s.cp437_text(2, 0, 8), "\x01\xC9\xCD\xBB\xB0\xE1\x1B\x7F");
            s.send("\xc3\xbc");
        } else {
            // Latin-1 holds sharp s; the rest are look-alikes. No UTF-8 reaches the terminal.
            EXPECT_NE(s.output().find("o+=+#\xDF<^"), std::string::npos)
                << testing::PrintToString(s.output());
            for (unsigned char ch : s.output())
                EXPECT_TRUE(ch < 0x80 || ch == 0xDF) << "byte " << int(ch);
            s.send("\xfc");  // u umlaut in Latin-1
        }
        EXPECT_TRUE(s.wait_for_text(5, 0, key_line(0x81, 0, 0x81)));
        if (!c.utf8) {
            s.send("\xa4");  // the currency sign, which CP437 lacks
            EXPECT_TRUE(s.wait_for_text(5, 0, key_line(0, 0xFF, 255)));
        }
    }
}

// Every terminal type the suite knows of, in three locales: the screen comes up in its
// colours or in plain attributes, a field takes keys, and the end restores the terminal.
TEST(TerminalScreen, TerminalTypesAndLocales) {
    Latin1Locale latin1;
    const char* const terms[] = {"xterm-256color", "xterm",  "xterm-mono",      "vt100",
                                 "vt220",          "ansi",   "linux",           "rxvt",
                                 "rxvt-unicode",   "screen", "screen-256color", "tmux-256color"};
    std::vector<std::vector<std::pair<std::string, std::string>>> locales = {
        {{"LC_ALL", "C.UTF-8"}}, {{"LC_ALL", "C"}}};
    if (latin1.error.empty())
        locales.push_back(
            {{"LC_ALL", "en_US.ISO-8859-1"}, {"LOCPATH", latin1.dir.path().string()}});
    for (const char* term : terms) {
        for (const auto& env : locales) {
            SCOPED_TRACE(std::string(term) + " " + env[0].second);
            Options o = demo_options();
            o.term = term;
            o.env = env;
            Session s(o);
            ASSERT_TRUE(s.started());
            ASSERT_TRUE(s.wait_for_text(1, 0, "cyan red grey reverse bright"));
            EXPECT_EQ(s.attribute(1, 14) & 0x70, 0x70) << "reverse video";
            s.send("\x14");
            ASSERT_TRUE(s.wait_for_text(7, 10, "abc"));
            s.type("ok");
            s.press(Key::Enter);
            EXPECT_TRUE(s.wait_for_text(9, 0, "text ok end 013"));
            s.send("\x18");
            EXPECT_EQ(s.wait_exit(), 0);
            EXPECT_TRUE(normal_mode(s.pty_settings()));
            EXPECT_TRUE(s.cursor_visible());
        }
    }
}

TEST(TerminalScreen, BothBackEndsKeepTheSamePage) {
    // The same calls on the memory back end and the terminal back end (not opened) leave
    // the same cells and cursor.
    MemoryBios memory;
    TerminalBios terminal;
    for (Bios* b : {static_cast<Bios*>(&memory), static_cast<Bios*>(&terminal)}) {
        b->set_cursor(0, 70, 24);
        b->write_char_attr(0, '#', 0x1E, 30);
        for (uint8_t ch : {'a', 'b', '\b', '\a', 'X', '\r', '\n', 'z'}) b->teletype(0, ch);
        b->scroll_up(1, 0x70, 0, 0, 24, 79);
        b->set_cursor(0, 78, 23);
        for (uint8_t ch : {'p', 'q', 'r'}) b->teletype(0, ch);
    }
    EXPECT_EQ(std::memcmp(memory.chars, terminal.chars, sizeof memory.chars), 0);
    EXPECT_EQ(std::memcmp(memory.attrs, terminal.attrs, sizeof memory.attrs), 0);
    EXPECT_EQ(memory.cursor_column, terminal.cursor_column);
    EXPECT_EQ(memory.cursor_row, terminal.cursor_row);
    EXPECT_EQ(terminal.chars[22][71], 'X');  // the backspace went back over the b
}

// ---- start and stop ----

struct WayOut {
    const char* name;
    int signal;       // 0: a key
    const char* key;  // the key that ends the program
    int exit_code;    // -1: any failure code (a sanitizer may report the fault itself)
};

#if defined(__SANITIZE_ADDRESS__)
#define SUITE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SUITE_SANITIZED 1
#endif
#endif
#ifdef SUITE_SANITIZED
// The sanitizer reports a fault signal itself and ends the program with its own code.
constexpr int sanitizer_fault = -1;
#define FAULT_END(sig) sanitizer_fault
#else
#define FAULT_END(sig) (128 + (sig))
#endif

// Every way out, and every signal whose default action ends the program, sent by another
// process (a fault signal too, which the kernel did not raise for an instruction).
const WayOut ways_out[] = {
    {"screen_exit", 0, "\x18", 0},
    {"abort", 0, "\x01", 128 + SIGABRT},
    {"fault", 0, "\x02", -1},
    {"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM},
    {"SIGHUP", SIGHUP, nullptr, 128 + SIGHUP},
    {"SIGINT", SIGINT, nullptr, 128 + SIGINT},
    {"SIGQUIT", SIGQUIT, nullptr, 128 + SIGQUIT},
    {"SIGUSR1", SIGUSR1, nullptr, 128 + SIGUSR1},
    {"SIGUSR2", SIGUSR2, nullptr, 128 + SIGUSR2},
    {"SIGALRM", SIGALRM, nullptr, 128 + SIGALRM},
    {"SIGPIPE", SIGPIPE, nullptr, 128 + SIGPIPE},
    {"SIGXCPU", SIGXCPU, nullptr, 128 + SIGXCPU},
    {"SIGVTALRM", SIGVTALRM, nullptr, 128 + SIGVTALRM},
    {"SIGPROF", SIGPROF, nullptr, 128 + SIGPROF},
    {"SIGIO", SIGIO, nullptr, 128 + SIGIO},
    {"SIGPWR", SIGPWR, nullptr, 128 + SIGPWR},
    {"SIGSTKFLT", SIGSTKFLT, nullptr, 128 + SIGSTKFLT},
    {"SIGSYS", SIGSYS, nullptr, 128 + SIGSYS},
    {"SIGTRAP", SIGTRAP, nullptr, 128 + SIGTRAP},
    {"SIGABRT", SIGABRT, nullptr, 128 + SIGABRT},
    {"SIGILL", SIGILL, nullptr, 128 + SIGILL},
    {"SIGSEGV", SIGSEGV, nullptr, FAULT_END(SIGSEGV)},
    {"SIGBUS", SIGBUS, nullptr, FAULT_END(SIGBUS)},
    {"SIGFPE", SIGFPE, nullptr, FAULT_END(SIGFPE)},
    {"SIGRTMIN", 0, nullptr, 0},  // filled in below: SIGRTMIN is not a constant
    {"SIGRTMAX", 0, nullptr, 0},
};

WayOut with_real_time(const WayOut& w) {
    if (std::strcmp(w.name, "SIGRTMIN") == 0) return {w.name, SIGRTMIN, nullptr, 128 + SIGRTMIN};
    if (std::strcmp(w.name, "SIGRTMAX") == 0) return {w.name, SIGRTMAX, nullptr, 128 + SIGRTMAX};
    return w;
}

// The pseudo-terminal's settings before any program changed them: a program that leaves
// the terminal alone shows them.
termios untouched_settings() {
    Options o;
    o.program = "/bin/sleep";
    o.args = {"10"};
    Session s(o);
    return s.pty_settings();
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(TerminalStartStop, TerminalIsRestoredOnEveryWayOut) {
    const termios before = untouched_settings();
    ASSERT_TRUE(normal_mode(before));
    for (WayOut w : ways_out) {
        SCOPED_TRACE(w.name);
        w = with_real_time(w);
        Options o = demo_options();
        o.limits = {{RLIMIT_CORE, 0}};
        Session s(o);
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
        EXPECT_FALSE(normal_mode(s.pty_settings())) << "raw input while running";
        EXPECT_TRUE(s.alternate_screen());
        if (w.signal)
            s.signal(w.signal);
        else
            s.send(w.key);
        int code = s.wait_exit();
        if (w.exit_code >= 0)
            EXPECT_EQ(code, w.exit_code);
        else
            EXPECT_GT(code, 0);
        EXPECT_TRUE(same_settings(s.pty_settings(), before));
        EXPECT_FALSE(s.alternate_screen());
        EXPECT_TRUE(s.cursor_visible());
        // The last output leaves the attributes reset.
        EXPECT_FALSE(s.cell(s.cursor_row(), s.cursor_column()).reverse);
    }
}

// A terminal without a screen of its own to leave keeps the last picture: the shell must go on
// from the bottom line, not from the middle of a row where the cursor last stood.
TEST(TerminalStartStop, WithoutAScreenOfItsOwnTheShellGoesOnFromTheBottomLine) {
    struct LeaveCase {
        const char* term;
        int rows;  // 24: the size notice is showing
        int signal;
        const char* key;
        int exit_code;
    };
    const LeaveCase cases[] = {
        {"vt100", 25, 0, "\x18", 0},
        {"linux", 25, 0, "\x18", 0},
        {"ansi", 25, 0, "\x18", 0},
        {"linux", 24, 0, "\x03", 128 + SIGINT},
        {"vt100", 25, SIGTERM, nullptr, 128 + SIGTERM},
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.rows) + " rows " +
                     (c.key ? "key" : "signal"));
        Options o = demo_options();
        o.term = c.term;
        o.rows = c.rows;
        Session s(o);
        ASSERT_TRUE(s.started());
        const char* first = c.rows < 25 ? "Enlarge the terminal" : "^T text";
        ASSERT_TRUE(s.wait_for_text(c.rows < 25 ? 0 : 24, 0, first));
        s.send("\x14");  // a text field: the cursor stands in row 7
        if (c.rows == 25) {
            ASSERT_TRUE(s.wait_for_text(7, 10, "abc"));
        }
        ASSERT_TRUE(s.wait_quiet(100));
        if (c.signal) {
            s.signal(c.signal);
        } else {
            if (c.rows == 25) s.press(Key::Enter);  // the demo leaves from its main screen
            s.send(c.key);
        }
        EXPECT_EQ(s.wait_exit(), c.exit_code);
        EXPECT_EQ(s.cursor_row(), c.rows - 1);
        EXPECT_EQ(s.cursor_column(), 0);
        EXPECT_TRUE(s.cursor_visible());
    }
}

// The suite's temporary files in a directory.
int temporaries_in(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".dos") && name.ends_with(".tmp")) ++n;
    }
    return n;
}

// Starts the demo in `dir` and has it hold a created file open.
testing::AssertionResult hold_created_file(Session& s) {
    if (!s.started()) return s.started();
    auto ready = s.wait_for_text(24, 0, "^T text");
    if (!ready) return ready;
    s.send("\x17");
    return s.wait_for_text(9, 0, "created held.str");
}

TEST(TerminalStartStop, NoTemporaryFileOutlivesTheProgram) {
    ScratchDir dir;
    std::ofstream(dir.path() / "held.str") << "earlier";
    int signals = 0;
    for (WayOut w : ways_out) {
        w = with_real_time(w);
        if (w.signal == 0) continue;
        SCOPED_TRACE(w.name);
        Options o = demo_options();
        o.cwd = dir.path().string();
        o.limits = {{RLIMIT_CORE, 0}};
        Session s(o);
        ASSERT_TRUE(hold_created_file(s));
        ASSERT_EQ(temporaries_in(dir.path()), 1);
        s.signal(w.signal);
        const int code = s.wait_exit();
        if (w.exit_code >= 0)
            EXPECT_EQ(code, w.exit_code);
        else
            EXPECT_GT(code, 0);
        ++signals;
        EXPECT_EQ(temporaries_in(dir.path()), 0);
    }
    std::printf("signals sent with a temporary file open: %d, left behind: %d\n", signals,
                temporaries_in(dir.path()));

    // An end that cannot be caught leaves the file; the next run in the directory removes it.
    {
        Options o = demo_options();
        o.cwd = dir.path().string();
        Session s(o);
        ASSERT_TRUE(hold_created_file(s));
        s.signal(SIGKILL);
        EXPECT_EQ(s.wait_exit(), 128 + SIGKILL);
        EXPECT_EQ(temporaries_in(dir.path()), 1);
    }
    Options o = demo_options();
    o.cwd = dir.path().string();
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
    EXPECT_EQ(temporaries_in(dir.path()), 0);
    std::ifstream in(dir.path() / "held.str");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
}

TEST(TerminalStartStop, IgnoredSignalsAndTheFileSizeLimitSignalDoNotEndTheProgram) {
    // SIGUSR1 ignored by the one who started it; SIGXFSZ ignored by the program itself.
    Options o;
    o.program = "/bin/sh";
    o.args = {"-c", "trap '' USR1; exec \"$0\"", demo};
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(24, 0, "^T text"));
    s.signal(SIGUSR1);
    s.signal(SIGXFSZ);
    s.type("q");
    EXPECT_TRUE(s.wait_for_text(5, 0, key_line('q', 0, 'q')));
    EXPECT_TRUE(s.running());
    s.send("\x18");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(TerminalStartStop, NotEnoughMemoryBeforeTouchingTheTerminal) {
    Options o = demo_options();
    o.limits = {{RLIMIT_STACK, 64 * 1024}};
    e2e::PlainRun plain = e2e::run_without_terminal(o);
    EXPECT_EQ(plain.exit_code, 2);
    EXPECT_EQ(plain.out, "not enough memory\r\n");
    EXPECT_EQ(plain.err, "");

    Session s(o);
    ASSERT_TRUE(s.started());
    EXPECT_EQ(s.wait_exit(), 2);
    EXPECT_EQ(s.text(0, 0, 17), "not enough memory");
    EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << "nothing drawn";
    EXPECT_FALSE(s.alternate_screen());
}

TEST(TerminalStartStop, EnoughMemoryAtTheLimit) {
    Options o = demo_options();
    o.limits = {{RLIMIT_STACK, 256 * 1024}};
    Session s(o);
    ASSERT_TRUE(s.started());
    EXPECT_TRUE(s.wait_for_text(24, 0, "^T text"));
}

TEST(TerminalStartStop, UnknownTerminalTypeEndsWithOneLine) {
    // A type without cursor addressing cannot show the screen either.
    for (const char* term : {"no-such-terminal", "dumb"}) {
        SCOPED_TRACE(term);
        Options o = demo_options();
        o.term = term;
        Session s(o);
        ASSERT_TRUE(s.started());
        EXPECT_EQ(s.wait_exit(), 1);
        EXPECT_TRUE(normal_mode(s.pty_settings()));
        EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << "nothing drawn";
        EXPECT_EQ(s.output().find("cyan"), std::string::npos) << "nothing drawn";
        EXPECT_NE(s.text(0).find(term), std::string::npos) << s.dump();
    }
}

TEST(TerminalStartStop, WithoutATerminalOneLineOnStandardError) {
    e2e::PlainRun r = e2e::run_without_terminal(demo_options(), "abc\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
}

// ---- data image stamp ----

// The place of the settings block by the installer's rule.
size_t block_offset(const std::vector<uint8_t>& f) {
    return word_at(f, 8) * 16u + word_at(f, 14) * 16u + 6;
}

TEST(DataImageStamp, HeaderWordsLeadToTheSettingsBlock) {
    std::vector<uint8_t> f = read_bytes(demo);
    ASSERT_GT(f.size(), 64u);
    EXPECT_EQ(word_at(f, 8), 4);
    size_t block = block_offset(f);
    ASSERT_LT(block + 168, f.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[block])), "f:\\");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[block + 80])), "d:\\tessolo\\");
    // The image starts on a paragraph: the six run-time bytes before the block.
    EXPECT_EQ((block - 6) % 16, 0u);
}

TEST(DataImageStamp, PatchedBlockIsWhatTheNextRunUses) {
    ScratchDir dir("terminal_test");
    fs::path copy = copy_demo(dir.path());
    {
        Session s(demo_options(copy));
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.wait_for_text(0, 0, "work f:\\"));
    }
    std::vector<uint8_t> f = read_bytes(copy);
    const char patched[] = "x:\\patched\\";
    std::memcpy(&f[block_offset(f)], patched, sizeof patched);
    ASSERT_TRUE(write_bytes(copy, f));
    fs::permissions(copy, fs::perms::owner_all);
    Session s(demo_options(copy));
    ASSERT_TRUE(s.started());
    EXPECT_TRUE(s.wait_for_text(0, 0, "work x:\\patched\\"));
}

TEST(DataImageStamp, StampedProgramRunsAndStampingAgainChangesNothing) {
    Session s(demo_options());
    ASSERT_TRUE(s.started());
    EXPECT_TRUE(s.wait_for_text(24, 0, "^T text"));

    // Stamping again gives the same words (the step is repeatable on a rebuilt file).
    ScratchDir dir("terminal_test");
    fs::path copy = copy_demo(dir.path());
    std::vector<uint8_t> before = read_bytes(copy);
    std::string message;
    EXPECT_EQ(run_stamp(copy, &message), 0) << message;
    EXPECT_EQ(read_bytes(copy), before);
}

// Section header of the image in a program file, for files made to fail.
size_t image_section_header(const std::vector<uint8_t>& f) {
    auto u64 = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | f[at + i];
        return v;
    };
    size_t shoff = u64(0x28);
    size_t shentsize = word_at(f, 0x3A), shnum = word_at(f, 0x3C), shstrndx = word_at(f, 0x3E);
    size_t names = u64(shoff + shstrndx * shentsize + 0x18);
    for (size_t i = 0; i < shnum; ++i) {
        size_t h = shoff + i * shentsize;
        uint32_t name = f[h] | f[h + 1] << 8 | f[h + 2] << 16 | uint32_t(f[h + 3]) << 24;
        if (std::strcmp(reinterpret_cast<const char*>(&f[names + name]), "suite_image") == 0)
            return h;
    }
    return 0;
}

void set_u64(std::vector<uint8_t>& f, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(DataImageStamp, FailsWithAMessageOnFilesItCannotStamp) {
    ScratchDir dir("terminal_test");
    std::vector<uint8_t> program = read_bytes(demo);
    size_t header = image_section_header(program);
    ASSERT_NE(header, 0u);
    uint64_t offset = 0;
    for (int i = 7; i >= 0; --i) offset = offset << 8 | program[header + 0x18 + i];

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"no image section", read_bytes(stamp_tool), "no section suite_image"});
    cases.push_back({"not ELF", {'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0}, "not an ELF file"});
    std::vector<uint8_t> elf32 = program;
    elf32[4] = 1;
    cases.push_back({"ELF32", elf32, "not a little-endian ELF64 file"});
    std::vector<uint8_t> misaligned = program;
    set_u64(misaligned, header + 0x18, offset + 8);
    cases.push_back({"misaligned", misaligned, "is not paragraph-aligned"});
    std::vector<uint8_t> far = program;
    far.resize(64 + 0x10000 * 16 + 4096);
    set_u64(far, header + 0x18, 64 + 0x10000 * 16);
    cases.push_back({"out of reach", far, "out of reach"});
    std::vector<uint8_t> truncated(program.begin(), program.begin() + 256);
    cases.push_back({"truncated", truncated, "outside the file"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / "program";
        ASSERT_TRUE(write_bytes(file, c.bytes));
        std::string message;
        EXPECT_NE(run_stamp(file, &message), 0);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(read_bytes(file), c.bytes) << "file left as it was";
    }
}

}  // namespace
