// The 80x25 text page that both BIOS back ends keep as their video memory: a character
// byte and an attribute byte per cell, and the cursor, with the BIOS's writing, teletype
// and scrolling rules.
#pragma once
#include <cstdint>

struct TextPage {
    static constexpr int columns = 80;
    static constexpr int rows = 25;
    uint8_t chars[rows][columns];
    uint8_t attrs[rows][columns];
    uint8_t cursor_column = 0;
    uint8_t cursor_row = 0;

    TextPage();  // blanks in light grey on black, the cursor at the top left

    // Writes the character and attribute `count` times from the cursor on, row after row,
    // up to the end of the page; the cursor stays. Nothing when the cursor is off the page.
    void write(uint8_t ch, uint8_t attribute, uint16_t count);
    // Scrolls the window up by `lines`; 0, or a count that covers the window, blanks it.
    // The rows that come in take `attribute`. A window reaching past the page is cut to it.
    void scroll_up(uint8_t lines, uint8_t attribute, int top, int left, int bottom, int right);
    // Teletype output: bell nothing, backspace one column left (no erase), carriage return
    // to column 0, line feed one row down; any other byte is written in the attribute its
    // cell has and the cursor advances, wrapping at the end of the row. A line feed on the
    // last row scrolls the page up, the new row in the attribute of the cell under the
    // cursor.
    void teletype(uint8_t ch);
};
