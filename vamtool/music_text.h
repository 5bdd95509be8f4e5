// Words for what a stream file holds: pitch names, positions in bars and beats, note
// values, and the header's settings as the settings screen names them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "conversion.h"

// Stream pitch 0 is middle C, "C4"; sharps, or flats when `flats` ("Db4").
std::string pitch_name(int pitch, bool flats);

// A start in units as 1-based bar and beat and the rest in units (a start before the
// first bar lies in bar 0 or below). Without a whole bar length there are no bars and the
// beat is counted from the start.
struct Position {
    int64_t bar;
    int64_t beat;
    int64_t units;
    bool in_bars;
};
Position position_of(int64_t start, std::optional<int64_t> bar_length);
// "3:2+630", or "beat 7+630" without bars.
std::string position_text(const Position& p);

// The note value a length in units is for the header's beat ("Dotted Eighth Note"), or
// nullptr when it is none of the plain and dotted values.
const char* note_value_name(int64_t units, int16_t beat);

// The settings' texts for the stored values, or nullptr when the table has none.
const char* beat_text(int16_t beat);
const char* key_text(int16_t key_signature);
