// Standard MIDI Files (also inside a RIFF "RMID" file): the header test, the rows of the
// track table (one per track and channel with notes) and the notes of one row.
#pragma once
#include <cstdint>

#include "conversion.h"
#include "midi_time.h"  // midi_tick_time

struct InputReader;
extern const InputReader midi_file_reader;

// Reads the header: "MThd" at the start or at the start of an RMID file's "data" chunk,
// a header length of 6 or more, format 0, 1 or 2 and a division other than 0. True when
// the file is accepted.
bool read_midi_header(Conversion& c, int16_t handle);

// Walks the track chunks and makes the rows: their track records (names), default clefs,
// the key and time signature at time 0, the tempo map of an SMPTE time base, and the
// counts of rows left out and of notes past the 3000th of each row.
void read_midi_tracks(Conversion& c, int16_t handle);

// Collects the notes of row `row` into the note list: note-on and note-off paired first in
// first out per note number, notes still sounding ending at the end of the track; the
// first 3000 to start are kept.
void collect_midi_row(Conversion& c, int16_t handle, int row);
