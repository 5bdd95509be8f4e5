// Written values by the metre: a note or rest of a bar as the fewest tied values that keep
// the beat readable. Within a beat any value that fits is written as it is; a value that
// crosses a beat must start on every boundary it crosses at and above the beat level (a
// half on beat 2 of 4/4 is split at the middle of the bar, on beat 2 of 3/4 it is not),
// and may end within a beat when it starts on one (a dotted quarter on the beat); a note
// of one beat that starts half a beat late is written whole as a syncopation where it
// crosses no boundary above the beat (a quarter between eighths). Rests cross a beat only
// from a beat to a beat. Plain inputs.
#pragma once
#include <cstdint>
#include <vector>

struct MetreLevels {
    // The boundaries' periods from the bar down to the beat, units from the bar's start:
    // e.g. 4/4 in quarters: {4, 2, 1}; 6/8 in eighths: {6, 3}; 3/4: {3, 1}.
    std::vector<int64_t> periods;
    int64_t beat;  // the last of them
};

// The levels of a bar of numerator/denominator in units of `whole` a whole note.
MetreLevels metre_levels(int numerator, int denominator, int64_t whole);

// A written value: `units` long, `type` its note type as a power of two (0 a whole, 1 a
// half, 2 a quarter, ...) and `dots` 0 or 1.
struct MetreValue {
    int64_t units;
    int type;
    int dots;
};

// The values of [from, to) within one bar (units from the bar's start), first to last;
// empty when a stretch cannot be written in plain or dotted values of `whole` (a value
// shorter than the shortest the table holds: 128ths).
std::vector<MetreValue> metre_split(const MetreLevels& levels, int64_t whole, int64_t from,
                                    int64_t to, bool rest);
