#include "line_of_fifths.h"

#include <cmath>
#include <cstdlib>

namespace {

// Steps by their place on the line of fifths from F (-1) to B (5).
constexpr char steps_by_fifths[] = "FCGDAEB";
// Semitones above C of each step letter, A to G.
constexpr int step_semitones[] = {9, 11, 0, 2, 4, 5, 7};

int pitch_class_of_place(int place) {
    return ((place * 7) % 12 + 12) % 12;
}

// The centre of a key's scale on the line: a major scale spans the signature's place - 1
// to + 5; a minor key also uses its raised sixth and seventh, one to three places further
// sharp, so its centre lies one place sharper.
double key_centre(int fifths, bool minor) {
    return fifths + 2.0 + (minor ? 1.0 : 0.0);
}

bool in_scale(int place, int fifths, bool minor) {
    if (place >= fifths - 1 && place <= fifths + 5) return true;
    // A minor key's raised sixth and seventh: the tonic is at fifths + 3.
    return minor && (place == fifths + 6 || place == fifths + 8);
}

}  // namespace

int fifths_place(char step, int alter) {
    int base = 0;
    for (int i = 0; i < 7; ++i)
        if (steps_by_fifths[i] == step) base = i - 1;
    return base + 7 * alter;
}

SpelledPitch spell_at(int pitch, int place) {
    const int shifted = place + 1;  // F at 0
    const int natural = ((shifted % 7) + 7) % 7;
    const int alter = (shifted - natural) / 7;
    const char step = steps_by_fifths[natural];
    // The octave is that of the natural step: B sharp 3 sounds as C 4, C flat 5 as B 4.
    const int natural_semitone = step_semitones[step - 'A'];
    const int octave = (pitch - alter - natural_semitone) / 12 - 1;
    return {step, alter, octave};
}

int key_alter(int fifths, char step) {
    const int natural = fifths_place(step, 0);
    if (fifths > 0 && natural + 7 <= fifths + 5) return 1;   // sharpened by the signature
    if (fifths < 0 && natural - 7 >= fifths - 1) return -1;  // flattened
    return 0;
}

std::vector<int> spell_line(const std::vector<SpellNote>& notes) {
    std::vector<int> places;
    places.reserve(notes.size());
    // The notes just spelled pull the centre towards themselves: a passage in another
    // key than the signature's is spelled in that key.
    double recent = 0;
    bool any = false;
    int last_fifths = 0;
    for (const SpellNote& n : notes) {
        const double key = key_centre(n.key_fifths, n.minor);
        if (!any || n.key_fifths != last_fifths) recent = key;
        last_fifths = n.key_fifths;
        any = true;
        const double centre = 0.6 * key + 0.4 * recent;
        const int pc = ((n.pitch % 12) + 12) % 12;
        // The place of this class nearest to the centre, and its neighbours 12 apart.
        int place = 0;
        while (pitch_class_of_place(place) != pc) ++place;  // 0 to 11
        bool diatonic = false;
        for (int candidate = place - 24; candidate <= place + 24; candidate += 12)
            diatonic = diatonic || in_scale(candidate, n.key_fifths, n.minor);
        int best = place;
        double best_distance = 1e9;
        for (int candidate = place - 24; candidate <= place + 24; candidate += 12) {
            if (candidate < -15 || candidate > 19) continue;  // beyond double sharps and flats
            double target = centre;
            // A chromatic step is spelled by where it goes: a rising one sharp (a raised
            // step), a falling one flat (a lowered step).
            // ... but never to a spelling further from the key than its chromatic notes
            // reach (a C flat in F major, however it falls).
            if (!diatonic && std::abs(candidate - key) <= 7.0) target += 4.0 * n.step_to_next;
            // Ties to the spelling nearer the key.
            const double distance = std::abs(candidate - target) + 0.01 * std::abs(candidate - key);
            if (distance < best_distance - 1e-9) {
                best_distance = distance;
                best = candidate;
            }
        }
        places.push_back(best);
        recent = 0.75 * recent + 0.25 * best;
    }
    return places;
}
