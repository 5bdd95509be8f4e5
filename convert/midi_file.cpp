// Standard MIDI Files: the header (also inside a RIFF "RMID" file) with its time base,
// and the reader's operations. The track chunks are scanned by midi_track_scan.h, the
// rows of the table made in midi_tables.cpp, the notes of a row in midi_row_notes.cpp.
#include "midi_file.h"

#include <cstring>

#include "dos.h"
#include "midi_window.h"
#include "reader_operations.h"

using namespace smf;

namespace {

constexpr uint32_t max_file_bytes = 0x7FFFFFFF;

int midi_row_count(const Conversion& c) {
    return c.midi.row_total;
}

// Two ways of cutting ticks into units choose the same notes of a row when they are one
// or when neither puts two ticks in one unit (units a quarter of at least the division).
bool same_units(const MidiFile& m, uint16_t a, uint16_t b) {
    return a == b ||
           (m.ticks_per_quarter != 0 && a >= m.ticks_per_quarter && b >= m.ticks_per_quarter);
}

// The notes are timed in units of the beat the stream header settled on. A row whose kept
// notes were chosen under another cut of ticks into units is scanned again.
void start_midi_notes(Conversion& c, int16_t) {
    MidiFile& m = c.midi;
    m.window_length = 0;
    m.units_per_quarter = units_per_quarter_of(c.stream_header.beat);
    for (int r = 0; r < m.row_total; ++r) {
        MidiRow& row = m.rows[r];
        if (row.many && !same_units(m, row.kept_units, m.units_per_quarter)) row.scan_again = true;
    }
}

}  // namespace

bool read_midi_header(Conversion& c, int16_t handle) {
    MidiFile& m = c.midi;
    m.window_start = 0;
    m.window_length = 0;
    const int32_t size = dos_seek(handle, 0, from_end);
    if (size < 14) return false;
    m.data_end =
        static_cast<uint32_t>(size) < max_file_bytes ? static_cast<uint32_t>(size) : max_file_bytes;
    uint8_t head[22];
    if (copy_bytes(m, handle, 0, 12, head) < 12) return false;
    uint32_t at = 0;
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0) {
        // The MIDI data is the content of the "data" chunk.
        uint64_t pos = 12;
        for (;;) {
            if (pos + 8 > m.data_end) return false;
            if (copy_bytes(m, handle, static_cast<uint32_t>(pos), 8, head) < 8) return false;
            const uint32_t length = le32(head + 4);
            if (std::memcmp(head, "data", 4) == 0) {
                at = static_cast<uint32_t>(pos + 8);
                if (pos + 8 + length < m.data_end)
                    m.data_end = static_cast<uint32_t>(pos + 8 + length);
                break;
            }
            pos += 8 + uint64_t{length} + (length & 1);
        }
    }
    if (copy_bytes(m, handle, at, 14, head) < 14) return false;
    if (std::memcmp(head, "MThd", 4) != 0) return false;
    const uint32_t length = be32(head + 4);
    if (length < 6) return false;
    m.format = be16(head + 8);
    m.track_count = be16(head + 10);
    const uint16_t division = be16(head + 12);
    if (m.format > 2 || division == 0) return false;
    m.ticks_per_quarter = 0;
    m.units_per_quarter = units_per_quarter_of(4);  // the table pass counts quarter beats
    m.quarter_scale = 0;
    m.ticks_per_second_num = 0;
    m.ticks_per_second_den = 1;
    if (division & 0x8000) {
        // Frames per second (negative; 29 stands for 29.97) times ticks per frame.
        const int frames = -static_cast<int8_t>(division >> 8);
        const uint32_t ticks_per_frame = division & 0xFF;
        if (frames <= 0 || ticks_per_frame == 0) return false;
        if (frames == 29) {
            m.ticks_per_second_num = 30000 * ticks_per_frame;
            m.ticks_per_second_den = 1001;
        } else {
            m.ticks_per_second_num = static_cast<uint32_t>(frames) * ticks_per_frame;
        }
    } else {
        m.ticks_per_quarter = division;
        m.quarter_scale = ((uint64_t{1} << 60) + division - 1) / division;
    }
    const uint64_t tracks = uint64_t{at} + 8 + length;
    m.tracks_start = tracks < m.data_end ? static_cast<uint32_t>(tracks) : m.data_end;
    return true;
}

const InputReader midi_file_reader = {read_midi_header, read_midi_tracks, start_midi_notes,
                                      collect_midi_row, midi_row_count};
