/*
 * Runs an 80x25 PC text screen and keyboard on a terminal through ncurses. Output calls change
 * only the cells and cursor in memory; flush compares the cells with what was last drawn and sends
 * the differences, and read_keystroke flushes before it waits. Input bypasses ncurses: KeyDecoder
 * pulls bytes through read_input and turns escape sequences into scan codes. A few file-level
 * variables are shared with signal handlers, so that a resize is noticed and the terminal can be
 * given back from a handler. open() has to succeed before anything is drawn.
 */
#include "bios_terminal.h"

#include <errno.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#ifndef NCURSES_WIDECHAR
// Has to precede ncurses.h, which declares cchar_t and the wide-character calls used by draw_cell
// only when this is set.
#define NCURSES_WIDECHAR 1
#endif
#include <ncurses.h>

namespace {

// ASCII look-alikes of the glyphs below 0x20 and from 0x7F on, for terminals without UTF-8.
const char ascii_low[33] = " oov***.#o#mfdd*><|!PS_|^v><L-^v";
// Indexed by the character less 0x7F: 0xB0 gives index 49, the first "#" of the B0 row.
const char ascii_high[130] =
    "^"                                  // 7F
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"   // 80-9F
    "aiounNao?--%%!<>"                   // A0-AF
    "###|++++++|+++++++++-++++++++=+++"  // B0-D0
    "++++++++++#####"                    // D1-DF
    "aBGpSsutFTOd8fen=+><()/~o..vn2# ";  // E0-FF
static_assert(sizeof ascii_low == 0x20 + 1 && sizeof ascii_high == 0x81 + 1);

// PC attribute colour (blue in bit 0, red in bit 2) to curses colour (red in bit 0).
const short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Scan codes of the letters A to Z (Ctrl and Alt with a letter).
const uint8_t letter_scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Cursor and editing keys: Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del.
enum NavKey {
    nav_up,
    nav_down,
    nav_left,
    nav_right,
    nav_home,
    nav_end,
    nav_pgup,
    nav_pgdn,
    nav_ins,
    nav_del
};
// The three tables are indexed by NavKey, so their order and that of the enumerators must change
// together.
const uint8_t nav_plain[10] = {0x48, 0x50, 0x4B, 0x4D, 0x47, 0x4F, 0x49, 0x51, 0x52, 0x53};
const uint8_t nav_ctrl[10] = {0x8D, 0x91, 0x73, 0x74, 0x77, 0x75, 0x84, 0x76, 0x92, 0x93};
const uint8_t nav_alt[10] = {0x98, 0xA0, 0x9B, 0x9D, 0x97, 0x9F, 0x99, 0xA1, 0xA2, 0xA3};

// xterm modifier parameter (1 + bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
struct Mods {
    bool shift, alt, ctrl;
};
// Parameter 5 gives bits 4, Ctrl; 3 gives bits 2, Alt. The mask 10 joins bits 2 and 8, so Meta
// counts as Alt. A missing parameter arrives as 0 and means no modifier.
Mods mods_of(int parameter) {
    int bits = parameter > 1 ? parameter - 1 : 0;
    return {(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

// Alt wins over Ctrl, and Shift alone leaves the plain code.
KeyStroke nav_key(int key, Mods m) {
    if (m.alt) return {0, nav_alt[key]};
    if (m.ctrl) return {0, nav_ctrl[key]};
    return {0, nav_plain[key]};
}

// F1 to F12, n counted from 1.
KeyStroke function_key(int n, Mods m) {
    if (n < 1 || n > 12) return {0, unknown_scan};
    // F11 and F12 do not follow on from F10, so they have bases of their own, two codes apart.
    // Ctrl+F12 is 0x89 + 1 = 0x8A.
    if (n > 10) {
        int i = n - 11;
        uint8_t base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
        return {0, static_cast<uint8_t>(base + i)};
    }
    // Ten consecutive codes per modifier: Ctrl+F3 is 0x5E + 2 = 0x60.
    uint8_t base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
    return {0, static_cast<uint8_t>(base + n - 1)};
}

// Eight colours give 64 combinations but a terminal may have only pairs 0 to 63: light grey
// on black (the normal attribute) takes pair 0, the others pairs 1 to 63.
int eight_colour_pair(int fg, int bg) {
    // Moving black on black from 0 to 1 and shifting the next six up fills the gap left by index
    // 7, so the 64 combinations keep distinct pairs. White on blue, 7 + 8, stays 15.
    int index = fg + 8 * bg;
    if (index == 7) return 0;
    return index < 7 ? index + 1 : index;
}

constexpr KeyStroke unknown_key = {0, unknown_scan};
constexpr KeyStroke esc_key = {27, 0x01};

// What a signal handler needs to give the terminal back.
termios saved_termios;
// Set once tcgetattr has succeeded; without it saved_termios holds no settings worth restoring.
volatile sig_atomic_t saved_valid = 0;
volatile sig_atomic_t active = 0;
// Filled by open(), because a signal handler must not call terminfo and can only write out bytes
// prepared beforehand.
char leave_sequence[256];
size_t leave_length = 0;
volatile sig_atomic_t resized = 0;

void on_winch(int) {
    // Sets a flag and no more, since ncurses must not be called from a handler. The signal also
    // interrupts poll, which lets read_input redraw without waiting for a key.
    resized = 1;
}

// Appends a terminfo string without its padding marks.
void add_leave(const char* cap) {
    if (!cap || cap == reinterpret_cast<const char*>(-1)) return;
    for (const char* p = cap; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close) {
                p = close;
                continue;
            }
        }
        // Bytes that no longer fit are dropped, so the buffer cannot overflow.
        if (leave_length + 1 < sizeof leave_sequence) leave_sequence[leave_length++] = *p;
    }
}

bool utf8_locale() {
    // Answers for the current LC_CTYPE, so setlocale has to run before this.
    const char* set = nl_langinfo(CODESET);
    return set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

// Reads a byte from standard input; waits for it up to wait_ms (-1: without limit).
// A resize seen while waiting is drawn at once.
int read_input(void* context, int wait_ms) {
    auto* bios = static_cast<TerminalBios*>(context);
    for (;;) {
        if (resized) bios->flush();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR) {
            // Each interruption takes a flat 5 ms off a limited wait, so repeated signals cannot
            // prolong it for ever: 25 becomes 20, and finally 0, which makes poll return at once.
            if (wait_ms >= 0) wait_ms = wait_ms > 5 ? wait_ms - 5 : 0;
            continue;
        }
        // Only a limited wait can time out, so a caller passing -1 gets a byte or does not return.
        if (r == 0) return -1;
        unsigned char byte;
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The terminal is gone: nobody is left to answer.
        bios->end_program(1);
    }
}

}  // namespace

// A glyph must fill exactly one column, or the rest of its row would shift; one that wcwidth does
// not put at 1 is replaced by its ASCII look-alike. wcwidth depends on the locale, so open()
// builds its glyph table after setting that.
uint32_t terminal_glyph(uint8_t ch, bool utf8) {
    uint32_t g = cp437_unicode(ch);
    if (ch >= 0x20 && ch < 0x7F) return g;
    if (utf8 && wcwidth(static_cast<wchar_t>(g)) == 1) return g;
    return static_cast<unsigned char>(ch < 0x20 ? ascii_low[ch] : ascii_high[ch - 0x7F]);
}

// ---- keys ----

int KeyDecoder::take(int wait_ms) {
    // A byte put back is delivered first, without waiting. One slot is enough: each place that
    // fills it returns its key at once, and the next take empties it.
    if (pending >= 0) {
        int b = pending;
        pending = -1;
        return b;
    }
    return next(context, wait_ms);
}

// Waits without limit for the first byte only; the bytes that continue a sequence are given
// escape_ms each.
KeyStroke KeyDecoder::read() {
    int b = take(-1);
    if (b < 0) return unknown_key;
    if (b == 0x1B) return after_escape();
    // Terminals differ in which of the two bytes Backspace sends, so both count as it, and Ctrl+H
    // does too.
    if (b == 0x7F || b == 0x08) return {8, 0x0E};
    if (b == 0x0D) return {13, 0x1C};
    if (b == 0x09) return {9, 0x0F};
    if (b == 0x00) return {0, 0x03};  // Ctrl+@ / Ctrl+Space
    // Bytes 1 to 26 are Ctrl with a letter: 3 gives letter_scan[2], the code of C. Backspace, Tab
    // and Enter lie in this range and have to be tested earlier.
    if (b <= 26) return {static_cast<uint8_t>(b), letter_scan[b - 1]};
    if (b < 0x80 || !utf8) return {static_cast<uint8_t>(b), 0};
    return utf8_key(b);
}

// Terminals send Alt with a key as ESC and then that key, so silence, a sequence and an Alt key
// are told apart here by the next byte.
KeyStroke KeyDecoder::after_escape() {
    int c = take(escape_ms);
    if (c < 0) return esc_key;
    if (c == '[') return csi();
    if (c == 'O') return ss3();
    // The first ESC is a key by itself and the second may open a sequence: ESC ESC [ A gives Esc
    // and then Up.
    if (c == 0x1B) {
        pending = c;
        return esc_key;
    }
    // Alt+1 is 0x78 and Alt+9 is 0x80; 0, - and = follow on from there.
    if (c >= '1' && c <= '9') return {0, static_cast<uint8_t>(0x78 + (c - '1'))};
    if (c == '0') return {0, 0x81};
    if (c == '-') return {0, 0x82};
    if (c == '=') return {0, 0x83};
    if (c >= 'a' && c <= 'z') return {0, letter_scan[c - 'a']};
    if (c >= 'A' && c <= 'Z') return {0, letter_scan[c - 'A']};
    if (c >= 0x80 && utf8) {
        // Left unread, the continuation bytes would come back as keys of their own.
        utf8_key(c);  // Alt with a character: consumed whole, no PC key
        return unknown_key;
    }
    return unknown_key;
}

// The keys that CSI and SS3 sequences share, by their final letter.
static bool is_letter_key(int final_byte) {
    // strchr also finds the terminating zero, so a zero byte has to be ruled out first.
    return final_byte > 0 && std::strchr("ABCDHFPQRS", final_byte) != nullptr;
}

// Call only after is_letter_key has accepted the letter; the default case takes what is left to be
// 'S'.
static KeyStroke letter_key(char final_byte, Mods m) {
    switch (final_byte) {
        case 'A':
            return nav_key(nav_up, m);
        case 'B':
            return nav_key(nav_down, m);
        case 'C':
            return nav_key(nav_right, m);
        case 'D':
            return nav_key(nav_left, m);
        case 'H':
            return nav_key(nav_home, m);
        case 'F':
            return nav_key(nav_end, m);
        case 'P':
            return function_key(1, m);
        case 'Q':
            return function_key(2, m);
        case 'R':
            return function_key(3, m);
        default:
            return function_key(4, m);  // 'S'
    }
}

// Collects parameter bytes up to the final byte, reads at most two numbers from them, and picks
// the key by the final byte, or for '~' by the first number. ESC [ 5 ; 5 ~ is Ctrl+PgUp: first is
// 5, the modifier 5 means Ctrl, and nav_ctrl gives 0x84.
KeyStroke KeyDecoder::csi() {
    char params[24];
    int length = 0;
    int final_byte = -1;
    // The limit ends a sequence whose final byte never comes.
    for (int i = 0; i < 64; ++i) {
        int b = take(escape_ms);
        if (b < 0) return unknown_key;
        if (i == 0 && b == '[') {  // Linux console: ESC [ [ A to E are F1 to F5
            int f = take(escape_ms);
            if (f >= 'A' && f <= 'E') return function_key(f - 'A' + 1, {false, false, false});
            return unknown_key;
        }
        if (b >= 0x20 && b <= 0x3F) {
            // Parameters beyond 23 bytes are read but not kept, so that the rest of a long
            // sequence does not turn into keystrokes.
            if (length + 1 < static_cast<int>(sizeof params))
                params[length++] = static_cast<char>(b);
            continue;
        }
        if (b >= 0x40 && b <= 0x7E) {
            final_byte = b;
            break;
        }
        pending = b;  // a control byte breaks the sequence off and starts the next key
        return unknown_key;
    }
    if (final_byte < 0) return unknown_key;
    params[length] = 0;
    if (length > 0 && (params[0] < '0' || params[0] > ';')) return unknown_key;  // private
    int numbers[2] = {0, 0};
    int count = 0;
    // Stops at the second semicolon; later parameters are ignored.
    for (int i = 0; i < length && count < 2; ++i) {
        char c = params[i];
        if (c >= '0' && c <= '9') {
            numbers[count] = numbers[count] * 10 + (c - '0');
            // Checked after each digit, which keeps the multiplication far from overflow.
            if (numbers[count] > 1000) return unknown_key;
        } else if (c == ';') {
            ++count;
        } else {
            return unknown_key;
        }
    }
    // An omitted or zero parameter counts as 1.
    int first = numbers[0] ? numbers[0] : 1;
    Mods m = mods_of(numbers[1]);
    if (is_letter_key(final_byte)) return letter_key(static_cast<char>(final_byte), m);
    switch (final_byte) {
        // Shift+Tab: the scan code of Tab with ASCII 0, where plain Tab has ASCII 9.
        case 'Z':
            return {0, 0x0F};
        case '~':
            switch (first) {
                case 1:
                case 7:
                    return nav_key(nav_home, m);
                case 4:
                case 8:
                    return nav_key(nav_end, m);
                case 2:
                    return nav_key(nav_ins, m);
                case 3:
                    return nav_key(nav_del, m);
                case 5:
                    return nav_key(nav_pgup, m);
                case 6:
                    return nav_key(nav_pgdn, m);
                // The numbering skips 16 and 22, hence the three offsets: 15 is F5, 17 is F6, 21
                // is F10 and 23 is F11.
                case 11:
                case 12:
                case 13:
                case 14:
                case 15:
                    return function_key(first - 10, m);
                case 17:
                case 18:
                case 19:
                case 20:
                case 21:
                    return function_key(first - 11, m);
                case 23:
                case 24:
                    return function_key(first - 12, m);
                default:
                    return unknown_key;
            }
        default:
            return unknown_key;
    }
}

// Some terminals put the modifier between the O and the letter: ESC O 5 P is Ctrl+F1, 0x5E. At
// most four bytes are read, so the parameter stays small.
KeyStroke KeyDecoder::ss3() {
    int parameter = 0;
    for (int i = 0; i < 4; ++i) {
        int b = take(escape_ms);
        // Alt+O sends the same two bytes that open an SS3 sequence; only the silence after them
        // tells the two apart.
        if (b < 0) return i == 0 ? KeyStroke{0, letter_scan['O' - 'A']} : unknown_key;  // Alt+O
        if (b >= '0' && b <= '9') {
            parameter = parameter * 10 + (b - '0');
            continue;
        }
        Mods m = mods_of(parameter);
        if (is_letter_key(b)) return letter_key(static_cast<char>(b), m);
        switch (b) {
            case 'M':
                return {13, 0x1C};  // keypad Enter
            default:
                // Keypad keys in application mode: 'p' is six past 'j' and gives "0".
                if (b >= 'j' && b <= 'y')
                    return {static_cast<uint8_t>("*+,-./0123456789"[b - 'j']), 0};
                // A control byte, ESC among them, starts the next key; any other unknown byte is
                // swallowed with the sequence.
                if (b < 0x20) pending = b;
                return unknown_key;
        }
    }
    return unknown_key;
}

KeyStroke KeyDecoder::utf8_key(int first) {
    int extra = first >= 0xF0 && first <= 0xF4   ? 3
                : first >= 0xE0 && first <= 0xEF ? 2
                : first >= 0xC2 && first <= 0xDF ? 1
                                                 : 0;
    // Stray continuation bytes and bytes that cannot open a UTF-8 character end here, one unknown
    // key for each.
    if (extra == 0) return unknown_key;
    // The mask keeps the payload bits of the lead byte. For C3 A9 it is 0x1F, leaving 3; with the
    // 0x29 of the second byte that makes U+00E9.
    uint32_t code = static_cast<uint32_t>(first) & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        int b = take(escape_ms);
        if (b < 0) return unknown_key;
        if ((b & 0xC0) != 0x80) {
            // The character was cut short, and this byte belongs to the next key.
            pending = b;
            return unknown_key;
        }
        code = (code << 6) | static_cast<uint32_t>(b & 0x3F);
    }
    int ch = cp437_from_unicode(code);
    // A glyph of the control range (a typed arrow or note sign) must not act as Esc, Enter,
    // Backspace or a cursor key: it reads as a key without a code of its own.
    if (ch < 0x20) return unknown_key;
    return {static_cast<uint8_t>(ch), 0};
}

