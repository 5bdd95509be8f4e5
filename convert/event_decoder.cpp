// Timed MIDI events of a track block and the time base of 2520 units per beat.
#include "event_decoder.h"

#include <cstring>

#include "dos.h"

namespace {

constexpr uint32_t time_units_per_beat = 2520;

// Bytes of the message whose first byte after the timing byte is `b1`, timing byte
// included.
uint16_t event_length(uint8_t b1, uint16_t running_status) {
    if (b1 < 0x80) {
        switch (running_status) {
            case 0x80:
            case 0x90:
            case 0xA0:
            case 0xB0:
            case 0xE0:
                return 3;
            default:  // 0xC0, 0xD0, or no status seen yet
                return 2;
        }
    }
    switch (b1 >> 4) {
        case 0xC:
        case 0xD:
            return 3;
        case 0xF:
            return 2;
        default:
            return 4;
    }
}

}  // namespace

void start_block(Conversion& c, int16_t handle, uint16_t count) {
    EventReader& r = c.reader;
    r.block_position = 0;
    r.bytes_left = count > 0 ? dos_read(handle, r.block, count) : 0;
}

int read_event(Conversion& c) {
    EventReader& r = c.reader;
    uint8_t* e = r.event;
    std::memset(e, 0, sizeof r.event);
    r.event_length = 0;
    if (r.bytes_left == 0) return 0;
    const uint8_t* p = r.block + r.block_position;
    e[0] = p[0];
    if (p[0] >= 0xF0) {
        // A system byte in the timing position stands alone; 0xF8 is 240 ticks.
        if (p[0] == 0xF8) r.track_clock += spacer_ticks;
        r.event_length = 1;
        ++r.block_position;
        --r.bytes_left;
        return 0;
    }
    const uint16_t length = r.bytes_left < 2 ? 2 : event_length(p[1], r.running_status);
    if (length > r.bytes_left) {
        // The event does not fit in what is left of the block: it ends the block unread.
        r.block_position = static_cast<uint16_t>(r.block_position + r.bytes_left);
        r.bytes_left = 0;
        return 0;
    }
    std::memcpy(e, p, length);
    r.event_length = static_cast<uint8_t>(length);
    r.block_position = static_cast<uint16_t>(r.block_position + length);
    r.bytes_left = static_cast<uint16_t>(r.bytes_left - length);
    r.track_clock += e[0];

    const uint8_t b1 = e[1];
    if (b1 < 0x80) {
        // Running status: the data bytes complete a message of the last kind seen.
        if (r.running_status == 0x80) return 1;
        if (r.running_status == 0x90) return e[2] != 0 ? 2 : 1;
        return 0;
    }
    if (b1 >= 0xF0) return 0;
    r.running_status = b1 & 0xF0;
    if (r.running_status != 0x80 && r.running_status != 0x90) return 0;
    if (e[2] >= 0x80) return 0;  // not a MIDI note number
    if (r.running_status == 0x80) return 1;
    return e[3] != 0 ? 2 : 1;
}

int16_t event_pitch(const uint8_t event[4], uint16_t consumed) {
    const uint8_t note = consumed == 3 ? event[1] : event[2];
    return static_cast<int16_t>(note - 60);
}

int32_t clock_to_time(uint32_t clock, uint8_t resolution) {
    if (resolution == 0) return 0;
    const uint64_t time = static_cast<uint64_t>(clock) * time_units_per_beat / resolution;
    return time > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(time);
}

int32_t clock_to_time(const Conversion& c) {
    return clock_to_time(c.reader.track_clock, c.file.header.resolution());
}
