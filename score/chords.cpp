// Chords of a staff.
#include "chords.h"

#include <algorithm>

namespace {

void chords_of_staff(ScoreStaff& staff) {
    std::vector<ScoreNote>& kept = staff.notes;
    // Notes of one chord end up side by side, so the loop below need only compare each with the
    // last chord.
    std::sort(kept.begin(), kept.end(), [](const ScoreNote& a, const ScoreNote& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        return a.pitch > b.pitch;
    });
    std::vector<ScoreChord>& chords = staff.chords;
    chords.clear();
    for (uint32_t i = 0; i < kept.size(); ++i) {
        if (!chords.empty() && chords.back().start == kept[i].start &&
            chords.back().end == kept[i].end) {
            ++chords.back().count;
            continue;
        }
        // The chord holds an index into the sorted notes, so reordering them later would break it.
        chords.push_back({kept[i].start, kept[i].end, i, 1});
    }
    // Chords were built shorter first. With C5 ending at 480 and E5 at 960, both from 0, E5 now
    // leads.
    std::stable_sort(chords.begin(), chords.end(), [&](const ScoreChord& a, const ScoreChord& b) {
        if (a.start != b.start) return a.start < b.start;
        return kept[a.first].pitch > kept[b.first].pitch;
    });
}

}  // namespace

void make_chords(Score& score) {
    for (ScorePart& part : score.parts)
        for (ScoreStaff& staff : part.staves) chords_of_staff(staff);
}
