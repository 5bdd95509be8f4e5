// One conversion pass, the same in the converter's screens, `vamtool convert`, the
// benchmarks and the fuzz harness. From an input file that is open and whose header the
// reader accepted (accept_input_header):
//
//   1. take_input: the track records and the reader's offers; the settings stored in an
//      existing stream file, or else the key and time signature the input offers.
//   2. offer_clefs: the track table's clefs as the input offers them, and its names.
//      (The settings screen or vamtool's options change the settings and the clefs
//      between these steps.)
//   3. settle_stream_header: the stream header and each row's staves from the settings
//      and the clefs; false when the time signature does not suit the beat.
//   4. run_notes: the notes of every row of the track table into a sink.
//
// A sink is what the notes become: the stream file for the programs and `vamtool
// convert` (StreamFileSink, stream_file.h), another file format for other vamtool
// commands. No step allocates; a sink may, outside the DOS programs.
#pragma once
#include <cstdint>

#include "conversion.h"
#include "notation_settings.h"
#include "staff_list.h"

// The receiver of a pass's notes. run_notes calls begin once, then row for rows 0 to 23
// in order, then end; when begin returns false it calls nothing more.
struct NoteSink {
    virtual ~NoteSink() = default;
    // Before the first row, with the settled stream header and the staves of each of the
    // 24 rows (0, 1 or 2, as track_staves holds them). False when the output cannot be
    // started (a file that cannot be created): the pass ends there.
    virtual bool begin(const StreamHeader& header, const int16_t* track_staves) = 0;
    // The notes of one row, in order of start and then pitch (pitch 0 is middle C; on two
    // staves, pitches 0 and above go to the first). Rows beyond the input's have an empty
    // list. The list is valid only during the call.
    virtual void row(int row, const NoteLists& notes) = 0;
    // After row 23. `input_complete` is false when a read of the input failed: the notes
    // are then not the input's, and the output is to be dropped. True when the output is
    // complete.
    virtual bool end(bool input_complete) = 0;
};

// Step 1: makes the track records and the offers of the open input, then takes the
// settings of `stored_header` (the first `stored_count` bytes of an existing stream
// file; null or fewer than 14 bytes lend nothing) or else what the input offers. True
// when the stored settings were taken.
bool take_input(Conversion& c, int16_t input_handle, NotationSettings& n,
                const uint8_t* stored_header, int stored_count);
// Step 2: both clefs of every row reset, then the defaults the input offers (one Treble
// staff for a named row when it offers none), and the rows' names from the records.
void offer_clefs(TrackTable& t, const Conversion& c);
// Step 3: fills c.stream_header and c.track_staves; true when the time signature suits
// the beat.
bool settle_stream_header(const NotationSettings& n, const TrackTable& t, Conversion& c);
// Step 4: collects the notes of every row of the open input and hands them to `sink`;
// returns what the sink's end returns (false also when begin refused).
bool run_notes(Conversion& c, int16_t input_handle, NoteSink& sink);
