// The BIOS video and keyboard services on a terminal, through ncursesw.
//
// The 80x25 cells (character byte and attribute byte) are the video memory; the terminal
// is drawn from them when the program waits for a key or ends. Keys are decoded from the
// bytes the terminal sends into the ASCII byte and PC scan code the keyboard service gives.
#pragma once
#include <cstdint>

#include "bios.h"
#include "cp437.h"

// A key as the keyboard service gives it.
struct KeyStroke {
    uint8_t ascii;
    uint8_t scan;
};

// The scan code given to a key sequence that no PC key matches.
constexpr uint8_t unknown_scan = 0xFF;

// Turns terminal input bytes into keystrokes. `next` returns the next byte, waiting up to
// `wait_ms` for it (-1: without limit), or -1 when none came in that time. A lone ESC is
// one that no byte follows within `escape_ms`.
struct KeyDecoder {
    int (*next)(void* context, int wait_ms) = nullptr;
    void* context = nullptr;
    int escape_ms = 25;
    bool utf8 = true;  // bytes from 0x80 on are UTF-8, taken back to CP437

    KeyStroke read();

  private:
    KeyStroke after_escape();
    KeyStroke csi();
    KeyStroke ss3();
    KeyStroke utf8_key(int first);
    int pending = -1;  // a byte read ahead that starts the next key
    int take(int wait_ms);
};

// The character drawn for a cell's byte: its CP437 glyph where the locale is UTF-8 and the
// glyph takes one column, else an ASCII look-alike.
uint32_t terminal_glyph(uint8_t ch, bool utf8);

struct TerminalBios : Bios {
    static constexpr int columns = 80;
    static constexpr int rows = 25;
    uint8_t chars[rows][columns];
    uint8_t attrs[rows][columns];
    uint8_t cursor_column = 0;
    uint8_t cursor_row = 0;
    uint16_t cursor_type = 0x0607;

    TerminalBios();
    // Takes over the terminal on standard input and output: UTF-8 locale, alternate
    // screen, raw input. False when the terminal cannot be used.
    bool open();
    // Gives the terminal back as it was; safe to call more than once.
    void close();
    // Brings the terminal up to date with the cells and the cursor.
    void flush();

    void set_cursor_type(uint16_t lines) override;
    void set_cursor(uint8_t page, uint8_t column, uint8_t row) override;
    void get_cursor(uint8_t page, uint8_t* column, uint8_t* row) override;
    void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right) override;
    void write_char_attr(uint8_t page, uint8_t ch, uint8_t attribute, uint16_t count) override;
    void teletype(uint8_t page, uint8_t ch) override;
    void get_video_mode(uint8_t* mode, uint8_t* columns, uint8_t* page) override;
    uint16_t read_keystroke() override;
    [[noreturn]] void end_program(int code) override;

  private:
    void repaint();
    void draw_cell(int row, int column);
    void show_size_notice();
    void check_resize();
    bool fits() const;
    bool open_ = false;
    bool utf8_ = true;
    int colour_mode_ = 0;  // 0 none, 8 colours with bold, 16 colours
    bool too_small_ = false;
    uint8_t shown_chars_[rows][columns];
    uint8_t shown_attrs_[rows][columns];
    bool shown_valid_ = false;
    uint32_t glyphs_[256];
    KeyDecoder decoder_;
};

// Writes the saved terminal settings and the leave sequences (normal screen, cursor on,
// attributes off) with async-signal-safe calls only; for signal handlers.
void terminal_emergency_restore();
// True while a TerminalBios holds the terminal.
bool terminal_active();
