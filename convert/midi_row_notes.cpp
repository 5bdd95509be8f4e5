// The notes of one row of a Standard MIDI File: the kept notes of the table pass into the
// note list, and the scan of a row's track on its own where it is needed.
#include "midi_row_notes.h"

#include <cstring>

#include "midi_file.h"
#include "midi_time.h"
#include "midi_track_scan.h"
#include "note_lists.h"

using namespace smf;

namespace smf {

void clear_pairing(NotePairing& p) {
    std::memset(p.first, 0, sizeof p.first);
    std::memset(p.count, 0, sizeof p.count);
}

void clear_kept(RowKeep& k) {
    clear_pairing(k.sounding);
    k.started = 0;
    k.count = 0;
    ++k.latest_generation;  // no note number counts at the latest start
}

namespace {

void count_latest(RowKeep& k, uint8_t note) {
    if (k.latest_stamp[note] != k.latest_generation) {
        k.latest_stamp[note] = k.latest_generation;
        k.latest_count[note] = 0;
    }
    ++k.latest_count[note];
}

// Lets the latest kept note of number `note` with the latest start go: the last of them
// still sounding, else the last of them that ended.
void let_go(MidiFile& m, RowKeep& k, uint8_t note, bool by_tick) {
    NotePairing& p = k.sounding;
    for (int j = p.count[note] - 1; j >= 0; --j) {
        uint64_t& start = p.start[note][(p.first[note] + j) % pending_depth];
        if ((start & NotePairing::not_kept) == 0 &&
            start_key(m, start, by_tick) == k.latest_start) {
            start |= NotePairing::not_kept;
            return;
        }
    }
    for (int j = k.count - 1; j >= 0; --j) {
        if (k.notes[j].note == note && start_key(m, k.notes[j].start, by_tick) == k.latest_start) {
            std::memmove(&k.notes[j], &k.notes[j + 1], (k.count - 1 - j) * sizeof k.notes[0]);
            --k.count;
            return;
        }
    }
}

}  // namespace

bool keep_start(MidiFile& m, RowKeep& k, uint8_t note, uint64_t tick, bool by_tick) {
    // Starts come in order within a track, so the notes past the 3000th that may still be
    // kept are those with the latest start.
    const uint64_t key = start_key(m, tick, by_tick);
    if (k.started < note_pool_size) {
        if (k.started == 0 || key != k.latest_start) {
            k.latest_start = key;
            ++k.latest_generation;
        }
        count_latest(k, note);
        ++k.started;
        return true;
    }
    if (key != k.latest_start) return false;
    int highest = -1;
    for (int n = 127; n > note && highest < 0; --n) {
        if (k.latest_stamp[n] == k.latest_generation && k.latest_count[n] > 0) highest = n;
    }
    if (highest < 0) return false;
    let_go(m, k, static_cast<uint8_t>(highest), by_tick);
    --k.latest_count[highest];
    count_latest(k, note);
    return true;
}

}  // namespace smf

namespace {

// The events of one row's track, for its channel only.
template <class Sink>
struct RowScan {
    static constexpr bool wants_meta = false;
    NotePairing& pairing;
    Sink& sink;
    uint8_t channel;
    void note_on(uint8_t ch, uint8_t note, uint64_t ticks) {
        if (ch == channel) pair_note_on(pairing, note, ticks, sink);
    }
    void note_off(uint8_t ch, uint8_t note, uint64_t ticks) {
        if (ch == channel) pair_note_off(pairing, note, ticks, sink);
    }
    void meta(uint8_t, const uint8_t*, uint32_t, uint64_t) {}
    void track_name(uint32_t, uint32_t) {}
};

template <class Sink>
TrackEnd scan_row(MidiFile& m, int16_t handle, const MidiRow& row, NotePairing& pairing,
                  Sink& sink) {
    clear_pairing(pairing);
    TrackSpan span = row.span;
    RowScan<Sink> scan{pairing, sink, row.channel};
    const TrackEnd end = scan_track(m, handle, span, scan);
    pair_track_end(pairing, end.ticks, sink);
    return end;
}

// Every note, with its times.
struct EverySink {
    MidiFile& m;
    MidiNoteTaker take;
    void* context;
    bool start(uint8_t, uint64_t) { return true; }
    void end(uint8_t note, uint64_t start, uint64_t tick) {
        const int32_t from = midi_tick_time(m, start);
        const int32_t to = midi_tick_time(m, tick);
        take(context, static_cast<int16_t>(note - middle_c), from, to > from ? to - from : 1);
    }
};

}  // namespace

void collect_midi_row(Conversion& c, int16_t handle, int row) {
    MidiFile& m = c.midi;
    if (row < 0 || row >= m.row_total) return;
    MidiRow& r = m.rows[row];
    RowKeep& k = m.kept[r.slot];
    m.tempo_cursor = 0;
    if (r.scan_again) {
        // The tempo map is whole and the beat known now: the row's notes are kept in the order
        // of their times.
        clear_kept(k);
        KeptSink sink{m, k, false};
        scan_row(m, handle, r, k.sounding, sink);
        r.scan_again = false;
        r.kept_units = m.units_per_quarter;
        m.tempo_cursor = 0;
    }
    NoteLists& notes = c.notes;
    for (int i = 0; i < k.count && notes.node_count < note_pool_size; ++i) {
        const MidiNote& n = k.notes[i];
        const int32_t start = midi_tick_time(m, n.start);
        const int32_t end = midi_tick_time(m, n.end);
        NoteNode* node = &notes.note_pool[notes.node_count];
        node->pitch = static_cast<int16_t>(n.note - middle_c);
        node->start = start;
        node->duration = end > start ? end - start : 1;  // a note of no length lasts one unit
        node->next = nullptr;
        node->prev = nullptr;
        insert_note(notes, node);
        ++notes.node_count;
    }
}

void each_midi_row_note(Conversion& c, int16_t handle, int row, MidiNoteTaker take, void* context) {
    MidiFile& m = c.midi;
    if (row < 0 || row >= m.row_total) return;
    m.tempo_cursor = 0;
    EverySink sink{m, take, context};
    scan_row(m, handle, m.rows[row], m.again, sink);
    m.tempo_cursor = 0;
}
