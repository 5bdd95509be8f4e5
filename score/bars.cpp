// Bars and written values.
#include "bars.h"

#include <algorithm>
#include <numeric>

#include "meter_map.h"
#include "rhythm.h"

namespace {

// Written values in 128th notes, the largest first: plain and single-dotted, a whole down
// to a 128th (a dotted 128th would need a 256th).
constexpr WrittenValue written_values[] = {
    {192, 0, 1}, {128, 0, 0}, {96, 1, 1}, {64, 1, 0}, {48, 2, 1},
    {32, 2, 0},  {24, 3, 1},  {16, 3, 0}, {12, 4, 1}, {8, 4, 0},
    {6, 5, 1},   {4, 5, 0},   {3, 6, 1},  {2, 6, 0},  {1, 7, 0},
};

// The bar that starts at `bar_start`.
const ScoreBar& bar_of(const Score& score, int64_t bar_start) {
    return score.measures[bar_at(score, bar_start)];
}

// Whether a stretch in triplets of `staff` meets [from, to).
bool meets_triplets(const ScoreStaff& staff, int64_t from, int64_t to) {
    for (const std::pair<int64_t, int64_t>& t : staff.triplets)
        if (t.first < to && t.second > from) return true;
    return false;
}

// The written values of [from, to) in the bar from `bar_start`, each given to `emit`: by
// the bar's metre (rhythm.h) where no triplets meet it; else the triplet values within a
// stretch in triplets, and whole beats from a beat or up to the next beat outside one.
// Beats are counted from the bar's start, a pickup's from where its full bar would start.
template <typename Emit>
void split(const Score& score, const ScoreStaff& staff, int64_t from, int64_t to, int64_t bar_start,
           bool rest, Emit emit) {
    const ScoreBar& bar = bar_of(score, bar_start);
    const ScoreMeter& meter = score.meters[bar.meter];
    const int64_t phase = bar.implicit ? meter_bar_ticks(score, meter) - bar.length : 0;
    if (!meets_triplets(staff, from, to)) {
        thread_local std::vector<MetrePiece> by_metre;
        if (metre_pieces(score, meter, from, to, bar_start - phase, rest, by_metre)) {
            for (const MetrePiece& p : by_metre)
                emit(WrittenValue{static_cast<int>(p.ticks / (score.ticks_per_quarter / 32)),
                                  p.kind, p.dots},
                     p.ticks, TupletMark{});
            return;
        }
    }
    const int64_t beat = meter.beat;
    const int64_t part = score.ticks_per_quarter / 32;  // ticks of a 128th
    int64_t at = from - bar_start + phase;
    const int64_t end = to - bar_start + phase;
    while (at < end) {
        // Within a stretch in triplets: the triplet values up to its end.
        std::vector<TripletPiece> triplet;
        if (const int64_t done = triplet_pieces(score, staff, bar_start - phase + at,
                                                bar_start - phase + end, triplet);
            done > 0) {
            for (const TripletPiece& t : triplet) emit(*written_value_of(t.parts), t.ticks, t.mark);
            at += done;
            continue;
        }
        const bool on_beat = at % beat == 0;
        int64_t room;
        bool whole_beats = false;
        if (on_beat && end - at >= beat) {
            room = (end - at) - (end - at) % beat;
            whole_beats = true;
        } else {
            room = std::min(end, (at / beat + 1) * beat) - at;
        }
        // Not into the next stretch in triplets.
        if (const int64_t limit =
                next_triplet(staff, bar_start - phase + at) - (bar_start - phase + at);
            limit < room) {
            room = limit;
            if (room % beat != 0) {
                whole_beats = false;
                room = std::min(room, (at / beat + 1) * beat - at);
            }
        }
        const WrittenValue* chosen = nullptr;
        for (const WrittenValue& v : written_values) {
            const int64_t ticks = v.parts * part;
            if (ticks > room || (whole_beats && ticks % beat != 0)) continue;
            chosen = &v;
            break;
        }
        if (chosen == nullptr) return;  // not on the 128th grid: cannot happen after the grid
        emit(*chosen, chosen->parts * part, TupletMark{});
        at += chosen->parts * part;
    }
}

void gap(const Score& score, const ScoreStaff& staff, bool rests, int64_t from, int64_t to,
         int64_t bar_start, std::vector<BarPiece>& pieces) {
    if (!rests) {
        pieces.push_back({BarPiece::forward, nullptr, {}, to - from, false, false});
        return;
    }
    split(score, staff, from, to, bar_start, true,
          [&](const WrittenValue& v, int64_t ticks, const TupletMark& mark) {
              pieces.push_back({BarPiece::rest, nullptr, v, ticks, false, false, mark});
          });
}

// Ticks of the bar from `bar_start`.
int64_t length_of_bar(const Score& score, int64_t bar_start) {
    return bar_of(score, bar_start).length;
}

}  // namespace

