// The accidentals stage: which notes of a pitched staff show an accidental, by the key
// in force and the accidentals earlier in the bar on the staff and octave (a note
// continuing a tie shows none), as accidental_state.h rules.
#pragma once
#include "score_model.h"

// Sets every note's accidental. Runs after the spelling stage.
void place_accidentals(Score& score);
