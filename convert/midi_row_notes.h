// The notes of a row: note-ons and note-offs paired first in first out per note number,
// and the row's first 3000 notes (by start, then pitch) kept as they end. The table pass
// keeps the notes of every row while it reads a track; a row is scanned on its own only
// where the table pass could not order its notes.
#pragma once
#include <cstdint>

#include "conversion.h"
#include "midi_time.h"

namespace smf {

// Empties the pairing (no note sounding).
void clear_pairing(NotePairing& p);

// Empties a row's kept notes.
void clear_kept(RowKeep& k);

// The key the kept notes are ordered by: the time of a start, or its tick where the time
// is not known yet (an SMPTE time base before the whole tempo map is read).
inline uint64_t start_key(MidiFile& m, uint64_t tick, bool by_tick) {
    return by_tick ? tick : static_cast<uint64_t>(midi_tick_time(m, tick));
}

// Whether a note starting at `tick` is kept: the first 3000 in the row's order are. Past
// them, a note starting with the latest kept ones and lower than the highest of those
// takes its place (the latest of that pitch, sounding or ended, is let go).
bool keep_start(MidiFile& m, RowKeep& k, uint8_t note, uint64_t tick, bool by_tick);

// Adds an ended kept note.
inline void keep_note(RowKeep& k, uint8_t note, uint64_t start, uint64_t end) {
    if (k.count < note_pool_size) k.notes[k.count++] = MidiNote{start, end, note};
}

// The pairing of note-ons and note-offs; `Sink` decides at a note's start whether it is
// kept (start) and takes each kept note when it ends (end).
template <class Sink>
inline void pair_note_on(NotePairing& p, uint8_t note, uint64_t tick, Sink& sink) {
    if (p.count[note] == pending_depth) {
        // Too many of one number sounding: the oldest ends where the new one starts.
        const uint64_t start = p.start[note][p.first[note]];
        p.first[note] = static_cast<uint8_t>((p.first[note] + 1) % pending_depth);
        --p.count[note];
        if ((start & NotePairing::not_kept) == 0) sink.end(note, start, tick);
    }
    const bool kept = sink.start(note, tick);
    p.start[note][(p.first[note] + p.count[note]) % pending_depth] =
        kept ? tick : tick | NotePairing::not_kept;
    ++p.count[note];
}

template <class Sink>
inline void pair_note_off(NotePairing& p, uint8_t note, uint64_t tick, Sink& sink) {
    if (p.count[note] == 0) return;  // closes nothing
    const uint64_t start = p.start[note][p.first[note]];
    p.first[note] = static_cast<uint8_t>((p.first[note] + 1) % pending_depth);
    --p.count[note];
    if ((start & NotePairing::not_kept) == 0) sink.end(note, start, tick);
}

// Notes still sounding end with the track, by note number, first in first out.
template <class Sink>
inline void pair_track_end(NotePairing& p, uint64_t tick, Sink& sink) {
    for (int note = 0; note < 128; ++note) {
        for (; p.count[note] > 0; --p.count[note]) {
            const uint64_t start = p.start[note][p.first[note]];
            p.first[note] = static_cast<uint8_t>((p.first[note] + 1) % pending_depth);
            if ((start & NotePairing::not_kept) == 0)
                sink.end(static_cast<uint8_t>(note), start, tick);
        }
    }
}

// The sink of a row's kept notes.
struct KeptSink {
    MidiFile& m;
    RowKeep& k;
    bool by_tick;
    bool start(uint8_t note, uint64_t tick) { return keep_start(m, k, note, tick, by_tick); }
    void end(uint8_t note, uint64_t start, uint64_t tick) { keep_note(k, note, start, tick); }
};

}  // namespace smf
