// The chords stage: the notes of a staff that start and end together become one chord.
#pragma once
#include "score_model.h"

// Each staff's notes in order of start, end and pitch from the highest, and its chords
// (same start and end, highest first) in time order: of those that start together, the
// one with the higher top note first.
void make_chords(Score& score);
