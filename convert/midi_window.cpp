// The MIDI reader's window: the file's bytes from window_start on, refilled by seeking and
// one read whenever the bytes asked for are not all in it.
#include "midi_window.h"

#include <cstring>

#include "dos.h"

static_assert(midi_window_size <= 0xFFFF, "the window is filled by one DOS read");

namespace smf {

bool fetch(MidiFile& m, int16_t handle, uint32_t pos, uint32_t n) {
    const uint32_t window_end = m.window_start + m.window_length;
    if (pos >= m.window_start && pos <= window_end && window_end - pos >= n) return true;
    // The bytes from `pos` that the window holds move to its front; the read goes on
    // after them, so that a pass from the front to the back reads each byte once.
    uint32_t kept = 0;
    if (pos >= m.window_start && pos < window_end) {
        kept = window_end - pos;
        std::memmove(m.window, m.window + (pos - m.window_start), kept);
    }
    m.window_start = pos;
    m.window_length = kept;
    if (pos >= m.data_end) return n == 0;
    const uint32_t from = pos + kept;
    if (dos_seek(handle, static_cast<int32_t>(from), from_start) != static_cast<int32_t>(from))
        return false;
    uint32_t want = m.data_end - pos;
    if (want > midi_window_size) want = midi_window_size;
    m.window_length += dos_read(handle, m.window + kept, static_cast<uint16_t>(want - kept));
    return m.window_length >= n;
}

bool holds_at(MidiFile& m, int16_t handle, uint32_t from, uint32_t at, const char* id, uint32_t n) {
    if (at > m.data_end || m.data_end - at < n) return false;
    if (at >= from && at - from <= near_bytes) {
        if (!fetch(m, handle, from, at + n - from)) return false;
        return std::memcmp(window_at(m, at), id, n) == 0;
    }
    const uint32_t window_end = m.window_start + m.window_length;
    if (at >= m.window_start && at <= window_end && window_end - at >= n)
        return std::memcmp(window_at(m, at), id, n) == 0;
    uint8_t bytes[8];
    if (n > sizeof bytes) return false;
    if (dos_seek(handle, static_cast<int32_t>(at), from_start) != static_cast<int32_t>(at))
        return false;
    return dos_read_unbuffered(handle, bytes, static_cast<uint16_t>(n)) == n &&
           std::memcmp(bytes, id, n) == 0;
}

uint32_t copy_bytes(MidiFile& m, int16_t handle, uint32_t pos, uint32_t n, uint8_t* out) {
    if (pos >= m.data_end) return 0;
    if (n > m.data_end - pos) n = m.data_end - pos;
    if (!fetch(m, handle, pos, n)) n = m.window_length;
    std::memcpy(out, window_at(m, pos), n);
    return n;
}

}  // namespace smf
