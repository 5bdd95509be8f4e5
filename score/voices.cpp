// Voices of a staff.
#include "voices.h"

#include <algorithm>

void assign_voices(Score& score, ScoreSummary& summary) {
    for (ScorePart& part : score.parts)
        for (ScoreStaff& staff : part.staves) {
            std::vector<int64_t> free_from;
            for (const ScoreChord& c : staff.chords) {
                // A voice ending exactly at the start counts as free: chords 0-480, 0-240 and
                // 240-480 go to voices 0, 1 and 1.
                size_t v = 0;
                while (v < free_from.size() && free_from[v] > c.start) ++v;
                if (v == free_from.size()) {
                    free_from.push_back(0);
                    staff.voices.emplace_back();
                }
                free_from[v] = c.end;
                staff.voices[v].chords.push_back(c);
            }
            // Swapping with an empty vector also gives back the storage, which clear() would keep.
            std::vector<ScoreChord>().swap(staff.chords);
            summary.voices = std::max(summary.voices, static_cast<int>(staff.voices.size()));
        }
}
