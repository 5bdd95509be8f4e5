// The score as MusicXML: header, part list, then each part bar by bar.
#include "musicxml_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "bars.h"
#include "beams.h"
#include "meter_map.h"
#include "spelling.h"
#include "version.h"

namespace {

// MusicXML's names of the written values' kinds.
const char* const note_types[] = {"whole", "half", "quarter", "eighth",
                                  "16th",  "32nd", "64th",    "128th"};

// The length of the UTF-8 sequence at the start of `text` (its first byte 0x80 or more)
// when it is one of a character XML allows, else 0.
size_t utf8_length(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    size_t length;
    uint32_t code;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF) return 0;  // overlong or too large
    if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) return 0;
    return length;
}

// The XML being written, with the few forms it needs. It goes out in parts of about
// 64 KiB; after a part the output refused, nothing more goes out.
class Xml {
  public:
    explicit Xml(const ScoreOutput& output) : output_(output) { out_.reserve(part_size + 4096); }
    // Hands over what is held when a part is full, or all of it when `all`.
    void flush(bool all) {
        if (out_.size() < part_size && !all) return;
        if (!failed_ && !out_.empty()) failed_ = !output_(out_);
        out_.clear();
    }
    bool failed() const { return failed_; }
    Xml& raw(std::string_view text) {
        out_ += text;
        return *this;
    }
    Xml& number(int64_t v) {
        char buffer[24];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
        out_.append(buffer, end);
        return *this;
    }
    // Text or an attribute value: markup characters as references; anything below a
    // space but tab and line feed is not allowed in XML and is dropped. Bytes that are
    // not UTF-8 (a file name in Latin-1) are taken as Latin-1, those of 0x80 to 0x9F as
    // the replacement character, so that the file is the UTF-8 it declares.
    Xml& text(std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            const char ch = text[i];
            if (static_cast<unsigned char>(ch) >= 0x80) {
                const size_t length = utf8_length(text.substr(i));
                if (length > 0) {
                    out_.append(text.substr(i, length));
                    i += length - 1;
                } else if (static_cast<unsigned char>(ch) >= 0xA0) {
                    out_ += static_cast<char>(0xC0 | (static_cast<unsigned char>(ch) >> 6));
                    out_ += static_cast<char>(0x80 | (static_cast<unsigned char>(ch) & 0x3F));
                } else {
                    out_ += "\xEF\xBF\xBD";
                }
                continue;
            }
            switch (ch) {
                case '&':
                    out_ += "&amp;";
                    break;
                case '<':
                    out_ += "&lt;";
                    break;
                case '>':
                    out_ += "&gt;";
                    break;
                case '"':
                    out_ += "&quot;";
                    break;
                case '\'':
                    out_ += "&apos;";
                    break;
                default:
                    if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n')
                        out_ += ch;
            }
        }
        return *this;
    }
    // <name>value</name>
    Xml& element(const char* name, int64_t value) {
        return raw("<").raw(name).raw(">").number(value).raw("</").raw(name).raw(">");
    }
    Xml& element(const char* name, std::string_view value) {
        return raw("<").raw(name).raw(">").text(value).raw("</").raw(name).raw(">");
    }

  private:
    static constexpr size_t part_size = 1 << 16;
    const ScoreOutput& output_;
    std::string out_;
    bool failed_ = false;
};

// MusicXML's voice number of voice `voice` of staff `staff` of a part: four a staff,
// then the further voices after both staves' first four.
int voice_number(int staff, size_t voice) {
    if (voice < 4) return staff * 4 + static_cast<int>(voice) + 1;
    return 9 + staff * 16 + static_cast<int>(voice - 4);
}

class ScoreWriter {
  public:
    ScoreWriter(Score& score, const ScoreOutput& output) : s_(score), x_(output) {}

    // False when the output refused a part.
    bool write();

