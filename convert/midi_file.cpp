// Standard MIDI Files: header, track chunks with lengths that may lie, events with
// running status, and the notes of each track and channel.
#include "midi_file.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "dos.h"
#include "input_reader.h"
#include "note_lists.h"
#include "staff_list.h"

namespace {

constexpr uint32_t time_units_per_quarter = 2520;
constexpr int32_t time_held = 0x7FFFFFFF;
constexpr uint32_t default_tempo = 500000;  // microseconds per quarter until a tempo event
constexpr uint32_t max_file_bytes = 0x7FFFFFFF;
constexpr int name_length = 15;  // a track record holds the name and its NUL
static_assert(midi_window_size <= 0xFFFF, "the window is filled by one DOS read");

constexpr int drum_channel = 9;  // channel 10
constexpr int middle_c = 60;

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Makes the `n` bytes from `pos` available in the window; false when the file does not
// hold them (the window then holds what it does from `pos`).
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

const uint8_t* window_at(const MidiFile& m, uint32_t pos) {
    return m.window + (pos - m.window_start);
}

// Copies up to `n` bytes from `pos` into `out`; returns the count copied.
uint32_t copy_bytes(MidiFile& m, int16_t handle, uint32_t pos, uint32_t n, uint8_t* out) {
    if (pos >= m.data_end) return 0;
    if (n > m.data_end - pos) n = m.data_end - pos;
    if (!fetch(m, handle, pos, n)) n = m.window_length;
    std::memcpy(out, window_at(m, pos), n);
    return n;
}

// Where and why the events of a track ended.
struct TrackEnd {
    uint32_t pos;       // the byte after the last event read
    uint64_t ticks;     // the track's time there
    bool end_of_track;  // an end-of-track event ended it
};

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

// A run of channel messages under running status whose every delta time is one byte:
// `stride` bytes each (a delta and one or two data bytes), no byte with the high bit set.
// Skips such messages within the `avail` bytes at `p`, sixteen at a time while it can,
// adding their delta times; returns the bytes skipped.
template <uint32_t stride>
inline uint32_t skip_data_run(const uint8_t* p, uint32_t avail, uint64_t& ticks) {
    uint32_t done = 0;
#if defined(__SSE2__)
    struct Lanes {
        alignas(16) uint8_t delta[stride][16];
        constexpr Lanes() : delta{} {
            for (uint32_t j = 0; j < 16 * stride; ++j)
                delta[j / 16][j % 16] = j % stride == 0 ? 0xFF : 0;
        }
    };
    static constexpr Lanes lanes;
    // One group's delta times added bytewise into one vector: one per byte lane for three-
    // byte messages, so that two groups still stay below 256; two per lane for two-byte
    // messages.
    auto deltas = [&](const uint8_t* g, __m128i& any) {
        __m128i d = _mm_setzero_si128();
#pragma GCC unroll 3
        for (uint32_t k = 0; k < stride; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + size_t{16} * k));
            any = _mm_or_si128(any, v);
            d = _mm_add_epi8(
                d,
                _mm_and_si128(v, _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.delta[k]))));
        }
        return d;
    };
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    while (avail - done >= 32 * stride) {
        __m128i any = zero;
        const __m128i a = deltas(p + done, any);
        const __m128i b = deltas(p + done + size_t{16} * stride, any);
        if (_mm_movemask_epi8(any) != 0) break;
        if constexpr (stride == 3) {
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_add_epi8(a, b), zero));
        } else {
            sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
        }
        done += 32 * stride;
    }
    if (avail - done >= 16 * stride) {
        __m128i any = zero;
        const __m128i a = deltas(p + done, any);
        if (_mm_movemask_epi8(any) == 0) {
            sums = _mm_add_epi64(sums, _mm_sad_epu8(a, zero));
            done += 16 * stride;
        }
    }
    ticks += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
    // The rest of the run one message at a time, summed locally: `ticks` may share memory
    // with the bytes as far as the compiler knows.
    uint64_t rest = 0;
    while (avail - done >= stride) {
        const uint8_t* q = p + done;
        if ((q[0] | q[1] | q[stride - 1]) >= 0x80) break;
        rest += q[0];
        done += stride;
    }
    ticks += rest;
    return done;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MIDI_RUN_AVX2 1
