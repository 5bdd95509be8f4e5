// The start of a score from its settings and the notes of the ways in, in ticks.
#include "score_build.h"

#include "cp437.h"
#include "notation_settings.h"

namespace {

// Ticks are eighths of a unit, so that a 128th note is a whole number of ticks for
// every beat (5040 / the beat in 32nds).
constexpr int64_t ticks_per_unit = 8;
constexpr int64_t beat_ticks = 2520 * ticks_per_unit;
// No note ends later than a MIDI file's delta times reach from 0.
constexpr int64_t last_unit = 0x0FFFFFFF;
// Nor past the bars a score holds: hours of music, and a bound on what a damaged file
// can make the tool write.
constexpr int64_t most_bars = 10000;

// The glyph of a CP437 byte, in UTF-8, after `out`.
void append_glyph(std::string& out, uint8_t byte) {
    char utf8[3];
    out.append(utf8, static_cast<size_t>(cp437_to_utf8(byte, utf8)));
}

}  // namespace

std::string score_settings_problem(const ScoreSettings& s) {
    if (s.beat < 0 || s.beat > 7) return "no score without the header's beat (0 to 7)";
    const bool power =
        s.denominator >= 1 && s.denominator <= 32 && (s.denominator & (s.denominator - 1)) == 0;
    if (s.numerator < 1 || s.numerator > 99 || !power)
        return "no score without a time signature (1 to 99 over 1, 2, 4, 8, 16 or 32)";
    return {};
}

bool start_score(const ScoreSettings& settings, Score& score, ScoreSummary& summary) {
    if (std::string problem = score_settings_problem(settings); !problem.empty()) {
        summary.warnings.push_back(problem);
        return false;
    }
    int key = settings.key_signature;
    if (key < -7 || key > 7) {
        summary.warnings.push_back("key signature " + std::to_string(key) +
                                   " is not -7 to 7: written without accidentals");
        key = 0;
    }
    // A 128th is 5040 / the beat in 32nds ticks.
    const int beat32 = beat_length[settings.beat];
    score.ticks_per_quarter = 32 * (5040 / beat32);
    score.title = settings.title;
    score.input_bytes = settings.input_bytes;
    score.meters = {{0, settings.numerator, settings.denominator, beat_ticks}};
    score.keys = {{0, key, false}};
    score.tempi = {{0, settings.tempo, beat_ticks, true, {}}};
    score.grid = settings.grid;
    score.bars_per_line = settings.bars_per_line;
    score.staves_per_page = settings.staves_per_page;
    return true;
}

ScoreStaff& add_staff(ScorePart& part, uint8_t clef) {
    ScoreStaff& staff = part.staves.emplace_back();
    staff.clef = clef;
    staff.drum = clef == 'd';
    return staff;
}

void add_unit_note(Score& score, ScoreStaff& staff, int pitch, int64_t start, int64_t duration) {
    const ScoreMeter& m = score.meters.front();
    const int64_t bar = int64_t{128} / m.denominator * m.numerator * (score.ticks_per_quarter / 32);
    const int key = pitch + 60;
    const int64_t end = start + duration;
    // MIDI notes 0 to 11 would be written in octave -1, which MusicXML has not; a drum
    // staff writes every key at its sound's place.
    const int lowest = staff.drum ? 0 : 12;
    if (key < lowest || key > 127 || start < 0 || duration < 0 || end > last_unit ||
        end * ticks_per_unit > most_bars * bar) {
        ++score.left_out;
        return;
    }
    staff.notes.push_back({start * ticks_per_unit, end * ticks_per_unit, key});
}

void finish_parts(Score& score, ScoreSummary& summary) {
    const int64_t outside = score.left_out;
    if (outside > 0)
        summary.warnings.push_back(std::to_string(outside) + (outside == 1 ? " note" : " notes") +
                                   " outside the MIDI range of notes and times, below C0 or "
                                   "past bar " +
                                   std::to_string(most_bars) + " left out");
    int channel = 0;
    for (ScorePart& part : score.parts) {
        if (!part.staves.empty() && !part.staves.front().drum) {
            part.channel = channel + 1;
            channel = (channel + 1) % 16;
            if (channel == 9) channel = 10;
        }
    }
}

std::string name_from_cp437(const uint8_t* bytes, int length) {
    std::string text;
    size_t kept = 0;
    for (int i = 0; i < length && bytes[i] != 0; ++i) {
        const uint8_t b = bytes[i];
        if (b < 0x20 || b == 0x7F) continue;
        append_glyph(text, b);
        if (b != ' ' && b != 0xFF) kept = text.size();
    }
    text.resize(kept);
    return text;
}