  private:
    void write_part_list();
    void write_measure(size_t part_index, int64_t measure);
    void write_attributes(const ScorePart& part);
    void write_changes(const ScoreBar& bar);
    void write_tempo();
    // The tempo marks and texts not yet written that come before `to`.
    void write_directions(int64_t to);
    void write_lyric(const ScoreStaff& staff, const ScoreNote& note, const BarPiece& piece);
    void write_time_modification(const TupletMark& t);
    void write_graces(const ScoreStaff& staff, int64_t at, int staff_number, int voice_number);
    void write_tuplet_notations(const TupletMark& t, bool tie_stop, bool tie_start,
                                bool staccato = false);
    void write_pieces(const ScorePart& part, const ScoreStaff& staff, int staff_number,
                      int voice_number, int stem);
    void write_note(const ScorePart& part, const ScoreStaff& staff, const ScoreNote& note,
                    bool chord, const BarPiece& piece, int staff_number, int voice_number);
    int64_t divisions(int64_t ticks) const { return ticks / s_.division; }

    Score& s_;
    Xml x_;
    std::vector<BarPiece> pieces_;
    // Engraving: the beams of the pieces being written, the piece's index and stem.
    std::vector<BeamMarks> beams_;
    size_t piece_index_ = 0;
    int stem_ = 0;
    size_t next_tempo_ = 0;  // the first tempo and text not yet written
    size_t next_text_ = 0;
    // Of each staff with lyrics, the first lyric not yet written.
    std::unordered_map<const ScoreStaff*, size_t> lyric_;
    std::unordered_map<const ScoreStaff*, size_t> grace_;  // likewise of the grace notes
    size_t staff_count_ = 1;                               // staves of the part being written
    bool tuplet_open_ = false;     // a bracket started and not yet stopped in the voice
    bool directions_ = false;      // the next voice written carries the directions
    int64_t directions_from_ = 0;  // the start of the bar being written
};

bool ScoreWriter::write() {
    x_.raw(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
        "<score-partwise version=\"3.1\">\n");
    if (!s_.title.empty()) x_.raw("  <work>").element("work-title", s_.title).raw("</work>\n");
    x_.raw("  <identification>\n");
    if (!s_.creator.empty())
        x_.raw("    <creator type=\"composer\">").text(s_.creator).raw("</creator>\n");
    if (!s_.rights.empty()) x_.raw("    ").element("rights", s_.rights).raw("\n");
    x_.raw("    <encoding>\n      ")
        .element("software", std::string("Tessolo suite vamtool ") + suite_version)
        .raw(
            "\n      <supports element=\"accidental\" type=\"yes\"/>\n"
            "      <supports element=\"beam\" type=\"yes\"/>\n"
            "      <supports element=\"print\" attribute=\"new-system\" type=\"yes\" "
            "value=\"yes\"/>\n"
            "      <supports element=\"print\" attribute=\"new-page\" type=\"yes\" "
            "value=\"yes\"/>\n"
            "    </encoding>\n  </identification>\n");
    write_part_list();
    for (size_t p = 0; p < s_.parts.size(); ++p) {
        x_.raw("  <part id=\"P").number(static_cast<int64_t>(p + 1)).raw("\">\n");
        next_tempo_ = 0;
        next_text_ = 0;
        for (int64_t m = 1; m <= s_.bars && !x_.failed(); ++m) {
            write_measure(p, m);
            x_.flush(false);
        }
        x_.raw("  </part>\n");
    }
    x_.raw("</score-partwise>\n");
    x_.flush(true);
    return !x_.failed();
}

void ScoreWriter::write_part_list() {
    x_.raw("  <part-list>\n");
    for (size_t p = 0; p < s_.parts.size(); ++p) {
        const ScorePart& part = s_.parts[p];
        const int64_t id = static_cast<int64_t>(p + 1);
        x_.raw("    <score-part id=\"P").number(id).raw("\">\n      ");
        x_.element("part-name", part.name).raw("\n");
        const bool drum = part.staves.front().drum;
        if (!drum) {
            x_.raw("      <score-instrument id=\"P").number(id).raw("-I1\">");
            x_.element("instrument-name", part.instrument.empty() ? part.name : part.instrument)
                .raw("</score-instrument>\n");
            x_.raw("      <midi-instrument id=\"P").number(id).raw("-I1\">");
            x_.element("midi-channel", part.channel).element("midi-program", part.program);
            x_.raw("</midi-instrument>\n");
        } else {
            for (const ScoreDrum& d : part.drums) {
                x_.raw("      <score-instrument id=\"P").number(id).raw("-I").number(d.key + 1);
                x_.raw("\">").element("instrument-name", d.name);
                x_.raw("</score-instrument>\n");
            }
            for (const ScoreDrum& d : part.drums) {
                x_.raw("      <midi-instrument id=\"P").number(id).raw("-I").number(d.key + 1);
                x_.raw("\">").element("midi-channel", 10).element("midi-unpitched", d.key + 1);
                x_.raw("</midi-instrument>\n");
            }
        }
        x_.raw("    </score-part>\n");
    }
    x_.raw("  </part-list>\n");
}