// ---- screen ----

TerminalBios::TerminalBios() {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            chars[r][c] = ' ';
            attrs[r][c] = 0x07;
        }
    std::memset(shown_chars_, 0, sizeof shown_chars_);
    std::memset(shown_attrs_, 0, sizeof shown_attrs_);
    for (int i = 0; i < 256; ++i) glyphs_[i] = cp437_unicode(static_cast<uint8_t>(i));
    // The decoder holds a pointer to this object, so the object must stay at its address while
    // keys are read.
    decoder_.next = read_input;
    decoder_.context = this;
}

bool TerminalBios::open() {
    if (open_) return true;
    // Has to come before newterm, which changes the terminal modes.
    if (tcgetattr(STDIN_FILENO, &saved_termios) == 0) saved_valid = 1;

    std::setlocale(LC_ALL, "");
    if (!utf8_locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
    // Asked again because setlocale leaves the locale as it was when it fails.
    utf8_ = utf8_locale();
    for (int i = 0; i < 256; ++i) glyphs_[i] = terminal_glyph(static_cast<uint8_t>(i), utf8_);
    decoder_.utf8 = utf8_;

    // Our handler before ncurses starts, so that ncurses leaves resizes to us.
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);

    set_escdelay(25);
    // Unlike initscr, newterm returns null on failure and does not end the program, so the caller
    // can report the error.
    if (!newterm(nullptr, stdout, stdin)) return false;
    // A terminal that cannot place the cursor (such as "dumb") cannot show the screen.
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (cup == nullptr || cup == reinterpret_cast<const char*>(-1)) {
        endwin();
        // close() would do nothing here, as open_ is not set yet, so the settings are put back by
        // hand.
        if (saved_valid) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
        return false;
    }
    // Ctrl+C, Ctrl+Z and Ctrl+S now arrive as bytes for the decoder and no longer raise signals or
    // stop the output.
    raw();
    // Keeps Enter a carriage return; as a line feed it would read as Ctrl+J.
    nonl();
    noecho();
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);

    colour_mode_ = 0;
    if (has_colors() && start_color() == OK) {
        // Pair 0 is light grey on black, sent as explicit colours: black stays black
        // whatever the terminal's own default colours are.
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        // The pairs run from 1 to 1 + 15 + 16 * 7 = 128, so 129 are needed, counting pair 0.
        // Backgrounds stop at 7 because the top attribute bit means blinking.
        if (COLORS >= 16 && COLOR_PAIRS > 128) {
            colour_mode_ = 16;
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 16; ++fg)
                    init_extended_pair(1 + fg + 16 * bg, curses_colour[fg & 7] + (fg & 8),
                                       curses_colour[bg]);
        } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
            // Only the eight base colours get pairs; draw_cell adds bold for the bright ones. Pair
            // 0 is skipped, being set already.
            colour_mode_ = 8;
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 8; ++fg)
                    if (int pair = eight_colour_pair(fg, bg))
                        init_pair(static_cast<short>(pair), curses_colour[fg], curses_colour[bg]);
        }
    }

    // Sent in this order: attributes off and cursor shown, then back from the alternate screen.
    // Starting from 0 keeps a second open() from appending to the first sequence.
    leave_length = 0;
    add_leave("\x18");  // cancels an escape sequence cut off by a signal
    add_leave(tigetstr(const_cast<char*>("sgr0")));
    add_leave(tigetstr(const_cast<char*>("cnorm")));
    add_leave(tigetstr(const_cast<char*>("rmcup")));

    open_ = true;
    // Set last: until now terminal_emergency_restore does nothing, because the leave sequence is
    // not complete.
    active = 1;
    resized = 1;  // takes the size and draws everything at the first flush
    return true;
}

