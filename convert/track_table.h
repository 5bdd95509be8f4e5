// The track table of the settings screen: each track's clefs (none, one or two staves)
// and the staff list of the stream header built from them.
#pragma once
#include <cstdint>

#include "conversion.h"
#include "screen.h"

inline constexpr int16_t clef_treble = 0;
inline constexpr int16_t clef_none = 4;

extern const char* const clef_names[5];

struct TrackTable {
    // Index into clef_names of each track's first and second staff; None (4) means no
    // staff. A track whose first clef is None has no staff at all.
    int16_t clef1[max_tracks] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    int16_t clef2[max_tracks] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    // Bytes 0-6 of each track record as stored, then a zero.
    uint8_t track_names[max_tracks][8] = {};
};

// The clef letter of a staff ("t", "b", "a", "d") for a clef index other than None.
uint8_t clef_letter(int16_t clef);
// The clef index of a stored clef letter, or -1 for a byte that is no clef's letter.
int16_t clef_of_letter(uint8_t letter);

// Sets both clefs of every track to None.
void reset_clefs(TrackTable& t);
// The default clefs: each row gets the clefs the reader offers, when it gives them;
// otherwise every named track gets a Treble first staff and the rest stay as they are.
void default_clefs(TrackTable& t, const TrackRecord* records, const ReaderOffers* offers);
// Paints the headings and the 24 rows with the default clefs.
void draw_track_table(Screen& s, TrackTable& t, const TrackRecord* records,
                      const ReaderOffers* offers = nullptr);
// Edits the rows from `row` (0 to 23) on; returns Up (above track 1), Down (below
// track 24) or Esc.
uint16_t track_rows(Screen& s, TrackTable& t, int16_t row);
// Runs the two clef fields of one row; returns Up, Down or Esc.
uint16_t track_row(Screen& s, TrackTable& t, int16_t row);
// Fills track_names from the first seven bytes of each of the 24 records.
void copy_track_names(TrackTable& t, const TrackRecord* records);
// Writes staff_clefs, staff_names (never past the 24th entry) and track_staves from the
// clefs; returns the staves made, at most the header's staves_per_page.
int16_t build_staff_list(const TrackTable& t, StreamHeader& header, int16_t* track_staves);
