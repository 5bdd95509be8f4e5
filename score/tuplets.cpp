// The tuplets stage: which beats of a staff are written in triplets.
#include "tuplets.h"

#include "meter_map.h"

namespace {

// The distance of `at` from the nearest line of the grid `step` laid from `origin`.
int64_t off_grid(int64_t at, int64_t origin, int64_t step) {
    int64_t d = (at - origin) % step;
    if (d < 0) d += step;
    return std::min(d, step - d);
}

// Whether every start in [first, last) lies on the grid, or at most `slack` before a line
// (a time cut to the unit below).
bool fits(const std::vector<int64_t>& starts, size_t first, size_t last, int64_t origin,
          int64_t step, int64_t slack) {
    for (size_t i = first; i < last; ++i) {
        int64_t d = (starts[i] - origin) % step;
        if (d < 0) d += step;
        if (d != 0 && step - d > slack) return false;
    }
    return true;
}

}  // namespace

TripletPlan plan_triplets(const Score& score, const std::vector<int64_t>& starts, int64_t plain,
                          bool exact, int64_t exact_slack) {
    TripletPlan plan;
    const int64_t eighth_of_quarter = score.ticks_per_quarter / 8;  // a 32nd
    const int64_t slack = exact ? exact_slack : plain / 4;
    size_t next = 0;
    for (const ScoreBar& bar : score.measures) {
        // Bars without a start left are passed over at once: a staff costs its starts and
        // bars, not its bars' beats.
        if (next >= starts.size()) break;
        if (starts[next] >= bar.start + bar.length) continue;
        const ScoreMeter& meter = score.meters[bar.meter];
        const int64_t beat = meter.beat;
        // Dotted beats are in threes already; a beat that has no twelfths stays plain.
        if ((beat / eighth_of_quarter) % 3 == 0 || beat % 12 != 0 || plain >= beat) continue;
        const int64_t phase = bar.implicit ? meter_bar_ticks(score, meter) - bar.length : 0;
        const int64_t origin = bar.start - phase;
        for (int64_t b = origin; b < bar.start + bar.length; b += beat) {
            const int64_t from = std::max(b, bar.start);
            const int64_t to = std::min(b + beat, bar.start + bar.length);
            // The starts of this beat: those a little early count with it.
            const int64_t early = exact ? slack : plain / 2;
            while (next < starts.size() && starts[next] < from - early) ++next;
            size_t last = next;
            while (last < starts.size() && starts[last] < to - early) ++last;
            if (last == next) continue;
            if (fits(starts, next, last, b, plain, slack)) continue;
            int64_t step = 0;
            if (exact) {
                // The simplest share of the beat the starts lie on: halves, thirds,
                // quarters, sixths, eighths, twelfths, sixteenths; in threes only when a
                // plain share does not come first.
                const int64_t shares[] = {2, 3, 4, 6, 8, 12, 16};
                for (int64_t share : shares) {
                    if (beat % share != 0 || !fits(starts, next, last, b, beat / share, slack))
                        continue;
                    if (share % 3 == 0) step = beat / share;
                    break;
                }
            } else if (fits(starts, next, last, b, beat / 3, slack)) {
                step = beat / 3;
            } else {
                // Neither within the tolerance: thirds when they are clearly nearer.
                int64_t plain_off = 0, thirds_off = 0;
                for (size_t i = next; i < last; ++i) {
                    plain_off += off_grid(starts[i], b, plain);
                    thirds_off += off_grid(starts[i], b, beat / 3);
                }
                if (thirds_off * 2 < plain_off) step = beat / 3;
            }
            if (step == 0) continue;
            // Triplet sixteenths as two triplets a beat, thirty-seconds as four.
            const int64_t length = step * 3;
            for (int64_t s = b; s < b + beat; s += length) {
                if (s < bar.start || s + length > bar.start + bar.length) continue;
                plan.stretches.push_back({s, s + length});
                plan.steps.push_back(step);
            }
        }
    }
    return plan;
}
