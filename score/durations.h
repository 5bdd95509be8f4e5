// The durations stage: note values as a musician writes them. In each voice, a gap after
// a chord shorter than a third of the chord (a sixteenth after a dotted eighth) is given
// to the chord; a chord sounding half its distance to the next or less, within a beat, is
// written to the next and marked staccato (a detached line); longer gaps stay rests.
#pragma once
#include "score_model.h"

// Runs after the voices stage. The notes' ends change with their chords'.
void write_durations(Score& score);
