// The converter's hard limits, named once: every table of the conversion and the screens
// is sized by them.
#pragma once
#include <cstdint>

// Rows of the track table and track records of a file.
inline constexpr int max_tracks = 24;
// Notes kept per row; the rest are dropped.
inline constexpr int16_t note_pool_size = 3000;
// Staves of the stream header's staff list.
inline constexpr int staff_slots = 24;
// Play-list entries of a song.
inline constexpr int max_play_entries = 99;
// Pattern numbers of a song (0 to 95).
inline constexpr int pattern_numbers = 96;
