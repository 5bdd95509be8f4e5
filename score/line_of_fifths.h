// Pitch spelling on the line of fifths: every spelling of a pitch class is a place on the
// line (C 0, G 1, D 2, ... F -1, B flat -2, ...); a key's scale is seven neighbouring
// places, so a note is spelled as the place of its class nearest to the centre of the key
// in force and of the notes just spelled, chromatic steps by the direction they move in.
// Plain inputs: no score types.
#pragma once
#include <cstdint>
#include <vector>

struct SpelledPitch {
    char step;   // 'A' to 'G'
    int alter;   // semitones, -2 to 2
    int octave;  // 4 from middle C
};

// The place on the line of fifths of a step letter and alteration.
int fifths_place(char step, int alter);
// The written pitch of MIDI note `pitch` spelled at `place` (which must be a place of its
// pitch class).
SpelledPitch spell_at(int pitch, int place);
// The alteration of `step` in the key signature of `fifths` (-7 to 7).
int key_alter(int fifths, char step);

// One note of a line to be spelled.
struct SpellNote {
    int pitch;       // MIDI note number
    int key_fifths;  // the key signature in force
    bool minor = false;
    // The next note of its line: +1 a semitone above, -1 a semitone below, 0 neither.
    int step_to_next = 0;
};

// The places of `notes`, taken in time order (one line, or all the notes of a staff).
std::vector<int> spell_line(const std::vector<SpellNote>& notes);
