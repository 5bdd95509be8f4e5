// The spelling stage: the written step, alteration and octave of every note of a pitched
// staff, on the line of fifths by the key in force and the notes around it
// (line_of_fifths.h); and, where the input gives no key (score.find_key), the key map
// found from the notes first (key_profiles.h), changes at bar lines.
#pragma once
#include "score_model.h"

// Each pitched staff's notes spelled in time order, a chromatic step by the direction
// of the next note of its voice. Runs after the voices stage.
void spell_pitches(Score& score);

// The key in force at `tick`.
const ScoreKey& key_at(const Score& score, int64_t tick);
