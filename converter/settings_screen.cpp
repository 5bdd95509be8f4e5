// The settings screen: the six notation settings above the track table, edited until the
// time signature suits the beat.
#include "settings_screen.h"

#include "conversion_pass.h"
#include "converter_state.h"
#include "fields.h"
#include "status_lines.h"

namespace {

// Where a field goes on a key: another field, or out of the settings area.
constexpr int8_t leave_up = -1;
// Both exit codes are negative so that they cannot be mistaken for a field number, 0 to 5, in the
// same int8_t.
constexpr int8_t leave_down = -2;

// One row per field: its texts, its place on the screen and the fields its arrow keys lead to.
struct SettingField {
    const char* const* names;
    int16_t count;
    int16_t width;
    int column;
    int row;
    // A member pointer, so the constant table works on whichever NotationSettings the caller
    // passes.
    int16_t NotationSettings::*index;
    // Left and Right share one target, which need not lead back: from the numerator (3) either
    // goes to staves (5), and from there to the beat (2).
    int8_t side;  // Left or Right
    int8_t up;
    int8_t down;
};

// The fields in their numbering: key signature, bars per line, beat, numerator,
// denominator, maximum staves per page.
const SettingField setting_fields[6] = {
    {key_names, 11, 10, 16, 2, &NotationSettings::key_index, 1, leave_up, 2},
    {bars_names, 8, 1, 65, 2, &NotationSettings::bars_index, 0, leave_up, 5},
    {beat_names, 8, 21, 16, 4, &NotationSettings::beat_index, 5, 0, 3},
    {numerator_names, 12, 2, 16, 6, &NotationSettings::numerator_index, 5, 2, 4},
    {denominator_names, 6, 2, 16, 7, &NotationSettings::denominator_index, 5, 3, leave_down},
    {staves_names, 11, 2, 65, 4, &NotationSettings::staves_index, 2, 1, leave_down},
};

// These numbers are positions in setting_fields, and its side, up and down entries use them too;
// reordering the rows means changing all of them.
constexpr int16_t field_key = 0;
constexpr int16_t field_bars = 1;
constexpr int16_t field_beat = 2;
constexpr int16_t field_numerator = 3;
constexpr int16_t field_denominator = 4;
constexpr int16_t field_staves = 5;

// The shown text of a field; an index outside the table shows the first text.
const char* text_of(const SettingField& f, const NotationSettings& n) {
    // Only the display falls back; the stored index keeps its value.
    const int16_t i = n.*f.index;
    return f.names[i >= 0 && i < f.count ? i : 0];
}

void print_label(Screen& s, int column, int row, const char* label) {
    set_colour(s, 2);
    move_cursor(s, column, row);
    print_text(s, label);
}

void print_value(Screen& s, const SettingField& f, const NotationSettings& n) {
    set_colour(s, 7);
    move_cursor(s, f.column, f.row);
    print_text(s, text_of(f, n));
}

}  // namespace

void draw_settings(Screen& s, const NotationSettings& n) {
    print_label(s, 0, 2, "Key Signature:");
    print_value(s, setting_fields[field_key], n);
    print_label(s, 0, 4, "Beat:");
    print_value(s, setting_fields[field_beat], n);
    print_label(s, 40, 2, "Bars Per Line:");
    print_value(s, setting_fields[field_bars], n);
    print_label(s, 0, 6, "Time Signature:");
    print_value(s, setting_fields[field_numerator], n);
    // The denominator needs no label, as it stands directly under the numerator, in column 16 of
    // row 7.
    print_value(s, setting_fields[field_denominator], n);
    print_label(s, 40, 4, "Maximum Staves per Page:");
    print_value(s, setting_fields[field_staves], n);
}

uint16_t settings_fields(Screen& s, NotationSettings& n, int16_t field) {
    if (field < 0 || field > field_staves) field = field_key;
    for (;;) {
        const SettingField& f = setting_fields[field];
        uint16_t key = 0;
        // The field takes the last valid index, 11 for the 12 numerators. Its result is stored
        // before the key is examined, so on Esc too.
        n.*f.index = choice_field(s, f.names, n.*f.index, static_cast<int16_t>(f.count - 1),
                                  f.width, f.column, f.row, &key);
        // A key that is neither Esc nor an arrow leaves next unchanged, and the same field runs
        // again.
        int8_t next = static_cast<int8_t>(field);
        if (key == Esc) return Esc;
        if (key == Left || key == Right) next = f.side;
        if (key == Up) next = f.up;
        if (key == Down) next = f.down;
        if (next == leave_up) return Up;
        if (next == leave_down) return Down;
        field = next;
    }
}

uint16_t edit_settings(Converter& c) {
    Screen& s = c.screen;
    Conversion& conv = c.conversion;
    draw_settings(s, c.settings);
    offer_clefs(c.tracks, conv);
    draw_track_table(s, c.tracks, conv.track_records, &conv.offers);
    show_esc_hint(c);
    for (;;) {
        // Starting with Down opens the key signature first, also after a rejected time signature.
        uint16_t key = Down;
        while (key != Esc) {
            // Fields and track rows form a ring: Down past track 24 comes back to the key
            // signature, Up from track 1 to the denominator.
            key = settings_fields(s, c.settings, key == Down ? field_key : field_denominator);
            if (key == Esc) break;
            key = track_rows(s, c.tracks, key == Down ? 0 : 23);
        }
        // Esc ends the editing but does not cancel it: the save question follows only when the
        // header settles, otherwise editing resumes with the values as they stand.
        if (settle_stream_header(c.settings, c.tracks, conv)) return ask_save(c);
        row24_line(s, illegal_time_signature_message);
        print_text(s, " Press any key.");
        read_key(s);
        show_esc_hint(c);
    }
}
