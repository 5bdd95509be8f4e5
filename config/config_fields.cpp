// The value fields that the options screen and the font screens share: stored words and
// texts of the settings block shown and edited in place.
#include "config_fields.h"

#include <cstring>

#include "fields.h"

const char* const edit_hint = "Press <Esc> when finished editing options";

void print_choice(Screen& s, const char* const* list, int16_t last, uint16_t word, int column,
                  int row) {
    move_cursor(s, column, row);
    if (word <= static_cast<uint16_t>(last)) print_text(s, list[word]);
}

void print_clipped(Screen& s, const char* text, int size, int width, int column, int row) {
    char shown[81];
    int limit = width < size ? width : size;
    if (limit > 80) limit = 80;
    int n = 0;
    while (n < limit && text[n] != '\0') {
        shown[n] = text[n];
        ++n;
    }
    shown[n] = '\0';
    move_cursor(s, column, row);
    print_text(s, shown);
}

uint16_t edit_choice(Screen& s, const char* const* list, int16_t last, int16_t width, int column,
                     int row, uint16_t& word) {
    bool in_list = word <= static_cast<uint16_t>(last);
    int16_t shown = in_list ? static_cast<int16_t>(word) : int16_t{0};
    uint16_t key = 0;
    int16_t chosen = choice_field(s, list, shown, last, width, column, row, &key);
    if (in_list || chosen != shown) {
        word = static_cast<uint16_t>(chosen);
    } else {
        move_cursor(s, column, row);
        for (int i = 0; i < width; ++i) put_char_advance(s, ' ');
    }
    return key;
}

uint16_t edit_text(Screen& s, char* text, int size, int16_t width, int column, int row) {
    if (width >= size) width = static_cast<int16_t>(size - 1);
    if (static_cast<int>(strnlen(text, size)) <= width) {
        return text_field(s, text, width, column, row);
    }
    // Too long for the field: edit the part that shows, keep the whole if nothing is typed.
    char copy[81];
    if (width > 80) width = 80;
    std::memcpy(copy, text, width);
    copy[width] = '\0';
    uint16_t key = text_field(s, copy, width, column, row);
    if (std::memcmp(copy, text, width) != 0) std::memcpy(text, copy, std::strlen(copy) + 1);
    return key;
}
