// Accidentals through the bar.
#include "accidentals.h"

#include <algorithm>

#include "accidental_state.h"
#include "bars.h"
#include "meter_map.h"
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
    for (size_t g = 0; g < order.size();) {
        // The notes struck together; two of one step and octave but different alterations
        // (a B and a B flat at once) both show theirs.
        size_t end = g;
        while (end < order.size() && staff.notes[order[end]].start == staff.notes[order[g]].start)
            ++end;
        // The bar as the meter map lays them out (pickups, changes of metre), with its key;
        // without the map, bars of the first metre.
        const int64_t start = staff.notes[order[g]].start;
        const int64_t b =
            score.measures.empty() ? start / bar : static_cast<int64_t>(bar_at(score, start));
        if (b != current_bar) {
            // Keys found from the notes come after the meter map: they hold from their time.
            if (score.measures.empty() || score.keys.empty()) {
                state.start_bar(key_at(score, b * bar).fifths);
            } else if (score.find_key) {
                state.start_bar(key_at(score, score.measures[static_cast<size_t>(b)].start).fifths);
            } else {
                const size_t k = score.measures[static_cast<size_t>(b)].key;
                state.start_bar(score.keys[std::min(k, score.keys.size() - 1)].fifths);
            }
            current_bar = b;
        }
        for (size_t i = g; i < end; ++i) {
            ScoreNote& n = staff.notes[order[i]];
            bool clash = false;
            for (size_t j = g; j < end; ++j) {
                const ScoreNote& o = staff.notes[order[j]];
                clash = clash ||
                        (j != i && o.step == n.step && o.octave == n.octave && o.alter != n.alter);
            }
            const bool needed = state.note(n.step, n.alter, n.octave, false) != nullptr;
            n.accidental = needed || clash ? accidental_of(n.alter) : ScoreAccidental::none;
        }
        for (size_t i = g; i < end; ++i) {
            const ScoreNote& n = staff.notes[order[i]];
            for (size_t j = i + 1; j < end; ++j) {
                const ScoreNote& o = staff.notes[order[j]];
                if (o.step == n.step && o.octave == n.octave && o.alter != n.alter)
                    state.unsettle(n.step, n.octave);
            }
        }
        g = end;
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
