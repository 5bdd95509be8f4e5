#include "metre_values.h"

MetreLevels metre_levels(int numerator, int denominator, int64_t whole) {
    MetreLevels l;
    const int64_t unit = whole / denominator;
    const int64_t bar = unit * numerator;
    l.periods.push_back(bar);
    const bool compound = denominator >= 8 && numerator % 3 == 0 && numerator > 3;
    if (compound) {
        const int beats = numerator / 3;
        if (beats % 2 == 0 && beats > 2) l.periods.push_back(bar / 2);  // 12/8's half bar
        l.periods.push_back(3 * unit);
        l.beat = 3 * unit;
    } else if (denominator >= 8 && numerator == 3) {
        l.beat = bar;  // 3/8: one beat a bar
    } else {
        if (numerator % 2 == 0 && numerator > 2) l.periods.push_back(bar / 2);
        if (numerator > 1) l.periods.push_back(unit);
        l.beat = unit;
    }
    return l;
}

namespace {

bool crosses(int64_t from, int64_t to, int64_t period) {
    // A multiple of `period` strictly inside (from, to).
    const int64_t next = (from / period + 1) * period;
    return next < to;
}

bool allowed(const MetreLevels& l, int64_t from, int64_t to, bool whole_note, bool rest) {
    for (int64_t p : l.periods) {
        if (!crosses(from, to, p)) continue;
        if (from % p == 0) {
            // Rests cross a beat only from one beat to another.
            if (rest && to % l.beat != 0) return false;
            continue;
        }
        // The syncopation: a whole note of one beat starting half a beat late, crossing
        // only the beat.
        const bool syncopation =
            !rest && whole_note && p == l.beat && to - from == l.beat && (2 * from) % l.beat == 0;
        if (!syncopation) return false;
    }
    return true;
}

}  // namespace

std::vector<MetreValue> metre_split(const MetreLevels& l, int64_t whole, int64_t from, int64_t to,
                                    bool rest) {
    std::vector<MetreValue> out;
    if (whole % 128 != 0) return out;
    const int64_t shortest = whole / 128;
    int64_t at = from;
    while (at < to) {
        MetreValue chosen{0, 0, 0};
        // Longest first: dotted whole, whole, dotted half, ... 128th.
        for (int type = 0; type <= 7 && chosen.units == 0; ++type) {
            const int64_t plain = whole >> type;
            for (int dots = 1; dots >= 0; --dots) {
                const int64_t units = dots ? plain + plain / 2 : plain;
                if (dots && plain / 2 < shortest) continue;
                if (units > to - at) continue;
                if (!allowed(l, at, at + units, at == from && at + units == to, rest)) continue;
                chosen = {units, type, dots};
                break;
            }
        }
        if (chosen.units == 0) return {};
        out.push_back(chosen);
        at += chosen.units;
    }
    return out;
}
