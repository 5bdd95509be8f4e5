// Timed MIDI events of a track block and the time base of 2520 units per beat.
#include "event_decoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dos.h"

namespace {

constexpr uint32_t time_units_per_beat = 2520;
constexpr uint32_t spacer_ticks = 240;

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

// Skips a run of bytes 0xF0-0xFF in the timing position from `pos` on, adding 240 ticks
// for each 0xF8. Returns the position of the first other byte, or `end`.
inline uint32_t skip_system_bytes(const uint8_t* block, uint32_t pos, uint32_t end,
                                  uint32_t& clock) {
#if defined(__SSE2__)
    const __m128i system = _mm_set1_epi8(static_cast<char>(0xF0));
    const __m128i spacer = _mm_set1_epi8(static_cast<char>(0xF8));
    bool run_goes_on = true;
    while (run_goes_on) {
        // Up to 255 groups of sixteen bytes of the run; each byte of `spacers` counts the
        // 0xF8 bytes in its lane.
        __m128i spacers = _mm_setzero_si128();
        for (int groups = 0; groups < 255; ++groups) {
            if (end - pos < 16) {
                run_goes_on = false;
                break;
            }
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + pos));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, system), v)) != 0xFFFF) {
                run_goes_on = false;
                break;
            }
            spacers = _mm_sub_epi8(spacers, _mm_cmpeq_epi8(v, spacer));
            pos += 16;
        }
        const __m128i sums = _mm_sad_epu8(spacers, _mm_setzero_si128());
        clock += spacer_ticks * (static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) +
                                 static_cast<uint32_t>(_mm_extract_epi16(sums, 4)));
    }
#endif
    for (; pos < end && block[pos] >= 0xF0; ++pos) {
        if (block[pos] == 0xF8) clock += spacer_ticks;
    }
    return pos;
}

// Passes over a run of data-byte events under a running status that is not a note kind,
// every event `stride` bytes long, four events at a time; the loads of one group do not
// wait for each other. Stops before the first group that holds anything else.
template <size_t stride>
inline uint32_t skip_running_run(const uint8_t* block, uint32_t pos, uint32_t end,
                                 uint32_t& clock) {
    while (end - pos >= 4 * stride) {
        const uint8_t* p = block + pos;
        const uint8_t t0 = p[0], t1 = p[stride], t2 = p[2 * stride], t3 = p[3 * stride];
        const uint8_t data = p[1] | p[stride + 1] | p[2 * stride + 1] | p[3 * stride + 1];
        if ((t0 >= 0xF0) | (t1 >= 0xF0) | (t2 >= 0xF0) | (t3 >= 0xF0) | (data >= 0x80)) break;
        clock += static_cast<uint32_t>(t0) + t1 + t2 + t3;
        pos += 4 * stride;
    }
    return pos;
}

#if defined(__SSE2__)
// Byte lanes of 16 events of `stride` bytes (48 or 32 bytes): 0xFF where a timing byte
// lies, and 0x80 where a first data byte lies.
template <uint32_t stride>
struct RunLanes {
    alignas(16) uint8_t timing[stride][16];
    alignas(16) uint8_t data[stride][16];
    constexpr RunLanes() : timing{}, data{} {
        for (uint32_t j = 0; j < 16 * stride; ++j) {
            timing[j / 16][j % 16] = j % stride == 0 ? 0xFF : 0;
            data[j / 16][j % 16] = j % stride == 1 ? 0x80 : 0;
        }
    }
};

// skip_running_run for sixteen events at a time: no timing byte of 0xF0 or above and no
// first data byte of 0x80 or above among them.
template <uint32_t stride>
inline uint32_t skip_running_run_wide(const uint8_t* block, uint32_t pos, uint32_t end,
                                      uint32_t& clock) {
    static constexpr RunLanes<stride> lanes;
    const __m128i system = _mm_set1_epi8(static_cast<char>(0xF0));
    __m128i ticks = _mm_setzero_si128();
    while (end - pos >= 16 * stride) {
        __m128i other = _mm_setzero_si128();
        __m128i sums = _mm_setzero_si128();
#pragma GCC unroll 3
        for (size_t k = 0; k < stride; ++k) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + pos + 16 * k));
            const __m128i timing =
                _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.timing[k]));
            const __m128i data = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.data[k]));
            const __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(v, system), v);
            other = _mm_or_si128(
                other, _mm_or_si128(_mm_and_si128(above, timing), _mm_and_si128(v, data)));
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(v, timing), _mm_setzero_si128()));
        }
        if (_mm_movemask_epi8(other) != 0) break;
        ticks = _mm_add_epi64(ticks, sums);
        pos += 16 * stride;
    }
    clock += static_cast<uint32_t>(_mm_cvtsi128_si32(ticks)) +
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(ticks, ticks)));
    return skip_running_run<stride>(block, pos, end, clock);
}
#else
template <uint32_t stride>
inline uint32_t skip_running_run_wide(const uint8_t* block, uint32_t pos, uint32_t end,
                                      uint32_t& clock) {
    return skip_running_run<stride>(block, pos, end, clock);
}
#endif

