// A score from the conversion pass's notes.
#include "from_pass.h"

#include <algorithm>
#include <cmath>

#include "conversion_pass.h"
#include "from_midi.h"
#include "midi_file.h"
#include "midi_meta.h"
#include "notation_settings.h"
#include "score_engine.h"

namespace {

// A note as the pass gives it: in units (2520 a beat), pitch 0 middle C.
struct PassNote {
    int16_t pitch;
    int32_t start;
    int32_t duration;
};

// The pass's notes for a score: each row's notes, all of them (those past the note pool
// through the overflow), on the row's staves.
class ScoreSink : public NoteSink, public NoteOverflow {
  public:
    ScoreSink(Conversion& c, int16_t handle) : c_(c), handle_(handle) {}
    bool begin(const StreamHeader& header, const int16_t* track_staves) override {
        header_ = header;
        std::copy(track_staves, track_staves + max_tracks, staves_);
        return true;
    }
    void note(int16_t pitch, int32_t start, int32_t duration) override {
        overflow_.push_back({pitch, start, duration});
    }
    void row(int r, const NoteLists& notes) override {
        std::vector<PassNote>* upper = nullptr;
        std::vector<PassNote>* lower = nullptr;
        if (staves_[r] > 0) {
            rows_[r].resize(static_cast<size_t>(staves_[r]));
            upper = &rows_[r][0];
            lower = staves_[r] == 2 ? &rows_[r][1] : upper;
        }
        auto take = [&](const PassNote& n) {
            if (upper != nullptr) (n.pitch >= 0 ? upper : lower)->push_back(n);
        };
        if (c_.kind == InputKind::midi_file) {
            // The MIDI reader hands over every note of a row on request: its track is read
            // again for them.
            if (upper != nullptr) {
                each_midi_row_note(
                    c_, handle_, r,
                    [](void* self, int16_t pitch, int32_t start, int32_t duration) {
                        static_cast<ScoreSink*>(self)->note(pitch, start, duration);
                    },
                    this);
            }
        } else {
            for (const NoteNode* n = notes.list_head.next; n != nullptr; n = n->next)
                take({n->pitch, n->start, n->duration});
        }
        for (const PassNote& n : overflow_) take(n);
        overflow_.clear();
    }
    bool end(bool input_complete) override { return input_complete; }

    StreamHeader header_{};
    int16_t staves_[max_tracks] = {};
    std::vector<std::vector<std::vector<PassNote>>> rows_ =
        std::vector<std::vector<std::vector<PassNote>>>(max_tracks);

  private:
    Conversion& c_;
    int16_t handle_;
    std::vector<PassNote> overflow_;  // the notes past the pool, or a MIDI row's notes
};

// The score of a pass: a part per row with staves, named as the track table names it.
bool score_of_sink(const Conversion& c, ScoreSink& sink, const std::string& title,
                   const ScoreSettings& base, bool tempo_given, Score& score, ScoreSummary& summary,
                   std::vector<int>& part_rows) {
    ScoreSettings s = base;
    const StreamHeader& h = sink.header_;
    s.title = title;
    s.beat = h.beat;
    // The key asked for, else the file's own as it is (six and seven sharps or flats
    // too), else the header's.
    if (!base.key_given)
        s.key_signature = c.offers.file_key_given ? c.offers.file_key : h.key_signature;
    s.numerator = h.time_numerator;
    s.denominator = h.time_denominator;
    s.bars_per_line = h.bars_per_line;
    s.staves_per_page = h.staves_per_page;
    if (!tempo_given && c.kind == InputKind::midi_file && c.midi.tempo_at_zero != 0) {
        // The file's tempo is quarter notes a minute; the mark counts the header's beats,
        // held to the range --tempo has.
        const double tempo =
            60e6 / c.midi.tempo_at_zero * 8 / beat_length[h.beat >= 0 && h.beat < 8 ? h.beat : 4];
        s.tempo = std::clamp(tempo, 20.0, 500.0);
        if (s.tempo != tempo)
            summary.warnings.push_back("the file's tempo of " + std::to_string(std::lround(tempo)) +
                                       " beats a minute is held to " +
                                       std::to_string(std::lround(s.tempo)));
    }
    if (!start_score(s, score, summary)) return false;
    // Engraving: a key found from the notes where neither the user, a stream file nor the
    // input names one; breaks only where asked for or lent.
    score.find_key = base.find_key && !(c.kind == InputKind::midi_file && c.midi.key_seen);
    score.choose_clefs = base.choose_clefs;
    if (!base.keep_breaks) {
        score.bars_per_line = 0;
        score.staves_per_page = 0;
    }
    int slot = 0;
    for (int r = 0; r < max_tracks; ++r) {
        const int staves = sink.staves_[r];
        if (staves <= 0) continue;
        std::string name = name_from_cp437(c.track_records[r].bytes, sizeof(TrackRecord));
        if (name.empty()) name = "Track " + std::to_string(r + 1);
        auto clef = [&](int at) { return at < 24 ? h.staff_clefs[at] : uint8_t{'t'}; };
        const uint8_t first = clef(slot);
        const uint8_t second = staves == 2 ? clef(slot + 1) : 0;
        std::vector<std::vector<PassNote>>& lists = sink.rows_[r];
        ScorePart* part = &score.parts.emplace_back();
        part->name = name;
        part_rows.push_back(r);
        add_unit_staff(score, *part, first, lists[0]);
        if (staves == 2 && (first == 'd' || second == 'd')) {
            // A drum staff is a part of its own.
            part = &score.parts.emplace_back();
            part->name = name;
            part_rows.push_back(r);
        }
        if (staves == 2) add_unit_staff(score, *part, second, lists[1]);
        slot += staves;
    }
    finish_parts(score, summary);
    return true;
}

}  // namespace

bool score_from_pass(Conversion& c, int16_t handle, const std::string& title,
                     const ScoreSettings& base, bool tempo_given, Score& score,
                     ScoreSummary& summary, std::string& failure) {
    ScoreSink sink(c, handle);
    c.overflow = &sink;
    const bool complete = run_notes(c, handle, sink);
    c.overflow = nullptr;
    if (!complete) {
        failure = "cannot read the whole input";
        return false;
    }
    std::vector<int> part_rows;
    if (!score_of_sink(c, sink, title, base, tempo_given, score, summary, part_rows)) return false;
    if (c.kind == InputKind::midi_file) {
        // A MIDI quarter in ticks, as the notes' times were made: the score's quarter.
        MidiFile& m = c.midi;
        if (m.ticks_per_quarter != 0) {
            m.tempo_cursor = 0;
            const int64_t quarter = int64_t{midi_tick_time(m, m.ticks_per_quarter)} * 8;
            m.tempo_cursor = 0;
            if (quarter > 0 && quarter % 96 == 0) score.ticks_per_quarter = quarter;
        }
        MidiMeta meta;
        read_midi_meta(c, handle, meta);
        add_midi_identity(c, meta, part_rows, base, tempo_given, title, score);
    }
    return true;
}

std::string write_pass_score(Conversion& c, int16_t handle, const std::string& title,
                             const ScoreSettings& base, bool tempo_given, const ScoreOutput& out,
                             ScoreSummary& summary) {
    Score score;
    ScoreSummary made;
    std::string failure;
    if (score_from_pass(c, handle, title, base, tempo_given, score, made, failure))
        summary = write_score(score, std::move(made), out);
    else if (failure.empty())
        summary = std::move(made);
    return failure;
}
