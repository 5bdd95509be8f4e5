// The tempo-map stage: every tempo change keeps its sound tempo; a metronome mark is
// written at the start and where the tempo moves by more than a few percent from the last
// mark and then holds (for a bar or more, or to the end); a run of steps that do not hold
// (a ritardando or accelerando) gets "rit." or "accel." once, and a return to the marked
// tempo after it "a tempo".
#pragma once
#include "score_model.h"

// Sets `mark` and `words` of score.tempi (in time order; score.measures laid out).
void map_tempi(Score& score);
