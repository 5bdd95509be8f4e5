// The stream file: the 254-byte stream header and one note list per staff.
#pragma once
#include <cstdint>

#include "conversion_pass.h"
#include "dos.h"

inline constexpr uint16_t stream_header_size = 254;
inline constexpr uint16_t note_record_size = 10;

// Lays out the stream header as the file holds it (little-endian; the last 24 bytes 0).
void encode_stream_header(const StreamHeader& header, uint8_t out[stream_header_size]);
// The reverse: the header fields from the 254 bytes as the file holds them.
void decode_stream_header(const uint8_t in[stream_header_size], StreamHeader& header);

// Reads the start of an existing stream file into `bytes`: the count of bytes read, 0
// when there is no such file. Its notation settings are lent to the next pass
// (take_input). `open` finds the file that the write of the stream file would replace
// (the command-line tool passes dos_open_output).
uint16_t read_stored_header(const char* stream_name, uint8_t bytes[stream_header_size],
                            int16_t (*open)(const char*) = dos_open_written);

// The stream file as the sink of a pass: created at begin (with the header), the note
// lists of each row's staves, completed at end. One list for one staff, the pitches 0 and
// above then those below 0 for two staves, each list ended by ten 0xFF bytes. An
// incomplete input, a failed write or close, leave an earlier stream file of that name as
// it was (the new one is dropped), and end returns false.
struct StreamFileSink final : NoteSink {
    StreamFileSink(StreamOutput& out, const char* name, int16_t (*make)(const char*) = dos_create)
        : output(out), stream_name(name), create(make) {}
    bool begin(const StreamHeader& header, const int16_t* track_staves) override;
    void row(int row, const NoteLists& notes) override;
    bool end(bool input_complete) override;

    StreamOutput& output;  // the conversion's buffer; no file stays open beyond end
    const char* stream_name;
    int16_t (*create)(const char*);  // makes the file (the command-line tool: dos_create_output)
    const int16_t* track_staves = nullptr;
};

// The conversion run into a stream file: run_notes with a StreamFileSink on the
// conversion's output. A staff on a track row at or beyond the file's track_count gets an
// empty list. Returns false when the file could not be created or completed, or when a
// read of the input failed. `create` makes the file (the command-line tool passes
// dos_create_output).
bool write_stream_file(Conversion& c, int16_t input_handle, const char* stream_name,
                       int16_t (*create)(const char*) = dos_create);
