// The note event scan: passes over the events between two note events of a block in one
// go, with runs of system bytes and of messages that are not notes skipped many at a time.
#include "event_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "event_decoder.h"

namespace {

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
// Byte lanes of 16 events of `stride` bytes (48 or 32 bytes): `timing` is 0xFF where a
// timing byte lies; `floor` is what a saturating subtraction takes off each byte so that
// only a timing byte of 0xF0 or above or a first data byte of 0x80 or above keeps its
// high bit (0x70, 0 and 0xFF).
template <uint32_t stride>
struct RunLanes {
    alignas(16) uint8_t timing[stride][16];
    alignas(16) uint8_t floor[stride][16];
    constexpr RunLanes() : timing{}, floor{} {
        for (uint32_t j = 0; j < 16 * stride; ++j) {
            timing[j / 16][j % 16] = j % stride == 0 ? 0xFF : 0;
            floor[j / 16][j % 16] = j % stride == 0 ? 0x70 : j % stride == 1 ? 0 : 0xFF;
        }
    }
};

// skip_running_run for sixteen events at a time: no timing byte of 0xF0 or above and no
// first data byte of 0x80 or above among them.
template <uint32_t stride>
inline uint32_t skip_running_run_wide(const uint8_t* block, uint32_t pos, uint32_t end,
                                      uint32_t& clock) {
    static constexpr RunLanes<stride> lanes;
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
            const __m128i floor = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.floor[k]));
            other = _mm_or_si128(other, _mm_subs_epu8(v, floor));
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

// The kinds of message that are not notes, one bit per high nibble of the status byte:
// program change and channel pressure, three bytes with the timing byte; key pressure,
// controller and pitch bend, four bytes.
constexpr uint32_t three_byte_kinds = (1u << 0xC) | (1u << 0xD);
constexpr uint32_t four_byte_kinds = (1u << 0xA) | (1u << 0xB) | (1u << 0xE);

