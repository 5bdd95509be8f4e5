// Finding the next track chunk after a track whose length lies.
#include "midi_track_scan.h"

#include <cstring>

namespace smf {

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
