// The track table on the settings screen: 24 rows of track number, name and two clef
// fields.
#include "track_table.h"

#include <cstdio>

#include "fields.h"

namespace {

constexpr int16_t track_count_max = max_tracks;
constexpr int16_t clef_width = 6;
constexpr int name_cells = 15;  // columns offset+3 to offset+17, before the first clef

int row_offset(int16_t track) {
    return track < 12 ? 0 : 40;
}
int row_of(int16_t track) {
    return 11 + track % 12;
}

// The track's name up to its NUL, cut to the cells before the clef column. Written cell
// by cell so that a line feed or other control byte in a name shows as its glyph.
void print_name(Screen& s, const TrackRecord& record) {
    for (int i = 0; i < name_cells && record.bytes[i] != 0; ++i)
        put_char_advance(s, record.bytes[i]);
}

void print_at(Screen& s, int colour, int column, int row, const char* text) {
    set_colour(s, colour);
    move_cursor(s, column, row);
    print_text(s, text);
}

}  // namespace

void draw_track_table(Screen& s, TrackTable& t, const TrackRecord* records,
                      const ReaderOffers* offers) {
    default_clefs(t, records, offers);
    for (int half = 0; half < 2; ++half) {
        print_at(s, 2, half * 40 + 3, 9, "Track");
        print_at(s, 2, half * 40 + 18, 9, "Clef 1");
        print_at(s, 2, half * 40 + 28, 9, "Clef 2");
    }
    for (int16_t i = 0; i < track_count_max; ++i) {
        const int offset = row_offset(i);
        const int row = row_of(i);
        char number[4];
        snprintf(number, sizeof number, "%d", i + 1);
        print_at(s, 2, offset, row, number);
        set_colour(s, 3);
        move_cursor(s, offset + 3, row);
        print_name(s, records[i]);
        print_at(s, 7, offset + 18, row, clef_names[clef_or_none(t.clef1[i])]);
        print_at(s, 7, offset + 28, row, clef_names[clef_or_none(t.clef2[i])]);
    }
}

uint16_t track_row(Screen& s, TrackTable& t, int16_t r) {
    const int offset = row_offset(r);
    const int row = row_of(r);
    for (;;) {
        uint16_t key = 0;
        t.clef1[r] =
            choice_field(s, clef_names, t.clef1[r], clef_none, clef_width, offset + 18, row, &key);
        if (key == Up || key == Down || key == Esc) return key;
        if (t.clef1[r] == clef_none) continue;
        t.clef2[r] =
            choice_field(s, clef_names, t.clef2[r], clef_none, clef_width, offset + 28, row, &key);
        if (key == Up || key == Down || key == Esc) return key;
    }
}

uint16_t track_rows(Screen& s, TrackTable& t, int16_t r) {
    if (r < 0) r = 0;
    if (r >= track_count_max) r = track_count_max - 1;
    for (;;) {
        const uint16_t key = track_row(s, t, r);
        if (key == Esc) return Esc;
        r = static_cast<int16_t>(key == Up ? r - 1 : r + 1);
        if (r >= track_count_max) return Down;
        if (r < 0) return Up;
    }
}
