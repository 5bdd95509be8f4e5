// Written values by the metre.
#include "rhythm.h"

#include "metre_values.h"

// Shifts the stretch to ticks from the bar's start, lets metre_split cut it by the metre's levels
// and copies the values; an empty stretch succeeds without pieces.
bool metre_pieces(const Score& score, const ScoreMeter& meter, int64_t from, int64_t to,
                  int64_t bar_start, bool rest, std::vector<MetrePiece>& out) {
    out.clear();
    const int64_t whole = 4 * score.ticks_per_quarter;
    const MetreLevels levels = metre_levels(meter.numerator, meter.denominator, whole);
    for (const MetreValue& v : metre_split(levels, whole, from - bar_start, to - bar_start, rest))
        out.push_back({v.type, v.dots, v.units});
    return !out.empty() || from >= to;
}
