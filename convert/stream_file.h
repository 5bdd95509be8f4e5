// The stream file: the 254-byte stream header and one note list per staff.
#pragma once
#include <cstdint>

#include "conversion.h"
#include "dos.h"

inline constexpr uint16_t stream_header_size = 254;
inline constexpr uint16_t note_record_size = 10;

// Lays out the stream header as the file holds it (little-endian; the last 24 bytes 0).
void encode_stream_header(const StreamHeader& header, uint8_t out[stream_header_size]);
// The reverse: the header fields from the 254 bytes as the file holds them.
void decode_stream_header(const uint8_t in[stream_header_size], StreamHeader& header);

// The conversion run: creates the stream file, writes c.stream_header, converts every
// track of the open input file and writes its note lists as c.track_staves asks, and
// closes the stream file. A staff on a track row at or beyond the file's track_count gets
// an empty list. Returns false when the file could not be created or completed, or when a
// read of the input failed; an earlier stream file of that name is then left as it was.
// `create` makes the file (the command-line tool passes dos_create_output).
bool write_stream_file(Conversion& c, int16_t input_handle, const char* stream_name,
                       int16_t (*create)(const char*) = dos_create);

// Appends the note lists of track `track` to the stream output (opened by
// write_stream_file): one list for one staff, the pitches 0 and above then those below 0
// for two staves, nothing otherwise. Each list ends with ten 0xFF bytes.
void write_track_lists(Conversion& c, int track);
