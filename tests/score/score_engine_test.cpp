// The score engine's stages on the model: what each leaves is what the next and the writer
// take (every note kept in one chord of one voice, voices that never overlap, bars that
// add up, ties that join each chord's pieces), and the writer's output in parts of about
// 64 KiB that stop where the output refuses one.
#include "score_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bars.h"
#include "chords.h"
#include "grid.h"
#include "score_build.h"
#include "voices.h"

namespace {

// Notes in the converter's units (2520 a beat).
struct UnitNote {
    int pitch;
    int64_t start;
    int64_t duration;
};

// A score of one part a list, each list one staff of `clef`.
Score score_of(const ScoreSettings& settings, const std::vector<std::vector<UnitNote>>& lists,
               uint8_t clef = 't') {
    Score score;
    ScoreSummary summary;
    EXPECT_TRUE(start_score(settings, score, summary));
    for (const std::vector<UnitNote>& list : lists) {
        ScorePart& part = score.parts.emplace_back();
        part.name = "Part";
        ScoreStaff& staff = add_staff(part, clef);
        for (const UnitNote& n : list) add_unit_note(score, staff, n.pitch, n.start, n.duration);
    }
    finish_parts(score, summary);
    return score;
}

// Notes that overlap, repeat a pitch, start together and lie off every grid: a small
// linear congruential sequence, the same on every run.
std::vector<UnitNote> tangle(int count, uint32_t seed, int64_t spread) {
    std::vector<UnitNote> notes;
    uint32_t x = seed;
    auto next = [&x](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    int64_t t = 0;
    for (int i = 0; i < count; ++i) {
        t += static_cast<int64_t>(next(static_cast<uint32_t>(spread)));
        notes.push_back({static_cast<int>(next(10)) - 5, t, 1 + next(4 * 2520)});
    }
    return notes;
}

struct StageCase {
    const char* name;
    ScoreSettings settings;
    std::vector<UnitNote> notes;
    uint8_t clef = 't';
};

std::vector<StageCase> stage_cases() {
    const int b = 2520;
    std::vector<StageCase> cases;
    ScoreSettings four;
    cases.push_back({"tangle_auto_grid", four, tangle(400, 1, b)});
    ScoreSettings fine = four;
    fine.grid = 64;
    cases.push_back({"tangle_64th_grid", fine, tangle(400, 2, b / 3)});
    ScoreSettings compound;
    compound.beat = 5;  // a dotted quarter
    compound.numerator = 6;
    compound.denominator = 8;
    cases.push_back({"tangle_dotted_beat", compound, tangle(300, 3, b)});
    ScoreSettings odd;
    odd.beat = 1;  // a dotted 16th
    odd.numerator = 5;
    odd.denominator = 16;
    cases.push_back({"tangle_short_odd_bars", odd, tangle(300, 4, b / 2)});
    // Held notes that overlap each other five deep, and one over many bars.
    cases.push_back({"held_notes",
                     four,
                     {{12, 0, 5 * b},
                      {7, b / 2, 4 * b},
                      {4, b, 3 * b},
                      {0, 3 * b / 2, 2 * b},
                      {-3, 2 * b, b},
                      {-12, 0, 37 * b + b / 2}}});
    cases.push_back({"drums", four, tangle(200, 5, b), 'd'});
    return cases;
}

// The stages in order up to the bars, as score_engine runs them.
ScoreSummary run_stages(Score& score) {
    ScoreSummary summary;
    grid_notes(score, summary);
    make_chords(score);
    assign_voices(score, summary);
    lay_out_bars(score);
    return summary;
}

TEST(ScoreStages, EveryNoteIsInOneChordOfOneVoiceAndTheBarsAddUp) {
    for (const StageCase& c : stage_cases()) {
        SCOPED_TRACE(c.name);
        Score score = score_of(c.settings, {c.notes}, c.clef);
        const ScoreSummary summary = run_stages(score);
        ScoreStaff& staff = score.parts.at(0).staves.at(0);
        const std::vector<ScoreNote>& notes = staff.notes;
        EXPECT_EQ(summary.notes, static_cast<int64_t>(notes.size()));
        EXPECT_EQ(summary.notes + summary.merged, static_cast<int64_t>(c.notes.size()));
        ASSERT_GT(score.grid_step, 0);
        ASSERT_GT(score.division, 0);

        // Notes on the grid, or in a stretch of triplets on its lattice of a third of the
        // plain step; no two of one pitch sounding at once.
        auto on_grid = [&](int64_t at) {
            if (at % score.grid_step == 0) return true;
            for (const auto& [from, to] : staff.triplets)
                if (from <= at && at <= to && (at - from) % (score.grid_step / 3) == 0) return true;
            return false;
        };
        int64_t last_end = 0;
        for (const ScoreNote& n : notes) {
            last_end = std::max(last_end, n.end);
            EXPECT_TRUE(on_grid(n.start)) << n.start;
            EXPECT_TRUE(on_grid(n.end)) << n.end;
            EXPECT_LT(n.start, n.end);
        }
        std::vector<ScoreNote> sorted = notes;
        std::sort(sorted.begin(), sorted.end(), [](const ScoreNote& a, const ScoreNote& b) {
            return a.pitch != b.pitch ? a.pitch < b.pitch : a.start < b.start;
        });
        for (size_t i = 1; i < sorted.size(); ++i) {
            if (sorted[i].pitch == sorted[i - 1].pitch) {
                EXPECT_LE(sorted[i - 1].end, sorted[i].start) << "pitch " << sorted[i].pitch;
            }
        }

        // Each note in exactly one chord; a chord's notes start and end with it, highest
        // first; a voice's chords one after another.
        std::vector<int> taken(notes.size(), 0);
        EXPECT_TRUE(staff.chords.empty());
        EXPECT_EQ(summary.voices, static_cast<int>(staff.voices.size()));
        for (const ScoreVoice& v : staff.voices) {
            for (size_t i = 0; i < v.chords.size(); ++i) {
                const ScoreChord& ch = v.chords[i];
                if (i > 0) {
                    EXPECT_LE(v.chords[i - 1].end, ch.start);
                }
                for (uint32_t k = 0; k < ch.count; ++k) {
                    const ScoreNote& n = notes.at(ch.first + k);
                    ++taken[ch.first + k];
                    EXPECT_EQ(n.start, ch.start);
                    EXPECT_EQ(n.end, ch.end);
                    if (k > 0) {
                        EXPECT_GT(notes[ch.first + k - 1].pitch, n.pitch);
                    }
                }
            }
        }
        for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], 1) << "note " << i;

        // Bar by bar as the writer asks: each voice written in a bar adds up to it; each
        // chord's pieces add up to it, tied from its first to its last.
        const int64_t bar = bar_ticks(score);
        ASSERT_GE(score.bars * bar, last_end);
        ASSERT_LT((score.bars - 1) * bar, std::max<int64_t>(1, last_end));
        std::map<const ScoreChord*, int64_t> written;  // ticks of each chord so far
        std::vector<BarPiece> pieces;
        for (int64_t m = 0; m < score.bars; ++m) {
            const int64_t bar_start = m * bar;
            for (size_t v = 0; v < std::max<size_t>(1, staff.voices.size()); ++v) {
                if (!voice_in_bar(score, staff, v, bar_start)) continue;
                bar_pieces(score, staff, v, bar_start, pieces);
                int64_t sum = 0;
                for (const BarPiece& p : pieces) {
                    EXPECT_EQ(p.ticks % score.division, 0);
                    sum += p.ticks;
                    if (p.kind == BarPiece::rest || p.kind == BarPiece::notes) {
                        // A piece in a triplet sounds `normal` in the time of `actual`.
                        const int64_t plain = p.value.parts * (score.ticks_per_quarter / 32);
                        EXPECT_EQ(p.ticks, p.tuplet.actual > 0
                                               ? plain * p.tuplet.normal / p.tuplet.actual
                                               : plain);
                    }
                    // Gaps are rests in the first two voices, unwritten in the others.
                    if (p.kind == BarPiece::rest || p.kind == BarPiece::forward) {
                        EXPECT_EQ(p.kind == BarPiece::rest, v < 2);
                    }
                    if (p.kind != BarPiece::notes) continue;
                    int64_t& so_far = written[p.chord];
                    EXPECT_EQ(p.tie_stop, so_far > 0);
                    so_far += p.ticks;
                    EXPECT_EQ(p.tie_start, so_far < p.chord->end - p.chord->start);
                }
                EXPECT_EQ(sum, bar) << "bar " << m + 1 << " voice " << v + 1;
            }
        }
        size_t chords = 0;
        for (const ScoreVoice& v : staff.voices) {
            chords += v.chords.size();
            EXPECT_EQ(v.next, v.chords.size());
            for (const ScoreChord& ch : v.chords) EXPECT_EQ(written[&ch], ch.end - ch.start);
        }
        EXPECT_EQ(written.size(), chords);
    }
}

