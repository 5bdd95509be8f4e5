#include "beam_groups.h"

#include <algorithm>

std::vector<int64_t> beam_groups(const Metre& m) {
    std::vector<int64_t> groups;
    const int64_t unit = m.whole / m.denominator;
    const bool compound = m.denominator >= 8 && m.numerator % 3 == 0;
    if (compound) {
        for (int i = 0; i < m.numerator / 3; ++i) groups.push_back(3 * unit);
    } else if (m.denominator >= 8) {
        // 5/8, 7/8: twos, the last three where the count is odd.
        int left = m.numerator;
        while (left > 0) {
            const int g = left == 3 ? 3 : std::min(left, 2);
            groups.push_back(g * unit);
            left -= g;
        }
    } else if (m.denominator == 2) {
        // Halves beamed by quarters; the pairs become a half's group when all eighths.
        for (int i = 0; i < 2 * m.numerator; ++i) groups.push_back(unit / 2);
    } else {
        for (int i = 0; i < m.numerator; ++i) groups.push_back(unit);
    }
    return groups;
}

const char* beam_word(BeamState s) {
    switch (s) {
        case BeamState::begin:
            return "begin";
        case BeamState::continued:
            return "continue";
        case BeamState::end:
            return "end";
        case BeamState::forward_hook:
            return "forward hook";
        case BeamState::backward_hook:
            return "backward hook";
        case BeamState::none:
            break;
    }
    return nullptr;
}

namespace {

// The items of one beamed run, first to last (inclusive), get their levels.
void mark_run(const std::vector<BeamItem>& items, std::vector<BeamMarks>& marks, size_t first,
              size_t last) {
    if (last <= first) return;  // a single note keeps its flag
    for (int level = 1; level <= 6; ++level) {
        size_t i = first;
        while (i <= last) {
            if (items[i].beams < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j + 1 <= last && items[j + 1].beams >= level) ++j;
            BeamState* s = &marks[i].level[level - 1];
            if (level == 1 || j > i) {
                *s = BeamState::begin;
                for (size_t k = i + 1; k < j; ++k) marks[k].level[level - 1] = BeamState::continued;
                marks[j].level[level - 1] = BeamState::end;
            } else {
                // A lone shorter value: its hook points into the run, towards the note
                // it belongs with (forward at the run's start, backward elsewhere).
                *s = i == first ? BeamState::forward_hook : BeamState::backward_hook;
            }
            i = j + 1;
        }
    }
}

}  // namespace

std::vector<BeamMarks> beam_bar(const Metre& m, const std::vector<BeamItem>& items) {
    std::vector<BeamMarks> marks(items.size());
    std::vector<int64_t> sizes = beam_groups(m);
    // Group boundaries from the bar's start.
    std::vector<int64_t> bounds{0};
    for (int64_t g : sizes) bounds.push_back(bounds.back() + g);
    // In 4/4 (and halves of 2/2, 2/4 as one), two neighbouring groups of plain eighths
    // beam as one: beats 1-2 and 3-4.
    const bool pairs = (m.denominator == 4 && m.numerator % 2 == 0) || m.denominator == 2;
    const int64_t quarter = m.whole / 4;
    auto plain_eighths = [&](int64_t from, int64_t to) {
        bool any = false;
        for (const BeamItem& it : items) {
            if (it.start + it.duration <= from || it.start >= to) continue;
            if (it.rest || it.beams != 1 || it.start < from || it.start + it.duration > to)
                return false;
            any = true;
        }
        return any;
    };
    if (pairs) {
        std::vector<int64_t> merged{0};
        for (size_t g = 0; g + 1 < bounds.size(); ++g) {
            const bool quarters = bounds[g + 1] - bounds[g] == quarter;
            if (quarters && g % 2 == 0 && g + 2 < bounds.size() &&
                plain_eighths(bounds[g], bounds[g + 2])) {
                merged.push_back(bounds[g + 2]);
                ++g;
            } else {
                merged.push_back(bounds[g + 1]);
            }
        }
        bounds = merged;
    }
    auto group_of = [&](int64_t t) {
        return static_cast<size_t>(std::upper_bound(bounds.begin(), bounds.end(), t) -
                                   bounds.begin());
    };
    size_t run_first = 0;
    bool in_run = false;
    for (size_t i = 0; i < items.size(); ++i) {
        const BeamItem& it = items[i];
        const bool beamable = !it.rest && it.beams > 0;
        // A note that leaves its group is not beamed with its neighbours.
        const bool fits = beamable && group_of(it.start) == group_of(it.start + it.duration - 1);
        if (in_run && (!fits || group_of(it.start) != group_of(items[run_first].start))) {
            mark_run(items, marks, run_first, i - 1);
            in_run = false;
        }
        if (fits && !in_run) {
            run_first = i;
            in_run = true;
        }
    }
    if (in_run) mark_run(items, marks, run_first, items.size() - 1);
    return marks;
}