// The same for thirty-two messages at a time, on processors with AVX2. A run that ends
// within a group stops there; fewer bytes than a group are left to skip_data_run.
template <uint32_t stride>
__attribute__((target("avx2"))) uint32_t skip_data_run_wide(const uint8_t* p, uint32_t avail,
                                                            uint64_t& ticks) {
    struct Lanes {
        alignas(32) uint8_t delta[stride][32];
        constexpr Lanes() : delta{} {
            for (uint32_t j = 0; j < 32 * stride; ++j)
                delta[j / 32][j % 32] = j % stride == 0 ? 0xFF : 0;
        }
    };
    static constexpr Lanes lanes;
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;
    uint32_t done = 0;
    bool stopped = false;  // a group holds a byte with the high bit set
    while (avail - done >= 32 * stride) {
        __m256i v[stride];
        __m256i any = zero;
        __m256i d = zero;
#pragma GCC unroll 3
        for (uint32_t k = 0; k < stride; ++k) {
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + done + size_t{32} * k));
            any = _mm256_or_si256(any, v[k]);
            d = _mm256_add_epi8(
                d, _mm256_and_si256(
                       v[k], _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.delta[k]))));
        }
        if (_mm256_movemask_epi8(any) != 0) {
            // The run ends in this group: the messages before the one holding the first
            // such byte are part of it, their delta times picked out by position.
            const uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(v[0])) |
                                 uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(v[1]))} << 32;
            uint32_t first;
            if constexpr (stride == 3) {
                first = low != 0 ? static_cast<uint32_t>(__builtin_ctzll(low))
                                 : 64 + static_cast<uint32_t>(__builtin_ctz(
                                            static_cast<uint32_t>(_mm256_movemask_epi8(v[2]))));
            } else {
                first = static_cast<uint32_t>(__builtin_ctzll(low));
            }
            const uint32_t bytes = first / stride * stride;
            const __m256i cut = _mm256_set1_epi8(static_cast<char>(bytes));
            __m256i index =
                _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
            const __m256i step = _mm256_set1_epi8(32);
            d = zero;
#pragma GCC unroll 3
            for (uint32_t k = 0; k < stride; ++k) {
                const __m256i before = _mm256_cmpgt_epi8(cut, index);
                d = _mm256_add_epi8(
                    d, _mm256_and_si256(
                           _mm256_and_si256(v[k], before),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.delta[k]))));
                index = _mm256_add_epi8(index, step);
            }
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(d, zero));
            done += bytes;
            stopped = true;
            break;
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(d, zero));
        done += 32 * stride;
    }
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    ticks += static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
    if (stopped) return done;
    return done + skip_data_run<stride>(p + done, avail - done, ticks);
}

