// The video and keyboard services the screen library relies on, as the PC BIOS gives them.
// Two back ends provide them: the terminal (bios_terminal.h) and memory cells for tests
// (bios_memory.h).
#pragma once
#include <cstdint>

struct Bios {
    virtual ~Bios() = default;
    // 10h/01h: cursor type from start line (high byte) and end line (low byte).
    virtual void set_cursor_type(uint16_t lines) = 0;
    // 10h/02h and 03h: the cursor of a display page.
    virtual void set_cursor(uint8_t page, uint8_t column, uint8_t row) = 0;
    virtual void get_cursor(uint8_t page, uint8_t* column, uint8_t* row) = 0;
    // 10h/06h: scroll the window up by `lines` (0 blanks it), filling with `attribute`.
    virtual void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                           uint8_t bottom, uint8_t right) = 0;
    // 10h/09h: write a character and attribute `count` times from the cursor; it stays.
    virtual void write_char_attr(uint8_t page, uint8_t ch, uint8_t attribute, uint16_t count) = 0;
    // 10h/0Eh: teletype output; only carriage return and line feed are used.
    virtual void teletype(uint8_t page, uint8_t ch) = 0;
    // 10h/0Fh: video mode, number of columns and active page.
    virtual void get_video_mode(uint8_t* mode, uint8_t* columns, uint8_t* page) = 0;
    // 16h/00h: wait for a keystroke; scan code in the high byte, ASCII in the low byte.
    virtual uint16_t read_keystroke() = 0;
    // 21h/4Ch: end the program with an exit code.
    [[noreturn]] virtual void end_program(int code) = 0;
};
