// A score from a stream file's contents.
#include "from_stream.h"

#include <cstring>

#include "score_engine.h"

namespace {

// The part names of a stream file: the stored name, or "Staff N" when it has none (as a
// staff past the 24 slots never has).
std::string part_name(const StreamHeader& h, int slot) {
    std::string name = slot < 24 ? name_from_cp437(h.staff_names[slot], 7) : std::string();
    return name.empty() ? "Staff " + std::to_string(slot + 1) : name;
}

// The clef of a staff: the stored one, or the treble clef for a staff whose byte names
// none and for a staff past the 24 slots, which has no byte.
uint8_t part_clef(const StreamHeader& h, int slot) {
    return slot < 24 && clef_name_of(h.staff_clefs[slot]) ? h.staff_clefs[slot] : uint8_t{'t'};
}

bool pairs_with_next(const StreamHeader& h, int slot) {
    if (slot + 1 >= 24) return false;
    const uint8_t* a = h.staff_names[slot];
    const uint8_t* b = h.staff_names[slot + 1];
    return a[7] == '1' && b[7] == '2' && std::memcmp(a, b, 7) == 0 && h.staff_clefs[slot] != 'd' &&
           h.staff_clefs[slot + 1] != 'd';
}

// The list's notes into a staff of `part` in ticks; the list is emptied.
void take_staff(Score& score, ScorePart& part, uint8_t clef, std::vector<StreamNote>& notes) {
    ScoreStaff& staff = add_staff(part, clef);
    staff.notes.reserve(notes.size());
    for (const StreamNote& n : notes) add_unit_note(score, staff, n.pitch, n.start, n.duration);
    std::vector<StreamNote>().swap(notes);
}

}  // namespace

bool score_from_stream(StreamContents& c, const std::string& title, const ScoreSettings& base,
                       Score& score, ScoreSummary& summary) {
    ScoreSettings s = base;
    const StreamHeader& h = c.header;
    s.title = title;
    if (!c.header_complete()) {
        summary.warnings.push_back("no score without the whole header");
        return false;
    }
    s.beat = h.beat;
    s.key_signature = h.key_signature;
    s.numerator = h.time_numerator;
    s.denominator = h.time_denominator;
    s.bars_per_line = h.bars_per_line > 0 ? h.bars_per_line : 0;
    s.staves_per_page = h.staves_per_page > 0 ? h.staves_per_page : 0;
    if (!start_score(s, score, summary)) return false;

    // Every list the file holds: those past the 24 slots, which have no stored name or
    // clef, as parts of their own named "Staff N" in the treble clef.
    for (size_t i = 0; i < c.staves.size(); ++i) {
        const int slot = c.staves[i].slot;
        ScorePart& part = score.parts.emplace_back();
        part.name = part_name(h, slot);
        take_staff(score, part, part_clef(h, slot), c.staves[i].notes);
        if (pairs_with_next(h, slot) && i + 1 < c.staves.size() &&
            c.staves[i + 1].slot == slot + 1) {
            take_staff(score, part, part_clef(h, slot + 1), c.staves[i + 1].notes);
            ++i;
        }
    }
    finish_parts(score, summary);
    return true;
}

ScoreSummary stream_score(StreamContents& c, const std::string& title, const ScoreSettings& base,
                          const ScoreOutput& out) {
    Score score;
    ScoreSummary summary;
    if (!score_from_stream(c, title, base, score, summary)) return summary;
    return write_score(score, std::move(summary), out);
}
