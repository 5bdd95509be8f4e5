// The six notation settings of a conversion (key signature, beat, bars per line, time
// signature, staves per page), their name tables, and their way into and out of the
// stream header: stored settings taken over, an input's offer taken, the time signature
// tested against the beat, the header filled.
#pragma once
#include <cstdint>

#include "conversion.h"
#include "staff_list.h"

// Indexes into the text tables below. Set once at program start; they carry over from
// one converted file to the next.
struct NotationSettings {
    int16_t key_index = 5;          // "None"
    int16_t beat_index = 4;         // "Quarter Note"
    int16_t bars_index = 2;         // "3"
    int16_t numerator_index = 3;    // "4"
    int16_t denominator_index = 2;  // "4"
    int16_t staves_index = 4;       // "10"
};

extern const char* const key_names[11];
extern const char* const beat_names[8];
extern const char* const bars_names[8];
extern const char* const numerator_names[12];
extern const char* const denominator_names[6];
extern const char* const staves_names[11];
// Length of each beat in thirty-second notes, indexed like beat_names.
extern const int16_t beat_length[8];
// The refusal of a time signature that does not fit the beat.
extern const char illegal_time_signature_message[];

// Bytes of a stored stream header that hold the six settings (after the staff count).
inline constexpr int stored_settings_bytes = 14;

// Enters the six settings and the staff list into the header and track_staves. An index
// outside its table enters the table's first value.
void fill_stream_header(const NotationSettings& n, const TrackTable& t, StreamHeader& header,
                        int16_t* track_staves);
// True when the bar and the counted unit fit the beat (beat index, stored numerator and
// denominator).
bool time_signature_is_legal(int16_t beat_index, int16_t numerator, int16_t denominator);
// Takes the key signature and the time signature with its beat that the input offers:
// each only when it is given and the tables hold it, the time signature only when it
// passes the test.
void offer_settings(NotationSettings& n, const ReaderOffers& offers);
// Takes the six settings from the first `count_read` bytes of a stored stream header.
// Fewer than 14 bytes (or none) give nothing and return false; otherwise returns true,
// and a stored value with no entry in its table keeps the current choice.
bool load_settings(NotationSettings& n, const uint8_t* header_bytes, int count_read);