TEST(ScoreWriter, GoesOutInPartsOfAbout64KiB) {
    std::vector<std::vector<UnitNote>> lists;
    for (uint32_t p = 0; p < 16; ++p) lists.push_back(tangle(3000, 10 + p, 2520));
    Score score = score_of(ScoreSettings{}, lists);
    std::vector<size_t> sizes;
    std::string xml;
    const ScoreSummary summary = write_score(score, {}, [&](std::string_view part) {
        sizes.push_back(part.size());
        xml += part;
        return true;
    });
    ASSERT_TRUE(summary.ok);
    EXPECT_FALSE(summary.output_failed);
    ASSERT_GT(sizes.size(), 10u);
    // Every part but the last is handed over once it passes 64 KiB, at the end of a bar.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_GE(sizes[i], size_t{1} << 16) << "part " << i;
        EXPECT_LT(sizes[i], (size_t{1} << 16) + 16384) << "part " << i;
    }
    EXPECT_LT(sizes.back(), (size_t{1} << 16) + 16384);
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_TRUE(xml.ends_with("</score-partwise>\n"));
}

TEST(ScoreWriter, NothingGoesOutAfterTheOutputRefusesAPart) {
    for (int refused : {1, 2, 5}) {
        SCOPED_TRACE(refused);
        Score score = score_of(ScoreSettings{}, {tangle(20000, 7, 2520)});
        int calls = 0;
        const ScoreSummary summary =
            write_score(score, {}, [&](std::string_view) { return ++calls < refused; });
        EXPECT_FALSE(summary.ok);
        EXPECT_TRUE(summary.output_failed);
        EXPECT_EQ(calls, refused);
    }
}

}  // namespace
