// Accidentals through the bar.
#include "accidentals.h"

#include <algorithm>

#include "accidental_state.h"
#include "bars.h"
#include "spelling.h"

namespace {

ScoreAccidental accidental_of(int alter) {
    switch (alter) {
        case 2:
            return ScoreAccidental::double_sharp;
        case 1:
            return ScoreAccidental::sharp;
        case -1:
            return ScoreAccidental::flat;
        case -2:
            return ScoreAccidental::flat_flat;
        default:
            return ScoreAccidental::natural;
    }
}

void staff_accidentals(const Score& score, ScoreStaff& staff, int64_t bar) {
    std::vector<uint32_t> order(staff.notes.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // In time order; at one time, the lower first, as a reader takes a chord.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const ScoreNote& x = staff.notes[a];
        const ScoreNote& y = staff.notes[b];
        return x.start != y.start ? x.start < y.start : x.pitch < y.pitch;
    });
    AccidentalState state;
    int64_t current_bar = -1;
    for (uint32_t i : order) {
        ScoreNote& n = staff.notes[i];
        const int64_t b = n.start / bar;
        if (b != current_bar) {
            state.start_bar(key_at(score, b * bar).fifths);
            current_bar = b;
        }
        n.accidental = state.note(n.step, n.alter, n.octave, false) != nullptr
                           ? accidental_of(n.alter)
                           : ScoreAccidental::none;
    }
}

}  // namespace

void place_accidentals(Score& score) {
    const int64_t bar = bar_ticks(score);
    if (bar <= 0) return;
    for (ScorePart& part : score.parts)
        for (ScoreStaff& staff : part.staves)
            if (!staff.drum) staff_accidentals(score, staff, bar);
}
