// The note event scan over the current track block: the events between two note events
// consumed in one pass.
#pragma once

#include "conversion.h"

// Reads events of the current block until one gives 1 or 2, and returns that result; 0
// when the block has ended first. The same as calling read_event until it gives a note
// event, with the events in between consumed in one pass.
int read_note_event(Conversion& c);
