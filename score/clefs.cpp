// Clefs by fewest ledger lines.
#include "clefs.h"

namespace {

// The diatonic place of a pitch (C0 is 0, one a step), spelled as the sharp side does.
int diatonic(int pitch) {
    static const int steps[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    return (pitch / 12 - 1) * 7 + steps[pitch % 12];
}

}  // namespace

int ledger_lines(int pitch, uint8_t clef) {
    // The bottom and top lines: E4 and F5 in the treble clef, G2 and A3 in the bass.
    const int bottom = clef == 'b' ? 2 * 7 + 4 : 4 * 7 + 2;
    const int top = bottom + 8;
    const int d = diatonic(pitch);
    if (d < bottom) return (bottom - d) / 2;
    if (d > top) return (d - top) / 2;
    return 0;
}

void choose_clefs(Score& score) {
    if (!score.choose_clefs) return;
    for (ScorePart& part : score.parts) {
        if (part.staves.size() != 1 || part.staves.front().drum) continue;
        ScoreStaff& staff = part.staves.front();
        if (staff.notes.empty()) continue;
        int64_t treble = 0, bass = 0;
        for (const ScoreNote& n : staff.notes) {
            treble += ledger_lines(n.pitch, 't');
            bass += ledger_lines(n.pitch, 'b');
        }
        staff.clef = bass < treble ? 'b' : 't';
    }
}
