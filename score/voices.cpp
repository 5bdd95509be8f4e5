// Voices of a staff by line.
#include "voices.h"

#include <algorithm>

#include "bars.h"
#include "voice_separation.h"

namespace {

// The notes of chords that joined another (five lines struck at once) moved beside the
// notes of the chord they joined, so that each chord's notes stay together.
void join_chords(ScoreStaff& staff, const VoiceChoice& choice) {
    std::vector<ScoreChord>& chords = staff.chords;
    std::vector<std::vector<size_t>> joined(chords.size());
    for (size_t i = 0; i < chords.size(); ++i)
        if (choice.join[i] >= 0) joined[static_cast<size_t>(choice.join[i])].push_back(i);
    std::vector<ScoreNote> notes;
    notes.reserve(staff.notes.size());
    for (size_t i = 0; i < chords.size(); ++i) {
        if (choice.join[i] >= 0) continue;
        ScoreChord& c = chords[i];
        const uint32_t first = static_cast<uint32_t>(notes.size());
        for (uint32_t k = 0; k < c.count; ++k) notes.push_back(staff.notes[c.first + k]);
        for (size_t j : joined[i])
            for (uint32_t k = 0; k < chords[j].count; ++k) {
                ScoreNote n = staff.notes[chords[j].first + k];
                n.end = c.end;
                n.moved = 1;
                notes.push_back(n);
            }
        // Highest first within the chord.
        std::sort(notes.begin() + first, notes.end(),
                  [](const ScoreNote& a, const ScoreNote& b) { return a.pitch > b.pitch; });
        c.first = first;
        c.count = static_cast<uint32_t>(notes.size()) - first;
    }
    staff.notes = std::move(notes);
}

// The feet of a drum kit: bass drums and the pedal hi-hat.
bool foot(int key) {
    return key == 35 || key == 36 || key == 44;
}

// A drum staff: the hands in voice 1 stems up, the feet in voice 2 stems down; the sounds
// of a voice struck together are one chord as long as the shortest of them, and a chord
// still sounding when the next of its voice is struck ends there (drums are struck, not
// held); notes whose end changed are counted as moved.
void drum_voices(ScoreStaff& staff, ScoreSummary& summary) {
    std::vector<ScoreNote> by_voice[2];
    for (const ScoreNote& n : staff.notes) by_voice[foot(n.pitch) ? 1 : 0].push_back(n);
    std::vector<ScoreNote> notes;
    notes.reserve(staff.notes.size());
    staff.voices.clear();
    for (int v = 0; v < 2; ++v) {
        std::vector<ScoreNote>& group = by_voice[v];
        if (group.empty()) continue;
        std::stable_sort(group.begin(), group.end(), [](const ScoreNote& a, const ScoreNote& b) {
            return a.start != b.start ? a.start < b.start : a.pitch > b.pitch;
        });
        while (staff.voices.size() < static_cast<size_t>(v + 1)) staff.voices.emplace_back();
        std::vector<ScoreChord>& chords = staff.voices[static_cast<size_t>(v)].chords;
        for (size_t i = 0; i < group.size();) {
            size_t j = i;
            int64_t end = group[i].end;
            while (j < group.size() && group[j].start == group[i].start)
                end = std::min(end, group[j++].end);
            if (j < group.size()) end = std::min(end, group[j].start);
            const uint32_t first = static_cast<uint32_t>(notes.size());
            for (size_t k = i; k < j; ++k) {
                ScoreNote n = group[k];
                if (n.end != end) {
                    if (!n.moved) ++summary.moved;
                    n.end = end;
                    n.moved = 1;
                }
                notes.push_back(n);
            }
            chords.push_back({group[i].start, end, first, static_cast<uint32_t>(j - i)});
            i = j;
        }
    }
    staff.notes = std::move(notes);
    if (staff.voices.size() == 2) {
        staff.voices[0].stem = 1;
        staff.voices[1].stem = -1;
    }
}

void voices_of_staff(ScoreStaff& staff, int64_t bar, ScoreSummary& summary) {
    std::vector<ScoreChord>& chords = staff.chords;
    if (staff.drum) {
        drum_voices(staff, summary);
        return;
    }
    std::vector<LineChord> lines;
    lines.reserve(chords.size());
    for (const ScoreChord& c : chords)
        lines.push_back(
            {c.start, c.end, staff.notes[c.first].pitch, staff.notes[c.first + c.count - 1].pitch});
    const VoiceChoice choice = separate_voices(lines, bar);
    for (size_t i = 0; i < chords.size(); ++i) {
        if (choice.end[i] == chords[i].end) continue;
        chords[i].end = choice.end[i];
        for (uint32_t k = 0; k < chords[i].count; ++k) {
            ScoreNote& n = staff.notes[chords[i].first + k];
            if (!n.moved) ++summary.moved;
            n.end = choice.end[i];
            n.moved = 1;
        }
    }
    const bool joins =
        std::any_of(choice.join.begin(), choice.join.end(), [](int64_t j) { return j >= 0; });
    if (joins) join_chords(staff, choice);
    int most = 0;
    for (size_t i = 0; i < chords.size(); ++i)
        if (choice.join[i] < 0) most = std::max(most, choice.voice[i] + 1);
    staff.voices.assign(static_cast<size_t>(most), ScoreVoice{});
    for (size_t v = 0; v < staff.voices.size(); ++v) staff.voices[v].stem = v % 2 == 0 ? 1 : -1;
    for (size_t i = 0; i < chords.size(); ++i)
        if (choice.join[i] < 0)
            staff.voices[static_cast<size_t>(choice.voice[i])].chords.push_back(chords[i]);
}

}  // namespace

void assign_voices(Score& score, ScoreSummary& summary) {
    const int64_t bar = bar_ticks(score);
    for (ScorePart& part : score.parts)
        for (ScoreStaff& staff : part.staves) {
            voices_of_staff(staff, bar, summary);
            std::vector<ScoreChord>().swap(staff.chords);
            summary.voices = std::max(summary.voices, static_cast<int>(staff.voices.size()));
        }
}
