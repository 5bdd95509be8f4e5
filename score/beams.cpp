// Beams of a voice's bar.
#include "beams.h"

void beam_pieces(const Score& score, const ScoreMeter& meter, const std::vector<BarPiece>& pieces,
                 std::vector<BeamMarks>& marks) {
    std::vector<BeamItem> items;
    items.reserve(pieces.size());
    int64_t at = 0;
    for (const BarPiece& p : pieces) {
        const bool sounding = p.kind == BarPiece::notes;
        const bool rest = p.kind != BarPiece::notes;
        // An eighth (kind 3) has one beam, a sixteenth two, ...
        const int beams = sounding && p.value.kind >= 3 ? p.value.kind - 2 : 0;
        items.push_back({at, p.ticks, beams, rest});
        at += p.ticks;
    }
    marks = beam_bar(Metre{meter.numerator, meter.denominator, 4 * score.ticks_per_quarter}, items);
}
