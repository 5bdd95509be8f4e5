// The stages in order, then the writer.
#include "score_engine.h"

#include "bars.h"
#include "chords.h"
#include "drums.h"
#include "grid.h"
#include "lyrics.h"
#include "musicxml_writer.h"
#include "spelling.h"
#include "tempo_map.h"
#include "voices.h"

ScoreSummary write_score(Score& score, ScoreSummary summary, const ScoreOutput& output) {
    grid_notes(score, summary);
    place_lyrics(score);
    make_chords(score);
    assign_voices(score, summary);
    lay_out_bars(score);
    map_tempi(score);
    place_drums(score);
    spell_pitches(score);
    summary.ok = write_musicxml(score, output);
    summary.output_failed = !summary.ok;
    summary.parts = static_cast<int>(score.parts.size());
    summary.bars = score.bars;
    return summary;
}

std::string grid_text(const ScoreSummary& summary) {
    return "1/" + std::to_string(summary.grid);
}
