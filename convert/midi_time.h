// The time base of a Standard MIDI File: ticks per quarter note, or SMPTE frames with the
// file's tempo map, turned into the stream file's time units.
#pragma once
#include <cstdint>

#include "conversion.h"

// The time of `tick` in units of 1/2520 quarter note, held at 2147483647. An SMPTE time
// base goes through the tempo map; ticks must not decrease between calls except after
// the cursor is reset (tempo_cursor = 0).
int32_t midi_tick_time(MidiFile& m, uint64_t tick);

namespace smf {

// Adds a tempo change (microseconds per quarter note; 0 is ignored) to the map, in tick
// order; a full map keeps the earliest changes.
void add_tempo(MidiFile& m, uint64_t tick, uint32_t tempo);

// Computes the time at each change of the map and resets the cursor.
void settle_tempo_map(MidiFile& m);

}  // namespace smf
