// The way in from the conversion pass: the score of an input converted as convert does,
// without a stream file: a part per row of the track table with its staves, named as the
// track table names it, every note of the row (none dropped at the note pool).
#pragma once
#include <string>

#include "conversion.h"
#include "score_build.h"

// Collects the notes of the settled pass on `c` (input `handle` open) into `score`, the
// stream header's settings over `base` (a MIDI file's first tempo too, unless
// `tempo_given`). False when there is no score: `failure` says so when the input could
// not be read whole, else the reason is among the summary's warnings.
bool score_from_pass(Conversion& c, int16_t handle, const std::string& title,
                     const ScoreSettings& base, bool tempo_given, Score& score,
                     ScoreSummary& summary, std::string& failure);

// The same, written through the engine into `out`; the summary into `summary` (left as it
// is on a failure). Empty when done, else the failure.
std::string write_pass_score(Conversion& c, int16_t handle, const std::string& title,
                             const ScoreSettings& base, bool tempo_given, const ScoreOutput& out,
                             ScoreSummary& summary);