void TerminalBios::close() {
    if (!open_) return;
    open_ = false;
    curs_set(1);
    endwin();
    if (saved_valid) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
    // Cleared only after the terminal is restored, so a signal during endwin still triggers the
    // emergency path.
    active = 0;
}

bool TerminalBios::fits() const {
    return LINES >= rows && COLS >= columns;
}

void TerminalBios::check_resize() {
    if (!resized) return;
    // Cleared before the size is read, so a resize arriving in between sets it again and is not
    // lost.
    resized = 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    too_small_ = !fits();
    erase();
    // The terminal may have moved or cut its contents, so ncurses must not rely on what it
    // believes is displayed; the next refresh redraws everything.
    clearok(curscr, TRUE);
    shown_valid_ = false;
    if (too_small_) show_size_notice();
}

void TerminalBios::show_size_notice() {
    char text[96];
    std::snprintf(text, sizeof text, "Enlarge the terminal to 80x25 (now %dx%d)", COLS, LINES);
    attrset(A_NORMAL);
    // Cut to the width of the window, which may be narrower than the text.
    mvaddnstr(0, 0, text, COLS);
}

// Attribute 0x1F is bright white on blue: foreground 15, background 1. That is pair 1 + 15 + 16 =
// 32 with sixteen colours, and pair 15 with bold when there are eight.
void TerminalBios::draw_cell(int row, int column) {
    uint8_t a = attrs[row][column];
    int fg = a & 0x0F;
    int bg = (a >> 4) & 0x07;
    attr_t at = (a & 0x80) ? A_BLINK : A_NORMAL;
    int pair = 0;
    if (colour_mode_ == 16) {
        pair = 1 + fg + 16 * bg;
    } else if (colour_mode_ == 8) {
        pair = eight_colour_pair(fg & 7, bg);
        if (fg & 8) at |= A_BOLD;
    } else {
        // Without colours a background other than black shows as reverse video.
        if (bg) at |= A_REVERSE;
        if (fg & 8) at |= A_BOLD;
    }
    wchar_t text[2] = {static_cast<wchar_t>(glyphs_[chars[row][column]]), 0};
    cchar_t cell;
    // The pair goes in through the last argument as an int, the ncurses way to pass extended
    // pairs, which overrides the short argument before it.
    setcchar(&cell, text, at, 0, &pair);
    mvadd_wchnstr(row, column, &cell, 1);
    shown_chars_[row][column] = chars[row][column];
    shown_attrs_[row][column] = a;
}

