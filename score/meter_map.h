// The meter-map stage: the bars of a score from its metre map. Each change of time
// signature starts a bar and is written there; a change inside a bar ends that bar where
// it falls (a short bar); a first signature that lasts no more than a bar of its own and
// less than a bar of the next one is a pickup: an implicit bar 0 in the next signature.
#pragma once
#include <cstdint>

#include "score_model.h"

// Ticks of a bar of metre `m`.
int64_t meter_bar_ticks(const Score& score, const ScoreMeter& m);

// The beat ticks of a signature: the dotted note of three beats in compound metres
// (6, 9, 12 or more in threes over 8 or 16), else the denominator's note.
int64_t meter_beat_ticks(int64_t ticks_per_quarter, int numerator, int denominator);

// Puts score.meters and score.keys in order: by time, of those at one time the last, none
// before 0, the first at 0 (the first given moved there when none is), and none repeating
// the one before it (a metre change of the same signature stays: it starts a bar).
void settle_maps(Score& score);

// Fills score.measures with the bars from 0 until `end` is reached (at least one, at
// most `most_bars`), each with the metre and key in force (a key change inside a bar
// counts from it when it lies in the bar's first half, else from the next).
void map_bars(Score& score, int64_t end, int64_t most_bars = 10000);

// The index of the bar of score.measures that holds `at` (the last one past its end).
size_t bar_at(const Score& score, int64_t at);
