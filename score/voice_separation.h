// Voices by line on one staff: the chords (notes struck and released together) become at
// most four lines, voice 0 the upper, by pitch and continuity. A bar where no two chords
// sound at once is one voice; elsewhere each chord goes to the free voice that keeps the
// voices in pitch order (those sounding with it and those that will enter while it
// sounds) and is nearest to the line's last pitch. Where all four voices are held, the
// one held longest ends where the chord starts, as engravers write it. Plain inputs.
#pragma once
#include <cstdint>
#include <vector>

struct LineChord {
    int64_t start;
    int64_t end;
    int top;     // highest MIDI note
    int bottom;  // lowest
};

struct VoiceChoice {
    std::vector<int> voice;    // per chord, 0 to 3
    std::vector<int64_t> end;  // per chord: its end, earlier where a voice had to be freed
    // Per chord: -1, or the chord it is struck with and now ends with in the same voice
    // (five or more lines struck at once): the two are written as one chord.
    std::vector<int64_t> join;
    int64_t cut = 0;  // chords whose end was cut
};

// `chords` in time order (by start, then highest first); `bar` the length of a bar in
// their units (one metre), or the bars' starts in `bar_starts` when the metre changes
// (used when not empty).
VoiceChoice separate_voices(const std::vector<LineChord>& chords, int64_t bar,
                            const std::vector<int64_t>& bar_starts = {});
