// Pitches spelled by the key signature's side, the notes of a key of six or seven sharps
// or flats as the key writes them (E sharp, B sharp; C flat, F flat).
#include "spelling.h"

namespace {

const char sharp_steps[] = "CCDDEFFGGAAB";
const int8_t sharp_alters[] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
const char flat_steps[] = "CDDEEFGGAABB";
const int8_t flat_alters[] = {0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0};

}  // namespace

void spell_pitches(Score& score) {
    const int fifths = score.keys.empty() ? 0 : score.keys.front().fifths;
    const bool flats = fifths < 0;
    for (ScorePart& part : score.parts)
        for (ScoreStaff& staff : part.staves) {
            if (staff.drum) continue;
            for (ScoreNote& n : staff.notes) {
                const int pc = n.pitch % 12;
                n.step = (flats ? flat_steps : sharp_steps)[pc];
                n.alter = (flats ? flat_alters : sharp_alters)[pc];
                n.octave = static_cast<int8_t>(n.pitch / 12 - 1);
                // The sixth and seventh sharp and flat of the key; B sharp and C flat
                // are written in the octave beside their sound's. A B sharp below C0
                // stays C (no octave -1).
                if ((fifths >= 6 && pc == 5) || (fifths <= -7 && pc == 4)) {
                    n.step = fifths > 0 ? 'E' : 'F';
                    n.alter = static_cast<int8_t>(fifths > 0 ? 1 : -1);
                } else if (fifths >= 7 && pc == 0 && n.octave > 0) {
                    n.step = 'B';
                    n.alter = 1;
                    --n.octave;
                } else if (fifths <= -6 && pc == 11 && n.octave < 9) {
                    n.step = 'C';
                    n.alter = -1;
                    ++n.octave;
                }
            }
        }
}
