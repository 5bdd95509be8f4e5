// The BIOS video and keyboard services on a terminal.
//
// The text page is the video memory; the terminal is brought up to date from it when the
// program waits for a key or ends, sending only the cells that changed (the cell diff,
// bios_terminal_cells.cpp), through the terminal's terminfo description (the output,
// bios_terminal_output.cpp). Keys are decoded from the bytes the terminal sends
// (bios_terminal_input.cpp, with key_decoder.h). Taking the terminal over and giving it
// back is in bios_terminal.cpp.
#pragma once
#include <cstdint>

#include "bios.h"
#include "key_decoder.h"
#include "text_page.h"

struct TerminalBios : Bios, TextPage {
    uint16_t cursor_type = 0x0607;

    TerminalBios();
    // Takes over the terminal on standard input and output: glyphs for the locale,
    // alternate screen, raw input. False when the terminal cannot be used.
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
    [[noreturn]] void interrupt();
    // What the terminal shows and how it is set, as far as this side knows.
    struct Pen {
        bool known = false;
        int fg = 7, bg = 0;
        bool bold = false, blink = false, reverse = false;
        bool operator==(const Pen& o) const;
    };
    struct Cap {
        char text[48];
        int length;
    };
    // The session (bios_terminal.cpp): a size change signalled since it was last taken.
    static bool resize_pending();
    static bool take_resize();  // true once for each change
    // The key input (bios_terminal_input.cpp): the decoder's source of bytes, and its
    // encoding (UTF-8, or the 8-bit locale's own characters; else ASCII only).
    static int read_input(void* context, int wait_ms);
    void set_up_decoder(bool utf8, bool eight_bit_locale);
    // The terminfo output (bios_terminal_output.cpp): each byte's glyph (`unicode`: in the
    // locale's encoding, else ASCII look-alikes), and the capabilities; false when the
    // terminal cannot place the cursor.
    void set_up_glyphs(bool unicode);
    bool load_capabilities();
    // The cell diff (bios_terminal_cells.cpp).
    void check_resize();
    void show_size_notice();
    void draw_cell(int row, int column, bool may_reverse = true);
    void draw_row(int row);
    void erase_run(int row, int column, int end);
    void move_to(int row, int column);
    int vertical_move(int row, char* out, int size) const;
    int horizontal_move(int row, int column, char* out, int size) const;
    Pen pen_for(uint8_t attribute) const;
    int pen_change(const Pen& from, const Pen& to, char* out) const;
    int choose_pen(uint8_t attribute, bool may_reverse, Pen& chosen, char* bytes) const;
    // The pen for the attribute; `may_reverse`: as its colours swapped under reverse video
    // where that is shorter.
    void set_pen(uint8_t attribute, bool may_reverse = true);
    void put(const char* bytes, int length);
    void put(const Cap& cap) { put(cap.text, cap.length); }
    void send();
    bool fits() const { return height_ >= rows && width_ >= columns; }

    bool open_ = false;
    int colour_mode_ = 0;  // 0 none, 8 colours with bold, 16 colours
    bool too_small_ = false;
    int height_ = 0, width_ = 0;  // the terminal's size
    bool last_cell_scrolls_ = false;
    uint8_t shown_chars_[rows][columns];
    uint8_t shown_attrs_[rows][columns];
    bool shown_valid_ = false;
    int term_row_ = -1, term_column_ = -1;  // the terminal's cursor; -1: not known
    int cursor_shown_ = -1;                 // 1 visible, 0 hidden, -1 not known
    Pen pen_;
    char glyphs_[256][8];  // each byte's glyph in the locale's encoding
    uint8_t glyph_length_[256];
    Cap sgr0_, bold_, blink_, rev_, civis_, cnorm_, smcup_, rmcup_, clear_, cub1_;
    Cap ich_;  // inserts one blank at the cursor
    Cap cud1_, cuu1_, cuf1_, cr_;
    Cap rmso_;  // ends reverse alone: standout's end where standout is reverse
    // The part of cnorm that undoes civis (ESC [ ? 25 h where civis is ESC [ ? 25 l): enough
    // to show the cursor again once the whole of cnorm has been sent.
    Cap show_;
    bool cnorm_sent_ = false;
    // Runs of blanks are erased with ech where that gives the cells their colours: with
    // background colour erase, or without colours at all.
    bool can_erase_ = false;
    bool has_hpa_ = false, has_vpa_ = false;
    char out_[32768];
    int out_length_ = 0;
    KeyDecoder decoder_;
};

// Writes the saved terminal settings and the leave sequences (normal screen, cursor on,
// attributes off) with async-signal-safe calls only; for signal handlers.
void terminal_emergency_restore();
// True while a TerminalBios holds the terminal.
bool terminal_active();
