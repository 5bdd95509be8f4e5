// The clefs stage: a one-staff pitched part gets the clef, treble or bass, that needs the
// fewest ledger lines over the part, where the clefs are the engine's to choose
// (score.choose_clefs: no --clefs and no stream file's clefs).
#pragma once
#include "score_model.h"

void choose_clefs(Score& score);

// Ledger lines a note of MIDI pitch `pitch` needs on a staff of clef letter `clef`
// ('t' treble, 'b' bass).
int ledger_lines(int pitch, uint8_t clef);