void ScoreWriter::write_attributes(const ScorePart& part) {
    const ScoreBar& first = s_.measures.front();
    const ScoreMeter& meter = s_.meters[first.meter];
    const ScoreKey& key = s_.keys[first.key];
    x_.raw("      <attributes>");
    x_.element("divisions", divisions(s_.ticks_per_quarter));
    x_.raw("<key>").element("fifths", key.fifths);
    x_.raw(key.minor ? "<mode>minor</mode></key>" : "<mode>major</mode></key>");
    x_.raw("<time>").element("beats", meter.numerator).element("beat-type", meter.denominator);
    x_.raw("</time>");
    const bool two = part.staves.size() > 1;
    if (two) x_.element("staves", 2);
    for (size_t i = 0; i < part.staves.size(); ++i) {
        x_.raw(two ? (i == 0 ? "<clef number=\"1\">" : "<clef number=\"2\">") : "<clef>");
        switch (part.staves[i].clef) {
            case 'd':
                x_.raw("<sign>percussion</sign>");
                break;
            case 'b':
                x_.raw("<sign>F</sign><line>4</line>");
                break;
            case 'a':
                x_.raw("<sign>C</sign><line>3</line>");
                break;
            default:
                x_.raw("<sign>G</sign><line>2</line>");
        }
        x_.raw("</clef>");
    }
    x_.raw("</attributes>\n");
}

// A change of key or time signature at the start of a bar after the first.
void ScoreWriter::write_changes(const ScoreBar& bar) {
    if (!bar.shows_key && !bar.shows_time) return;
    x_.raw("      <attributes>");
    if (bar.shows_key) {
        const ScoreKey& key = s_.keys[bar.key];
        x_.raw("<key>").element("fifths", key.fifths);
        x_.raw(key.minor ? "<mode>minor</mode></key>" : "<mode>major</mode></key>");
    }
    if (bar.shows_time) {
        const ScoreMeter& meter = s_.meters[bar.meter];
        x_.raw("<time>").element("beats", meter.numerator);
        x_.element("beat-type", meter.denominator).raw("</time>");
    }
    x_.raw("</attributes>\n");
}

void ScoreWriter::write_tempo() {
    const ScoreTempo& tempo = s_.tempi[next_tempo_];
    char bpm[32], quarters[32];
    // The mark for a person: a whole number, or one decimal where the tempo needs it.
    // Decimals, never an exponent; up to `places` of them, trailing zeros dropped.
    auto decimal = [](char* out, size_t size, double value, int places) {
        std::snprintf(out, size, "%.*f", places, value);
        char* dot = std::strchr(out, '.');
        if (dot == nullptr) return;
        char* end = out + std::strlen(out);
        while (end > dot + 1 && end[-1] == '0') *--end = 0;
        if (end == dot + 1) *dot = 0;
    };
    const double whole = std::round(tempo.per_minute);
    decimal(bpm, sizeof bpm, std::fabs(tempo.per_minute - whole) < 0.05 ? whole : tempo.per_minute,
            1);
    // The sound tempo in six significant figures: the file's tempo, not a rounding of it.
    const double sounding = tempo.per_minute * static_cast<double>(tempo.beat) /
                            static_cast<double>(s_.ticks_per_quarter);
    int digits = 1;  // before the point
    for (double v = sounding; v >= 10 && digits < 20; v /= 10) ++digits;
    decimal(quarters, sizeof quarters, sounding, std::max(0, 6 - digits));
    // The beat in 32nds.
    const int beat = static_cast<int>(tempo.beat / (s_.ticks_per_quarter / 8));
    const WrittenValue* unit = written_value_of(4 * beat);
    x_.raw("      <direction placement=\"above\">");
    if (!tempo.words.empty())
        x_.raw("<direction-type>").element("words", tempo.words).raw("</direction-type>");
    if (tempo.mark && unit != nullptr) {
        x_.raw("<direction-type><metronome>");
        x_.element("beat-unit", note_types[unit->kind]);
        if (unit->dots) x_.raw("<beat-unit-dot/>");
        x_.element("per-minute", bpm).raw("</metronome></direction-type>");
    } else if (tempo.words.empty()) {
        x_.raw("<direction-type><words/></direction-type>");
    }
    x_.raw("<sound tempo=\"").raw(quarters).raw("\"/></direction>\n");
}

