// The meter map: bars from the changes of time signature, with the key in force.
#include "meter_map.h"

#include <algorithm>

namespace {

// Turns a score's changes of time signature and key into its list of bars. settle_maps has to run
// before map_bars, which relies on both lists being in time order and starting at 0. map_bars lays
// the bars end to end, then a second pass gives each its key as an index into score.keys. bar_at
// searches the finished bars.
template <class Change>
void settle(std::vector<Change>& changes) {
    // The sort is stable, so of changes at one time the last given replaces the others below.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.at < b.at; });
    std::vector<Change> kept;
    for (const Change& c : changes) {
        if (c.at < 0) continue;
        if (!kept.empty() && kept.back().at == c.at)
            kept.back() = c;
        else
            kept.push_back(c);
    }
    // When all lie before 0, the earliest is kept. The first one kept moves to 0: a lone change at
    // 480 holds from the start.
    if (kept.empty() && !changes.empty()) kept.push_back(changes.front());
    if (!kept.empty()) kept.front().at = 0;
    changes = std::move(kept);
}

}  // namespace

int64_t meter_bar_ticks(const Score& score, const ScoreMeter& m) {
    return score.ticks_per_quarter * 4 / m.denominator * m.numerator;
}

int64_t meter_beat_ticks(int64_t ticks_per_quarter, int numerator, int denominator) {
    const int64_t note = ticks_per_quarter * 4 / denominator;
    // At 480 ticks a quarter, 6/8 has a beat of 720, while 3/8 keeps 240.
    if (denominator >= 8 && numerator > 3 && numerator % 3 == 0) return 3 * note;
    return note;
}

void settle_maps(Score& score) {
    settle(score.meters);
    settle(score.keys);
    std::vector<ScoreKey> keys;
    for (const ScoreKey& k : score.keys)
        if (keys.empty() || keys.back().fifths != k.fifths || keys.back().minor != k.minor)
            keys.push_back(k);
    score.keys = std::move(keys);
}

void map_bars(Score& score, int64_t end, int64_t most_bars) {
    std::vector<ScoreBar>& bars = score.measures;
    bars.clear();
    const std::vector<ScoreMeter>& map = score.meters;
    if (map.empty()) return;
    size_t in_force = 0;
    int64_t at = 0;
    int64_t number = 1;
    auto same = [](const ScoreMeter& a, const ScoreMeter& b) {
        return a.numerator == b.numerator && a.denominator == b.denominator;
    };
    if (map.size() >= 2) {
        const ScoreMeter& a = map[0];
        const ScoreMeter& b = map[1];
        // At 480 ticks a quarter, 1/4 at 0 and 4/4 at 480 make a pickup: 480 fills the first bar
        // and is less than 1920.
        if (!same(a, b) && b.at <= meter_bar_ticks(score, a) && b.at < meter_bar_ticks(score, b)) {
            bars.push_back({0, b.at, 0, true, true, true, 1, 0});
            at = b.at;
            in_force = 1;
        }
    }
    while ((at < end || bars.empty()) && static_cast<int64_t>(bars.size()) < most_bars) {
        while (in_force + 1 < map.size() && map[in_force + 1].at <= at) ++in_force;
        int64_t length = meter_bar_ticks(score, map[in_force]);
        // A change inside the bar ends it there.
        if (in_force + 1 < map.size() && map[in_force + 1].at < at + length)
            length = map[in_force + 1].at - at;
        // The pickup already carries the next signature, so bar 1 does not show it again.
        const bool shows = bars.empty() || !same(map[bars.back().meter], map[in_force]);
        bars.push_back({at, length, number++, false, shows, false, in_force, 0});
        at += length;
    }
    // The key of each bar.
    size_t key = 0;
    for (size_t b = 0; b < bars.size(); ++b) {
        // In a bar of 1920 from 0, a key change at 959 counts for this bar, one at 960 for the
        // next.
        const int64_t middle = bars[b].start + (bars[b].length + 1) / 2;
        while (key + 1 < score.keys.size() && score.keys[key + 1].at < middle) ++key;
        bars[b].key = key;
        bars[b].shows_key = b == 0 || bars[b - 1].key != key;
    }
}

size_t bar_at(const Score& score, int64_t at) {
    const std::vector<ScoreBar>& bars = score.measures;
    auto it = std::upper_bound(bars.begin(), bars.end(), at,
                               [](int64_t t, const ScoreBar& b) { return t < b.start; });
    // The bar before the first that starts after `at`; 0 when there is none.
    return it == bars.begin() ? 0 : static_cast<size_t>(it - bars.begin() - 1);
}
