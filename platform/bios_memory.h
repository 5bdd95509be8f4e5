// A BIOS stand-in in memory for tests: the text page, the cursor type, and a queue of
// keystrokes.
#pragma once
#include <cstdint>
#include <string>

#include "bios.h"
#include "text_page.h"

// Thrown by end_program so a test can see the exit code.
struct ProgramEnded {
    int code;
};
// Thrown by read_keystroke when the scripted keys are used up.
struct KeysExhausted {};

struct MemoryBios : Bios, TextPage {
    uint16_t cursor_type = 0x0607;
    uint8_t mode = 3;
    uint8_t page = 0;
    uint16_t keys[512];
    int key_count = 0;
    int key_next = 0;
    int write_calls = 0;   // write_char_attr calls
    int scroll_calls = 0;  // scroll_up calls

    // Queues a key as the BIOS gives it: ASCII byte, or 0 with a scan code.
    void push_ascii(uint8_t ascii, uint8_t scan = 0);
    void push_scan(uint8_t scan);
    void push_text(const char* text);
    // The text of one row, trailing blanks kept; and one cell's attribute.
    std::string row_text(int row) const;
    uint8_t attr_at(int column, int row) const { return attrs[row][column]; }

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
};
