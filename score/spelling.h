// The spelling stage: the written step, alteration and octave of every note of a pitched
// staff.
#pragma once
#include "score_model.h"

// Sharps, or flats under a flat key signature (the first key of the score's key map);
// the octave that of the sounding pitch.
void spell_pitches(Score& score);
