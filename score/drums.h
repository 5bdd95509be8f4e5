// The drums stage: the General MIDI drum sounds of a percussion part, with their names,
// and the line of the five-line percussion staff each note is written on.
#pragma once
#include <string>

#include "score_model.h"

// The name of General MIDI drum key `key` ("Drum N" outside 35 to 81).
std::string drum_name(int key);

// Each percussion part's drum sounds (part.drums) and the written place of each of its
// notes (step and octave; C5 for a key outside the table).
void place_drums(Score& score);
