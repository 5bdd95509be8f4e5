// The events of a Texture track block: a timing byte before each MIDI message (running
// status kept), and the Texture time base turned into 2520 units per beat. Standard MIDI
// Files have a reader of their own (midi_file.h).
#pragma once
#include <cstdint>

#include "conversion.h"

// Ticks of a 0xF8 byte in the timing position.
inline constexpr uint32_t spacer_ticks = 240;

// Reads the `count` bytes of event data at the file position into the reader's block.
// bytes_left becomes the number of bytes the file delivered, so a truncated file ends the
// block where its bytes end.
void start_block(Conversion& c, int16_t handle, uint16_t count);

// Reads one event of the current block into c.reader.event: 1 for a note-off (or a
// note-on of velocity 0), 2 for a note-on, 0 for anything else, also for a note message
// whose note number is 128 or more. Moves track_clock and lowers bytes_left by the bytes
// consumed. An event that needs more bytes than the block has left ends the block
// (bytes_left becomes 0) and gives 0.
int read_event(Conversion& c);

// The pitch (note number minus 60) of a note event that consumed `consumed` bytes:
// 3 under running status, 4 with its own status byte.
int16_t event_pitch(const uint8_t event[4], uint16_t consumed);

// clock x 2520 / resolution, truncated; times beyond the signed 32-bit range are held at
// 2147483647, and a resolution of 0 gives 0.
int32_t clock_to_time(uint32_t clock, uint8_t resolution);
// The time of the reader's current track_clock at the file's resolution.
int32_t clock_to_time(const Conversion& c);
