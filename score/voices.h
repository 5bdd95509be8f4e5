// The voices stage: the chords of a staff shared out into voices that do not overlap.
#pragma once
#include "score_model.h"

// Each chord of a staff, in order, to the first voice free at its start; a voice more
// when none is. The staff's chord list is emptied into its voices; the most voices a
// staff needed goes into `summary`.
void assign_voices(Score& score, ScoreSummary& summary);
