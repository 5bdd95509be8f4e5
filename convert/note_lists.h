// The notes of one track: note-on and note-off paired into notes and kept in a list
// ordered by start and pitch, on a fixed pool of 3000 nodes.
#pragma once
#include <cstdint>

#include "conversion.h"

// Reads the events of the current block up to and including the next note event (the
// events between are passed over in one go) and keeps pending_notes up to date. For a
// note-off whose number had a note-on earlier in the same track, fills `node` (when not
// null) with the completed note. Returns 2 for a note-on, 1 for a completed note, and 0
// when the block ended first or the note-off completes no note.
int handle_event(Conversion& c, NoteNode* node);

// Empties the note list.
void clear_note_list(NoteLists& notes);

// Links a filled node into the list at its ordered place: after every note with a lower
// start, and after the notes of equal start whose pitch is lower or equal.
void insert_note(NoteLists& notes, NoteNode* node);

// Handles the events of the current Texture block up to its end, keeping at most 3000
// notes in the list.
void collect_block_notes(Conversion& c);