// Redraws the cells that differ from the shown copies, or all of them after a resize has made
// those copies invalid.
void TerminalBios::repaint() {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!shown_valid_ || shown_chars_[r][c] != chars[r][c] ||
                shown_attrs_[r][c] != attrs[r][c])
                draw_cell(r, c);
    shown_valid_ = true;
}

void TerminalBios::flush() {
    if (!open_) return;
    // Comes first, as it decides whether the page fits and may invalidate the shown copies that
    // repaint compares.
    check_resize();
    if (too_small_) {
        curs_set(0);
        refresh();
        return;
    }
    repaint();
    int start = (cursor_type >> 8) & 0x1F;
    int end = cursor_type & 0x1F;
    bool hidden = (cursor_type & 0x2000) || start > end;
    curs_set(hidden ? 0 : 1);
    // Programs may park the cursor off the page. The position is clamped for display only; the
    // stored one stays as it was set.
    move(cursor_row < rows ? cursor_row : rows - 1,
         cursor_column < columns ? cursor_column : columns - 1);
    refresh();
}

void TerminalBios::set_cursor_type(uint16_t lines) {
    // Takes effect on the terminal at the next flush, as do the cursor position and the cell
    // writes below.
    cursor_type = lines;
}

void TerminalBios::set_cursor(uint8_t, uint8_t column, uint8_t row) {
    cursor_column = column;
    cursor_row = row;
}

