// Pitches spelled by the key signature's side.
#include "spelling.h"

namespace {

// Indexed by pitch class, each letter paired with the alteration at the same index: class 1 is C
// with 1 here, D with -1 in the flat tables.
const char sharp_steps[] = "CCDDEFFGGAAB";
const int8_t sharp_alters[] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
const char flat_steps[] = "CDDEEFGGAABB";
const int8_t flat_alters[] = {0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0};

}  // namespace

void spell_pitches(Score& score) {
    const bool flats = !score.keys.empty() && score.keys.front().fifths < 0;
    for (ScorePart& part : score.parts)
        for (ScoreStaff& staff : part.staves) {
            if (staff.drum) continue;
            for (ScoreNote& n : staff.notes) {
                const int pc = n.pitch % 12;
                n.step = (flats ? flat_steps : sharp_steps)[pc];
                n.alter = (flats ? flat_alters : sharp_alters)[pc];
                // No table spells a B sharp or C flat, so the pitch alone gives the octave: 60 /
                // 12 - 1 = 4.
                n.octave = static_cast<int8_t>(n.pitch / 12 - 1);
            }
        }
}
