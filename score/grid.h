// The grid stage: every start and end onto the grid (the one asked for, or the finest
// that the notes already lie on, else a sixteenth or a twelfth of a dotted beat), and the
// notes of one pitch made one where they start together or overlap.
#pragma once
#include "score_model.h"

// Sets score.grid_step; counts the notes kept, moved and merged and the grid shown into
// `summary`. The notes of each staff are left by pitch, then start.
void grid_notes(Score& score, ScoreSummary& summary);
