// The beams stage: the beams of one voice's written values in one bar, by the metre's beat
// groups (beam_groups.h), for the writer.
#pragma once
#include <vector>

#include "bars.h"
#include "beam_groups.h"
#include "score_model.h"

// The marks of each of `pieces` (a voice's pieces of one bar of `meter`) into `marks`.
void beam_pieces(const Score& score, const ScoreMeter& meter, const std::vector<BarPiece>& pieces,
                 std::vector<BeamMarks>& marks);
