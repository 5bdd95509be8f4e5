// Screen and keyboard primitives over the BIOS video and keyboard services.
#include "screen.h"

#include <cstdlib>

namespace {

// The row is zero-based, so clear_screen covers 25 rows whatever the video mode reports.
constexpr uint8_t last_row = 24;
constexpr uint8_t wrap_column = 80;

constexpr uint16_t cursor_hidden = 0x0F00;
constexpr uint16_t cursor_colour_lines = 0x0607;
constexpr uint16_t cursor_mono_lines = 0x0C0D;

bool text_mode(uint8_t mode) {
    return mode <= 3 || mode == 7;
}

// Carriage return and line feed go through teletype because it scrolls when the cursor is on the
// bottom row. The cursor may therefore stay on the same row, and callers must read its position
// again.
void line_feed(Screen& s) {
    s.bios->teletype(s.display_page, 13);
    s.bios->teletype(s.display_page, 10);
}

}  // namespace

// Extended keys by scan code, searched from the front; {0, 255} ends the search.
#define COMMON_KEYS                                                                              \
    {0x48, Up}, {0x50, Down}, {0x4B, Left}, {0x4D, Right}, {0x47, Home}, {0x4F, End},            \
        {0x49, PgUp}, {0x51, PgDn}, {0x77, CtrlHome}, {0x75, CtrlEnd}, {0x52, Ins}, {0x53, Del}, \
        {0x73, CtrlLeft}, {0x74, CtrlRight}, {0x3B, F1}, {0x3C, F1 + 1}, {0x3D, F1 + 2},         \
        {0x3E, F1 + 3}, {0x3F, F1 + 4}, {0x40, F1 + 5}, {0x41, F1 + 6}, {0x42, F1 + 7},          \
        {0x43, F1 + 8}, {0x44, F10}, {0x84, CtrlPgUp}, {                                         \
        0x76, CtrlPgDn                                                                           \
    }

// A key missing from the table reaches the final entry and reads as OtherKey, as Alt with a digit
// does under config_key_table.
const KeyPair converter_key_table[] = {
    COMMON_KEYS,      {0x78, Alt1},     {0x79, Alt1 + 1}, {0x7A, Alt1 + 2}, {0x7B, Alt1 + 3},
    {0x7C, Alt1 + 4}, {0x7D, Alt1 + 5}, {0x7E, Alt1 + 6}, {0x7F, Alt1 + 7}, {0x80, Alt9},
    {0x81, Alt0},     {0x0F, ShiftTab}, {0, OtherKey},
};

const KeyPair config_key_table[] = {
    COMMON_KEYS,
    {0, OtherKey},
};

#undef COMMON_KEYS

// Only fields are set here; the BIOS is first called in screen_open. The screen keeps a pointer to
// `bios`, which must outlive it.
Screen converter_screen(Bios& bios) {
    Screen s;
    s.bios = &bios;
    s.colour_enabled = 1;
    s.key_table = converter_key_table;
    s.text_field_keys = TextFieldKeys::converter;
    return s;
}

Screen config_screen(Bios& bios) {
    Screen s;
    s.bios = &bios;
    s.colour_enabled = 0;
    s.key_table = config_key_table;
    s.text_field_keys = TextFieldKeys::config;
    return s;
}

// The video state comes first because hide_cursor acts on the mode it stores.
void screen_open(Screen& s, bool plain) {
    read_video_state(s);
    hide_cursor(s);
    s.colour_enabled = plain ? 0 : 1;
}

void screen_open_mode(Screen& s, char mode) {
    screen_open(s, mode == 'c' || mode == 'C');
}

void screen_exit(Screen& s) {
    clear_screen(s);
    show_cursor(s);
    s.bios->end_program(0);
    std::abort();  // a back end whose end_program returns would break the contract
}

uint8_t read_video_state(Screen& s) {
    uint8_t mode = 0;
    uint8_t columns = 80;
    uint8_t page = 0;
    s.bios->get_video_mode(&mode, &columns, &page);
    s.video_mode = mode;
    s.screen_columns = columns;
    s.display_page = page;
    s.text_attribute = text_mode(mode) ? 0x07 : 0x00;
    return mode;
}

// Scrolling by 0 lines blanks the whole window. The zero test keeps a width of 0 from becoming a
// right edge of 255.
void clear_screen(Screen& s) {
    const uint8_t right = s.screen_columns == 0 ? 0 : static_cast<uint8_t>(s.screen_columns - 1);
    s.bios->scroll_up(0, s.text_attribute, 0, 0, last_row, right);
}

