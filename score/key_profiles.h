// Key finding where a file gives no key: the notes' time in each pitch class correlated
// with the major and minor key profiles of Krumhansl and Kessler, over the whole piece, and
// over windows of bars for its changes (a key per bar, changed only where a new key fits
// the bars that follow clearly better than the one in force). Plain inputs.
#pragma once
#include <array>
#include <vector>

// The time the notes of a stretch of music sound in each pitch class (C 0 to B 11).
using PitchClassTime = std::array<double, 12>;

struct FoundKey {
    int tonic = 0;  // pitch class
    bool minor = false;
    int fifths = 0;  // its key signature, -6 to 6
    double fit = 0;  // the correlation, -1 to 1
};

// The key that best fits `time`; C major with a fit of 0 where nothing sounds.
FoundKey best_key(const PitchClassTime& time);

// A key from `bar` on.
struct KeyFrom {
    int bar;  // from 0
    FoundKey key;
};

// The keys of a piece from the time of each bar: the first at bar 0, a change where a
// key fits a window of `window` bars from there better, by more than the cost of a
// change, than the key in force over the same bars.
std::vector<KeyFrom> find_keys(const std::vector<PitchClassTime>& bars, int window = 8);
