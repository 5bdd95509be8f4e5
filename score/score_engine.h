// The score engine: a score from a way in (score_build.h, from_stream.h, from_pass.h)
// through every stage in turn (grid and merging, chords, voices, bars, drums, spelling)
// and out through the MusicXML writer, bar by bar.
#pragma once
#include <string>

#include "score_model.h"

// Runs the stages on `score` and writes it into `output` as it goes: no more than about
// 64 KiB of XML is held at a time. `summary` holds what the way in warned of; the
// stages' counts are added and the whole returned.
ScoreSummary write_score(Score& score, ScoreSummary summary, const ScoreOutput& output);

// The grid as "1/16" for the summary.
std::string grid_text(const ScoreSummary& summary);