void ScoreWriter::write_directions(int64_t to) {
    for (;;) {
        const bool tempo = next_tempo_ < s_.tempi.size() && s_.tempi[next_tempo_].at < to;
        const bool text = next_text_ < s_.texts.size() && s_.texts[next_text_].at < to;
        if (!tempo && !text) break;
        if (tempo && (!text || s_.tempi[next_tempo_].at <= s_.texts[next_text_].at)) {
            write_tempo();
            ++next_tempo_;
        } else {
            const ScoreText& t = s_.texts[next_text_];
            x_.raw("      <direction placement=\"above\"><direction-type>");
            if (t.rehearsal)
                x_.element("rehearsal", t.text);
            else
                x_.element("words", t.text);
            x_.raw("</direction-type></direction>\n");
            ++next_text_;
        }
    }
}

void ScoreWriter::write_measure(size_t part_index, int64_t measure) {
    ScorePart& part = s_.parts[part_index];
    const ScoreBar& bar = s_.measures[static_cast<size_t>(measure - 1)];
    x_.raw("    <measure number=\"").number(bar.number);
    x_.raw(bar.implicit ? "\" implicit=\"yes\">\n" : "\">\n");
    if (measure > 1 && s_.bars_per_line > 0 && (measure - 1) % s_.bars_per_line == 0) {
        int staves = 0;
        for (const ScorePart& p : s_.parts) staves += static_cast<int>(p.staves.size());
        const int64_t systems =
            s_.staves_per_page > 0 ? std::max(1, s_.staves_per_page / std::max(1, staves)) : 0;
        const int64_t system = (measure - 1) / s_.bars_per_line;
        if (systems > 0 && system % systems == 0)
            x_.raw("      <print new-page=\"yes\"/>\n");
        else
            x_.raw("      <print new-system=\"yes\"/>\n");
    }
    if (measure == 1)
        write_attributes(part);
    else
        write_changes(bar);
    const int64_t bar_start = bar.start;
    // The first part's first voice carries the directions, each before the piece it
    // comes with.
    directions_ = part_index == 0;
    directions_from_ = bar_start;
    // Engraving: a key the spelling stage found from the notes, changing at this bar line.
    if (measure > 1 && s_.find_key && !bar.shows_key) {
        const ScoreKey& key = key_at(s_, bar_start);
        if (key.at == bar_start) {
            x_.raw("      <attributes><key>").element("fifths", key.fifths);
            x_.raw(key.minor ? "<mode>minor</mode></key></attributes>\n"
                             : "<mode>major</mode></key></attributes>\n");
        }
    }
    bool first = true;
    int64_t position = 0;
    for (size_t st = 0; st < part.staves.size(); ++st) {
        ScoreStaff& staff = part.staves[st];
        const size_t voices = std::max<size_t>(1, staff.voices.size());
        // Stems by voice only in a bar that holds more than one.
        size_t written = 0;
        for (size_t v = 0; v < voices; ++v) written += voice_in_bar(s_, staff, v, bar_start);
        for (size_t v = 0; v < voices; ++v) {
            // A further voice with nothing in the bar is left out.
            if (!voice_in_bar(s_, staff, v, bar_start)) continue;
            if (!first && position > 0) {
                x_.raw("      <backup>").element("duration", divisions(position));
                x_.raw("</backup>\n");
            }
            first = false;
            bar_pieces(s_, staff, v, bar_start, pieces_);
            const int stem = written > 1 && v < staff.voices.size() ? staff.voices[v].stem : 0;
            write_pieces(part, staff, static_cast<int>(st), voice_number(static_cast<int>(st), v),
                         stem);
            // Every voice adds up to the bar.
            position = bar.length;
        }
    }
    if (measure == s_.bars)
        x_.raw("      <barline location=\"right\"><bar-style>light-heavy</bar-style></barline>\n");
    x_.raw("    </measure>\n");
}