const bool has_avx2 = [] {
    __builtin_cpu_init();  // this runs among the constructors, perhaps before the runtime's
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Skips a run through the widest way the processor has.
template <uint32_t stride>
inline uint32_t skip_run(const uint8_t* p, uint32_t avail, uint64_t& ticks) {
#if defined(MIDI_RUN_AVX2)
    if (has_avx2) return skip_data_run_wide<stride>(p, avail, ticks);
#endif
    return skip_data_run<stride>(p, avail, ticks);
}

// Meta events the table pass looks into, with at most this many of their bytes.
constexpr uint32_t meta_bytes_kept = 64;

// Reads the events of one track from `start` up to `limit` and hands note-ons, note-offs
// (note-ons of velocity 0 among them) and, when the handler wants them, meta events to
// `h`. Running status starts afresh; only channel messages set it.
template <class Handler>
TrackEnd scan_track(MidiFile& m, int16_t handle, uint32_t start, uint32_t limit, Handler& h) {
    uint32_t pos = start;
    uint64_t ticks = 0;
    uint8_t running = 0;
    bool run_may_start = false;  // the run skipper has not yet seen the messages ahead
    for (;;) {
        const uint32_t left = limit - pos;
        if (left == 0) break;
        const uint32_t avail = left < 16 ? left : 16;
        const uint32_t offset = pos - m.window_start;
        const bool in_window =
            pos >= m.window_start && offset <= m.window_length && m.window_length - offset >= avail;
        if (!in_window && !fetch(m, handle, pos, avail)) break;  // the file ends early
        const uint8_t* p = window_at(m, pos);
        uint32_t i = 0;
        uint32_t delta;
        if (!read_number(p, i, avail, delta)) break;
        ticks += delta;
        if (i >= avail) break;
        const uint8_t b = p[i];
        uint8_t status;
        if (b < 0x80) {
            if (running == 0) {  // a data byte without running status
                pos += i + 1;
                continue;
            }
            status = running;
        } else if (b < 0xF0) {
            running = b;
            status = b;
            run_may_start = true;
            ++i;
        } else if (b == 0xFF) {
            if (i + 1 >= avail) break;
            const uint8_t type = p[i + 1];
            i += 2;
            uint32_t length;
            if (!read_number(p, i, avail, length)) break;
            const uint32_t data = pos + i;
            if (length > limit - data) {  // a meta event ends at the track's end at most
                pos = limit;
                break;
            }
            if constexpr (Handler::wants_meta) {
                if (type == 0x03 || type == 0x51 || type == 0x58 || type == 0x59) {
                    uint8_t bytes[meta_bytes_kept];
                    const uint32_t got =
                        copy_bytes(m, handle, data,
                                   length < meta_bytes_kept ? length : meta_bytes_kept, bytes);
                    h.meta(type, bytes, got, ticks);
                }
            }
            pos = data + length;
            if (type == 0x2F) return TrackEnd{pos, ticks, true};
            continue;
        } else if (b == 0xF0 || b == 0xF7) {
            ++i;
            uint32_t length;
            if (!read_number(p, i, avail, length)) break;
            if (length > limit - (pos + i)) {
                pos = limit;
                break;
            }
            pos += i + length;
            continue;
        } else {
            // Other system bytes with their data bytes; running status stays.
            const uint32_t extra = (b == 0xF1 || b == 0xF3) ? 1 : b == 0xF2 ? 2 : 0;
            if (i + 1 + extra > left) {
                pos = limit;
                break;
            }
            pos += i + 1 + extra;
            continue;
        }
        const uint32_t count = (status & 0xE0) == 0xC0 ? 1 : 2;
        if (i + count > avail) {
            pos = limit;
            break;
        }
        const uint8_t d1 = p[i] & 0x7F;
        const uint8_t d2 = count == 2 ? p[i + 1] & 0x7F : 0;
        pos += i + count;
        const uint8_t kind = status >> 4;
        if (kind == 0x9 && d2 != 0) {
            h.note_on(status & 0x0F, d1, ticks);
        } else if (kind == 0x9 || kind == 0x8) {
            h.note_off(status & 0x0F, d1, ticks);
        } else if (run_may_start) {
            // Controller data often comes in long runs under running status: passed over
            // in one go, within the window and the track. A run that ends short of the
            // window's end is not looked for again before the next status byte.
            const uint32_t window_end = m.window_start + m.window_length;
            const uint32_t end = window_end < limit ? window_end : limit;
            const uint32_t room = end > pos ? end - pos : 0;
            const uint32_t stride = count + 1;
            const uint32_t skipped = stride == 3 ? skip_run<3>(window_at(m, pos), room, ticks)
                                                 : skip_run<2>(window_at(m, pos), room, ticks);
            pos += skipped;
            run_may_start = room - skipped < stride;
        }
    }
    return TrackEnd{pos, ticks, false};
}

// The position of the next "MTrk" from `pos` on, or data_end.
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

// ---- time base

unsigned __int128 smpte_time(const MidiFile& m, uint64_t ticks, uint32_t tempo) {
    // ticks / (num / den) seconds, at `tempo` microseconds per quarter, in units with 32
    // bits of fraction; held well above the largest time.
    const unsigned __int128 q =
        static_cast<unsigned __int128>(ticks) *
        static_cast<unsigned __int128>(uint64_t{time_units_per_quarter} * 1000000u) *
        m.ticks_per_second_den;
    const unsigned __int128 d = static_cast<unsigned __int128>(m.ticks_per_second_num) * tempo;
    const unsigned __int128 whole = q / d;
    if (whole >> 33) return static_cast<unsigned __int128>(1) << 65;
    return whole << 32 | ((q % d) << 32) / d;
}

void add_tempo(MidiFile& m, uint64_t tick, uint32_t tempo) {
    if (tempo == 0) return;
    if (m.tempo_count >= tempo_slots) {
        // Full: the earliest changes are kept, whichever track they come from.
        if (m.tempo[tempo_slots - 1].tick <= tick) return;
        --m.tempo_count;
    }
    int at = m.tempo_count;
    while (at > 0 && m.tempo[at - 1].tick > tick) --at;
    std::memmove(&m.tempo[at + 1], &m.tempo[at], (m.tempo_count - at) * sizeof m.tempo[0]);
    m.tempo[at] = TempoChange{tick, tempo, 0};
    ++m.tempo_count;
}

// The time at each tempo change, from the start at the default tempo.
void settle_tempo_map(MidiFile& m) {
    unsigned __int128 time = 0;
    uint64_t tick = 0;
    uint32_t tempo = default_tempo;
    for (int i = 0; i < m.tempo_count; ++i) {
        time += smpte_time(m, m.tempo[i].tick - tick, tempo);
        if (time >> 66) time = static_cast<unsigned __int128>(1) << 66;
        m.tempo[i].time = time;
        tick = m.tempo[i].tick;
        tempo = m.tempo[i].tempo;
    }
    m.tempo_cursor = 0;
}

// ---- the table pass

struct TablePass {
    static constexpr bool wants_meta = true;
    MidiFile& m;
    ReaderOffers& offers;
    bool smpte;
    bool named = false;
    uint8_t name[meta_bytes_kept] = {};
    uint32_t name_bytes = 0;

    void note_on(uint8_t channel, uint8_t note, uint64_t) {
        ++m.note_ons[channel];
        ++m.pitches[channel][note];
    }
    void note_off(uint8_t, uint8_t, uint64_t) {}
    void meta(uint8_t type, const uint8_t* data, uint32_t length, uint64_t ticks) {
        if (type == 0x03 && !named) {
            named = true;
            std::memcpy(name, data, length);
            name_bytes = length;
        } else if (type == 0x51 && smpte && length >= 3) {
            add_tempo(m, ticks, static_cast<uint32_t>(data[0] << 16 | data[1] << 8 | data[2]));
        } else if (type == 0x59 && length >= 2 && ticks == 0 && !m.key_seen) {
            // Only the file's first key signature at time 0 counts. Seven sharps or flats
            // are their enharmonic five flats or sharps; six of either has no key of its
            // own in the table.
            m.key_seen = true;
            const int sharps = static_cast<int8_t>(data[0]);
            if (sharps >= -5 && sharps <= 5) {
                offers.key_signature = static_cast<int16_t>(sharps);
            } else if (sharps == 7 || sharps == -7) {
                offers.key_signature = static_cast<int16_t>(sharps == 7 ? -5 : 5);
            } else {
                return;
            }
            offers.key_given = true;
        } else if (type == 0x58 && length >= 2 && ticks == 0 && !m.time_seen) {
            m.time_seen = true;  // the first one only, taken or not
            const int numerator = data[0];
            if (data[1] > 5) return;
            const int denominator = 1 << data[1];
            const bool compound = numerator == 6 || numerator == 9 || numerator == 12;
            int beat;
            if (compound && denominator == 8) {
                beat = 5;  // dotted quarter
            } else if (compound && denominator == 16) {
                beat = 3;  // dotted eighth
            } else if (denominator == 2) {
                beat = 6;
            } else if (denominator == 4) {
                beat = 4;
            } else if (denominator == 8) {
                beat = 2;
            } else if (denominator == 16) {
                beat = 0;
            } else {
                return;  // no beat of a whole or a thirty-second note
            }
            offers.time_given = true;
            offers.beat_index = static_cast<int16_t>(beat);
            offers.numerator = static_cast<int16_t>(numerator);
            offers.denominator = static_cast<int16_t>(denominator);
        }
    }
};

// Treble and Bass when at least a quarter of the notes lie on each side of middle C;
// otherwise the side of the median note; Drum on channel 10.
void default_clefs(const MidiFile& m, int channel, int16_t& clef1, int16_t& clef2) {
    clef2 = clef_none;
    if (channel == drum_channel) {
        clef1 = clef_drum;
        return;
    }
    const uint64_t n = m.note_ons[channel];
    uint64_t below = 0;
    for (int k = 0; k < middle_c; ++k) below += m.pitches[channel][k];
    const uint64_t above = n - below;
    if (below * 4 >= n && above * 4 >= n) {
        clef1 = clef_treble;
        clef2 = clef_bass;
        return;
    }
    // The median: the note of rank (n - 1) / 2 from the lowest.
    const uint64_t rank = (n - 1) / 2;
    uint64_t seen = 0;
    int median = 0;
    for (; median < 128; ++median) {
        seen += m.pitches[channel][median];
        if (seen > rank) break;
    }
    clef1 = median >= middle_c ? clef_treble : clef_bass;
}

// The track record of a row: the track's name (spaces and NULs trimmed), with " " and the
// channel number after it cut to fit when the track has notes on several channels; a row
// without a name is "Channel N".
void make_record(TrackRecord& record, const TablePass& pass, int channel, bool split) {
    std::memset(record.bytes, 0, sizeof record.bytes);
    uint32_t first = 0;
    uint32_t last = pass.name_bytes;
    auto blank = [](uint8_t b) { return b == ' ' || b == 0; };
    while (first < last && blank(pass.name[first])) ++first;
    while (last > first && blank(pass.name[last - 1])) --last;
    char number[4];
    const int digits = channel + 1 >= 10 ? 2 : 1;
    number[0] = static_cast<char>(digits == 2 ? '1' : '1' + channel);
    if (digits == 2) number[1] = static_cast<char>('0' + (channel + 1) % 10);
    number[digits] = 0;
    char* out = reinterpret_cast<char*>(record.bytes);
    if (first == last) {
        std::memcpy(out, "Channel ", 8);  // NOLINT(bugprone-not-null-terminated-result): the
                                          // record is zeroed, the number follows
        std::memcpy(out + 8, number, static_cast<size_t>(digits));
        return;
    }
    uint32_t room = name_length;
    if (split) room -= static_cast<uint32_t>(1 + digits);
    uint32_t length = last - first;
    if (length > room) length = room;
    std::memcpy(out, pass.name + first, length);
    if (split) {
        out[length] = ' ';
        std::memcpy(out + length + 1, number, static_cast<size_t>(digits));
    }
}

// The limit of a track's events: its declared end when "MTrk" or the end of the data
// follows there, otherwise the end of the data (the events then end at the end-of-track).
uint32_t track_limit(MidiFile& m, int16_t handle, uint64_t declared_end) {
    if (declared_end >= m.data_end) return m.data_end;
    const uint32_t end = static_cast<uint32_t>(declared_end);
    if (fetch(m, handle, end, 4) && std::memcmp(window_at(m, end), "MTrk", 4) == 0) return end;
    return m.data_end;
}

// ---- the notes of one row

// The start time of a note past the 3000th note-on of its row: it is paired like the
// others but not kept.
constexpr int32_t start_dropped = -1;

struct RowPass {
    static constexpr bool wants_meta = false;
    Conversion& c;
    uint8_t channel;
    uint32_t started = 0;  // note-ons of the row so far

    void complete(int32_t start, int32_t end, uint8_t note) {
        NoteLists& notes = c.notes;
        if (start == start_dropped || notes.node_count >= note_pool_size) return;
        NoteNode* node = &notes.note_pool[notes.node_count];
        node->pitch = static_cast<int16_t>(note - middle_c);
        node->start = start;
        node->duration = end > start ? end - start : 1;  // a note of no length lasts one unit
        node->next = nullptr;
        node->prev = nullptr;
        insert_note(notes, node);
        ++notes.node_count;
    }
    void note_on(uint8_t ch, uint8_t note, uint64_t ticks) {
        if (ch != channel) return;
        MidiFile& m = c.midi;
        const int32_t time = midi_tick_time(m, ticks);
        if (m.pending_count[note] == pending_depth) {
            // Too many of one number sounding: the oldest ends where the new one starts.
            complete(m.pending[note][m.pending_first[note]], time, note);
            m.pending_first[note] =
                static_cast<uint8_t>((m.pending_first[note] + 1) % pending_depth);
            --m.pending_count[note];
        }
        // The notes kept are the first 3000 to start, whenever they end.
        const bool kept = started++ < static_cast<uint32_t>(note_pool_size);
        m.pending[note][(m.pending_first[note] + m.pending_count[note]) % pending_depth] =
            kept ? time : start_dropped;
        ++m.pending_count[note];
    }
    void note_off(uint8_t ch, uint8_t note, uint64_t ticks) {
        if (ch != channel) return;
        MidiFile& m = c.midi;
        if (m.pending_count[note] == 0) return;  // closes nothing
        const int32_t start = m.pending[note][m.pending_first[note]];
        m.pending_first[note] = static_cast<uint8_t>((m.pending_first[note] + 1) % pending_depth);
        --m.pending_count[note];
        complete(start, midi_tick_time(m, ticks), note);
    }
    void meta(uint8_t, const uint8_t*, uint32_t, uint64_t) {}
};

int midi_row_count(const Conversion& c) {
    return c.midi.row_total;
}

void no_start(Conversion& c, int16_t) {
    c.midi.window_length = 0;
}

}  // namespace

