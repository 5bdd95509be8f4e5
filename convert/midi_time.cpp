// Ticks into time units: a quarter note is 2520 units under a quarter beat, 2520 x 8 /
// the beat's length in 32nds under another; an SMPTE time base goes through the tempo map
// (kept in quarter notes), the default tempo before its first change.
#include "midi_time.h"

#include <cstring>

#include "notation_settings.h"

namespace {

// The tempo map's own unit: 1/2520 quarter note.
constexpr uint32_t time_units_per_quarter = 2520;
constexpr uint32_t units_per_32nd_beat = time_units_per_quarter * 8;
constexpr int32_t time_held = 0x7FFFFFFF;
constexpr uint32_t default_tempo = 500000;  // microseconds per quarter until a tempo event

// SMPTE times are kept with 64 bits of fraction. The time of each stretch at one tempo is
// rounded up in its last fraction bit, and a time is the sum of its stretches cut to whole
// units: a time that is a whole number of units stays whole (rounded down, the pieces
// would sum to just below it), and only a time less than 2^-56 unit below a whole one,
// summed over at most 256 stretches, is taken for that whole one.
constexpr int fraction_bits = 64;

// `ticks` at `tempo` microseconds per quarter: ticks / (num / den) seconds, held well
// above the largest time.
unsigned __int128 smpte_time(const MidiFile& m, uint64_t ticks, uint32_t tempo) {
    using u128 = unsigned __int128;
    const u128 q = static_cast<u128>(ticks) *
                   static_cast<u128>(uint64_t{time_units_per_quarter} * 1000000u) *
                   m.ticks_per_second_den;
    const u128 d = static_cast<u128>(m.ticks_per_second_num) * tempo;
    const u128 whole = q / d;
    if (whole >> 33) return static_cast<u128>(1) << (fraction_bits + 33);
    const u128 rest = q % d;  // below d, under 2^47: the shift stays within 128 bits
    return whole << fraction_bits | ((rest << fraction_bits) + d - 1) / d;
}

}  // namespace

namespace smf {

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
        if (time >> (fraction_bits + 34))
            time = static_cast<unsigned __int128>(1) << (fraction_bits + 34);
        m.tempo[i].time = time;
        tick = m.tempo[i].tick;
        tempo = m.tempo[i].tempo;
    }
    m.tempo_cursor = 0;
}
}  // namespace smf

uint16_t units_per_quarter_of(int16_t beat) {
    // Every beat length (2 to 24 32nds, 2^a x 3^b) divides 2520 x 8 = 2^6 x 3^2 x 5 x 7.
    const int length = beat >= 0 && beat < 8 ? beat_length[beat] : 8;
    return static_cast<uint16_t>(units_per_32nd_beat / static_cast<uint32_t>(length));
}

int32_t midi_tick_time(MidiFile& m, uint64_t tick) {
    const uint32_t per_quarter =
        m.units_per_quarter != 0 ? m.units_per_quarter : time_units_per_quarter;
    if (m.ticks_per_quarter != 0) {
        if (tick < (uint64_t{1} << 44) / per_quarter && m.quarter_scale != 0) {
            // A product below 2^44 and a divisor below 2^16: multiplied by 2^60 / divisor
            // rounded up and shifted back, it gives the exact quotient (the error stays
            // below 2^-16, less than one step of the divisor), without a division.
            const uint64_t time = static_cast<uint64_t>(
                (static_cast<unsigned __int128>(tick * per_quarter) * m.quarter_scale) >> 60);
            return time > static_cast<uint64_t>(time_held) ? time_held : static_cast<int32_t>(time);
        }
        if (tick <= UINT64_MAX / per_quarter) {
            const uint64_t time = tick * per_quarter / m.ticks_per_quarter;
            return time > static_cast<uint64_t>(time_held) ? time_held : static_cast<int32_t>(time);
        }
        const unsigned __int128 time =
            static_cast<unsigned __int128>(tick) * per_quarter / m.ticks_per_quarter;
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
    // Quarter notes into the beat's units: the time stays below 2^99, the product below
    // 2^113. A whole number of units stays whole, as the map's times are rounded up.
    if (per_quarter != time_units_per_quarter) time = time * per_quarter / time_units_per_quarter;
    time >>= fraction_bits;
    return time > static_cast<unsigned __int128>(time_held) ? time_held
                                                            : static_cast<int32_t>(time);
}
