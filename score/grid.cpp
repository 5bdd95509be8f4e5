// Grid and merging of one pitch. The automatic grid is judged by the starts: the coarsest
// plain grid (with triplets where a beat's starts lie on its thirds) that every start
// lies on; a file whose starts fit none is unquantised and rounded to the sixteenth (or a
// sixth of a dotted beat), beats nearer thirds in triplets. Ends a little before a grid
// line (as many files end every note a tick early) are taken for the line.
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
    // The stretch holding `at`, `early` ticks before its start counting with it; or -1.
    long stretch_of(int64_t at, int64_t early, bool end) const {
        const auto& s = plan.stretches;
        auto it = std::upper_bound(
            s.begin(), s.end(), at + early,
            [](int64_t x, const std::pair<int64_t, int64_t>& t) { return x < t.first; });
        if (it == s.begin()) return -1;
        --it;
        const bool inside =
            end ? at <= it->second + early && at > it->first : at < it->second - early;
        return inside ? static_cast<long>(it - s.begin()) : -1;
    }
    // The step and origin for `at`.
    std::pair<int64_t, int64_t> step_at(int64_t at, int64_t early, bool end) const {
        const long i = stretch_of(at, early, end);
        if (i < 0) return {plain, 0};
        return {plan.steps[static_cast<size_t>(i)], plan.stretches[static_cast<size_t>(i)].first};
    }
};

std::vector<int64_t> starts_of(const ScoreStaff& staff) {
    std::vector<int64_t> starts;
    starts.reserve(staff.notes.size());
    for (const ScoreNote& n : staff.notes) starts.push_back(n.start);
    std::sort(starts.begin(), starts.end());
    return starts;
}

// Starts that lie on none of their grid's lines.
int64_t misfits(const std::vector<int64_t>& starts, const StaffGrid& g) {
    int64_t count = 0;
    for (int64_t s : starts) {
        const auto [step, origin] = g.step_at(s, cut_slack, false);
        int64_t d = (s - origin) % step;
        if (d < 0) d += step;
        count += d != 0 && step - d > cut_slack;
    }
    return count;
}

// The notes of one staff onto their grid and merged by pitch.
void grid_staff(ScoreStaff& staff, const StaffGrid& g, bool rounding, int64_t end_slack,
                ScoreSummary& summary) {
    std::vector<ScoreNote>& kept = staff.notes;
    const int64_t early = rounding ? g.plain / 2 : cut_slack;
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
        if (n.end <= n.start) n.end = n.start + step;
        // A time cut to the unit below is where the file has it: not moved.
        const bool start_moved = std::abs(n.start - before.start) > cut_slack;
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
    const int64_t beat = score.meters.front().beat;
    const int64_t part = score.ticks_per_quarter / 32;  // ticks of a 128th
    // A dotted beat (a multiple of three 32nds) is shared in sixths, a plain one in
    // quarters: the sixteenth of a quarter beat.
    const bool dotted = beat / (score.ticks_per_quarter / 8) % 3 == 0;
    const int64_t coarse = dotted ? beat / 6 : beat / 4;
    int64_t last_end = 0;
    std::vector<std::vector<int64_t>> starts;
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
        // The coarsest plain grid, with triplets, that every start lies on.
        bool found = false;
        for (const int64_t p : {coarse, coarse / 2, coarse / 4}) {
            if (found || p <= 0 || p % part != 0) continue;
            std::vector<StaffGrid> trial;
            int64_t off = 0;
            for (const std::vector<int64_t>& s : starts) {
                trial.push_back({p, plan_triplets(score, s, p, true)});
                off += misfits(s, trial.back());
            }
            if (off == 0) {
                found = true;
                plain = p;
                grids = std::move(trial);
            }
        }
        if (!found) {
            plain = coarse;
            for (const std::vector<int64_t>& s : starts)
                grids.push_back({plain, plan_triplets(score, s, plain, false)});
        } else {
            rounding = false;
        }
    }
    size_t index = 0;
    int64_t positions = 0;
    for (ScorePart& p : score.parts)
        for (ScoreStaff& st : p.staves) {
            grid_staff(st, grids[index++], rounding, score.end_slack, summary);
            for (const ScoreNote& n : st.notes)
                positions = std::gcd(positions, std::gcd(n.start, n.end));
        }
    score.grid_step = plain;
    summary.grid = static_cast<int>(score.ticks_per_quarter * 4 / plain);
}
