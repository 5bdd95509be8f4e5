// The clefs of the track table's rows and the staff list that they make.
#include "staff_list.h"

// Turns the track table's clef choices into the stream header's staff entries. Clef indexes pass
// through clef_or_none before they are used, so a value outside 0 to 3 counts as no staff.
// build_staff_list then walks the rows in track order, giving each staff the next free slot and
// each row its count of 0, 1 or 2.
const char* const clef_names[5] = {"Treble", "Bass", "Alto", "Drum", "None"};

int16_t clef_or_none(int16_t clef) {
    return clef >= 0 && clef < clef_none ? clef : clef_none;
}

uint8_t clef_letter(int16_t clef) {
    // The names begin with capitals, so "Drum" gives 'd'. None would give 'n', which
    // clef_of_letter answers with -1.
    return static_cast<uint8_t>(clef_names[clef_or_none(clef)][0] - 'A' + 'a');
}

int16_t clef_of_letter(uint8_t letter) {
    for (int16_t i = 0; i < clef_none; ++i)
        if (clef_letter(i) == letter) return i;
    return -1;
}

void reset_clefs(TrackTable& t) {
    for (int16_t i = 0; i < max_tracks; ++i) {
        t.clef1[i] = clef_none;
        t.clef2[i] = clef_none;
    }
}

void default_clefs(TrackTable& t, const TrackRecord* records, const ReaderOffers* offers) {
    const bool given = offers != nullptr && offers->clefs_given;
    for (int16_t i = 0; i < max_tracks; ++i) {
        if (given) {
            t.clef1[i] = clef_or_none(offers->clef1[i]);
            t.clef2[i] = clef_or_none(offers->clef2[i]);
        } else if (records[i].bytes[0] != 0) {
            t.clef1[i] = clef_treble;
        }
    }
}

void copy_track_names(TrackTable& t, const TrackRecord* records) {
    for (int16_t i = 0; i < max_tracks; ++i) {
        for (int b = 0; b < 7; ++b) t.track_names[i][b] = records[i].bytes[b];
        t.track_names[i][7] = 0;
    }
}

int16_t build_staff_list(const TrackTable& t, StreamHeader& header, int16_t* track_staves) {
    int16_t n = 0;
    // Enters one staff; staves past the 24th slot are counted but have no slot.
    auto add_staff = [&](int16_t clef, int16_t track, uint8_t part) {
        if (n < staff_slots) {
            header.staff_clefs[n] = clef_letter(clef);
            for (int b = 0; b < 8; ++b) header.staff_names[n][b] = t.track_names[track][b];
            // Replaces the name's closing zero: 0 marks a lone staff, '1' and '2' the two staves
            // of one track.
            header.staff_names[n][7] = part;
        }
        ++n;
    };
    for (int16_t i = 0; i < max_tracks; ++i) {
        const int16_t first = clef_or_none(t.clef1[i]);
        const int16_t second = clef_or_none(t.clef2[i]);
        // A first clef of None drops the row even if a second clef is set.
        if (first == clef_none) {
            track_staves[i] = 0;
            continue;
        }
        if (second == clef_none) {
            track_staves[i] = 1;
            add_staff(first, i, 0);
            continue;
        }
        track_staves[i] = 2;
        add_staff(first, i, '1');
        add_staff(second, i, '2');
    }
    // Slots after the last staff keep what the header held before.
    return n < header.staves_per_page ? n : header.staves_per_page;
}
