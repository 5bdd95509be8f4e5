#include "key_decoder.h"

#include <cstring>

#include "cp437.h"

namespace {

constexpr KeyStroke unknown_key = {0, unknown_scan};
constexpr KeyStroke esc_key = {27, 0x01};
constexpr KeyStroke shift_tab = {0, 0x0F};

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
const uint8_t nav_plain[10] = {0x48, 0x50, 0x4B, 0x4D, 0x47, 0x4F, 0x49, 0x51, 0x52, 0x53};
const uint8_t nav_ctrl[10] = {0x8D, 0x91, 0x73, 0x74, 0x77, 0x75, 0x84, 0x76, 0x92, 0x93};
const uint8_t nav_alt[10] = {0x98, 0xA0, 0x9B, 0x9D, 0x97, 0x9F, 0x99, 0xA1, 0xA2, 0xA3};

// The arrows by the letters a to d of rxvt's modified forms.
const NavKey rxvt_arrow[4] = {nav_up, nav_down, nav_right, nav_left};

struct Mods {
    bool shift, alt, ctrl;
};
constexpr Mods no_mods = {false, false, false};

// xterm modifier parameter (1 + bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
Mods mods_of(int parameter) {
    int bits = parameter > 1 ? parameter - 1 : 0;
    return {(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

// rxvt ends a modified editing key with ^ (Ctrl), $ (Shift) or @ (Ctrl and Shift).
Mods mods_of_final(int final_byte, int parameter) {
    switch (final_byte) {
        case '^':
            return {false, false, true};
        case '$':
            return {true, false, false};
        case '@':
            return {true, false, true};
        default:
            return mods_of(parameter);
    }
}

// Shift gives the plain scan code, as the PC's grey keys do.
KeyStroke nav_key(int key, Mods m) {
    if (m.alt) return {0, nav_alt[key]};
    if (m.ctrl) return {0, nav_ctrl[key]};
    return {0, nav_plain[key]};
}

// F1 to F12, n counted from 1.
KeyStroke function_key(int n, Mods m) {
    if (n < 1 || n > 12) return unknown_key;
    if (n > 10) {
        int i = n - 11;
        uint8_t base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
        return {0, static_cast<uint8_t>(base + i)};
    }
    uint8_t base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
    return {0, static_cast<uint8_t>(base + n - 1)};
}

// The keys that CSI and SS3 sequences share, by their final letter.
bool is_letter_key(int final_byte) {
    return final_byte > 0 && std::strchr("ABCDHFPQRS", final_byte) != nullptr;
}

KeyStroke letter_key(int final_byte, Mods m) {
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

// The keys of the numbered sequences ESC [ n ~ (and rxvt's ^ $ @ endings).
KeyStroke numbered_key(int n, Mods m) {
    switch (n) {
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
        default:
            if (n >= 11 && n <= 15) return function_key(n - 10, m);
            if (n >= 17 && n <= 21) return function_key(n - 11, m);
            if (n == 23 || n == 24) return function_key(n - 12, m);
            return unknown_key;
    }
}

}  // namespace

int escape_delay(const char* escdelay) {
    if (escdelay == nullptr || *escdelay == '\0') return default_escape_ms;
    int ms = 0;
    for (const char* p = escdelay; *p; ++p) {
        if (*p < '0' || *p > '9') return default_escape_ms;
        ms = ms * 10 + (*p - '0');
        if (ms > 60000) ms = 60000;
    }
    return ms;
}

KeyStroke typed_character(int cp437) {
    // A glyph of the control range (a typed arrow or note sign) must not act as Esc, Enter,
    // Backspace or a cursor key, nor a box corner as End.
    if (cp437 < 0x20 || cp437 == 0x7F || cp437 >= 200) return unknown_key;
    return {static_cast<uint8_t>(cp437), 0};
}

int KeyDecoder::take(int wait_ms) {
    if (pending >= 0) {
        int b = pending;
        pending = -1;
        return b;
    }
    return next(context, wait_ms);
}

KeyStroke KeyDecoder::read() {
    int b = take(-1);
    if (b < 0) return unknown_key;
    if (b == 0x1B) return after_escape();
    if (b == 0x7F || b == 0x08) return {8, 0x0E};
    if (b == 0x0D) return {13, 0x1C};
    if (b == 0x09) return {9, 0x0F};
    if (b == 0x00) return {0, 0x03};  // Ctrl+@ / Ctrl+Space
    if (b <= 26) return {static_cast<uint8_t>(b), letter_scan[b - 1]};
    if (b < 0x80) return {static_cast<uint8_t>(b), 0};
    return character(b);
}

KeyStroke KeyDecoder::after_escape() {
    int c = take(escape_ms);
    if (c < 0) return esc_key;
    if (c == '[') return csi();
    if (c == 'O') return ss3();
    if (c == 0x1B) {
        pending = c;
        return esc_key;
    }
    if (c == 0x09) return shift_tab;  // the Linux console's Shift+Tab
    if (c >= '1' && c <= '9') return {0, static_cast<uint8_t>(0x78 + (c - '1'))};
    if (c == '0') return {0, 0x81};
    if (c == '-') return {0, 0x82};
    if (c == '=') return {0, 0x83};
    if (c >= 'a' && c <= 'z') return {0, letter_scan[c - 'a']};
    if (c >= 'A' && c <= 'Z') return {0, letter_scan[c - 'A']};
    if (c >= 0x80) character(c);  // Alt with a character: consumed whole, no PC key
    return unknown_key;
}

KeyStroke KeyDecoder::csi() {
    char params[24];
    int length = 0;
    bool digits_only = true;
    int final_byte = -1;
    for (int i = 0; i < 64 && final_byte < 0; ++i) {
        int b = take(escape_ms);
        if (b < 0) return unknown_key;
        if (i == 0 && b == '[') {  // Linux console: ESC [ [ A to E are F1 to F5
            int f = take(escape_ms);
            if (f >= 'A' && f <= 'E') return function_key(f - 'A' + 1, no_mods);
            return unknown_key;
        }
        // A final byte; rxvt's Shift form ends in $, which elsewhere leads a longer sequence.
        if ((b == '$' && length > 0 && digits_only) || (b >= 0x40 && b <= 0x7E)) {
            final_byte = b;
        } else if (b >= 0x20 && b <= 0x3F) {
            if (b < '0' || b > '9') digits_only = false;
            if (length + 1 < static_cast<int>(sizeof params))
                params[length++] = static_cast<char>(b);
        } else {
            pending = b;  // a control byte breaks the sequence off and starts the next key
            return unknown_key;
        }
    }
    if (final_byte < 0) return unknown_key;
    if (length > 0 && (params[0] < '0' || params[0] > ';')) return unknown_key;  // private
    int numbers[2] = {0, 0};
    int count = 0;
    for (int i = 0; i < length && count < 2; ++i) {
        char c = params[i];
        if (c >= '0' && c <= '9') {
            numbers[count] = numbers[count] * 10 + (c - '0');
            if (numbers[count] > 1000) return unknown_key;
        } else if (c == ';') {
            ++count;
        } else {
            return unknown_key;
        }
    }
    const int first = numbers[0] ? numbers[0] : 1;
    if (is_letter_key(final_byte)) return letter_key(final_byte, mods_of(numbers[1]));
    if (length == 0 && final_byte >= 'a' && final_byte <= 'd')  // rxvt's Shift+arrows
        return nav_key(rxvt_arrow[final_byte - 'a'], {true, false, false});
    switch (final_byte) {
        case 'Z':
            return shift_tab;
        case 'L':  // ansi's Ins
            return length == 0 ? nav_key(nav_ins, no_mods) : unknown_key;
        case '~':
        case '^':
        case '$':
        case '@':
            return numbered_key(first, mods_of_final(final_byte, numbers[1]));
        default:
            return unknown_key;
    }
}

KeyStroke KeyDecoder::ss3() {
    int parameter = 0;
    for (int i = 0; i < 4; ++i) {
        int b = take(escape_ms);
        if (b < 0) return i == 0 ? KeyStroke{0, letter_scan['O' - 'A']} : unknown_key;  // Alt+O
        if (b >= '0' && b <= '9') {
            parameter = parameter * 10 + (b - '0');
            continue;
        }
        if (is_letter_key(b)) return letter_key(b, mods_of(parameter));
        if (b >= 'a' && b <= 'd')  // rxvt's Ctrl+arrows
            return nav_key(rxvt_arrow[b - 'a'], {false, false, true});
        if (b == 'M') return {13, 0x1C};  // keypad Enter
        if (b >= 'j' && b <= 'y') return {static_cast<uint8_t>("*+,-./0123456789"[b - 'j']), 0};
        if (b < 0x20) pending = b;
        return unknown_key;
    }
    return unknown_key;
}

KeyStroke KeyDecoder::character(int first) {
    if (!utf8) return typed_character(eight_bit[first - 0x80]);
    int extra = first >= 0xF0 && first <= 0xF4   ? 3
                : first >= 0xE0 && first <= 0xEF ? 2
                : first >= 0xC2 && first <= 0xDF ? 1
                                                 : 0;
    if (extra == 0) return unknown_key;
    uint32_t code = static_cast<uint32_t>(first) & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        int b = take(escape_ms);
        if (b < 0) return unknown_key;
        if ((b & 0xC0) != 0x80) {
            pending = b;
            return unknown_key;
        }
        code = (code << 6) | static_cast<uint32_t>(b & 0x3F);
    }
    return typed_character(cp437_from_unicode(code));
}
