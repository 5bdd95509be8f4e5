// Turns the bytes a terminal sends into the keystrokes the PC keyboard service gives: the
// ASCII byte and the scan code. Knows the sequences of xterm and its relatives, rxvt, the
// Linux console and ansi; works without a terminal, on any source of bytes.
#pragma once
#include <cstdint>

// A key as the keyboard service gives it.
struct KeyStroke {
    uint8_t ascii;
    uint8_t scan;
};

// The scan code given to a key sequence that no PC key matches.
constexpr uint8_t unknown_scan = 0xFF;

// How long a lone ESC waits for the rest of a sequence, unless ESCDELAY says otherwise.
constexpr int default_escape_ms = 25;

// The escape delay for the value of ESCDELAY (milliseconds, as ncurses programs read it):
// the default when it is unset, empty or not a number; at most a minute.
int escape_delay(const char* escdelay);

// The keystroke of a typed character that CP437 holds as `cp437` (-1: none): that byte, as
// Alt with the number on the keypad gives it, unless the byte is a control code or a code of
// the key table (200 and above), which read as an unknown key.
KeyStroke typed_character(int cp437);

struct KeyDecoder {
    // Returns the next byte, waiting up to `wait_ms` for it (-1: without limit), or -1 when
    // none came in that time (with -1: when the input has ended).
    int (*next)(void* context, int wait_ms) = nullptr;
    void* context = nullptr;
    // A lone ESC is one that no byte follows within this time; so is a cut-off sequence.
    int escape_ms = default_escape_ms;
    // Bytes from 0x80 on: UTF-8, or else one character each, whose CP437 byte is
    // eight_bit[byte - 0x80] (-1: CP437 does not hold it).
    bool utf8 = true;
    int16_t eight_bit[128] = {};

    // The next key; {0, unknown_scan} also when the input has ended.
    KeyStroke read();

  private:
    KeyStroke after_escape();
    KeyStroke csi();
    KeyStroke ss3();
    KeyStroke character(int first);
    int take(int wait_ms);
    int pending = -1;  // a byte read ahead that starts the next key
};