void TerminalBios::get_cursor(uint8_t, uint8_t* column, uint8_t* row) {
    *column = cursor_column;
    *row = cursor_row;
}

void TerminalBios::scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                             uint8_t bottom, uint8_t right) {
    if (bottom >= rows) bottom = rows - 1;
    if (right >= columns) right = columns - 1;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // From here lines is between 1 and the height; at the full height no row has a source inside
    // the window, so all are blanked.
    if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            int from = r + lines;
            if (from <= bottom) {
                chars[r][c] = chars[from][c];
                attrs[r][c] = attrs[from][c];
            } else {
                chars[r][c] = ' ';
                attrs[r][c] = attribute;
            }
        }
}

void TerminalBios::write_char_attr(uint8_t, uint8_t ch, uint8_t attribute, uint16_t count) {
    // From the cursor on through the video memory, row after row, up to its end.
    int at = cursor_row * columns + cursor_column;
    // The cursor does not move. From row 24, column 79 a count of 3 writes the last cell and
    // stops.
    for (int i = 0; i < count && at < rows * columns; ++i, ++at) {
        chars[at / columns][at % columns] = ch;
        attrs[at / columns][at % columns] = attribute;
    }
}

// Works on copies of the cursor that may step one past the page; the wrap and scroll steps bring
// them back before they are stored.
void TerminalBios::teletype(uint8_t, uint8_t ch) {
    int column = cursor_column;
    int row = cursor_row < rows ? cursor_row : rows - 1;
    if (ch == '\r') {
        column = 0;
    } else if (ch == '\n') {
        ++row;
    } else if (ch == '\b') {
        if (column > 0) --column;
    } else if (ch == 7) {
        // the bell: nothing to show
    } else {
        // A cursor set beyond the last column wraps before the character is written, which may in
        // turn need a scroll.
        if (column >= columns) {
            column = 0;
            ++row;
        }
        if (row >= rows) {
            scroll_up(1, attrs[rows - 1][0], 0, 0, rows - 1, columns - 1);
            row = rows - 1;
        }
        chars[row][column] = ch;
        ++column;
        if (column >= columns) {
            column = 0;
            ++row;
        }
    }
    // A character at row 24, column 79 wraps to column 0 of row 25: the page scrolls, the
    // character ends up on row 23 and the cursor at the start of row 24. The new row takes the
    // attribute at the column the cursor has now.
    if (row >= rows) {
        int c = column < columns ? column : columns - 1;
        scroll_up(1, attrs[rows - 1][c], 0, 0, rows - 1, columns - 1);
        row = rows - 1;
    }
    cursor_column = static_cast<uint8_t>(column);
    cursor_row = static_cast<uint8_t>(row);
}

