/*
 * Decides whether a note shows an accidental by comparing its alteration with the one last
 * recorded for its step and octave, or else the key signature's.
 */
#include "accidental_state.h"

#include "line_of_fifths.h"

namespace {
constexpr signed char from_key = 99;
// Equals no alteration from -2 to 2, so the next note compared with it shows its sign.
constexpr signed char unsettled = 98;
}  // namespace

void AccidentalState::start_bar(int fifths) {
    fifths_ = fifths;
    touched_ = true;
    for (auto& step : in_force_)
        for (signed char& o : step) o = from_key;
}

void AccidentalState::unsettle(char step, int octave) {
    if (step < 'A' || step > 'G' || octave + 1 < 0 || octave + 1 >= octaves) return;
    in_force_[step - 'A'][octave + 1] = unsettled;
}

const char* AccidentalState::note(char step, int alter, int octave, bool tied) {
    // The zeroed table would read as naturals in force, so it is reset before first use.
    if (!touched_) {
        start_bar(fifths_);
        touched_ = true;
    }
    if (step < 'A' || step > 'G') return nullptr;
    const int s = step - 'A';
    const int o = octave + 1;
    signed char* slot = o >= 0 && o < octaves ? &in_force_[s][o] : nullptr;
    const int current = slot != nullptr && *slot != from_key ? *slot : key_alter(fifths_, step);
    if (tied) return nullptr;
    if (alter == current) return nullptr;
    // With F sharp in the signature, F natural stores 0; a later F sharp there differs and returns
    // "sharp".
    if (slot != nullptr) *slot = static_cast<signed char>(alter);
    switch (alter) {
        case 2:
            return "double-sharp";
        case 1:
            return "sharp";
        case 0:
            return "natural";
        case -1:
            return "flat";
        case -2:
            return "flat-flat";
        default:
            return nullptr;
    }
}