int32_t midi_tick_time(MidiFile& m, uint64_t tick) {
    if (m.ticks_per_quarter != 0) {
        if (tick <= UINT64_MAX / time_units_per_quarter) {
            const uint64_t time = tick * time_units_per_quarter / m.ticks_per_quarter;
            return time > static_cast<uint64_t>(time_held) ? time_held : static_cast<int32_t>(time);
        }
        const unsigned __int128 time =
            static_cast<unsigned __int128>(tick) * time_units_per_quarter / m.ticks_per_quarter;
        return time > static_cast<unsigned __int128>(time_held) ? time_held
                                                                : static_cast<int32_t>(time);
    }
    if (m.ticks_per_second_num == 0) return 0;
    while (m.tempo_cursor < m.tempo_count && m.tempo[m.tempo_cursor].tick <= tick) ++m.tempo_cursor;
    while (m.tempo_cursor > 0 && m.tempo[m.tempo_cursor - 1].tick > tick) --m.tempo_cursor;
    unsigned __int128 time;
    if (m.tempo_cursor == 0) {
        time = smpte_time(m, tick, default_tempo);
    } else {
        const TempoChange& t = m.tempo[m.tempo_cursor - 1];
        time = t.time + smpte_time(m, tick - t.tick, t.tempo);
    }
    time >>= 32;
    return time > static_cast<unsigned __int128>(time_held) ? time_held
                                                            : static_cast<int32_t>(time);
}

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
    }
    const uint64_t tracks = uint64_t{at} + 8 + length;
    m.tracks_start = tracks < m.data_end ? static_cast<uint32_t>(tracks) : m.data_end;
    return true;
}

