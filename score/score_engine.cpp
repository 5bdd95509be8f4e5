// The stages in order, then the writer.
#include "score_engine.h"

#include "accidentals.h"
#include "bars.h"
#include "chords.h"
#include "clefs.h"
#include "drums.h"
#include "durations.h"
#include "grid.h"
#include "lyrics.h"
#include "musicxml_writer.h"
#include "spelling.h"
#include "tempo_map.h"
#include "voices.h"

namespace {

// Runs the stages over one score in a fixed order, then streams it through the writer under a size
// bound. The bound grows with the input's bytes and the notes counted, so it is worked out after
// the stages up to the bars. It is checked twice: against a least size before writing, and against
// the bytes really written.
std::string megabytes(int64_t bytes) {
    // Rounds up: 17,043,456 bytes, about 16.25 MB, reads as 17 MB.
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

std::string too_large(const Score& score, const ScoreSummary& summary, int64_t bound) {
    return "no score: it would be larger than " + megabytes(bound) + ", the most an input of " +
           std::to_string(score.input_bytes) + " bytes and " + std::to_string(summary.notes) +
           (summary.notes == 1 ? " note" : " notes") + " gives";
}

}  // namespace

int64_t score_size_bound(int64_t input_bytes, int64_t notes) {
    // 1000 bytes and 10 notes give 16,777,216 + 256,000 + 10,240 = 17,043,456.
    return (int64_t{16} << 20) + 256 * input_bytes + 1024 * notes;
}

ScoreSummary write_score(Score& score, ScoreSummary summary, const ScoreOutput& output) {
    if (score.parts.empty()) {
        summary.warnings.push_back(
            "no score: the input gives no staff (no notes, or every clef None)");
        return summary;
    }
    grid_notes(score, summary);
    place_lyrics(score);
    make_chords(score);
    choose_clefs(score);
    assign_voices(score, summary);
    write_durations(score);
    lay_out_bars(score);
    map_tempi(score);
    summary.parts = static_cast<int>(score.parts.size());
    summary.bars = score.bars;
    // Each part's bar is at least a measure element and each staff's a rest in it.
    const int64_t bound = score_size_bound(score.input_bytes, summary.notes);
    int64_t staves = 0;
    for (const ScorePart& part : score.parts) staves += static_cast<int64_t>(part.staves.size());
    // 100 bars of one part with two staves count as 100 * (40 + 140) = 18,000 bytes.
    const int64_t least = score.bars * (40 * summary.parts + 70 * staves);
    if (least > bound) {
        summary.warnings.push_back(too_large(score, summary, bound));
        return summary;
    }
    place_drums(score);
    spell_pitches(score);
    place_accidentals(score);
    int64_t written = 0;
    bool over = false;
    summary.ok = write_musicxml(score, [&](std::string_view part) {
        written += static_cast<int64_t>(part.size());
        // The part that crosses the bound is not passed on, but earlier ones have already reached
        // `output`.
        over = written > bound;
        return !over && output(part);
    });
    // `over` tells the engine's own stop from a refusal by `output`.
    summary.output_failed = !summary.ok && !over;
    if (over) summary.warnings.push_back(too_large(score, summary, bound));
    return summary;
}

std::string grid_text(const ScoreSummary& summary) {
    return "1/" + std::to_string(summary.grid);
}
