// The memory stand-in for the BIOS video and keyboard services, on the shared text page.
#include "bios_memory.h"

#include <stdexcept>

// Feeds scripted keys to screen code and keeps what it draws in memory for a test to inspect. Keys
// are queued beforehand and handed out in the same order, packed as the BIOS returns them: scan
// code 0x1C with ASCII 0x0D becomes 0x1C0D. Drawing goes on to the TextPage base, with some calls
// counted. Running out of keys and ending the program both throw, which brings control back to the
// test.
void MemoryBios::push_ascii(uint8_t ascii, uint8_t scan) {
    // Reading a key does not free its slot, so the limit covers all keys queued on one object.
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
    // The base is named because a plain call would reach this override again and never end.
    TextPage::scroll_up(lines, attribute, top, left, bottom, right);
}

void MemoryBios::write_char_attr(uint8_t, uint8_t ch, uint8_t attribute, uint16_t count) {
    ++write_calls;
    write(ch, attribute, count);
}

void MemoryBios::teletype(uint8_t, uint8_t ch) {
    TextPage::teletype(ch);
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
