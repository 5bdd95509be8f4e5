// The rhythm stage's rule for the bars stage: a note's or rest's stretch of a bar as the
// fewest tied written values that keep the metre's beats readable (metre_values.h).
#pragma once
#include <cstdint>
#include <vector>

#include "score_model.h"

// One written value of a stretch: its kind (0 whole to 7 a 128th), dots and ticks.
struct MetrePiece {
    int kind;
    int dots;
    int64_t ticks;
};

// The values of [from, to) within the bar from `bar_start` of `meter` into `out`
// (emptied first); false, `out` empty, when the stretch is not on the 128th grid.
bool metre_pieces(const Score& score, const ScoreMeter& meter, int64_t from, int64_t to,
                  int64_t bar_start, bool rest, std::vector<MetrePiece>& out);