void ScoreWriter::write_pieces(const ScorePart& part, const ScoreStaff& staff, int st, int number,
                               int stem) {
    const bool staff_element = part.staves.size() > 1;
    beam_pieces(s_, s_.meters[s_.measures[bar_at(s_, directions_from_)].meter], pieces_, beams_);
    stem_ = stem;
    piece_index_ = 0;
    staff_count_ = part.staves.size();
    tuplet_open_ = false;
    const bool directions = directions_;
    directions_ = false;
    int64_t at = directions_from_;
    for (const BarPiece& piece : pieces_) {
        if (directions) write_directions(at + 1);
        at += piece.ticks;
        switch (piece.kind) {
            case BarPiece::bar_rest:
                x_.raw("      <note><rest measure=\"yes\"/>")
                    .element("duration", divisions(piece.ticks));
                x_.element("voice", number);
                if (staff_element) x_.element("staff", st + 1);
                x_.raw("</note>\n");
                break;
            case BarPiece::forward:
                x_.raw("      <forward>").element("duration", divisions(piece.ticks));
                x_.element("voice", number);
                if (staff_element) x_.element("staff", st + 1);
                x_.raw("</forward>\n");
                break;
            case BarPiece::rest:
                x_.raw("      <note><rest/>").element("duration", divisions(piece.ticks));
                x_.element("voice", number).element("type", note_types[piece.value.kind]);
                if (piece.value.dots) x_.raw("<dot/>");
                write_time_modification(piece.tuplet);
                if (staff_element) x_.element("staff", st + 1);
                write_tuplet_notations(piece.tuplet, false, false);
                x_.raw("</note>\n");
                break;
            case BarPiece::notes:
                if (!piece.tie_stop) write_graces(staff, piece.chord->start, st, number);
                for (uint32_t i = 0; i < piece.chord->count; ++i)
                    write_note(part, staff, staff.notes[piece.chord->first + i], i > 0, piece, st,
                               number);
                break;
        }
        ++piece_index_;
    }
    if (directions) write_directions(at);  // the rest of the bar's
}

const char* accidental_word(ScoreAccidental a) {
    switch (a) {
        case ScoreAccidental::sharp:
            return "sharp";
        case ScoreAccidental::flat:
            return "flat";
        case ScoreAccidental::natural:
            return "natural";
        case ScoreAccidental::double_sharp:
            return "double-sharp";
        case ScoreAccidental::flat_flat:
            return "flat-flat";
        case ScoreAccidental::none:
            break;
    }
    return nullptr;
}

void ScoreWriter::write_note(const ScorePart& part, const ScoreStaff& staff, const ScoreNote& note,
                             bool chord, const BarPiece& piece, int staff_number,
                             int voice_number_) {
    const bool tie_stop = piece.tie_stop;
    const bool tie_start = piece.tie_start;
    x_.raw("      <note>");
    if (chord) x_.raw("<chord/>");
    if (staff.drum) {
        x_.raw("<unpitched><display-step>").raw(std::string_view(&note.step, 1));
        x_.raw("</display-step>").element("display-octave", note.octave).raw("</unpitched>");
    } else {
        x_.raw("<pitch><step>").raw(std::string_view(&note.step, 1)).raw("</step>");
        if (note.alter != 0) x_.element("alter", note.alter);
        x_.element("octave", note.octave).raw("</pitch>");
    }
    x_.element("duration", divisions(piece.ticks));
    if (tie_stop) x_.raw("<tie type=\"stop\"/>");
    if (tie_start) x_.raw("<tie type=\"start\"/>");
    if (staff.drum) {
        x_.raw("<instrument id=\"P").number(static_cast<int64_t>(&part - s_.parts.data() + 1));
        x_.raw("-I").number(note.pitch + 1).raw("\"/>");
    }
    x_.element("voice", voice_number_).element("type", note_types[piece.value.kind]);
    if (piece.value.dots) x_.raw("<dot/>");
    // Engraving: the accidental on the note's first value, the stem, the notehead, the
    // beams on a chord's first note, staccato on the first value.
    if (const char* word = accidental_word(note.accidental); word != nullptr && !tie_stop)
        x_.raw("<accidental>").raw(word).raw("</accidental>");
    write_time_modification(piece.tuplet);
    if (stem_ != 0) x_.raw(stem_ > 0 ? "<stem>up</stem>" : "<stem>down</stem>");
    if (note.notehead == ScoreNotehead::x) x_.raw("<notehead>x</notehead>");
    if (part.staves.size() > 1) x_.element("staff", staff_number + 1);
    if (!chord && piece_index_ < beams_.size())
        for (int level = 0; level < 6; ++level)
            if (const char* word = beam_word(beams_[piece_index_].level[level]))
                x_.raw("<beam number=\"").number(level + 1).raw("\">").raw(word).raw("</beam>");
    // The bracket on the chord's first note only.
    write_tuplet_notations(chord ? TupletMark{} : piece.tuplet, tie_stop, tie_start,
                           note.staccato && !tie_stop);
    if (!chord && !tie_stop && !staff.drum) write_lyric(staff, note, piece);
    x_.raw("</note>\n");
}