void clear_to_eol(Screen& s) {
    uint8_t column = 0;
    uint8_t row = 0;
    s.bios->get_cursor(s.display_page, &column, &row);
    // A cursor at or past the last column has no rest of the row to blank.
    if (column >= s.screen_columns) return;
    // The write leaves the cursor in place. From column 70 of 80 it blanks 10 cells.
    s.bios->write_char_attr(s.display_page, ' ', s.text_attribute,
                            static_cast<uint16_t>(s.screen_columns - column));
}

// A row of -1 becomes 255 and is ignored, so the cursor stays where it was.
void move_cursor(Screen& s, int column, int row) {
    const uint8_t r = static_cast<uint8_t>(row);
    if (r >= 25) return;
    s.bios->set_cursor(s.display_page, static_cast<uint8_t>(column), r);
}

// The background becomes black and blink is cleared. With colour disabled the current attribute
// stays.
void set_colour(Screen& s, int n) {
    if (s.colour_enabled) s.text_attribute = static_cast<uint8_t>(n & 0x0F);
}

// Swaps the three-bit foreground and background while blink and intensity stay put: 0x07 becomes
// 0x70 and 0x0F becomes 0x78. A second call restores the attribute, which the entry fields rely
// on.
void reverse_colours(Screen& s) {
    const uint8_t a = s.text_attribute;
    s.text_attribute = static_cast<uint8_t>((a & 0x88) | ((a >> 4) & 0x07) | ((a << 4) & 0x70));
}

// Every character is its own BIOS write; the wrap is at column 80 and a write past the
// last cell of row 24 scrolls the screen up one line.
void print_text(Screen& s, const char* text) {
    uint8_t column = 0;
    uint8_t row = 0;
    s.bios->get_cursor(s.display_page, &column, &row);
    for (;;) {
        const uint8_t ch = static_cast<uint8_t>(*text++);
        if (ch == 0) return;
        if (ch == 10) {
            line_feed(s);
            s.bios->get_cursor(s.display_page, &column, &row);
            continue;
        }
        // This service does not advance the cursor, so the loop tracks the position itself and
        // sets it after each character.
        s.bios->write_char_attr(s.display_page, ch, s.text_attribute, 1);
        ++column;
        // A start beyond column 79 wraps at the next write instead of running on.
        if (column >= wrap_column) {
            column = 0;
            ++row;
        }
        // The cursor is still on the cell just written. With 25 rows, a character at column 79 of
        // row 24 gives row 25, and the line feed then scrolls.
        if (row >= s.screen_rows) {
            line_feed(s);
            s.bios->get_cursor(s.display_page, &column, &row);
            continue;
        }
        s.bios->set_cursor(s.display_page, column, row);
    }
}

void put_char(Screen& s, int ch) {
    s.bios->write_char_attr(s.display_page, static_cast<uint8_t>(ch), s.text_attribute, 1);
}

// Unlike print_text, this does not wrap or scroll.
void put_char_advance(Screen& s, int ch) {
    put_char(s, ch);
    uint8_t column = 0;
    uint8_t row = 0;
    s.bios->get_cursor(s.display_page, &column, &row);
    s.bios->set_cursor(s.display_page, static_cast<uint8_t>(column + 1), row);
}

void hide_cursor(Screen& s) {
    if (text_mode(s.video_mode)) s.bios->set_cursor_type(cursor_hidden);
}

void show_cursor(Screen& s) {
    if (s.video_mode == 7)
        s.bios->set_cursor_type(cursor_mono_lines);
    else if (s.video_mode <= 3)
        s.bios->set_cursor_type(cursor_colour_lines);
}

// A nonzero ASCII byte is returned as it is and its scan code dropped. Otherwise the scan code is
// looked up: 0x4800 has ASCII 0 and scan 0x48, which gives Up.
uint16_t read_key(Screen& s) {
    const uint16_t key = s.bios->read_keystroke();
    const uint8_t ascii = static_cast<uint8_t>(key & 0xFF);
    if (ascii != 0) return ascii;
    const uint8_t scan = static_cast<uint8_t>(key >> 8);
    const KeyPair* p = s.key_table;
    while (p->scan != 0 && p->scan != scan) ++p;
    return p->code;
}
