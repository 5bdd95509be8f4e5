// The way in from a stream file: the score of a stream file read back whole, with its
// header's settings, a part per track (the two staves of a split track together) and the
// notes of every list the file holds.
#pragma once
#include <string>

#include "score_build.h"
#include "stream_contents.h"

// Makes `score` from `contents` (its notes taken out), the header's settings over `base`.
// False when the file gives no score, the reason among the summary's warnings.
bool score_from_stream(StreamContents& contents, const std::string& title,
                       const ScoreSettings& base, Score& score, ScoreSummary& summary);

// The same, written through the engine into `out`.
ScoreSummary stream_score(StreamContents& contents, const std::string& title,
                          const ScoreSettings& base, const ScoreOutput& out);
