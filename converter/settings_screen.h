// The settings screen: the notation settings above the track table, edited together.
#pragma once
#include <cstdint>

#include "notation_settings.h"
#include "screen.h"
#include "track_table.h"

struct Converter;

// Paints the labels and current values of the six settings.
void draw_settings(Screen& s, const NotationSettings& n);
// Edits the six fields starting in `field` (0 key signature, 1 bars per line, 2 beat,
// 3 numerator, 4 denominator, 5 staves per page); returns Esc, Up or Down.
uint16_t settings_fields(Screen& s, NotationSettings& n, int16_t field);
// Runs the whole settings screen between the input and the notes of a pass: the clefs the
// input offers, the editing, the stream header (settle_stream_header) once the time
// signature suits the beat; returns the key that answered the save question.
uint16_t edit_settings(Converter& c);
