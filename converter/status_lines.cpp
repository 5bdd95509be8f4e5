// The converter's message lines: the red messages of row 0, and the hint, the notices and
// the questions of row 24; the blanking of the rows between them.
#include "status_lines.h"

#include <cstdio>
#include <cstring>

#include "converter_state.h"

namespace {

// A red message on row 0 from `column`, after blanking the right half of the row.
void row0_message(Screen& s, int column, const char* text) {
    move_cursor(s, 40, 0);
    clear_to_eol(s);
    set_colour(s, 4);
    move_cursor(s, column, 0);
    print_text(s, text);
}

// A notice on row 24 in cyan, acknowledged by any key.
void notice(Converter& c, const char* text) {
    row24_line(c.screen, text);
    read_key(c.screen);
}

// Appends `text` to the line at `length`, within its 80 columns.
void append(char* line, size_t& length, const char* text) {
    const size_t n = std::strlen(text);
    if (length + n >= 81) return;
    std::memcpy(line + length, text, n + 1);
    length += n;
}

}  // namespace

bool is_yes(uint16_t key) {
    return key == 'y' || key == 'Y';
}

void row24_line(Screen& s, const char* text) {
    set_colour(s, 3);
    move_cursor(s, 0, 24);
    clear_to_eol(s);
    move_cursor(s, 0, 24);
    print_text(s, text);
}

void show_open_error(Converter& c) {
    const InputVariant& variant = input_variant(c.conversion.kind);
    row0_message(c.screen, variant.message_column, variant.open_message);
}

void show_version_error(Converter& c) {
    const InputVariant& variant = input_variant(c.conversion.kind);
    row0_message(c.screen, variant.message_column, variant.version_message);
}

void show_write_error(Converter& c) {
    row0_message(c.screen, 40, "Cannot write stream file");
}

void show_esc_hint(Converter& c) {
    Screen& s = c.screen;
    move_cursor(s, 0, 24);
    clear_to_eol(s);
    set_colour(s, 3);
    move_cursor(s, 0, 24);
    print_text(s, "Press <Esc> to save or continue");
}

uint16_t ask_save(Converter& c) {
    Screen& s = c.screen;
    row24_line(s, "Save information to stream file? (y/n)");
    const uint16_t key = read_key(s);
    if (is_yes(key)) {
        move_cursor(s, 0, 24);
        clear_to_eol(s);
        move_cursor(s, 0, 24);
        print_text(s, "Writing to stream file");
    }
    return key;
}

int ask_convert_another(Converter& c) {
    row24_line(c.screen, input_variant(c.conversion.kind).closing_question);
    return is_yes(read_key(c.screen)) ? 1 : 0;
}

void show_reader_notices(Converter& c) {
    const ReaderOffers& o = c.conversion.offers;

    char line[81];
    if (o.rows_left_out > 0) {
        std::snprintf(line, sizeof line, "%lu row%s left out: the table holds 24. Press any key.",
                      static_cast<unsigned long>(o.rows_left_out), o.rows_left_out == 1 ? "" : "s");
        notice(c, line);
    }
    // Every row that loses notes is named; a line that fills up is shown and another
    // follows.
    constexpr const char* lead = "Notes past 3000 dropped:";
    constexpr const char* tail = ". Press any key.";
    size_t length = 0;
    bool listed = false;
    for (int row = 0; row < max_tracks; ++row) {
        if (o.notes_dropped[row] == 0) continue;
        char item[32];
        std::snprintf(item, sizeof item, "%s row %d -%lu", listed ? "," : "", row + 1,
                      static_cast<unsigned long>(o.notes_dropped[row]));
        if (length == 0) {
            line[0] = '\0';
            append(line, length, lead);
        } else if (length + std::strlen(item) + std::strlen(tail) > 79) {
            append(line, length, tail);
            notice(c, line);
            length = 0;
            line[0] = '\0';
            append(line, length, lead);
            std::snprintf(item, sizeof item, " row %d -%lu", row + 1,
                          static_cast<unsigned long>(o.notes_dropped[row]));
        }
        append(line, length, item);
        listed = true;
    }
    if (length > 0) {
        append(line, length, tail);
        notice(c, line);
    }
}

void clear_body(Converter& c) {
    for (int row = 2; row <= 24; ++row) {
        move_cursor(c.screen, 0, row);
        clear_to_eol(c.screen);
    }
}
