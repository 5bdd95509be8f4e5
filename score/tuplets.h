// Triplets: the stretches of a staff written three in the time of two. The grid stage
// finds them (a beat, or half or quarter of one, whose starts lie on thirds of it); the
// bars stage writes the values inside one (bars.h), with the time modification and the
// bracket at the stretch's ends, and ties a note where it leaves it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>

#include "score_model.h"

// A written piece's place in a triplet: none (actual 0), or 3 in the time of 2 of
// `normal_kind` (the written kind, as WrittenValue::kind, of the plain value halving the
// stretch), with the bracket's start or stop on it.
struct TupletMark {
    int actual = 0;
    int normal = 0;
    int normal_kind = 0;
    bool start = false;
    bool stop = false;
};

// The stretch in triplets of `staff` holding `at`, or nullptr.
inline const std::pair<int64_t, int64_t>* triplet_at(const ScoreStaff& staff, int64_t at) {
    const auto& t = staff.triplets;
    auto it = std::upper_bound(
        t.begin(), t.end(), at,
        [](int64_t x, const std::pair<int64_t, int64_t>& s) { return x < s.first; });
    if (it == t.begin()) return nullptr;
    --it;
    return at < it->second ? &*it : nullptr;
}

// The start of the first stretch in triplets after `at`, or the largest time.
inline int64_t next_triplet(const ScoreStaff& staff, int64_t at) {
    const auto& t = staff.triplets;
    auto it = std::upper_bound(
        t.begin(), t.end(), at,
        [](int64_t x, const std::pair<int64_t, int64_t>& s) { return x < s.first; });
    return it == t.end() ? std::numeric_limits<int64_t>::max() : it->first;
}

// The tuplets stage, run by the grid stage per staff: the stretches of `staff` in
// triplets, from its starts (ticks, sorted) and the bars of the score. In `exact` mode a
// beat is in triplets when its starts lie on its thirds (or sixths, twelfths; `slack`
// ticks early counting as on them) and not on the plain grid `plain`; otherwise when they
// lie within a quarter of the plain step of its thirds, or nearer them than half as far as
// from the plain grid. Returns, per stretch, the grid step the notes in it are rounded to.
struct TripletPlan {
    std::vector<std::pair<int64_t, int64_t>> stretches;
    std::vector<int64_t> steps;  // the grid step inside each stretch
};
TripletPlan plan_triplets(const Score& score, const std::vector<int64_t>& starts, int64_t plain,
                          bool exact, int64_t slack);
