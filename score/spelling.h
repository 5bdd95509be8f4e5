// The spelling stage: the written step, alteration and octave of every note of a pitched
// staff.
#pragma once
#include "score_model.h"

// Sharps, or flats under a flat key signature (the first key of the score's key map),
// and the key's own E sharp and B sharp (six and seven sharps) or C flat and F flat (six
// and seven flats); the octave that of the sounding pitch, B sharp's and C flat's the
// one beside it.
void spell_pitches(Score& score);
