// Pitches spelled on the line of fifths; keys found where none is given.
#include "spelling.h"

#include <algorithm>
#include <cstdlib>

#include "bars.h"
#include "key_profiles.h"
#include "line_of_fifths.h"

namespace {

// The key map from the notes of every pitched staff: the time each bar's notes sound in
// each pitch class.
void find_key_map(Score& score) {
    const int64_t bar = bar_ticks(score);
    if (bar <= 0) return;
    std::vector<PitchClassTime> bars;
    for (const ScorePart& part : score.parts)
        for (const ScoreStaff& staff : part.staves) {
            if (staff.drum) continue;
            for (const ScoreNote& n : staff.notes) {
                // A note's time in each bar it sounds in.
                for (int64_t at = n.start; at < n.end;) {
                    const int64_t b = at / bar;
                    const int64_t until = std::min(n.end, (b + 1) * bar);
                    if (static_cast<size_t>(b) >= bars.size())
                        bars.resize(static_cast<size_t>(b) + 1, PitchClassTime{});
                    bars[static_cast<size_t>(b)][static_cast<size_t>(n.pitch % 12)] +=
                        static_cast<double>(until - at) / static_cast<double>(bar);
                    at = until;
                }
            }
        }
    const std::vector<KeyFrom> found = find_keys(bars);
    if (found.empty()) return;
    score.keys.clear();
    for (const KeyFrom& k : found) score.keys.push_back({k.bar * bar, k.key.fifths, k.key.minor});
}

struct Placed {
    int64_t start;
    uint32_t note;
    int step_to_next;
};

void spell_staff(const Score& score, ScoreStaff& staff) {
    std::vector<Placed> order;
    order.reserve(staff.notes.size());
    for (const ScoreVoice& v : staff.voices)
        for (size_t c = 0; c < v.chords.size(); ++c) {
            const ScoreChord& chord = v.chords[c];
            const ScoreChord* next = c + 1 < v.chords.size() ? &v.chords[c + 1] : nullptr;
            for (uint32_t i = 0; i < chord.count; ++i) {
                const int pitch = staff.notes[chord.first + i].pitch;
                // The nearest note of the voice's next chord, when a semitone away.
                int step = 0;
                if (next != nullptr) {
                    int nearest = 1000;
                    for (uint32_t k = 0; k < next->count; ++k) {
                        const int d = staff.notes[next->first + k].pitch - pitch;
                        if (std::abs(d) < std::abs(nearest)) nearest = d;
                    }
                    if (nearest == 1 || nearest == -1) step = nearest;
                }
                order.push_back({chord.start, chord.first + i, step});
            }
        }
    std::stable_sort(order.begin(), order.end(), [&](const Placed& a, const Placed& b) {
        if (a.start != b.start) return a.start < b.start;
        return staff.notes[a.note].pitch > staff.notes[b.note].pitch;
    });
    std::vector<SpellNote> line;
    line.reserve(order.size());
    for (const Placed& p : order) {
        const ScoreKey& key = key_at(score, p.start);
        line.push_back({staff.notes[p.note].pitch, key.fifths, key.minor, p.step_to_next});
    }
    const std::vector<int> places = spell_line(line);
    for (size_t i = 0; i < order.size(); ++i) {
        ScoreNote& n = staff.notes[order[i].note];
        SpelledPitch sp = spell_at(n.pitch, places[i]);
        if (sp.octave < 0 || sp.octave > 9) {
            // A score's octaves are 0 to 9: B sharp below C0 (or C flat above B9) is
            // written as the plain note.
            static const char plain_steps[] = "CCDDEFFGGAAB";
            static const int plain_alters[] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
            sp = {plain_steps[n.pitch % 12], plain_alters[n.pitch % 12], n.pitch / 12 - 1};
        }
        n.step = sp.step;
        n.alter = static_cast<int8_t>(sp.alter);
        n.octave = static_cast<int8_t>(sp.octave);
    }
}

}  // namespace

const ScoreKey& key_at(const Score& score, int64_t tick) {
    static const ScoreKey none{0, 0, false};
    if (score.keys.empty()) return none;
    auto it = std::upper_bound(score.keys.begin(), score.keys.end(), tick,
                               [](int64_t t, const ScoreKey& k) { return t < k.at; });
    return it == score.keys.begin() ? score.keys.front() : *(it - 1);
}

void spell_pitches(Score& score) {
    if (score.find_key) find_key_map(score);
    for (ScorePart& part : score.parts)
        for (ScoreStaff& staff : part.staves)
            if (!staff.drum) spell_staff(score, staff);
}
