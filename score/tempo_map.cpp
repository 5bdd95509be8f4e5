// The tempo map: marks and words from the changes.
#include "tempo_map.h"

#include <cmath>

#include "meter_map.h"

namespace {

// A change of more than this share is a new tempo; less, the same one.
constexpr double few_percent = 0.04;

// Quarters per minute: what tempi compare in.
double quarters(const Score& score, const ScoreTempo& t) {
    return t.per_minute * static_cast<double>(t.beat) /
           static_cast<double>(score.ticks_per_quarter);
}

bool apart(double a, double b) {
    return std::fabs(a / b - 1) > few_percent;
}

}  // namespace

void map_tempi(Score& score) {
    std::vector<ScoreTempo>& tempi = score.tempi;
    if (tempi.empty()) return;
    // The same tempo again is no change.
    std::vector<ScoreTempo> kept;
    for (const ScoreTempo& t : tempi) {
        if (!kept.empty() && kept.back().at == t.at) {
            kept.back() = t;
            continue;
        }
        if (!kept.empty() && std::fabs(quarters(score, kept.back()) - quarters(score, t)) < 1e-9)
            continue;
        kept.push_back(t);
    }
    tempi = std::move(kept);
    tempi.front().mark = true;
    double marked = quarters(score, tempi.front());
    bool in_run = false;
    int direction = 0;  // of the run: -1 slower, 1 faster
    for (size_t i = 1; i < tempi.size(); ++i) {
        ScoreTempo& t = tempi[i];
        const double q = quarters(score, t);
        const double before = quarters(score, tempi[i - 1]);
        const int64_t bar = score.measures.empty() ? 0 : score.measures[bar_at(score, t.at)].length;
        const bool holds = i + 1 == tempi.size() || tempi[i + 1].at - t.at >= bar;
        t.mark = false;
        if (holds && apart(q, marked)) {
            t.mark = true;
            marked = q;
            in_run = false;
        } else if (holds) {
            if (in_run) t.words = "a tempo";
            in_run = false;
        } else {
            const int d = q < before ? -1 : 1;
            if (!in_run || d != direction) t.words = d < 0 ? "rit." : "accel.";
            in_run = true;
            direction = d;
        }
    }
}
