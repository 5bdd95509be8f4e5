// Timed notes as MusicXML: every step from the grid to the last bar line, written into the
// output as each bar is reached.
#include "musicxml_score.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "cp437.h"
#include "notation_settings.h"
#include "version.h"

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

// Written values in 128th notes, the largest first: plain and single-dotted, a whole down
// to a 128th (a dotted 128th would need a 256th).
struct WrittenValue {
    int parts;
    const char* type;
    int dots;
};
constexpr WrittenValue written_values[] = {
    {192, "whole", 1},  {128, "whole", 0}, {96, "half", 1},   {64, "half", 0}, {48, "quarter", 1},
    {32, "quarter", 0}, {24, "eighth", 1}, {16, "eighth", 0}, {12, "16th", 1}, {8, "16th", 0},
    {6, "32nd", 1},     {4, "32nd", 0},    {3, "64th", 1},    {2, "64th", 0},  {1, "128th", 0},
};

// General MIDI drum sounds 35 to 81: name and place on a five-line percussion staff.
struct DrumSound {
    const char* name;
    char step;
    int octave;
};
constexpr DrumSound drum_sounds[] = {
    {"Acoustic Bass Drum", 'E', 4},
    {"Bass Drum 1", 'F', 4},
    {"Side Stick", 'C', 5},
    {"Acoustic Snare", 'C', 5},
    {"Hand Clap", 'B', 4},
    {"Electric Snare", 'C', 5},
    {"Low Floor Tom", 'G', 4},
    {"Closed Hi-Hat", 'G', 5},
    {"High Floor Tom", 'A', 4},
    {"Pedal Hi-Hat", 'D', 4},
    {"Low Tom", 'B', 4},
    {"Open Hi-Hat", 'G', 5},
    {"Low-Mid Tom", 'D', 5},
    {"Hi-Mid Tom", 'E', 5},
    {"Crash Cymbal 1", 'A', 5},
    {"High Tom", 'F', 5},
    {"Ride Cymbal 1", 'F', 5},
    {"Chinese Cymbal", 'B', 5},
    {"Ride Bell", 'F', 5},
    {"Tambourine", 'E', 5},
    {"Splash Cymbal", 'B', 5},
    {"Cowbell", 'E', 5},
    {"Crash Cymbal 2", 'A', 5},
    {"Vibraslap", 'D', 5},
    {"Ride Cymbal 2", 'F', 5},
    {"Hi Bongo", 'E', 5},
    {"Low Bongo", 'D', 5},
    {"Mute Hi Conga", 'C', 5},
    {"Open Hi Conga", 'B', 4},
    {"Low Conga", 'A', 4},
    {"High Timbale", 'G', 5},
    {"Low Timbale", 'F', 5},
    {"High Agogo", 'E', 5},
    {"Low Agogo", 'D', 5},
    {"Cabasa", 'C', 5},
    {"Maracas", 'B', 4},
    {"Short Whistle", 'A', 5},
    {"Long Whistle", 'G', 5},
    {"Short Guiro", 'F', 5},
    {"Long Guiro", 'E', 5},
    {"Claves", 'D', 5},
    {"Hi Wood Block", 'C', 5},
    {"Low Wood Block", 'B', 4},
    {"Mute Cuica", 'A', 4},
    {"Open Cuica", 'G', 4},
    {"Mute Triangle", 'A', 5},
    {"Open Triangle", 'A', 5},
};
constexpr int first_drum = 35;
constexpr int drum_count = static_cast<int>(sizeof drum_sounds / sizeof drum_sounds[0]);

std::string drum_name(int key) {
    if (key >= first_drum && key < first_drum + drum_count)
        return drum_sounds[key - first_drum].name;
    return "Drum " + std::to_string(key);
}

const char sharp_steps[] = "CCDDEFFGGAAB";
const int sharp_alters[] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
const char flat_steps[] = "CDDEEFGGAABB";
const int flat_alters[] = {0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0};

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// To the nearest multiple of `step`; a half to the later one.
int64_t round_to(int64_t value, int64_t step) {
    return floor_div(2 * value + step, 2 * step) * step;
}