// The same for a run of four-byte messages with their own status byte of a kind that is
// not a note (key pressure, controller, pitch bend).
inline uint32_t skip_status_run(const uint8_t* block, uint32_t pos, uint32_t end, uint32_t& clock,
                                uint16_t& status) {
    constexpr uint32_t four_byte_kinds = (1u << 0xA) | (1u << 0xB) | (1u << 0xE);
    while (end - pos >= 16) {
        const uint8_t* p = block + pos;
        const uint8_t t0 = p[0], t1 = p[4], t2 = p[8], t3 = p[12];
        const uint32_t kinds =
            ((four_byte_kinds >> (p[1] >> 4)) & (four_byte_kinds >> (p[5] >> 4)) &
             (four_byte_kinds >> (p[9] >> 4)) & (four_byte_kinds >> (p[13] >> 4))) &
            1u;
        if ((t0 >= 0xF0) | (t1 >= 0xF0) | (t2 >= 0xF0) | (t3 >= 0xF0) | (kinds == 0)) break;
        clock += static_cast<uint32_t>(t0) + t1 + t2 + t3;
        status = p[13] & 0xF0;
        pos += 16;
    }
    return pos;
}

#if defined(__SSE2__)
// skip_status_run for sixteen messages (64 bytes) at a time.
inline uint32_t skip_status_run_wide(const uint8_t* block, uint32_t pos, uint32_t end,
                                     uint32_t& clock, uint16_t& status) {
    const __m128i system = _mm_set1_epi8(static_cast<char>(0xF0));
    const __m128i timing = _mm_set1_epi32(0x000000FF);  // lane of each timing byte
    const __m128i status_lane = _mm_set1_epi32(0x0000FF00);
    const __m128i key_pressure = _mm_set1_epi8(static_cast<char>(0xA0));
    const __m128i controller = _mm_set1_epi8(static_cast<char>(0xB0));
    const __m128i pitch_bend = _mm_set1_epi8(static_cast<char>(0xE0));
    __m128i ticks = _mm_setzero_si128();
    const uint32_t start = pos;
    while (end - pos >= 64) {
        __m128i other = _mm_setzero_si128();
        __m128i sums = _mm_setzero_si128();
#pragma GCC unroll 4
        for (size_t k = 0; k < 4; ++k) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + pos + 16 * k));
            const __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(v, system), v);
            const __m128i kind = _mm_and_si128(v, system);
            const __m128i four_bytes = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(kind, key_pressure), _mm_cmpeq_epi8(kind, controller)),
                _mm_cmpeq_epi8(kind, pitch_bend));
            other = _mm_or_si128(other, _mm_or_si128(_mm_and_si128(above, timing),
                                                     _mm_andnot_si128(four_bytes, status_lane)));
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(v, timing), _mm_setzero_si128()));
        }
        if (_mm_movemask_epi8(other) != 0) break;
        ticks = _mm_add_epi64(ticks, sums);
        pos += 64;
    }
    if (pos != start) status = block[pos - 3] & 0xF0;
    clock += static_cast<uint32_t>(_mm_cvtsi128_si32(ticks)) +
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(ticks, ticks)));
    return skip_status_run(block, pos, end, clock, status);
}
#else
inline uint32_t skip_status_run_wide(const uint8_t* block, uint32_t pos, uint32_t end,
                                     uint32_t& clock, uint16_t& status) {
    return skip_status_run(block, pos, end, clock, status);
}
#endif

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

int read_note_event(Conversion& c) {
    EventReader& r = c.reader;
    const uint8_t* const block = r.block;
    uint32_t pos = r.block_position;
    const uint32_t end = pos + r.bytes_left;
    uint32_t clock = r.track_clock;
    uint16_t status = r.running_status;
    // Stores the reader's state; `length` is that of the note event ending at `at`.
    auto finish = [&](uint32_t at, int result, uint32_t length) {
        std::memset(r.event, 0, sizeof r.event);
        r.event_length = static_cast<uint8_t>(length);
        if (length != 0) std::memcpy(r.event, block + at - length, length);
        r.block_position = static_cast<uint16_t>(at);
        r.bytes_left = static_cast<uint16_t>(end - at);
        r.track_clock = clock;
        r.running_status = status;
        return result;
    };
    // Each kind of event advances by its own constant, so that the position does not wait
    // for the bytes it depends on.
    while (pos < end) {
        const uint8_t b0 = block[pos];
        if (b0 >= 0xF0) {
            pos = skip_system_bytes(block, pos, end, clock);
            continue;
        }
        const uint32_t left = end - pos;
        if (left < 2) break;  // a timing byte without its message
        const uint8_t b1 = block[pos + 1];
        if (b1 >= 0x80) {
            const uint16_t kind = b1 & 0xF0;
            if (kind == 0xF0) {
                clock += b0;
                pos += 2;
            } else if (kind == 0xC0 || kind == 0xD0) {
                if (left < 3) break;
                clock += b0;
                status = kind;
                pos += 3;
            } else {
                if (left < 4) break;
                clock += b0;
                status = kind;
                pos += 4;
                if (kind == 0x80 || kind == 0x90) {
                    if (block[pos - 2] < 0x80) {
                        return finish(pos, (kind == 0x90 && block[pos - 1] != 0) ? 2 : 1, 4);
                    }
                } else {
                    pos = skip_status_run_wide(block, pos, end, clock, status);
                }
            }
            continue;
        }
        // A data byte: the message of the running status goes on.
        switch (status) {
            case 0x80:
            case 0x90:
                if (left < 3) return finish(end, 0, 0);
                clock += b0;
                pos += 3;
                return finish(pos, (status == 0x90 && block[pos - 1] != 0) ? 2 : 1, 3);
            case 0xA0:
            case 0xB0:
            case 0xE0:
                if (left < 3) return finish(end, 0, 0);
                clock += b0;
                pos = skip_running_run_wide<3>(block, pos + 3, end, clock);
                break;
            default:
                clock += b0;
                pos = skip_running_run_wide<2>(block, pos + 2, end, clock);
                break;
        }
    }
    // The block has ended; an event that did not fit in it is dropped.
    return finish(end, 0, 0);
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
