// Finding the next track chunk after a track, also when its length lies.
#include "midi_track_scan.h"

#include <cstring>

namespace smf {

bool next_track_chunk(MidiFile& m, int16_t handle, uint32_t& pos, uint32_t& body,
                      uint64_t& declared_end) {
    for (;;) {
        if (m.data_end - pos < 8) return false;
        uint8_t chunk[8];
        if (copy_bytes(m, handle, pos, 8, chunk) < 8) return false;
        body = pos + 8;
        declared_end = uint64_t{body} + be32(chunk + 4);
        if (std::memcmp(chunk, "MTrk", 4) == 0) return true;
        // Another kind of chunk: skipped by its length, not counted.
        if (declared_end >= m.data_end) return false;
        pos = static_cast<uint32_t>(declared_end);
    }
}

bool next_chunk(MidiFile& m, int16_t handle, const TrackSpan& span, const TrackEnd& end,
                uint64_t declared_end, uint32_t& pos) {
    const uint32_t limit = span.end;
    if (span.settled && limit < m.data_end && limit == declared_end) {
        pos = limit;  // "MTrk" follows the declared end
    } else if (end.end_of_track && end.pos <= declared_end) {
        if (declared_end >= m.data_end) return false;
        pos = static_cast<uint32_t>(declared_end);
    } else if (end.end_of_track) {
        pos = find_track_chunk(m, handle, end.pos);
    } else if (end.pos < limit && declared_end >= end.pos && declared_end < m.data_end) {
        // The events stopped at damage (a number of more than four bytes) before the
        // declared end: the next chunk is there, whether "MTrk" or another kind.
        pos = static_cast<uint32_t>(declared_end);
    } else {
        return false;  // the data has ended
    }
    return true;
}

uint32_t find_track_chunk(MidiFile& m, int16_t handle, uint32_t pos) {
    while (m.data_end - pos >= 4) {
        uint32_t n = m.data_end - pos;
        if (n > 4096) n = 4096;
        if (!fetch(m, handle, pos, n)) return m.data_end;
        const uint8_t* p = window_at(m, pos);
        for (uint32_t i = 0; i + 4 <= n; ++i) {
            if (p[i] == 'M' && std::memcmp(p + i, "MTrk", 4) == 0) return pos + i;
        }
        pos += n - 3;
    }
    return m.data_end;
}

}  // namespace smf
