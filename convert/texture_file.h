// Texture song and pattern files: the header test, the track records, the play list and
// the index that finds each track's block in each pattern of a song.
#pragma once
#include <cstdint>

#include "conversion.h"

// The reader modules of the two Texture kinds (song and pattern).
struct InputReader;
extern const InputReader texture_song_reader;
extern const InputReader texture_pattern_reader;

// Reads the 32-byte header from the start of the open file. True when the file is
// accepted: format mark 0x54 at byte 30 or version 1, a resolution other than 0, at most
// 24 tracks and, for a song, at most 99 play-list entries. A header shorter than
// 32 bytes is refused.
bool read_file_header(Conversion& c, int16_t handle);

// Reads the track records, the play list and the pattern records of a song file and
// leaves the file at the start of the pattern data. Track record slots beyond
// track_count are cleared. A truncated file ends the tables where its bytes end.
void read_song_tables(Conversion& c, int16_t handle);

// Reads the track records of a pattern file and leaves the file at the pattern record.
void read_track_records(Conversion& c, int16_t handle);

// True when bit n of the empty-pattern map is clear; false for n above 95.
bool pattern_is_present(const Conversion& c, int n);

// Measures the pattern data of a song file: the offset of every present pattern and the
// distance to each of its track blocks. Leaves the file at the start of the pattern data.
void build_pattern_index(Conversion& c, int16_t handle);

// Positions the file at the event data of track `track`'s block in the pattern of
// play-list entry `entry` and returns the block's byte count (as build_pattern_index read
// it). An entry naming a pattern above 95 or an empty pattern, a block of no bytes and a
// count the file does not hold give 0 without moving the file.
uint16_t seek_track_block(Conversion& c, int16_t handle, int track, int entry);
