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
// first 3000 in the row's order (by start, then pitch) are kept. The table pass keeps
// them, so the file is not read again (except for a row of more notes under an SMPTE
// time base).
void collect_midi_row(Conversion& c, int16_t handle, int row);

// Takes one note: its pitch in semitones from middle C, its start and duration in time
// units.
using MidiNoteTaker = void (*)(void* context, int16_t pitch, int32_t start, int32_t duration);

// Hands every note of row `row` to `take`, without the limit of 3000, in the order the
// notes end; the row's track is read again for them.
void each_midi_row_note(Conversion& c, int16_t handle, int row, MidiNoteTaker take, void* context);
