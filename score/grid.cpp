// Grid and merging of one pitch.
#include "grid.h"

#include <algorithm>
#include <numeric>

namespace {

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// To the nearest multiple of `step`; a half to the later one.
int64_t round_to(int64_t value, int64_t step) {
    return floor_div(2 * value + step, 2 * step) * step;
}

// The notes of one staff onto the grid and merged by pitch.
void grid_staff(ScoreStaff& staff, int64_t step, bool rounding, ScoreSummary& summary) {
    std::vector<ScoreNote>& kept = staff.notes;
    for (ScoreNote& n : kept) {
        const ScoreNote before = n;
        if (rounding) {
            n.start = round_to(n.start, step);
            n.end = round_to(n.end, step);
        }
        if (n.end <= n.start) n.end = n.start + step;
        n.moved = n.start != before.start || n.end != before.end;
    }
    // By pitch, then start: one of a pitch that starts together with another becomes
    // part of it, the longer; one still sounding when the next of its pitch starts ends.
    std::sort(kept.begin(), kept.end(), [](const ScoreNote& x, const ScoreNote& y) {
        if (x.pitch != y.pitch) return x.pitch < y.pitch;
        if (x.start != y.start) return x.start < y.start;
        return x.end > y.end;
    });
    size_t count = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const ScoreNote n = kept[i];
        if (count > 0) {
            ScoreNote& last = kept[count - 1];
            if (last.pitch == n.pitch && last.start == n.start) {
                ++summary.merged;  // the longer came first
                continue;
            }
            if (last.pitch == n.pitch && last.end > n.start) {
                last.end = n.start;
                last.moved = 1;
            }
        }
        kept[count++] = n;
    }
    kept.resize(count);
    for (const ScoreNote& n : kept) summary.moved += n.moved;
    summary.notes += static_cast<int64_t>(kept.size());
}

}  // namespace

void grid_notes(Score& score, ScoreSummary& summary) {
    const int64_t beat = score.meters.front().beat;
    const int64_t part = score.ticks_per_quarter / 32;  // ticks of a 128th
    // A dotted beat (a multiple of three 32nds) is shared in twelfths, a plain one in
    // eighths.
    const bool dotted = beat / (score.ticks_per_quarter / 8) % 3 == 0;
    const int64_t fine = dotted ? beat / 12 : beat / 8;
    const int64_t coarse = dotted ? beat / 6 : beat / 4;
    bool on_fine_grid = true;
    for (const ScorePart& p : score.parts)
        for (const ScoreStaff& st : p.staves)
            for (const ScoreNote& n : st.notes)
                on_fine_grid = on_fine_grid && n.start % fine == 0 && n.end % fine == 0;

    int64_t step;
    bool rounding = true;
    if (score.grid == 0 && on_fine_grid) {
        step = fine;
        rounding = false;
    } else if (score.grid == 0) {
        step = coarse;
    } else {
        step = int64_t{128} / score.grid * part;
    }
    int64_t positions = 0;  // the greatest common divisor of every start and end
    for (ScorePart& p : score.parts)
        for (ScoreStaff& st : p.staves) {
            grid_staff(st, step, rounding, summary);
            for (const ScoreNote& n : st.notes)
                positions = std::gcd(positions, std::gcd(n.start, n.end));
        }
    score.grid_step = step;
    // The grid as a note value (a twelfth of a dotted beat is a plain value too). Notes
    // left where they are lie on the rounding grid when they all fit it.
    const int64_t shown = !rounding && positions % coarse == 0 ? coarse : step;
    summary.grid = static_cast<int>(score.ticks_per_quarter * 4 / shown);
}