// The glyph of a CP437 byte, in UTF-8, after `out`.
void append_glyph(std::string& out, uint8_t byte) {
    char utf8[3];
    out.append(utf8, static_cast<size_t>(cp437_to_utf8(byte, utf8)));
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
    // space but tab and line feed is not allowed in XML and is dropped.
    Xml& text(std::string_view text) {
        for (char ch : text) {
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

// One or more notes of a staff that start and end together.
struct Chord {
    int64_t start;  // ticks
    int64_t end;
    uint32_t first;  // index of its highest note in the staff's notes
    uint32_t count;
};

struct TimedNote {
    int64_t start;  // ticks
    int64_t end;
    int32_t pitch;  // MIDI note number
    int32_t moved;  // 1 when the grid or the next of its pitch moved its start or end
};

struct StaffWork {
    int clef;  // the stored letter
    bool drum;
    std::vector<TimedNote> notes;            // chords contiguous, each highest first
    std::vector<std::vector<Chord>> voices;  // each in time order, none overlapping
    std::vector<size_t> cursor;              // per voice: the chord that the bar reaches
};

struct PartWork {
    std::string name;
    std::vector<StaffWork> staves;
    std::vector<int> drum_keys;  // the drum sounds used, ascending
    int channel = 0;             // from 1
};

struct Layout {
    int64_t quarter;  // ticks
    int64_t bar;
    int64_t part;  // ticks of a 128th
    int64_t unit;  // ticks of one division
};

class ScoreWriter {
  public:
    ScoreWriter(const ScoreSettings& s, std::vector<PartWork>& parts, const Layout& layout,
                int64_t bars, const ScoreOutput& output)
        : s_(s), parts_(parts), l_(layout), bars_(bars), x_(output) {}

    // False when the output refused a part.
    bool write();

  private:
    void write_part_list();
    void write_measure(size_t part_index, int64_t measure);
    void write_attributes(const PartWork& part);
    void write_tempo();
    // The voice's notes and, in the first voice, rests of the bar from `bar_start`; returns
    // where the voice ends within the bar (ticks from its start).
    int64_t write_voice(PartWork& part, int staff, size_t voice, int64_t bar_start);
    void write_gap(int staff, int voice_number, bool rests, int64_t from, int64_t to,
                   int64_t bar_start, bool staff_element);
    void write_note(const PartWork& part, const StaffWork& staff, const TimedNote& note, bool chord,
                    const WrittenValue& value, int64_t ticks, bool tie_stop, bool tie_start,
                    int staff_number, int voice_number);
    // The written values of [from, to) in the bar from `bar_start`, each given to `emit`.
    template <typename Emit>
    void split(int64_t from, int64_t to, int64_t bar_start, Emit emit) const;
    int64_t divisions(int64_t ticks) const { return ticks / l_.unit; }

    const ScoreSettings& s_;
    std::vector<PartWork>& parts_;
    Layout l_;
    int64_t bars_;
    Xml x_;
};

template <typename Emit>
void ScoreWriter::split(int64_t from, int64_t to, int64_t bar_start, Emit emit) const {
    int64_t at = from - bar_start;
    const int64_t end = to - bar_start;
    while (at < end) {
        const bool on_beat = at % beat_ticks == 0;
        int64_t room;
        bool whole_beats = false;
        if (on_beat && end - at >= beat_ticks) {
            room = (end - at) - (end - at) % beat_ticks;
            whole_beats = true;
        } else {
            room = std::min(end, (at / beat_ticks + 1) * beat_ticks) - at;
        }
        const WrittenValue* chosen = nullptr;
        for (const WrittenValue& v : written_values) {
            const int64_t ticks = v.parts * l_.part;
            if (ticks > room || (whole_beats && ticks % beat_ticks != 0)) continue;
            chosen = &v;
            break;
        }
        if (chosen == nullptr) return;  // not on the 128th grid: cannot happen after the grid
        emit(*chosen, chosen->parts * l_.part);
        at += chosen->parts * l_.part;
    }
}

int voice_number(int staff, size_t voice) {
    if (voice < 4) return staff * 4 + static_cast<int>(voice) + 1;
    return 9 + staff * 16 + static_cast<int>(voice - 4);
}

bool ScoreWriter::write() {
    x_.raw(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
        "<score-partwise version=\"3.1\">\n");
    if (!s_.title.empty()) x_.raw("  <work>").element("work-title", s_.title).raw("</work>\n");
    x_.raw("  <identification>\n    <encoding>\n      ")
        .element("software", std::string("Tessolo suite vamtool ") + suite_version)
        .raw(
            "\n      <supports element=\"accidental\" type=\"no\"/>\n"
            "      <supports element=\"print\" attribute=\"new-system\" type=\"yes\" "
            "value=\"yes\"/>\n"
            "      <supports element=\"print\" attribute=\"new-page\" type=\"yes\" "
            "value=\"yes\"/>\n"
            "    </encoding>\n  </identification>\n");
    write_part_list();
    for (size_t p = 0; p < parts_.size(); ++p) {
        x_.raw("  <part id=\"P").number(static_cast<int64_t>(p + 1)).raw("\">\n");
        for (int64_t m = 1; m <= bars_ && !x_.failed(); ++m) {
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
    for (size_t p = 0; p < parts_.size(); ++p) {
        const PartWork& part = parts_[p];
        const int64_t id = static_cast<int64_t>(p + 1);
        x_.raw("    <score-part id=\"P").number(id).raw("\">\n      ");
        x_.element("part-name", part.name).raw("\n");
        const bool drum = part.staves.front().drum;
        if (!drum) {
            x_.raw("      <score-instrument id=\"P").number(id).raw("-I1\">");
            x_.element("instrument-name", part.name).raw("</score-instrument>\n");
            x_.raw("      <midi-instrument id=\"P").number(id).raw("-I1\">");
            x_.element("midi-channel", part.channel).element("midi-program", 1);
            x_.raw("</midi-instrument>\n");
        } else {
            for (int key : part.drum_keys) {
                x_.raw("      <score-instrument id=\"P").number(id).raw("-I").number(key + 1);
                x_.raw("\">").element("instrument-name", drum_name(key));
                x_.raw("</score-instrument>\n");
            }
            for (int key : part.drum_keys) {
                x_.raw("      <midi-instrument id=\"P").number(id).raw("-I").number(key + 1);
                x_.raw("\">").element("midi-channel", 10).element("midi-unpitched", key + 1);
                x_.raw("</midi-instrument>\n");
            }
        }
        x_.raw("    </score-part>\n");
    }
    x_.raw("  </part-list>\n");
}

void ScoreWriter::write_attributes(const PartWork& part) {
    x_.raw("      <attributes>");
    x_.element("divisions", divisions(l_.quarter));
    x_.raw("<key>").element("fifths", s_.key_signature).raw("<mode>major</mode></key>");
    x_.raw("<time>").element("beats", s_.numerator).element("beat-type", s_.denominator);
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

// The metronome mark's number as a person reads it: whole, or with the one decimal a tempo
// needs (92.5, 66.7), never a rounding trace such as 90.0001.
std::string tempo_mark(double beats_per_minute) {
    const double tenths = std::round(beats_per_minute * 10);
    char text[32];
    if (std::fmod(tenths, 10) == 0)
        std::snprintf(text, sizeof text, "%.0f", tenths / 10);
    else
        std::snprintf(text, sizeof text, "%.1f", tenths / 10);
    return text;
}

void ScoreWriter::write_tempo() {
    const int beat = beat_length[s_.beat];
    const WrittenValue* unit = nullptr;
    for (const WrittenValue& v : written_values)
        if (v.parts == 4 * beat) unit = &v;
    const std::string bpm = tempo_mark(s_.tempo);
    char quarters[32];
    std::snprintf(quarters, sizeof quarters, "%g", s_.tempo * beat / 8);
    x_.raw("      <direction placement=\"above\"><direction-type><metronome>");
    x_.element("beat-unit", unit->type);
    if (unit->dots) x_.raw("<beat-unit-dot/>");
    x_.element("per-minute", bpm).raw("</metronome></direction-type>");
    x_.raw("<sound tempo=\"").raw(quarters).raw("\"/></direction>\n");
}

void ScoreWriter::write_measure(size_t part_index, int64_t measure) {
    PartWork& part = parts_[part_index];
    x_.raw("    <measure number=\"").number(measure).raw("\">\n");
    if (measure > 1 && s_.bars_per_line > 0 && (measure - 1) % s_.bars_per_line == 0) {
        int staves = 0;
        for (const PartWork& p : parts_) staves += static_cast<int>(p.staves.size());
        const int64_t systems =
            s_.staves_per_page > 0 ? std::max(1, s_.staves_per_page / std::max(1, staves)) : 0;
        const int64_t system = (measure - 1) / s_.bars_per_line;
        if (systems > 0 && system % systems == 0)
            x_.raw("      <print new-page=\"yes\"/>\n");
        else
            x_.raw("      <print new-system=\"yes\"/>\n");
    }
    if (measure == 1) {
        write_attributes(part);
        if (part_index == 0) write_tempo();
    }
    const int64_t bar_start = (measure - 1) * l_.bar;
    bool first = true;
    int64_t position = 0;
    for (size_t st = 0; st < part.staves.size(); ++st) {
        StaffWork& staff = part.staves[st];
        const size_t voices = std::max<size_t>(1, staff.voices.size());
        for (size_t v = 0; v < voices; ++v) {
            // A further voice with nothing in the bar is left out.
            if (v > 0 && (staff.cursor[v] >= staff.voices[v].size() ||
                          staff.voices[v][staff.cursor[v]].start >= bar_start + l_.bar))
                continue;
            if (!first && position > 0) {
                x_.raw("      <backup>").element("duration", divisions(position));
                x_.raw("</backup>\n");
            }
            first = false;
            position = write_voice(part, static_cast<int>(st), v, bar_start);
        }
    }
    if (measure == bars_)
        x_.raw("      <barline location=\"right\"><bar-style>light-heavy</bar-style></barline>\n");
    x_.raw("    </measure>\n");
}

void ScoreWriter::write_gap(int staff, int number, bool rests, int64_t from, int64_t to,
                            int64_t bar_start, bool staff_element) {
    if (!rests) {
        x_.raw("      <forward>").element("duration", divisions(to - from));
        x_.element("voice", number);
        if (staff_element) x_.element("staff", staff + 1);
        x_.raw("</forward>\n");
        return;
    }
    split(from, to, bar_start, [&](const WrittenValue& v, int64_t ticks) {
        x_.raw("      <note><rest/>").element("duration", divisions(ticks));
        x_.element("voice", number).element("type", v.type);
        if (v.dots) x_.raw("<dot/>");
        if (staff_element) x_.element("staff", staff + 1);
        x_.raw("</note>\n");
    });
}

void ScoreWriter::write_note(const PartWork& part, const StaffWork& staff, const TimedNote& note,
                             bool chord, const WrittenValue& value, int64_t ticks, bool tie_stop,
                             bool tie_start, int staff_number, int voice_number_) {
    x_.raw("      <note>");
    if (chord) x_.raw("<chord/>");
    const int64_t octave = note.pitch / 12 - 1;
    if (staff.drum) {
        char step = 'C';
        int drum_octave = 5;
        if (note.pitch >= first_drum && note.pitch < first_drum + drum_count) {
            step = drum_sounds[note.pitch - first_drum].step;
            drum_octave = drum_sounds[note.pitch - first_drum].octave;
        }
        x_.raw("<unpitched><display-step>").raw(std::string_view(&step, 1));
        x_.raw("</display-step>").element("display-octave", drum_octave).raw("</unpitched>");
    } else {
        const int pc = note.pitch % 12;
        const bool flats = s_.key_signature < 0;
        const char step = (flats ? flat_steps : sharp_steps)[pc];
        const int alter = (flats ? flat_alters : sharp_alters)[pc];
        x_.raw("<pitch><step>").raw(std::string_view(&step, 1)).raw("</step>");
        if (alter != 0) x_.element("alter", alter);
        x_.element("octave", octave).raw("</pitch>");
    }
    x_.element("duration", divisions(ticks));
    if (tie_stop) x_.raw("<tie type=\"stop\"/>");
    if (tie_start) x_.raw("<tie type=\"start\"/>");
    if (staff.drum) {
        x_.raw("<instrument id=\"P").number(static_cast<int64_t>(&part - parts_.data() + 1));
        x_.raw("-I").number(note.pitch + 1).raw("\"/>");
    }
    x_.element("voice", voice_number_).element("type", value.type);
    if (value.dots) x_.raw("<dot/>");
    if (part.staves.size() > 1) x_.element("staff", staff_number + 1);
    if (tie_stop || tie_start) {
        x_.raw("<notations>");
        if (tie_stop) x_.raw("<tied type=\"stop\"/>");
        if (tie_start) x_.raw("<tied type=\"start\"/>");
        x_.raw("</notations>");
    }
    x_.raw("</note>\n");
}

int64_t ScoreWriter::write_voice(PartWork& part, int st, size_t v, int64_t bar_start) {
    StaffWork& staff = part.staves[static_cast<size_t>(st)];
    const int64_t bar_end = bar_start + l_.bar;
    const int number = voice_number(st, v);
    const bool staff_element = part.staves.size() > 1;
    const bool first_voice = v == 0;
    if (staff.voices.empty()) {
        x_.raw("      <note><rest measure=\"yes\"/>").element("duration", divisions(l_.bar));
        x_.element("voice", number);
        if (staff_element) x_.element("staff", st + 1);
        x_.raw("</note>\n");
        return l_.bar;
    }
    std::vector<Chord>& chords = staff.voices[v];
    size_t& at = staff.cursor[v];
    int64_t position = bar_start;
    bool any = false;
    while (at < chords.size() && chords[at].start < bar_end) {
        const Chord& c = chords[at];
        const int64_t from = std::max(c.start, bar_start);
        const int64_t to = std::min(c.end, bar_end);
        if (from > position)
            write_gap(st, number, first_voice, position, from, bar_start, staff_element);
        int64_t piece = from;
        split(from, to, bar_start, [&](const WrittenValue& value, int64_t ticks) {
            const bool stop = piece > c.start;
            const bool start = piece + ticks < c.end;
            for (uint32_t i = 0; i < c.count; ++i)
                write_note(part, staff, staff.notes[c.first + i], i > 0, value, ticks, stop, start,
                           st, number);
            piece += ticks;
        });
        position = to;
        any = true;
        if (c.end > bar_end) break;
        ++at;
    }
    if (first_voice && !any) {
        x_.raw("      <note><rest measure=\"yes\"/>").element("duration", divisions(l_.bar));
        x_.element("voice", number);
        if (staff_element) x_.element("staff", st + 1);
        x_.raw("</note>\n");
        return l_.bar;
    }
    // Every voice adds up to the bar: rests in the first, a forward in the others.
    if (position < bar_end)
        write_gap(st, number, first_voice, position, bar_end, bar_start, staff_element);
    return l_.bar;
}

// Grid, merging, chords and voices of one staff. Counts go into the summary.
void prepare_staff(StaffWork& staff, int64_t step, bool rounding, ScoreSummary& summary) {
    std::vector<TimedNote>& kept = staff.notes;
    for (TimedNote& n : kept) {
        const TimedNote before = n;
        if (rounding) {
            n.start = round_to(n.start, step);
            n.end = round_to(n.end, step);
        }
        if (n.end <= n.start) n.end = n.start + step;
        n.moved = n.start != before.start || n.end != before.end;
    }
    // By pitch, then start: one of a pitch that starts together with another becomes
    // part of it, the longer; one still sounding when the next of its pitch starts ends.
    std::sort(kept.begin(), kept.end(), [](const TimedNote& x, const TimedNote& y) {
        if (x.pitch != y.pitch) return x.pitch < y.pitch;
        if (x.start != y.start) return x.start < y.start;
        return x.end > y.end;
    });
    size_t count = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const TimedNote n = kept[i];
        if (count > 0) {
            TimedNote& last = kept[count - 1];
            if (last.pitch == n.pitch && last.start == n.start) {
                ++summary.merged;  // the longer came first
                continue;
            }
            if (last.pitch == n.pitch && last.end > n.start) {
                last.end = n.start;
                last.moved = 1;
            }
        }
        kept[count++] = n;
    }
    kept.resize(count);
    for (const TimedNote& n : kept) summary.moved += n.moved;
    summary.notes += static_cast<int64_t>(kept.size());

    // Chords: same start and end, highest first; those that start together, the one
    // with the higher top note first.
    std::sort(kept.begin(), kept.end(), [](const TimedNote& a, const TimedNote& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        return a.pitch > b.pitch;
    });
    std::vector<Chord> chords;
    for (uint32_t i = 0; i < kept.size(); ++i) {
        if (!chords.empty() && chords.back().start == kept[i].start &&
            chords.back().end == kept[i].end) {
            ++chords.back().count;
            continue;
        }
        chords.push_back({kept[i].start, kept[i].end, i, 1});
    }
    std::stable_sort(chords.begin(), chords.end(), [&](const Chord& a, const Chord& b) {
        if (a.start != b.start) return a.start < b.start;
        return kept[a.first].pitch > kept[b.first].pitch;
    });
    // Each chord to the first voice free at its start; a voice more when none is.
    std::vector<int64_t> free_from;
    for (const Chord& c : chords) {
        size_t v = 0;
        while (v < free_from.size() && free_from[v] > c.start) ++v;
        if (v == free_from.size()) {
            free_from.push_back(0);
            staff.voices.emplace_back();
        }
        free_from[v] = c.end;
        staff.voices[v].push_back(c);
    }
    staff.cursor.assign(staff.voices.size(), 0);
    summary.voices = std::max(summary.voices, static_cast<int>(staff.voices.size()));
}

}  // namespace

std::string grid_text(const ScoreSummary& summary) {
    return "1/" + std::to_string(summary.grid);
}

std::string score_settings_problem(const ScoreSettings& s) {
    if (s.beat < 0 || s.beat > 7) return "no score without the header's beat (0 to 7)";
    const bool power =
        s.denominator >= 1 && s.denominator <= 32 && (s.denominator & (s.denominator - 1)) == 0;
    if (s.numerator < 1 || s.numerator > 99 || !power)
        return "no score without a time signature (1 to 99 over 1, 2, 4, 8, 16 or 32)";
    return {};
}

ScoreSummary write_score(const ScoreSettings& settings, std::vector<ScorePart>& parts,
                         std::string& out) {
    return write_score(settings, parts, [&out](std::string_view part) {
        out += part;
        return true;
    });
}

ScoreSummary write_score(const ScoreSettings& settings, std::vector<ScorePart>& parts,
                         const ScoreOutput& output) {
    ScoreSummary summary;
    ScoreSettings s = settings;
    if (std::string problem = score_settings_problem(s); !problem.empty()) {
        summary.warnings.push_back(problem);
        return summary;
    }
    if (s.key_signature < -7 || s.key_signature > 7) {
        summary.warnings.push_back("key signature " + std::to_string(s.key_signature) +
                                   " is not -7 to 7: written without accidentals");
        s.key_signature = 0;
    }
    const int beat32 = beat_length[s.beat];
    Layout l{};
    l.part = 5040 / beat32;
    l.quarter = 32 * l.part;
    l.bar = int64_t{128} / s.denominator * s.numerator * l.part;
    const bool dotted = beat32 % 3 == 0;

    // The notes in ticks; those outside the MIDI range of notes and times, or ending past
    // the last bar a score holds, left out.
    std::vector<PartWork> work(parts.size());
    int64_t outside = 0;
    bool on_fine_grid = true;
    const int64_t fine = dotted ? beat_ticks / 12 : beat_ticks / 8;
    int channel = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        PartWork& w = work[p];
        w.name = parts[p].name;
        for (ScoreStaff& st : parts[p].staves) {
            StaffWork sw{};
            sw.clef = st.clef;
            sw.drum = st.clef == 'd';
            sw.notes.reserve(st.notes.size());
            for (const StreamNote& n : st.notes) {
                const int key = n.pitch + 60;
                const int64_t end = int64_t{n.start} + n.duration;
                if (key < 0 || key > 127 || n.start < 0 || n.duration < 0 || end > last_unit ||
                    end * ticks_per_unit > most_bars * l.bar) {
                    ++outside;
                    continue;
                }
                const TimedNote t{n.start * ticks_per_unit, end * ticks_per_unit, key, 0};
                on_fine_grid = on_fine_grid && t.start % fine == 0 && t.end % fine == 0;
                sw.notes.push_back(t);
                if (sw.drum) w.drum_keys.push_back(key);
            }
            std::vector<StreamNote>().swap(st.notes);
            w.staves.push_back(std::move(sw));
        }
        std::sort(w.drum_keys.begin(), w.drum_keys.end());
        w.drum_keys.erase(std::unique(w.drum_keys.begin(), w.drum_keys.end()), w.drum_keys.end());
        if (!w.staves.empty() && !w.staves.front().drum) {
            w.channel = channel + 1;
            channel = (channel + 1) % 16;
            if (channel == 9) channel = 10;
        }
    }
    if (outside > 0)
        summary.warnings.push_back(std::to_string(outside) + (outside == 1 ? " note" : " notes") +
                                   " outside the MIDI range of notes and times or past bar " +
                                   std::to_string(most_bars) + " left out");

    int64_t step;
    bool rounding = true;
    if (s.grid == 0 && on_fine_grid) {
        step = fine;
        rounding = false;
    } else if (s.grid == 0) {
        step = dotted ? beat_ticks / 6 : beat_ticks / 4;
    } else {
        step = int64_t{128} / s.grid * l.part;
    }
    int64_t last_end = 0;
    int64_t positions = 0;  // the greatest common divisor of every start and end
    for (PartWork& w : work)
        for (StaffWork& st : w.staves) {
            prepare_staff(st, step, rounding, summary);
            for (const TimedNote& n : st.notes) {
                last_end = std::max(last_end, n.end);
                positions = std::gcd(positions, std::gcd(n.start, n.end));
            }
        }
    const int64_t bars = std::max<int64_t>(1, (last_end + l.bar - 1) / l.bar);
    // The grid as a note value (a twelfth of a dotted beat is a plain value too). Notes
    // left where they are lie on the rounding grid when they all fit it.
    const int64_t coarse = dotted ? beat_ticks / 6 : beat_ticks / 4;
    const int64_t shown = !rounding && positions % coarse == 0 ? coarse : step;
    summary.grid = static_cast<int>(l.quarter * 4 / shown);

    // One division: what every written duration is a multiple of. Positions on a grid of
    // a power-of-two value, bars and beats of whole 32nds: a value that is a 128th times a
    // power of two, and the written values split from them are its multiples.
    l.unit = std::gcd(std::gcd(positions, l.bar), std::gcd(beat_ticks, l.quarter));
    ScoreWriter writer(s, work, l, bars, output);
    summary.ok = writer.write();
    summary.output_failed = !summary.ok;
    summary.parts = static_cast<int>(work.size());
    summary.bars = bars;
    return summary;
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
