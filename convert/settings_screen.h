// The notation settings and the settings screen that edits them together with the track
// table, and their way into and out of the stream header.
#pragma once
#include <cstdint>

#include "conversion.h"
#include "screen.h"
#include "track_table.h"

struct Converter;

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

// Paints the labels and current values of the six settings.
void draw_settings(Screen& s, const NotationSettings& n);
// Edits the six fields starting in `field` (0 key signature, 1 bars per line, 2 beat,
// 3 numerator, 4 denominator, 5 staves per page); returns Esc, Up or Down.
uint16_t settings_fields(Screen& s, NotationSettings& n, int16_t field);
// Runs the whole settings screen, fills the stream header and returns the key that
// answered the save question.
uint16_t edit_settings(Converter& c);
// Enters the six settings and the staff list into the header and track_staves.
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
// Fewer than 14 bytes give nothing; a stored value with no entry in its table keeps the
// current choice.
void load_settings(NotationSettings& n, const uint8_t* header_bytes, int count_read);
