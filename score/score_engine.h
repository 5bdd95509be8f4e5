// The score engine: a score from a way in (score_build.h, from_stream.h, from_pass.h)
// through every stage in turn (grid and merging, chords, clefs, voices, durations, bars,
// drums, spelling, accidentals)
// and out through the MusicXML writer, bar by bar.
#pragma once
#include <cstdint>
#include <string>

#include "score_model.h"

// The most bytes of MusicXML a score may have: 16 MiB, and 256 bytes for every byte and
// 1 KiB for every note (after merging) of its input. A score past it is not written.
int64_t score_size_bound(int64_t input_bytes, int64_t notes);

// Runs the stages on `score` and writes it into `output` as it goes: no more than about
// 64 KiB of XML is held at a time. `summary` holds what the way in warned of; the
// stages' counts are added and the whole returned. No score (ok false, the reason among
// the warnings, nothing or only a part written) for a score of no parts, which MusicXML
// has not, and for one past its size bound, which is refused before it is written when
// its bars alone pass it.
ScoreSummary write_score(Score& score, ScoreSummary summary, const ScoreOutput& output);

// The grid as "1/16" for the summary.
std::string grid_text(const ScoreSummary& summary);