// The same for a run of four-byte messages with their own status byte of a kind that is
// not a note (key pressure, controller, pitch bend).
inline uint32_t skip_status_run(const uint8_t* block, uint32_t pos, uint32_t end, uint32_t& clock,
                                uint16_t& status) {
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

// Bytes of a message with its own status byte `b` of a kind that is not a note, 3 or 4;
// 0 for any other byte.
inline uint32_t status_message_length(uint8_t b) {
    return 3 * ((three_byte_kinds >> (b >> 4)) & 1u) + 4 * ((four_byte_kinds >> (b >> 4)) & 1u);
}

// Passes over a run of such messages of `first` and `second` bytes taking turns (program
// change and controller, say), four pairs at a time; the places of the bytes to test are
// known beforehand, so the loads do not wait for each other. Stops before the first group
// that holds anything else.
template <uint32_t first, uint32_t second>
inline uint32_t skip_status_pairs(const uint8_t* block, uint32_t pos, uint32_t end, uint32_t& clock,
                                  uint16_t& status) {
    constexpr uint32_t period = first + second;
    constexpr uint32_t first_kinds = first == 3 ? three_byte_kinds : four_byte_kinds;
    constexpr uint32_t second_kinds = second == 3 ? three_byte_kinds : four_byte_kinds;
    const uint32_t start = pos;
    while (end - pos >= 4 * period) {
        const uint8_t* p = block + pos;
        uint32_t ticks = 0;
        uint32_t system = 0;  // bit 8 set by a timing byte of 0xF0 or above
        uint32_t kinds = 1;   // bit 0 cleared by a status byte of another kind
#pragma GCC unroll 4
        for (size_t k = 0; k < 4; ++k) {
            const uint8_t* q = p + k * period;
            const uint32_t t0 = q[0], t1 = q[first];
            system |= (t0 + 0x10) | (t1 + 0x10);
            kinds &= (first_kinds >> (q[1] >> 4)) & (second_kinds >> (q[first + 1] >> 4));
            ticks += t0 + t1;
        }
        if ((system & 0x100) != 0 || (kinds & 1) == 0) break;
        clock += ticks;
        pos += 4 * period;
    }
    if (pos != start) status = block[pos - second + 1] & 0xF0;
    return pos;
}

// A pattern of one to four such messages that a run repeats, taken as many times as fit
// in eight places: where each message begins within the repetitions, the kinds its status
// byte may have and whether its timing counts (unused places test the first timing byte
// again, allow every kind and count nothing), the repetitions' bytes, and where the last
// status byte lies.
struct StatusPattern {
    static constexpr uint32_t places = 8;
    uint32_t at[places];
    uint32_t kinds[places];
    uint32_t counts[places];
    uint32_t period;
    uint32_t last_status;
};

// Passes over repetitions of `pattern` (program change and controller taking turns, say);
// the places of the bytes to test are known beforehand, so the loads do not wait for each
// other. Stops before the first repetitions that hold anything else.
inline uint32_t skip_status_pattern(const uint8_t* block, uint32_t pos, uint32_t end,
                                    uint32_t& clock, uint16_t& status,
                                    const StatusPattern& pattern) {
    const uint32_t start = pos;
    while (end - pos >= pattern.period) {
        const uint8_t* p = block + pos;
        uint32_t ticks = 0;
        uint32_t system = 0;  // bit 8 set by a timing byte of 0xF0 or above
        uint32_t kinds = 1;   // bit 0 cleared by a status byte of another kind
#pragma GCC unroll 8
        for (uint32_t i = 0; i < StatusPattern::places; ++i) {
            const uint32_t t = p[pattern.at[i]];
            system |= t + 0x10;
            kinds &= pattern.kinds[i] >> (p[pattern.at[i] + 1] >> 4);
            ticks += t & pattern.counts[i];
        }
        if ((system & 0x100) != 0 || (kinds & 1) == 0) break;
        clock += ticks;
        pos += pattern.period;
    }
    if (pos != start) status = block[pos - pattern.period + pattern.last_status] & 0xF0;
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

// Passes over the run of messages with their own status byte, none of them a note, that
// begins at `pos`: messages of one length, or a pattern of up to four that the next eight
// messages repeat. No run is looked for again before `looked_to`: where the messages
// follow no pattern it is where those looked at end, so that looking costs no more than
// the messages themselves.
inline uint32_t skip_status_messages(const uint8_t* block, uint32_t pos, uint32_t end,
                                     uint32_t& clock, uint16_t& status, uint32_t& looked_to) {
    constexpr uint32_t looked_at = 8;
    uint32_t lengths[looked_at];
    uint32_t n = 0;
    uint32_t at = pos;
    while (n < looked_at && end - at >= 4 && block[at] < 0xF0) {
        const uint32_t length = status_message_length(block[at + 1]);
        if (length == 0) break;
        lengths[n++] = length;
        at += length;
    }
    uint32_t skipped = pos;
    for (uint32_t k = 1; k <= 4 && 2 * k <= n; ++k) {
        bool repeats = true;
        for (uint32_t i = k; i < n; ++i) repeats = repeats && lengths[i] == lengths[i - k];
        if (!repeats) continue;
        if (k == 1 && lengths[0] == 4) {
            skipped = skip_status_run_wide(block, pos, end, clock, status);
        } else if (k == 2) {
            skipped = lengths[0] == 3 ? skip_status_pairs<3, 4>(block, pos, end, clock, status)
                                      : skip_status_pairs<4, 3>(block, pos, end, clock, status);
        } else {
            StatusPattern pattern{};
            const uint32_t used = StatusPattern::places / k * k;
            for (uint32_t i = 0; i < StatusPattern::places; ++i) {
                pattern.kinds[i] = 0xFFFF;
                if (i >= used) continue;
                pattern.at[i] = pattern.period;
                pattern.kinds[i] = lengths[i % k] == 3 ? three_byte_kinds : four_byte_kinds;
                pattern.counts[i] = 0xFF;
                pattern.last_status = pattern.period + 1;
                pattern.period += lengths[i % k];
            }
            skipped = skip_status_pattern(block, pos, end, clock, status, pattern);
        }
        break;
    }
    // Where a run was passed over, the rest of it is shorter than the skipper's group
    // (64 bytes at most): it is not looked at again.
    looked_to = skipped != pos ? skipped + 64 : at;
    return skipped;
}

}  // namespace

int read_note_event(Conversion& c) {
    EventReader& r = c.reader;
    const uint8_t* const block = r.block;
    uint32_t pos = r.block_position;
    const uint32_t end = pos + r.bytes_left;
    uint32_t clock = r.track_clock;
    uint16_t status = r.running_status;
    uint32_t looked_to = pos;  // no run of status messages is looked for before this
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
                if (pos >= looked_to)
                    pos = skip_status_messages(block, pos, end, clock, status, looked_to);
            } else {
                if (left < 4) break;
                clock += b0;
                status = kind;
                pos += 4;
                if (kind == 0x80 || kind == 0x90) {
                    if (block[pos - 2] < 0x80) {
                        return finish(pos, (kind == 0x90 && block[pos - 1] != 0) ? 2 : 1, 4);
                    }
                } else if (pos >= looked_to) {
                    pos = skip_status_messages(block, pos, end, clock, status, looked_to);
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
