// The notes of one row of a Standard MIDI File: its track's events scanned for its
// channel, note-ons and note-offs paired into the note list.
#include <cstring>

#include "midi_file.h"
#include "midi_time.h"
#include "midi_track_scan.h"
#include "note_lists.h"

using namespace smf;

namespace {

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

}  // namespace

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
