// The MIDI reader's window on the file, filled by one DOS read at a time, and the numbers
// of the file's chunks and events.
#pragma once
#include <cstdint>

#include "conversion.h"

namespace smf {

inline uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Makes the `n` bytes from `pos` available in the window; false when the file does not
// hold them (the window then holds what it does from `pos`).
bool fetch(MidiFile& m, int16_t handle, uint32_t pos, uint32_t n);

inline const uint8_t* window_at(const MidiFile& m, uint32_t pos) {
    return m.window + (pos - m.window_start);
}

// Whether the `n` bytes at `at` (at most 8) are `id`; `from` is where the reading stands.
// Bytes near ahead of it come into the window as the reading goes on; others are read on
// their own, leaving the window as it is.
constexpr uint32_t near_bytes = 4096;
bool holds_at(MidiFile& m, int16_t handle, uint32_t from, uint32_t at, const char* id, uint32_t n);

// Copies up to `n` bytes from `pos` into `out`; returns the count copied.
uint32_t copy_bytes(MidiFile& m, int16_t handle, uint32_t pos, uint32_t n, uint8_t* out);

// Reads a variable-length number of at most four bytes from p[i]; false when it runs past
// `avail` bytes or is longer.
inline bool read_number(const uint8_t* p, uint32_t& i, uint32_t avail, uint32_t& value) {
    value = 0;
    for (int k = 0; k < 4; ++k) {
        if (i >= avail) return false;
        const uint8_t b = p[i++];
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

}  // namespace smf
