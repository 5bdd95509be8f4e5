// Syllables and their notes.
#include "lyrics.h"

#include <algorithm>

// Cuts lyric or karaoke text events into syllables, then gives them to the notes of one staff.
// syllables trims each event to a piece and marks whether it opens a word; a second pass reads
// neighbouring pieces to tell single, begin, middle and end. place_lyrics picks the part whose
// first staff has note starts near the most pending lyrics, and moves each lyric onto its start.
// Both take their input in time order and do not sort it.
std::vector<ScoreLyric> syllables(const std::vector<LyricText>& events, bool karaoke) {
    struct Piece {
        int64_t at;
        std::string text;
        bool new_word;
        bool hyphen;  // it ends with a hyphen: the word goes on
    };
    std::vector<Piece> pieces;
    bool blank_after = true;  // the one before ended a word
    bool hyphen_after = false;
    for (const LyricText& e : events) {
        const std::string& t = e.text;
        bool separated = blank_after;
        size_t a = 0, b = t.size();
        while (a < b &&
               (t[a] == ' ' || t[a] == '/' || t[a] == '\\' || t[a] == '\r' || t[a] == '\n')) {
            separated = true;
            ++a;
        }
        bool ends_blank = false;
        while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\r' || t[b - 1] == '\n' ||
                         t[b - 1] == '/' || t[b - 1] == '\\')) {
            ends_blank = true;
            --b;
        }
        bool hyphen = false;
        while (b > a && t[b - 1] == '-') {
            hyphen = true;
            --b;
        }
        std::string text = t.substr(a, b - a);
        if (text.empty()) {
            // A line break or blank alone: the next starts a word.
            if (a > 0 || ends_blank) blank_after = true;
            continue;
        }
        // Karaoke "Hel", "lo ", "world" gives true, false, true by the blank; lyric events "Hel-",
        // "lo", "world" give the same by the hyphen.
        const bool new_word = pieces.empty() || (karaoke ? separated : !hyphen_after);
        pieces.push_back({e.at, std::move(text), new_word, hyphen});
        blank_after = ends_blank;
        hyphen_after = hyphen;
        if (!karaoke) blank_after = !hyphen;
    }
    std::vector<ScoreLyric> out;
    out.reserve(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool from_before = !pieces[i].new_word;
        // This looks one piece ahead, so it has to wait until all the pieces are known.
        const bool to_next = i + 1 < pieces.size() && !pieces[i + 1].new_word;
        const ScoreLyric::Syllabic s = from_before
                                           ? (to_next ? ScoreLyric::middle : ScoreLyric::end)
                                           : (to_next ? ScoreLyric::begin : ScoreLyric::single);
        out.push_back({pieces[i].at, s, std::move(pieces[i].text)});
    }
    return out;
}

namespace {

// The starts of a staff's notes, ascending and once each.
std::vector<int64_t> starts_of(const ScoreStaff& staff) {
    std::vector<int64_t> s;
    s.reserve(staff.notes.size());
    for (const ScoreNote& n : staff.notes) s.push_back(n.start);
    // nearest searches this list by bisection, so it must be sorted.
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
}

// The start nearest `at` within `reach`, or -1.
int64_t nearest(const std::vector<int64_t>& starts, int64_t at, int64_t reach) {
    auto it = std::lower_bound(starts.begin(), starts.end(), at);
    int64_t best = -1;
    if (it != starts.end() && *it - at <= reach) best = *it;
    // The earlier start wins only when strictly nearer: with starts 0 and 480 and a reach of 240,
    // a lyric at 240 goes to 480.
    if (it != starts.begin() && at - *(it - 1) <= reach && (best < 0 || at - *(it - 1) < best - at))
        best = *(it - 1);
    return best;
}

}  // namespace

void place_lyrics(Score& score) {
    if (score.lyrics_pending.empty()) return;
    const int64_t reach = std::max<int64_t>(score.grid_step / 2, 1);
    int best = -1;
    size_t best_hits = 0;
    std::vector<int64_t> best_starts;
    for (size_t p = 0; p < score.parts.size(); ++p) {
        const ScorePart& part = score.parts[p];
        if (part.staves.empty() || part.staves.front().drum) continue;
        std::vector<int64_t> starts = starts_of(part.staves.front());
        if (starts.empty()) continue;
        size_t hits = 0;
        for (const ScoreLyric& l : score.lyrics_pending) hits += nearest(starts, l.at, reach) >= 0;
        // The lyrics' own track's part, where it has notes, first.
        if (static_cast<int>(p) == score.lyrics_part) hits = score.lyrics_pending.size() + 1;
        // A tie keeps the earlier part, and the first part with notes is taken even without a hit.
        // The lyrics' own part counts one more than the lyrics pending, which no other part can
        // reach.
        if (best < 0 || hits > best_hits) {
            best = static_cast<int>(p);
            best_hits = hits;
            best_starts = std::move(starts);
        }
    }
    // With no pitched part to sing them, the lyrics stay pending.
    if (best < 0) return;
    std::vector<ScoreLyric>& lyrics = score.parts[static_cast<size_t>(best)].staves.front().lyrics;
    for (ScoreLyric& l : score.lyrics_pending) {
        const int64_t at = nearest(best_starts, l.at, reach);
        // Keeps the staff's lyrics strictly ascending, as write_lyric walks them forward once; a
        // second syllable for the same note is dropped.
        if (at < 0 || (!lyrics.empty() && lyrics.back().at >= at)) continue;  // one a note
        l.at = at;
        lyrics.push_back(std::move(l));
    }
    score.lyrics_pending.clear();
}
