// Grid and merging of one pitch. The automatic grid is judged by the starts: the coarsest
// plain grid from a sixteenth to a quarter of it (none finer than a 128th) (with triplets where a
// beat's starts lie on its thirds) that fewest starts miss; a file where more than one start in
// fifty misses even that is unquantised and rounded to a quarter of the beat (a sixth of a dotted
// beat) of its longest metre, beats nearer thirds in triplets. Ends a little before a grid line (as
// many files end every note a tick early) are taken for the line.
#include "grid.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "meter_map.h"
#include "tuplets.h"

namespace {

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// To the nearest multiple of `step` from `origin`; a half to the later one.
int64_t round_to(int64_t value, int64_t step, int64_t origin = 0) {
    return origin + floor_div(2 * (value - origin) + step, 2 * step) * step;
}

// A time cut to the unit below lies up to a unit (8 ticks) before its place.
constexpr int64_t cut_slack = 8;

// The grid of one staff: the plain step and the stretches in triplets with theirs.
struct StaffGrid {
    int64_t plain;
    TripletPlan plan;
    // The stretch holding `at`, or -1: a start from `early` ticks before its first on to
    // `early` before its end, an end from after its first to `early` past its end.
    long stretch_of(int64_t at, int64_t early, bool end) const {
        const auto& s = plan.stretches;
        auto it = std::upper_bound(
            s.begin(), s.end(), at + early,
            [](int64_t x, const std::pair<int64_t, int64_t>& t) { return x < t.first; });
        // The last two that start by then: one may end before `at`, the other start after.
        for (int k = 0; k < 2 && it != s.begin(); ++k) {
            --it;
            const bool inside = end ? at > it->first && at <= it->second + early
                                    : at >= it->first - early && at < it->second - early;
            if (inside) return static_cast<long>(it - s.begin());
        }
        return -1;
    }
    // The step and origin for `at`.
    std::pair<int64_t, int64_t> step_at(int64_t at, int64_t early, bool end) const {
        const long i = stretch_of(at, early, end);
        if (i < 0) return {plain, 0};
        return {plan.steps[static_cast<size_t>(i)], plan.stretches[static_cast<size_t>(i)].first};
    }
};

// `at` onto the grid of the stretch it lies in (a start from its first, an end up to its
// end), else onto the plain grid.
int64_t on_lattice(const StaffGrid& g, int64_t at, bool end) {
    const long i = g.stretch_of(at, 0, end);
    if (i < 0) return round_to(at, g.plain);
    return round_to(at, g.plan.steps[static_cast<size_t>(i)],
                    g.plan.stretches[static_cast<size_t>(i)].first);
}

std::vector<int64_t> starts_of(const ScoreStaff& staff) {
    std::vector<int64_t> starts;
    starts.reserve(staff.notes.size());
    for (const ScoreNote& n : staff.notes) starts.push_back(n.start);
    std::sort(starts.begin(), starts.end());
    return starts;
}

// Starts that lie on none of their grid's lines.
int64_t misfits(const std::vector<int64_t>& starts, const StaffGrid& g, int64_t slack) {
    int64_t count = 0;
    for (int64_t s : starts) {
        const auto [step, origin] = g.step_at(s, slack, false);
        int64_t d = (s - origin) % step;
        if (d < 0) d += step;
        count += d != 0 && step - d > slack;
    }
    return count;
}

// Grace notes: a note of a sixteenth of a beat or less and under half the grid step that
// ends (within `slack`) where a note of another pitch at least twice as long starts, and
// starts with no other note, leaves the timed notes for the staff's graces, led to that note's
// start (where the grid puts it).
void take_graces(ScoreStaff& staff, int64_t plain, int64_t beat, int64_t slack) {
    if (staff.drum) return;
    std::vector<ScoreNote>& notes = staff.notes;
    std::vector<size_t> order(notes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return notes[a].start < notes[b].start; });
    std::vector<bool> grace(notes.size(), false);
    for (size_t k = 0; k < order.size(); ++k) {
        const ScoreNote& n = notes[order[k]];
        const int64_t length = n.end - n.start;
        if (length > beat / 16 + slack || 2 * length >= plain) continue;
        const bool alone = (k == 0 || notes[order[k - 1]].start != n.start) &&
                           (k + 1 == order.size() || notes[order[k + 1]].start != n.start);
        if (!alone) continue;
        // The note starting where it ends.
        for (size_t j = k + 1; j < order.size(); ++j) {
            const ScoreNote& m = notes[order[j]];
            if (m.start > n.end + slack) break;
            if (m.start >= n.end - slack && m.end - m.start >= 2 * length && m.pitch != n.pitch &&
                !grace[order[j]]) {
                grace[order[k]] = true;
                staff.graces.push_back({m.start, n.pitch});  // put on the grid with the notes
                break;
            }
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < notes.size(); ++i)
        if (!grace[i]) notes[kept++] = notes[i];
    notes.resize(kept);
    std::stable_sort(
        staff.graces.begin(), staff.graces.end(),
        [](const ScoreStaff::Grace& a, const ScoreStaff::Grace& b) { return a.at < b.at; });
}

// The notes of one staff onto their grid and merged by pitch.
void grid_staff(ScoreStaff& staff, const StaffGrid& g, bool rounding, int64_t end_slack,
                ScoreSummary& summary) {
    std::vector<ScoreNote>& kept = staff.notes;
    const int64_t slack = std::max(cut_slack, end_slack);
    const int64_t early = rounding ? g.plain / 2 : slack;
    for (ScoreNote& n : kept) {
        const ScoreNote before = n;
        const auto [step, origin] = g.step_at(n.start, early, false);
        n.start = round_to(n.start, step, origin);
        const auto [end_step, end_origin] = g.step_at(n.end, end_slack + cut_slack, true);
        // An end a little before a line: the line.
        int64_t d = (n.end - end_origin) % end_step;
        if (d < 0) d += end_step;
        const bool snapped = d != 0 && end_step - d <= end_slack + cut_slack;
        if (snapped)
            n.end += end_step - d;
        else
            n.end = round_to(n.end, end_step, end_origin);
        // Each time on the lattice of where it lies, in a stretch or not.
        n.start = on_lattice(g, n.start, false);
        n.end = on_lattice(g, n.end, true);
        if (n.end <= n.start) n.end = n.start + step;
        // A time cut to the unit below is where the file has it: not moved.
        const bool start_moved = n.start > before.start + slack || n.start < before.start;
        const bool end_moved = !snapped && std::abs(n.end - before.end) > cut_slack;
        n.moved = start_moved || end_moved;
        if (snapped && !n.moved && end_step - d > cut_slack) ++summary.ends_snapped;
        if (g.stretch_of(n.start, 0, false) >= 0) ++summary.triplet_notes;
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
    staff.triplets = g.plan.stretches;
}

}  // namespace

void grid_notes(Score& score, ScoreSummary& summary) {
    // The beat of the metre that lasts longest.
    int64_t beat = score.meters.front().beat;
    {
        int64_t longest = -1;
        for (size_t i = 0; i < score.meters.size(); ++i) {
            const int64_t until =
                i + 1 < score.meters.size() ? score.meters[i + 1].at : INT64_MAX / 2;
            if (until - score.meters[i].at > longest) {
                longest = until - score.meters[i].at;
                beat = score.meters[i].beat;
            }
        }
    }
    const int64_t part = score.ticks_per_quarter / 32;  // ticks of a 128th
    // A dotted beat (a multiple of three 32nds) is shared in sixths, a plain one in
    // quarters: the sixteenth of a quarter beat.
    const bool dotted = beat / (score.ticks_per_quarter / 8) % 3 == 0;
    const int64_t coarse = dotted ? beat / 6 : beat / 4;
    int64_t last_end = 0;
    std::vector<std::vector<int64_t>> starts;
    // A time cut to the unit below, or a few of the file's ticks early, is on its line.
    const int64_t slack = std::max(cut_slack, score.end_slack);
    // Grace notes first, judged against the coarse grid: the grid is judged without them.
    if (score.grid == 0)
        for (ScorePart& p : score.parts)
            for (ScoreStaff& st : p.staves) take_graces(st, coarse, beat, slack);
    for (const ScorePart& p : score.parts)
        for (const ScoreStaff& st : p.staves) {
            starts.push_back(starts_of(st));
            for (const ScoreNote& n : st.notes) last_end = std::max(last_end, n.end);
        }
    map_bars(score, last_end);

    // Per staff in order, the grid.
    std::vector<StaffGrid> grids;
    bool rounding = true;
    int64_t plain = coarse;
    if (score.grid != 0) {
        plain = int64_t{128} / score.grid * part;
        for (size_t i = 0; i < starts.size(); ++i) grids.push_back({plain, {}});
    } else {
        // The coarsest plain grid, with triplets, that the starts lie on: all of them but
        // a few (ornaments played out, a tuplet of five), no more than on the finest.
        std::vector<std::vector<StaffGrid>> trials;
        std::vector<int64_t> off, steps;
        int64_t total = 0;
        for (const std::vector<int64_t>& s : starts) total += static_cast<int64_t>(s.size());
        // From the sixteenth (a sixth of a dotted beat) down to a quarter of it, none finer
        // than a 128th: a finer grid would take a played-in file's every nuance for a
        // written value.
        for (const int64_t p : {coarse, coarse / 2, coarse / 4}) {
            if (p < part || p % part != 0) continue;
            std::vector<StaffGrid> trial;
            int64_t misfit = 0;
            for (const std::vector<int64_t>& s : starts) {
                trial.push_back({p, plan_triplets(score, s, p, true, slack)});
                misfit += misfits(s, trial.back(), slack);
            }
            trials.push_back(std::move(trial));
            off.push_back(misfit);
            steps.push_back(p);
        }
        const int64_t fewest = off.empty() ? 0 : *std::min_element(off.begin(), off.end());
        const bool quantised = !off.empty() && fewest * 50 <= total;
        for (size_t i = 0; quantised && i < off.size(); ++i) {
            if (off[i] != fewest) continue;
            plain = steps[i];
            grids = std::move(trials[i]);
            rounding = false;
            break;
        }
        if (!quantised) {
            plain = coarse;
            for (const std::vector<int64_t>& s : starts)
                grids.push_back({plain, plan_triplets(score, s, plain, false, slack)});
        }
    }
    size_t index = 0;
    int64_t positions = 0;
    for (ScorePart& p : score.parts)
        for (ScoreStaff& st : p.staves) {
            summary.grace_notes += static_cast<int64_t>(st.graces.size());
            summary.notes += static_cast<int64_t>(st.graces.size());  // written too
            for (ScoreStaff::Grace& gr : st.graces) gr.at = on_lattice(grids[index], gr.at, false);
            grid_staff(st, grids[index++], rounding, score.end_slack, summary);
            for (const ScoreNote& n : st.notes)
                positions = std::gcd(positions, std::gcd(n.start, n.end));
        }
    score.grid_step = plain;
    summary.grid = static_cast<int>(score.ticks_per_quarter * 4 / plain);
}
