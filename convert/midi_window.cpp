// The MIDI reader's window: the file's bytes from window_start on, refilled by seeking and
// one read whenever the bytes asked for are not all in it.
#include "midi_window.h"

#include <cstring>

#include "dos.h"

static_assert(midi_window_size <= 0xFFFF, "the window is filled by one DOS read");

namespace smf {

bool fetch(MidiFile& m, int16_t handle, uint32_t pos, uint32_t n) {
    if (pos >= m.window_start && pos - m.window_start <= m.window_length &&
        m.window_length - (pos - m.window_start) >= n) {
        return true;
    }
    m.window_start = pos;
    m.window_length = 0;
    if (pos >= m.data_end) return n == 0;
    if (dos_seek(handle, static_cast<int32_t>(pos), from_start) != static_cast<int32_t>(pos))
        return false;
    uint32_t want = m.data_end - pos;
    if (want > midi_window_size) want = midi_window_size;
    m.window_length = dos_read(handle, m.window, static_cast<uint16_t>(want));
    return m.window_length >= n;
}

uint32_t copy_bytes(MidiFile& m, int16_t handle, uint32_t pos, uint32_t n, uint8_t* out) {
    if (pos >= m.data_end) return 0;
    if (n > m.data_end - pos) n = m.data_end - pos;
    if (!fetch(m, handle, pos, n)) n = m.window_length;
    std::memcpy(out, window_at(m, pos), n);
    return n;
}

}  // namespace smf