void read_midi_tracks(Conversion& c, int16_t handle) {
    MidiFile& m = c.midi;
    ReaderOffers& offers = c.offers;
    std::memset(&offers, 0, sizeof offers);
    std::memset(c.track_records, 0, sizeof c.track_records);
    std::memset(m.rows, 0, sizeof m.rows);
    m.row_total = 0;
    m.tempo_count = 0;
    m.key_seen = false;
    m.time_seen = false;
    offers.clefs_given = true;
    for (int r = 0; r < max_tracks; ++r) {
        offers.clef1[r] = clef_none;
        offers.clef2[r] = clef_none;
    }
    const bool smpte = m.ticks_per_quarter == 0;

    uint32_t pos = m.tracks_start;
    for (uint32_t counted = 0; counted < m.track_count;) {
        if (m.data_end - pos < 8) break;
        uint8_t chunk[8];
        if (copy_bytes(m, handle, pos, 8, chunk) < 8) break;
        const uint32_t body = pos + 8;
        const uint64_t declared_end = uint64_t{body} + be32(chunk + 4);
        if (std::memcmp(chunk, "MTrk", 4) != 0) {
            // Another kind of chunk: skipped by its length, not counted.
            if (declared_end >= m.data_end) break;
            pos = static_cast<uint32_t>(declared_end);
            continue;
        }
        ++counted;
        const uint32_t limit = track_limit(m, handle, declared_end);
        std::memset(m.note_ons, 0, sizeof m.note_ons);
        std::memset(m.pitches, 0, sizeof m.pitches);
        TablePass pass{m, offers, smpte};
        const TrackEnd end = scan_track(m, handle, body, limit, pass);

        int channels = 0;
        for (int ch = 0; ch < 16; ++ch) channels += m.note_ons[ch] != 0;
        for (int ch = 0; ch < 16; ++ch) {
            if (m.note_ons[ch] == 0) continue;
            if (m.row_total >= max_tracks) {
                ++offers.rows_left_out;
                continue;
            }
            const int r = m.row_total++;
            m.rows[r] = MidiRow{body, limit, static_cast<uint8_t>(ch)};
            make_record(c.track_records[r], pass, ch, channels > 1);
            default_clefs(m, ch, offers.clef1[r], offers.clef2[r]);
            if (m.note_ons[ch] > static_cast<uint32_t>(note_pool_size))
                offers.notes_dropped[r] = m.note_ons[ch] - note_pool_size;
        }

        // Where the next chunk starts.
        if (limit < m.data_end && limit == declared_end) {
            pos = limit;  // "MTrk" follows the declared end
        } else if (end.end_of_track && end.pos <= declared_end) {
            if (declared_end >= m.data_end) break;
            pos = static_cast<uint32_t>(declared_end);
        } else if (end.end_of_track) {
            pos = find_track_chunk(m, handle, end.pos);
        } else {
            break;  // the data has ended
        }
    }
    if (smpte) settle_tempo_map(m);
}

void collect_midi_row(Conversion& c, int16_t handle, int row) {
    MidiFile& m = c.midi;
    if (row < 0 || row >= m.row_total) return;
    std::memset(m.pending_count, 0, sizeof m.pending_count);
    std::memset(m.pending_first, 0, sizeof m.pending_first);
    m.tempo_cursor = 0;
    const MidiRow& r = m.rows[row];
    RowPass pass{c, r.channel};
    const TrackEnd end = scan_track(m, handle, r.start, r.limit, pass);
    // Notes still sounding end with the track.
    const int32_t end_time = midi_tick_time(m, end.ticks);
    for (int note = 0; note < 128; ++note) {
        for (; m.pending_count[note] > 0; --m.pending_count[note]) {
            pass.complete(m.pending[note][m.pending_first[note]], end_time,
                          static_cast<uint8_t>(note));
            m.pending_first[note] =
                static_cast<uint8_t>((m.pending_first[note] + 1) % pending_depth);
        }
    }
}

const InputReader midi_file_reader = {read_midi_header, read_midi_tracks, no_start,
                                      collect_midi_row, midi_row_count};
