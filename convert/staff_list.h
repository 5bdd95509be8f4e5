// The track table's data: each row's clefs (none, one or two staves) and track name, the
// clef names and the letters the stream header stores, the default clefs, and the staff
// list of the stream header built from them.
#pragma once
#include <cstdint>

#include "conversion.h"

// Indexes into clef_names.
inline constexpr int16_t clef_treble = 0;
inline constexpr int16_t clef_bass = 1;
inline constexpr int16_t clef_alto = 2;
inline constexpr int16_t clef_drum = 3;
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

// A clef index as stored, or None when it lies outside the table.
int16_t clef_or_none(int16_t clef);
// The clef letter of a staff ("t", "b", "a", "d") for a clef index other than None.
uint8_t clef_letter(int16_t clef);
// The clef index of a stored clef letter, or -1 for a byte that is no clef's letter.
int16_t clef_of_letter(uint8_t letter);

// Sets both clefs of every track to None.
void reset_clefs(TrackTable& t);
// The default clefs: each row gets the clefs the reader offers, when it gives them;
// otherwise every named track gets a Treble first staff and the rest stay as they are.
void default_clefs(TrackTable& t, const TrackRecord* records, const ReaderOffers* offers);
// Fills track_names from the first seven bytes of each of the 24 records.
void copy_track_names(TrackTable& t, const TrackRecord* records);
// Writes staff_clefs, staff_names (never past the 24th entry) and track_staves from the
// clefs; returns the staves made, at most the header's staves_per_page.
int16_t build_staff_list(const TrackTable& t, StreamHeader& header, int16_t* track_staves);
