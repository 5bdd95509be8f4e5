// The meta events and program changes of every track, read with the same scan as the
// notes, so that their ticks and times agree with the notes'.
#include "midi_meta.h"

#include <algorithm>
#include <cstring>

#include "midi_time.h"
#include "midi_track_scan.h"

using namespace smf;

namespace {

// Collects the events of one track as the scan meets them. Each event gets time 0 here, and
// read_midi_meta fills the times in once every list is in tick order.
struct MetaPass {
    static constexpr bool wants_meta = true;
    static constexpr bool wants_every_meta = true;
    static constexpr bool wants_programs = true;
    MidiFile& m;
    int16_t handle;
    MidiMeta& meta;
    int track;
    int64_t notes = 0;

    void note_on(uint8_t, uint8_t, uint64_t) { ++notes; }
    void note_off(uint8_t, uint8_t, uint64_t) {}
    void program(uint8_t channel, uint8_t program, uint64_t ticks) {
        meta.programs.push_back({ticks, 0, track, channel, program});
    }
    void every_meta(uint8_t type, uint32_t data, uint32_t length, uint64_t ticks) {
        const bool text = type >= 0x01 && type <= 0x07;
        if (!text && type != 0x51 && type != 0x58 && type != 0x59) return;
        // A longer text is cut to the limit, which also bounds the memory a large declared length
        // can claim.
        const uint32_t wanted =
            length < MidiMeta::text_bytes_kept ? length : MidiMeta::text_bytes_kept;
        std::string bytes(wanted, '\0');
        const uint32_t got =
            copy_bytes(m, handle, data, wanted, reinterpret_cast<uint8_t*>(bytes.data()));
        // A read may come up short, so the string shrinks to what arrived, and the branches below
        // test `got` before they index `b`.
        bytes.resize(got);
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        if (text) {
            meta.texts.push_back({ticks, 0, track, type, std::move(bytes)});
        } else if (type == 0x51 && got >= 3) {
            // Big-endian: the bytes 07 A1 20 give 500000, which is 120 quarters a minute.
            const auto microseconds = static_cast<uint32_t>(b[0] << 16 | b[1] << 8 | b[2]);
            if (microseconds != 0) meta.tempi.push_back({ticks, 0, microseconds});
        } else if (type == 0x58 && got >= 2 && b[0] >= 1 && b[1] <= 5) {
            // The second byte is a power of two: 6 and 3 make 6/8. The limit of 5 keeps the
            // denominator to 32.
            meta.time_signatures.push_back({ticks, 0, b[0], 1 << b[1]});
        } else if (type == 0x59 && got >= 2) {
            // The byte is signed: 0xFD is -3, three flats.
            const int fifths = static_cast<int8_t>(b[0]);
            if (fifths >= -7 && fifths <= 7)
                meta.key_signatures.push_back({ticks, 0, fifths, b[1] == 1});
        }
    }
};

template <class Event>
void order(std::vector<Event>& events) {
    // Events arrive track after track, so a stable sort leaves those at one tick in track order,
    // then file order.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
}

// The times of a list in tick order, the tempo cursor of an SMPTE time base going on.
template <class Event>
void timed(MidiFile& m, std::vector<Event>& events) {
    // Needs the list already ordered by tick. The cursor goes back to 0 because each list starts
    // again from its lowest tick.
    m.tempo_cursor = 0;
    for (Event& e : events) e.time = midi_tick_time(m, e.tick);
    m.tempo_cursor = 0;
}

}  // namespace

// Relies on the sorted list: where several tracks use the channel, the earliest tick wins, then
// the lower track.
int MidiMeta::first_program(int channel) const {
    for (const Program& p : programs)
        if (p.channel == channel) return p.program;
    return -1;
}

int MidiMeta::track_at(uint32_t body) const {
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].body == body) return static_cast<int>(i);
    return -1;
}

void read_midi_meta(Conversion& c, int16_t handle, MidiMeta& meta) {
    MidiFile& m = c.midi;
    meta = MidiMeta{};
    meta.format = m.format;
    meta.ticks_per_quarter = m.ticks_per_quarter;
    uint32_t pos = m.tracks_start;
    for (uint32_t counted = 0; counted < m.track_count; ++counted) {
        uint32_t body;
        uint64_t declared_end;
        if (!next_track_chunk(m, handle, pos, body, declared_end)) break;
        TrackSpan span = track_span(m, body, declared_end);
        const int track = static_cast<int>(meta.tracks.size());
        // Marks where this track's texts begin, so the name search below passes over those of
        // earlier tracks. This works only while the texts are still unsorted.
        const size_t texts_before = meta.texts.size();
        MetaPass pass{m, handle, meta, track};
        const TrackEnd end = scan_track(m, handle, span, pass);
        MidiMeta::Track t{body, pass.notes, false, {}};
        for (size_t i = texts_before; i < meta.texts.size() && !t.named; ++i) {
            if (meta.texts[i].type != 0x03) continue;
            // An empty name event also counts, and later ones are then ignored.
            t.named = true;
            t.name = meta.texts[i].bytes;
        }
        meta.tracks.push_back(std::move(t));
        if (!next_chunk(m, handle, span, end, declared_end, pos)) break;
    }
    // Sorting comes before timing, and `tracks` stays in file order because the events hold
    // indices into it.
    order(meta.texts);
    order(meta.time_signatures);
    order(meta.key_signatures);
    order(meta.tempi);
    order(meta.programs);
    timed(m, meta.texts);
    timed(m, meta.time_signatures);
    timed(m, meta.key_signatures);
    timed(m, meta.tempi);
    timed(m, meta.programs);
}