void TerminalBios::get_video_mode(uint8_t* mode, uint8_t* cols, uint8_t* page) {
    *mode = 3;
    *cols = columns;
    *page = 0;
}

uint16_t TerminalBios::read_keystroke() {
    for (;;) {
        // Screen calls change memory only, so this is where their output becomes visible before
        // the program waits.
        flush();
        KeyStroke k = decoder_.read();
        // While the terminal is too small nothing can be seen: keys would act blind.
        if (too_small_ || resized) {
            // A resize that came with the key is handled first, so the key is judged by the new
            // size and dropped if the page no longer fits.
            check_resize();
            if (too_small_) continue;
        }
        // Scan code in the high byte, ASCII in the low one: Enter is 0x1C0D.
        return static_cast<uint16_t>(k.scan << 8 | k.ascii);
    }
}

void TerminalBios::end_program(int code) {
    // Shows the last writes before the terminal is given back. exit() then runs the atexit
    // handlers, which find the terminal already inactive.
    flush();
    close();
    std::exit(code);
}

// Called from signal handlers, so it bypasses ncurses and uses just tcsetattr and write, which
// POSIX allows there.
void terminal_emergency_restore() {
    if (!active) return;
    // Cleared first, so a second signal or a later call does not send the sequence again.
    active = 0;
    // Does not wait for pending output, unlike the TCSADRAIN in close().
    if (saved_valid) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    size_t done = 0;
    while (done < leave_length) {
        ssize_t n = write(STDOUT_FILENO, leave_sequence + done, leave_length - done);
        if (n < 0 && errno == EINTR) continue;
        // With the terminal gone there is nothing to retry, so the rest of the sequence is given
        // up.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

bool terminal_active() {
    return active != 0;
}
