// The memory stand-in for the BIOS video and keyboard services. The cells behave as the
// video memory of an 80x25 text page: a write with a repeat count runs on in row-major
// order from the cursor and stops at the end of the screen.
#include "bios_memory.h"

#include <cstring>
#include <stdexcept>

namespace {

constexpr int screen_cells = MemoryBios::columns * MemoryBios::rows;

// Scrolls a window of the cells up; shared by scroll_up and the teletype line feed.
void scroll_cells(MemoryBios& b, uint8_t lines, uint8_t attribute, int top, int left, int bottom,
                  int right) {
    constexpr int rows = MemoryBios::rows;
    constexpr int columns = MemoryBios::columns;
    auto& chars = b.chars;
    auto& attrs = b.attrs;
    if (bottom >= rows) bottom = rows - 1;
    if (right >= columns) right = columns - 1;
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    const int width = right - left + 1;
    // A count of 0, or one that covers the whole window, blanks the window.
    const int shift = (lines == 0 || lines >= height) ? height : lines;
    for (int r = top; r <= bottom; ++r) {
        const int from = r + shift;
        if (from <= bottom) {
            std::memcpy(&chars[r][left], &chars[from][left], width);
            std::memcpy(&attrs[r][left], &attrs[from][left], width);
        } else {
            std::memset(&chars[r][left], ' ', width);
            std::memset(&attrs[r][left], attribute, width);
        }
    }
}

}  // namespace

MemoryBios::MemoryBios() {
    std::memset(chars, ' ', sizeof chars);
    std::memset(attrs, 0x07, sizeof attrs);
}

void MemoryBios::push_ascii(uint8_t ascii, uint8_t scan) {
    if (key_count >= static_cast<int>(sizeof keys / sizeof keys[0]))
        throw std::length_error("MemoryBios key queue is full");
    keys[key_count++] = static_cast<uint16_t>(scan << 8 | ascii);
}

void MemoryBios::push_scan(uint8_t scan) {
    push_ascii(0, scan);
}

void MemoryBios::push_text(const char* text) {
    for (; *text != '\0'; ++text) push_ascii(static_cast<uint8_t>(*text));
}

std::string MemoryBios::row_text(int row) const {
    if (row < 0 || row >= rows) return std::string();
    return std::string(reinterpret_cast<const char*>(chars[row]), columns);
}

void MemoryBios::set_cursor_type(uint16_t lines) {
    cursor_type = lines;
}

// One display page only: the page argument is accepted and ignored.
void MemoryBios::set_cursor(uint8_t, uint8_t column, uint8_t row) {
    cursor_column = column;
    cursor_row = row;
}

void MemoryBios::get_cursor(uint8_t, uint8_t* column, uint8_t* row) {
    *column = cursor_column;
    *row = cursor_row;
}

void MemoryBios::scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                           uint8_t bottom, uint8_t right) {
    ++scroll_calls;
    scroll_cells(*this, lines, attribute, top, left, bottom, right);
}

void MemoryBios::write_char_attr(uint8_t, uint8_t ch, uint8_t attribute, uint16_t count) {
    ++write_calls;
    if (cursor_row >= rows) return;
    int cell = cursor_row * columns + cursor_column;
    for (int i = 0; i < count && cell < screen_cells; ++i, ++cell) {
        chars[cell / columns][cell % columns] = ch;
        attrs[cell / columns][cell % columns] = attribute;
    }
}

// Carriage return and line feed as the BIOS does them; a line feed on the last row
// scrolls the whole screen up one line, and the new bottom row takes the attribute of
// the cell under the cursor. Any other byte is written at the cursor in that cell's
// attribute and the cursor advances, wrapping at the end of the row.
void MemoryBios::teletype(uint8_t, uint8_t ch) {
    if (cursor_row >= rows) cursor_row = rows - 1;
    if (cursor_column >= columns) cursor_column = columns - 1;
    const uint8_t attribute = attrs[cursor_row][cursor_column];
    bool line_feed = false;
    if (ch == 13) {
        cursor_column = 0;
    } else if (ch == 10) {
        line_feed = true;
    } else {
        chars[cursor_row][cursor_column] = ch;
        if (++cursor_column >= columns) {
            cursor_column = 0;
            line_feed = true;
        }
    }
    if (!line_feed) return;
    if (cursor_row + 1 < rows) {
        ++cursor_row;
    } else {
        scroll_cells(*this, 1, attribute, 0, 0, rows - 1, columns - 1);
    }
}

void MemoryBios::get_video_mode(uint8_t* mode_out, uint8_t* columns_out, uint8_t* page_out) {
    *mode_out = mode;
    *columns_out = columns;
    *page_out = page;
}

uint16_t MemoryBios::read_keystroke() {
    if (key_next >= key_count) throw KeysExhausted{};
    return keys[key_next++];
}

void MemoryBios::end_program(int code) {
    throw ProgramEnded{code};
}
