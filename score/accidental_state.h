// Which notes of a staff need an accidental: the key signature's alteration of each step,
// changed within a bar by an accidental for that step and octave until the bar line; a
// note continuing a tie shows none (and in a new bar does not change what later notes of
// its step need). Plain inputs.
#pragma once

class AccidentalState {
  public:
    // A new bar (and a new key signature, -7 to 7).
    void start_bar(int fifths);
    // The accidental `step` (A to G), `alter` and `octave` need here, as its MusicXML word
    // ("sharp", "flat", "natural", "double-sharp", "flat-flat"), or nullptr for none; and
    // records it. `tied` for a note continuing a tie from an earlier one.
    const char* note(char step, int alter, int octave, bool tied);

    // After two alterations of `step` and `octave` at once: the next note of them shows
    // its accidental whatever it is.
    void unsettle(char step, int octave);

  private:
    static constexpr int octaves = 12;  // octaves -1 to 10
    int fifths_ = 0;
    signed char in_force_[7][octaves] = {};  // what the bar set, or 99 for the signature's
    bool touched_ = false;
};