const WrittenValue* written_value_of(int parts) {
    const WrittenValue* found = nullptr;
    for (const WrittenValue& v : written_values)
        if (v.parts == parts) found = &v;
    return found;
}

int64_t triplet_pieces(const Score& score, const ScoreStaff& staff, int64_t from, int64_t to,
                       std::vector<TripletPiece>& out) {
    out.clear();
    const std::pair<int64_t, int64_t>* stretch = triplet_at(staff, from);
    if (stretch == nullptr) return 0;
    const int64_t part = score.ticks_per_quarter / 32;  // ticks of a 128th
    const int64_t end = std::min(to, stretch->second);
    // Three of the plain value that halves the stretch in the time of two.
    const int normal_parts = static_cast<int>((stretch->second - stretch->first) / 2 / part);
    const WrittenValue* normal = written_value_of(normal_parts);
    if (normal == nullptr) return 0;
    int64_t at = from;
    while (at < end) {
        const WrittenValue* chosen = nullptr;
        for (int parts = normal_parts * 2; parts >= 1 && chosen == nullptr; --parts) {
            if (parts * part * 2 % 3 != 0 || parts * part * 2 / 3 > end - at) continue;
            chosen = written_value_of(parts);
        }
        if (chosen == nullptr) break;  // off the stretch's grid: the rest plain
        const int64_t actual = chosen->parts * part * 2 / 3;
        out.push_back({chosen->parts,
                       actual,
                       {3, 2, normal->kind, at == stretch->first, at + actual == stretch->second}});
        at += actual;
    }
    return at - from;
}

int64_t bar_ticks(const Score& score) {
    const ScoreMeter& m = score.meters.front();
    return int64_t{128} / m.denominator * m.numerator * (score.ticks_per_quarter / 32);
}

void lay_out_bars(Score& score) {
    int64_t last_end = 0;
    int64_t positions = 0;  // the greatest common divisor of every start and end
    for (const ScorePart& p : score.parts)
        for (const ScoreStaff& st : p.staves)
            for (const ScoreNote& n : st.notes) {
                last_end = std::max(last_end, n.end);
                positions = std::gcd(positions, std::gcd(n.start, n.end));
            }
    map_bars(score, last_end);
    score.bars = static_cast<int64_t>(score.measures.size());
    // One division: what every written duration is a multiple of. Positions on a grid of
    // a power-of-two value, bars and beats of whole 32nds: a value that is a 128th times a
    // power of two, and the written values split from them are its multiples; in a
    // stretch in triplets, its twelfths.
    int64_t division = std::gcd(positions, score.ticks_per_quarter);
    for (const ScoreBar& b : score.measures)
        division = std::gcd(division, std::gcd(b.start, b.length));
    for (const ScoreMeter& m : score.meters) division = std::gcd(division, m.beat);
    for (const ScorePart& p : score.parts)
        for (const ScoreStaff& st : p.staves)
            for (const auto& t : st.triplets)
                division = std::gcd(division, std::gcd(t.first, (t.second - t.first) / 12));
    score.division = division;
}

bool voice_in_bar(const Score& score, const ScoreStaff& staff, size_t voice, int64_t bar_start) {
    if (voice == 0) return true;
    const ScoreVoice& v = staff.voices[voice];
    return v.next < v.chords.size() &&
           v.chords[v.next].start < bar_start + length_of_bar(score, bar_start);
}

void bar_pieces(const Score& score, ScoreStaff& staff, size_t voice, int64_t bar_start,
                std::vector<BarPiece>& pieces) {
    pieces.clear();
    const int64_t bar = length_of_bar(score, bar_start);
    const int64_t bar_end = bar_start + bar;
    const bool first_voice = voice == 0;
    // The upper and the lower line show their rests; a third and fourth voice's gaps are
    // left unwritten, as engravers leave them (three rests at one place collide).
    const bool visible_rests = voice < 2;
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
        if (from > position) gap(score, staff, visible_rests, position, from, bar_start, pieces);
        int64_t piece = from;
        split(score, staff, from, to, bar_start, false,
              [&](const WrittenValue& value, int64_t ticks, const TupletMark& mark) {
                  pieces.push_back({BarPiece::notes, &c, value, ticks, piece > c.start,
                                    piece + ticks < c.end, mark});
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
    // Every voice adds up to the bar, its gaps visible rests in the first two.
    if (position < bar_end) gap(score, staff, visible_rests, position, bar_end, bar_start, pieces);
}
