// The time base of a Standard MIDI File: ticks per quarter note, or SMPTE frames with the
// file's tempo map, turned into the stream file's time units. A unit is 1/2520 of the
// stream header's beat, whose note value decides how many units a quarter note is.
#pragma once
#include <cstdint>

#include "conversion.h"

// Time units a quarter note under the beat of index `beat` (0 sixteenth to 7 dotted
// half): 2520 x 8 / its length in 32nd notes. An index outside the table counts a
// quarter beat.
uint16_t units_per_quarter_of(int16_t beat);

// The time of `tick` in units of 1/(m.units_per_quarter) quarter note, the floor, held at
// 2147483647. An SMPTE time base goes through the tempo map (in quarter notes first,
// then the beat's scale); ticks must not decrease between calls except after the cursor
// is reset (tempo_cursor = 0).
int32_t midi_tick_time(MidiFile& m, uint64_t tick);

namespace smf {

// Adds a tempo change (microseconds per quarter note; 0 is ignored) to the map, in tick
// order; a full map keeps the earliest changes.
void add_tempo(MidiFile& m, uint64_t tick, uint32_t tempo);

// Computes the time at each change of the map and resets the cursor.
void settle_tempo_map(MidiFile& m);

}  // namespace smf
