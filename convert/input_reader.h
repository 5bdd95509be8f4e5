// The reader table: the reading step of the conversion's input kind, chosen by its kind.
// The conversion pass, the main flow and vamtool call the readers through it and know
// nothing else of the input.
#pragma once
#include <cstdint>

#include "conversion.h"
#include "reader_operations.h"

// The reader of `kind`; kinds without a reader of their own get one that accepts nothing.
const InputReader& input_reader(InputKind kind);

// The operations through the reader of the conversion's kind.
bool accept_input_header(Conversion& c, int16_t handle);
void make_track_records(Conversion& c, int16_t handle);
// Leaves the complete note list of row `track` behind the list head, read by the reader
// of the conversion's kind: a Texture song walks the play list through the pattern index,
// a pattern reads the track's block at the file position, a MIDI file the row's track
// chunk. At most 3000 notes are kept; reading goes on to the end of every block in any
// case.
void collect_track_notes(Conversion& c, int16_t handle, int track);
