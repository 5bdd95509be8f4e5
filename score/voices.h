// The voices stage: the chords of a staff shared out into voices by line (at most four,
// voice 1 the upper line), by the rules of voice_separation.h.
#pragma once
#include "score_model.h"

// The chords of each staff into its voices: a bar where no two chords sound at once is
// one voice; elsewhere lines by pitch and continuity, each voice's stem direction set
// (the first and third up, the second and fourth down). Where a fifth voice would be
// needed the held note longest sounding ends where the new one starts, its notes counted
// as moved. The staff's chord list is emptied into its voices; the most voices a staff
// needed goes into `summary`.
void assign_voices(Score& score, ScoreSummary& summary);