// The grace notes that lead to the notes starting at `at`, before them.
void ScoreWriter::write_graces(const ScoreStaff& staff, int64_t at, int st, int number) {
    const std::vector<ScoreStaff::Grace>& graces = staff.graces;
    if (graces.empty()) return;
    // Each before the first chord of the staff that starts with or after it.
    size_t& next = grace_[&staff];
    static const char steps[] = "CCDDEFFGGAAB";
    static const int sharps[] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    static const char flat_steps[] = "CDDEEFGGAABB";
    const bool flats = s_.keys[s_.measures[bar_at(s_, at)].key].fifths < 0;
    for (; next < graces.size() && graces[next].at <= at; ++next) {
        const int pitch = graces[next].pitch;
        const int pc = pitch % 12;
        const char step = flats ? flat_steps[pc] : steps[pc];
        const int alter = sharps[pc] == 0 ? 0 : flats ? -1 : 1;
        x_.raw("      <note><grace slash=\"yes\"/><pitch><step>").raw(std::string_view(&step, 1));
        x_.raw("</step>");
        if (alter != 0) x_.element("alter", alter);
        x_.element("octave", pitch / 12 - 1).raw("</pitch>");
        x_.element("voice", number).element("type", "eighth");
        if (staff_count_ > 1) x_.element("staff", st + 1);
        x_.raw("</note>\n");
    }
}

void ScoreWriter::write_time_modification(const TupletMark& t) {
    if (t.actual == 0) return;
    x_.raw("<time-modification>").element("actual-notes", t.actual);
    x_.element("normal-notes", t.normal).element("normal-type", note_types[t.normal_kind]);
    x_.raw("</time-modification>");
}

void ScoreWriter::write_tuplet_notations(const TupletMark& t, bool tie_stop, bool tie_start,
                                         bool staccato) {
    const bool start = t.actual != 0 && t.start;
    const bool stop = t.actual != 0 && t.stop && (tuplet_open_ || start);
    if (!tie_stop && !tie_start && !start && !stop && !staccato) return;
    x_.raw("<notations>");
    if (tie_stop) x_.raw("<tied type=\"stop\"/>");
    if (tie_start) x_.raw("<tied type=\"start\"/>");
    if (start) x_.raw("<tuplet type=\"start\" bracket=\"yes\"/>");
    if (stop) x_.raw("<tuplet type=\"stop\"/>");
    if (staccato) x_.raw("<articulations><staccato/></articulations>");
    x_.raw("</notations>");
    if (start) tuplet_open_ = true;
    if (stop) tuplet_open_ = false;
}

// The lyric that starts with the note, if any; lyrics before it that found no note are
// passed over.
void ScoreWriter::write_lyric(const ScoreStaff& staff, const ScoreNote& note,
                              const BarPiece& piece) {
    const std::vector<ScoreLyric>& lyrics = staff.lyrics;
    if (lyrics.empty() || piece.kind != BarPiece::notes) return;
    size_t& next = lyric_[&staff];
    while (next < lyrics.size() && lyrics[next].at < note.start) ++next;
    if (next >= lyrics.size() || lyrics[next].at != note.start) return;
    static const char* const syllabic[] = {"single", "begin", "middle", "end"};
    const ScoreLyric& l = lyrics[next++];
    x_.raw("<lyric number=\"1\">").element("syllabic", syllabic[l.syllabic]);
    x_.element("text", l.text).raw("</lyric>");
}

}  // namespace

bool write_musicxml(Score& score, const ScoreOutput& output) {
    ScoreWriter writer(score, output);
    return writer.write();
}
