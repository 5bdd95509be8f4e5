// The bars stage: how many bars the score has and the division every written duration is
// a multiple of; then, bar by bar as the writer asks, each voice's chords and gaps within
// the bar split into written values (plain or single-dotted, a whole down to a 128th),
// tied across the splits.
#pragma once
#include <cstdint>
#include <vector>

#include "score_model.h"
#include "tuplets.h"

// A written note value: its length in 128th notes, its kind (0 whole, 1 half, 2 quarter,
// up to 7 for a 128th) and dots.
struct WrittenValue {
    int parts;
    int kind;
    int dots;
};

// The written value of `parts` 128th notes, or nullptr when none is.
const WrittenValue* written_value_of(int parts);

// One piece of a voice in a bar, in order.
struct BarPiece {
    enum Kind {
        notes,     // the notes of `chord`, for `ticks`, written as `value`
        rest,      // a rest of `value`
        bar_rest,  // a rest the length of the bar, the voice having nothing in it
        forward,   // a gap of `ticks` in a further voice, left unwritten
    };
    Kind kind;
    const ScoreChord* chord;  // for a chord
    WrittenValue value;       // for a chord or a rest
    int64_t ticks;
    bool tie_stop;        // a chord's piece after its first
    bool tie_start;       // a chord's piece before its last
    TupletMark tuplet{};  // its place in a triplet, if any
};

// Ticks of one bar.
int64_t bar_ticks(const Score& score);

// Sets score.bars (at least one, up to the last end) and score.division.
void lay_out_bars(Score& score);

// True when voice `voice` of `staff` is written in the bar from `bar_start`: the first
// voice always, a further one only when a chord of it sounds there.
bool voice_in_bar(const Score& score, const ScoreStaff& staff, size_t voice, int64_t bar_start);

// The pieces of voice `voice` of `staff` in the bar from `bar_start` into `pieces`
// (emptied first): every gap of the first two voices a visible rest (values by the
// metre, rhythm.h), a further voice's a forward, and the
// whole bar a bar rest where the first voice has nothing. The voice's place moves on to
// the first chord not finished within the bar. Bars are to be asked for in order.
void bar_pieces(const Score& score, ScoreStaff& staff, size_t voice, int64_t bar_start,
                std::vector<BarPiece>& pieces);

// One written piece inside a stretch in triplets: its written value in 128ths, its
// actual ticks and its mark.
struct TripletPiece {
    int parts;
    int64_t ticks;
    TupletMark mark;
};

// When `from` lies in a stretch in triplets of `staff`, the pieces of [from, the earlier
// of `to` and the stretch's end) into `out` (emptied first), each the largest written
// value whose two thirds fit; returns their length, 0 when `from` is in no stretch.
int64_t triplet_pieces(const Score& score, const ScoreStaff& staff, int64_t from, int64_t to,
                       std::vector<TripletPiece>& out);
