// The choice field and the text field: the two ways a value is edited on a screen.
#include "fields.h"

#include <cstring>

namespace {

// Writes `width` spaces from the field's place in the current attribute.
void blank_field(Screen& s, int16_t width, int column, int row) {
    move_cursor(s, column, row);
    for (int16_t i = 0; i < width; ++i) put_char_advance(s, ' ');
}

bool ends_choice(uint16_t key) {
    return key == Enter || key == Esc || key == Up || key == Down || key == Left || key == Right;
}

bool ends_text(const Screen& s, uint16_t key) {
    if (key == Enter || key == Esc) return true;
    if (s.text_field_keys != TextFieldKeys::config) return false;
    return key == Up || key == Down || key == Left || key == Right;
}

// The characters a text field takes: printable ASCII, and the CP437 characters from 128 up
// to the key table's codes (200 on), so that names with accented letters can be typed.
bool takes_character(uint16_t key) {
    return (key >= 32 && key <= 126) || (key >= 128 && key < Home);
}

bool erases_text(const Screen& s, uint16_t key) {
    return key == Backspace || (key == Left && s.text_field_keys == TextFieldKeys::converter);
}

// Leaves the text field: cursor hidden, normal colours, the text repainted plainly.
uint16_t end_text_field(Screen& s, const char* buffer, int16_t width, int column, int row,
                        uint16_t key) {
    hide_cursor(s);
    reverse_colours(s);
    blank_field(s, width, column, row);
    move_cursor(s, column, row);
    print_text(s, buffer);
    return key;
}

}  // namespace

int16_t choice_field(Screen& s, const char* const* list, int16_t index, int16_t last, int16_t width,
                     int column, int row, uint16_t* key) {
    if (last < 0) last = 0;
    if (index < 0 || index > last) index = 0;
    set_colour(s, 7);
    for (;;) {
        move_cursor(s, column, row);
        reverse_colours(s);
        print_text(s, list[index]);
        reverse_colours(s);

        const uint16_t k = read_key(s);
        if (ends_choice(k)) {
            move_cursor(s, column, row);
            print_text(s, list[index]);
            if (key != nullptr) *key = k;
            return index;
        }
        if (k == PgDn)
            index = index == last ? int16_t{0} : static_cast<int16_t>(index + 1);
        else if (k == PgUp)
            index = index == 0 ? last : static_cast<int16_t>(index - 1);
        blank_field(s, width, column, row);
    }
}

uint16_t text_field(Screen& s, char* buffer, int16_t width, int column, int row) {
    if (width < 0) width = 0;
    // The field holds at most `width` characters; a longer text is cut to the field.
    if (strnlen(buffer, static_cast<size_t>(width)) == static_cast<size_t>(width))
        buffer[width] = '\0';

    show_cursor(s);
    reverse_colours(s);
    blank_field(s, width, column, row);
    move_cursor(s, column, row);
    print_text(s, buffer);
    move_cursor(s, column, row);

    uint16_t k = read_key(s);
    if (ends_text(s, k)) return end_text_field(s, buffer, width, column, row, k);

    // Any other first key starts a new text.
    std::memset(buffer, ' ', static_cast<size_t>(width));
    buffer[width] = '\0';
    blank_field(s, width, column, row);
    move_cursor(s, column, row);
    int16_t pos = 0;
    int16_t len = 0;

    for (;;) {
        if (takes_character(k)) {
            if (width > 0) {
                put_char(s, k);
                buffer[pos] = static_cast<char>(k);
                if (len < width) ++len;
                if (pos < width - 1) ++pos;
            }
        } else if (erases_text(s, k)) {
            if (pos > 0) {
                if (len == width) {
                    // A full field has its cursor on the last character: both go.
                    put_char(s, ' ');
                    move_cursor(s, column + pos - 1, row);
                    put_char(s, ' ');
                    --pos;
                    len = static_cast<int16_t>(len - 2);
                } else {
                    move_cursor(s, column + pos - 1, row);
                    put_char(s, ' ');
                    --pos;
                    --len;
                }
                buffer[len] = '\0';
            }
        } else if (ends_text(s, k)) {
            buffer[len] = '\0';
            return end_text_field(s, buffer, width, column, row, k);
        }
        move_cursor(s, column + pos, row);
        k = read_key(s);
    }
}
