// Bars and written values.
#include "bars.h"

#include <algorithm>
#include <numeric>

namespace {

// Written values in 128th notes, the largest first: plain and single-dotted, a whole down
// to a 128th (a dotted 128th would need a 256th).
constexpr WrittenValue written_values[] = {
    {192, 0, 1}, {128, 0, 0}, {96, 1, 1}, {64, 1, 0}, {48, 2, 1},
    {32, 2, 0},  {24, 3, 1},  {16, 3, 0}, {12, 4, 1}, {8, 4, 0},
    {6, 5, 1},   {4, 5, 0},   {3, 6, 1},  {2, 6, 0},  {1, 7, 0},
};

// The written values of [from, to) in the bar from `bar_start`, each given to `emit`:
// whole beats from a beat, else up to the next beat.
template <typename Emit>
void split(const Score& score, int64_t from, int64_t to, int64_t bar_start, Emit emit) {
    const int64_t beat = score.meters.front().beat;
    const int64_t part = score.ticks_per_quarter / 32;  // ticks of a 128th
    int64_t at = from - bar_start;
    const int64_t end = to - bar_start;
    while (at < end) {
        const bool on_beat = at % beat == 0;
        int64_t room;
        bool whole_beats = false;
        if (on_beat && end - at >= beat) {
            room = (end - at) - (end - at) % beat;
            whole_beats = true;
        } else {
            room = std::min(end, (at / beat + 1) * beat) - at;
        }
        const WrittenValue* chosen = nullptr;
        for (const WrittenValue& v : written_values) {
            const int64_t ticks = v.parts * part;
            if (ticks > room || (whole_beats && ticks % beat != 0)) continue;
            chosen = &v;
            break;
        }
        if (chosen == nullptr) return;  // not on the 128th grid: cannot happen after the grid
        emit(*chosen, chosen->parts * part);
        at += chosen->parts * part;
    }
}

void gap(const Score& score, bool rests, int64_t from, int64_t to, int64_t bar_start,
         std::vector<BarPiece>& pieces) {
    if (!rests) {
        pieces.push_back({BarPiece::forward, nullptr, {}, to - from, false, false});
        return;
    }
    split(score, from, to, bar_start, [&](const WrittenValue& v, int64_t ticks) {
        pieces.push_back({BarPiece::rest, nullptr, v, ticks, false, false});
    });
}

}  // namespace

const WrittenValue* written_value_of(int parts) {
    const WrittenValue* found = nullptr;
    for (const WrittenValue& v : written_values)
        if (v.parts == parts) found = &v;
    return found;
}

int64_t bar_ticks(const Score& score) {
    const ScoreMeter& m = score.meters.front();
    return int64_t{128} / m.denominator * m.numerator * (score.ticks_per_quarter / 32);
}

void lay_out_bars(Score& score) {
    const int64_t bar = bar_ticks(score);
    int64_t last_end = 0;
    int64_t positions = 0;  // the greatest common divisor of every start and end
    for (const ScorePart& p : score.parts)
        for (const ScoreStaff& st : p.staves)
            for (const ScoreNote& n : st.notes) {
                last_end = std::max(last_end, n.end);
                positions = std::gcd(positions, std::gcd(n.start, n.end));
            }
    score.bars = std::max<int64_t>(1, (last_end + bar - 1) / bar);
    // One division: what every written duration is a multiple of. Positions on a grid of
    // a power-of-two value, bars and beats of whole 32nds: a value that is a 128th times a
    // power of two, and the written values split from them are its multiples.
    score.division = std::gcd(std::gcd(positions, bar),
                              std::gcd(score.meters.front().beat, score.ticks_per_quarter));
}

bool voice_in_bar(const Score& score, const ScoreStaff& staff, size_t voice, int64_t bar_start) {
    if (voice == 0) return true;
    const ScoreVoice& v = staff.voices[voice];
    return v.next < v.chords.size() && v.chords[v.next].start < bar_start + bar_ticks(score);
}

void bar_pieces(const Score& score, ScoreStaff& staff, size_t voice, int64_t bar_start,
                std::vector<BarPiece>& pieces) {
    pieces.clear();
    const int64_t bar = bar_ticks(score);
    const int64_t bar_end = bar_start + bar;
    const bool first_voice = voice == 0;
    if (staff.voices.empty()) {
        pieces.push_back({BarPiece::bar_rest, nullptr, {}, bar, false, false});
        return;
    }
    ScoreVoice& v = staff.voices[voice];
    const std::vector<ScoreChord>& chords = v.chords;
    size_t& at = v.next;
    int64_t position = bar_start;
    bool any = false;
    while (at < chords.size() && chords[at].start < bar_end) {
        const ScoreChord& c = chords[at];
        const int64_t from = std::max(c.start, bar_start);
        const int64_t to = std::min(c.end, bar_end);
        if (from > position) gap(score, first_voice, position, from, bar_start, pieces);
        int64_t piece = from;
        split(score, from, to, bar_start, [&](const WrittenValue& value, int64_t ticks) {
            pieces.push_back(
                {BarPiece::notes, &c, value, ticks, piece > c.start, piece + ticks < c.end});
            piece += ticks;
        });
        position = to;
        any = true;
        if (c.end > bar_end) break;
        ++at;
    }
    if (first_voice && !any) {
        pieces.clear();
        pieces.push_back({BarPiece::bar_rest, nullptr, {}, bar, false, false});
        return;
    }
    // Every voice adds up to the bar: rests in the first, a forward in the others.
    if (position < bar_end) gap(score, first_voice, position, bar_end, bar_start, pieces);
}
