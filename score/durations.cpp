// Small gaps absorbed, detached notes staccato.
#include "durations.h"

#include <algorithm>

#include "bars.h"
#include "rhythm.h"

namespace {

// The written values [from, to) takes, over the bars it crosses.
size_t values_of(const Score& score, int64_t bar, int64_t from, int64_t to) {
    thread_local std::vector<MetrePiece> pieces;
    size_t count = 0;
    for (int64_t at = from; at < to;) {
        const int64_t bar_start = at / bar * bar;
        const int64_t until = std::min(to, bar_start + bar);
        if (!metre_pieces(score, score.meters.front(), at, until, bar_start, false, pieces))
            return 1000;
        count += pieces.size();
        at = until;
    }
    return count;
}

void voice_durations(const Score& score, ScoreStaff& staff, ScoreVoice& voice, int64_t beat,
                     int64_t bar) {
    std::vector<ScoreChord>& chords = voice.chords;
    // A chord sounding half its distance to the next or less, within a beat.
    auto detached = [&](size_t i) {
        if (i + 1 >= chords.size()) return false;
        const int64_t distance = chords[i + 1].start - chords[i].start;
        return 2 * (chords[i].end - chords[i].start) <= distance && distance <= beat;
    };
    std::vector<uint8_t> in_line(chords.size(), 0);
    // A line played clearly detached: three such chords in a row or more.
    for (size_t i = 0; i + 2 < chords.size(); ++i)
        if (detached(i) && detached(i + 1) && detached(i + 2))
            in_line[i] = in_line[i + 1] = in_line[i + 2] = 1;
    for (size_t i = 0; i + 1 < chords.size(); ++i) {
        ScoreChord& c = chords[i];
        const int64_t next = chords[i + 1].start;
        const int64_t gap = next - c.end;
        if (gap <= 0) continue;
        const int64_t length = c.end - c.start;
        const int64_t distance = next - c.start;
        bool staccato = false;
        int64_t target = next;
        if (staff.drum) {
            // A drum is struck, not held: written to the next stroke, or to the end of its
            // beat where the next is further off.
            if (distance > beat) target = std::min(next, (c.end + beat - 1) / beat * beat);
        } else if (3 * gap <= length) {
            // A small gap: part of the note.
        } else if (in_line[i]) {
            staccato = true;
        } else {
            continue;
        }
        // To the next chord, or to the last beat before it, where that takes no more tied
        // values than the note as played.
        const size_t before = std::max<size_t>(1, values_of(score, bar, c.start, c.end));
        int64_t end = target;
        while (end > c.end && values_of(score, bar, c.start, end) > before)
            end = (end - 1) / beat * beat;
        if (end <= c.end) continue;
        staccato = staccato && end == target;
        c.end = end;
        for (uint32_t k = 0; k < c.count; ++k) {
            ScoreNote& n = staff.notes[c.first + k];
            n.end = end;
            n.staccato = staccato;
        }
    }
}

}  // namespace

void write_durations(Score& score) {
    if (score.meters.empty()) return;
    // The beat the metre is felt in: a dotted quarter in compound metres, else the
    // signature's unit.
    const ScoreMeter& m = score.meters.front();
    const int64_t whole = 4 * score.ticks_per_quarter;
    const bool compound = m.denominator >= 8 && m.numerator % 3 == 0 && m.numerator > 3;
    const int64_t beat = compound ? 3 * whole / m.denominator : whole / m.denominator;
    const int64_t bar = bar_ticks(score);
    if (bar <= 0 || beat <= 0) return;
    for (ScorePart& part : score.parts)
        for (ScoreStaff& staff : part.staves) {
            for (ScoreVoice& v : staff.voices) voice_durations(score, staff, v, beat, bar);
        }
}
