// The track table of the settings screen: its painting and the clef fields of its rows,
// over the track table's data (staff_list.h).
#pragma once
#include <cstdint>

#include "screen.h"
#include "staff_list.h"

// Paints the headings and the 24 rows with the default clefs.
void draw_track_table(Screen& s, TrackTable& t, const TrackRecord* records,
                      const ReaderOffers* offers = nullptr);
// Edits the rows from `row` (0 to 23) on; returns Up (above track 1), Down (below
// track 24) or Esc.
uint16_t track_rows(Screen& s, TrackTable& t, int16_t row);
// Runs the two clef fields of one row; returns Up, Down or Esc.
uint16_t track_row(Screen& s, TrackTable& t, int16_t row);
