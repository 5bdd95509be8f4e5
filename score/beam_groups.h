// Beams of one voice in one bar by the metre's beat groups: eighths and shorter beamed
// within a beat (a dotted beat in compound metres; in 4/4 and 2/2 two beats of eighths
// only as one half bar), broken at rests and at longer notes; secondary beams for the
// sixteenths and shorter within a group, a lone short value a hook. Plain inputs.
#pragma once
#include <cstdint>
#include <vector>

// One written value of a voice, in time order.
struct BeamItem {
    int64_t start;     // from the bar's start, in any unit
    int64_t duration;  // of the written value
    int beams;         // 0 for a quarter or longer, 1 an eighth, 2 a sixteenth, ...
    bool rest = false;
};

enum class BeamState : unsigned char { none, begin, continued, end, forward_hook, backward_hook };

// Up to six beam levels of one item; level 1 first.
struct BeamMarks {
    BeamState level[6] = {};
};

struct Metre {
    int numerator;
    int denominator;
    int64_t whole;  // units of a whole note
};

// The units of each beam group of a bar of `metre`, in order.
std::vector<int64_t> beam_groups(const Metre& metre);

// The beams of `items`.
std::vector<BeamMarks> beam_bar(const Metre& metre, const std::vector<BeamItem>& items);

// The MusicXML word of a state ("begin", "continue", ...); nullptr for none.
const char* beam_word(BeamState state);
