// roll: the staves as an SVG piano roll. One band per staff, pitches upwards, time to
// the right, bar lines and numbers from the time signature, a C label on every octave.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

#include "commands.h"
#include "file_runner.h"
#include "music_text.h"

namespace {

// Drawing takes two passes over the same StreamContents. plan_roll measures the notes first and
// fills a RollLayout, because the opening svg element must state width and height before a note is
// written. draw_roll then emits the text from that layout, matching bands to staves by index, so
// both need the same unchanged contents. drawable decides in both passes which notes count, which
// keeps the totals equal to what is drawn. build_roll collects the text in memory, while
// write_roll hands the file runner a function that draws later.
constexpr double left_margin = 170;  // labels of the staves and their pitch axis
constexpr double right_margin = 20;
constexpr double top_margin = 50;  // title and bar numbers
constexpr double bottom_margin = 20;
constexpr double row_height = 6;  // one semitone
constexpr double band_gap = 18;
constexpr double beat_width = 24;
// Limits the plot, not the whole picture. At 24 a beat it is reached after 666 beats; 1000 beats
// are drawn at 16 each.
constexpr double widest = 16000;  // longer pieces are drawn narrower
// Pitches drawn: MIDI notes 0 to 127.
constexpr int lowest_pitch = -60;
// Adding 60 to a pitch gives its MIDI number, so pitch 0 is middle C.
constexpr int highest_pitch = 67;

const char* const note_colours[] = {"#3b6fb6", "#c8553d", "#2f9e6e", "#8e5bb5",
                                    "#d08c1f", "#2a9bb0", "#b8457a", "#6b7d2a"};

// `text` as XML character data: markup characters as entities, and what XML cannot hold
// (control characters, bytes that are not UTF-8, as a file name may have) as U+FFFD.
std::string escaped(const std::string& text) {
    const char* const replacement = "\xEF\xBF\xBD";
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            // The lead byte gives the length of the sequence. Length 0 marks a byte that cannot
            // start one: a continuation byte, C0 or C1 (only longer forms than needed), or F5 and
            // up (beyond U+10FFFF).
            const size_t length = byte >= 0xF5   ? 0
                                  : byte >= 0xF0 ? 4
                                  : byte >= 0xE0 ? 3
                                  : byte >= 0xC2 ? 2
                                                 : 0;
            // The bounds test comes before the loop reads on, so a sequence cut off by the end of
            // the text is rejected without reading past it.
            bool whole = length != 0 && at + length <= text.size();
            // The mask keeps the payload bits of the lead byte: 1F, 0F or 07 for lengths 2, 3 and
            // 4. C3 A9 gives 3, then 3 << 6 | 29 hex, which is E9.
            uint32_t code = byte & (0x7Fu >> length);
            for (size_t i = 1; whole && i < length; ++i) {
                const auto next = static_cast<unsigned char>(text[at + i]);
                whole = (next & 0xC0) == 0x80;
                code = code << 6 | (next & 0x3Fu);
            }
            // Neither a longer form than needed, nor a surrogate, nor beyond U+10FFFF.
            const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            // U+FFFE and U+FFFF are valid UTF-8 but not XML characters, so they are replaced as
            // well.
            whole = whole && code >= least && (code < 0xD800 || code > 0xDFFF) &&
                    code <= 0x10FFFF && code != 0xFFFE && code != 0xFFFF;
            if (whole) {
                out.append(text, at, length);
                // The loop's own increment takes the last byte of the sequence.
                at += length - 1;
            } else {
                // Only this one byte is consumed, and the next is judged afresh: a lone E2 82
                // becomes two replacement characters, and a good character after a broken sequence
                // survives.
                out += replacement;
            }
            continue;
        }
        const char ch = text[at];
        if (byte < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') {
            out += replacement;
            continue;
        }
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// Two decimals at most, without trailing zeros: 24.00 becomes 24 and 12.50 becomes 12.5. The
// decimal point stops the stripping, so 100.00 keeps the zeros of its whole part.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

// pitch_range, plan_roll and draw_roll must share this test: a note drawn but not measured could
// fall outside its band or the plot. A duration of zero passes.
bool drawable(const StreamNote& n) {
    return n.pitch >= lowest_pitch && n.pitch <= highest_pitch && n.start >= 0 && n.duration >= 0;
}

// A C-to-B span of whole octaves around the notes, or the clef's usual octaves.
void pitch_range(const StaffContents& s, uint8_t clef, int& low, int& high) {
    // Starting outside the range on both sides leaves low above high exactly when no note is
    // drawable.
    low = highest_pitch + 1;
    high = lowest_pitch - 1;
    for (const StreamNote& n : s.notes) {
        if (!drawable(n)) continue;
        low = std::min<int>(low, n.pitch);
        high = std::max<int>(high, n.pitch);
    }
    if (low > high) {
        // Two octaves for a staff without drawable notes: -24 to -1 for b and d, -12 to 11 for a,
        // and 0 to 23 for the rest, including a clef of 0.
        low = clef == 'b' || clef == 'd' ? -24 : clef == 'a' ? -12 : 0;
        high = low + 23;
    }
    // Integer division cuts towards zero, so negative pitches need their own branch to round down:
    // -1 and -12 both give -12, and -13 gives -24.
    auto octave_start = [](int pitch) {
        return pitch >= 0 ? pitch / 12 * 12 : -((-pitch + 11) / 12 * 12);
    };
    low = octave_start(low);
    // The topmost octave is cut short: for pitch 67 it runs from 60 to 67 instead of 71. The low
    // end needs no limit, since -60 already starts an octave.
    high = std::min(octave_start(high) + 11, highest_pitch);
}

bool is_black_key(int pitch) {
    // The remainder of a negative pitch is negative, hence the added 12: -1 gives 11, a B.
    const int step = ((pitch % 12) + 12) % 12;
    return step == 1 || step == 3 || step == 6 || step == 8 || step == 10;
}

}  // namespace

namespace {

// What a roll's drawing is laid out by: found from the notes before any of it is written.
struct Band {
    int low;
    int high;
    // The upper edge of the row of `high`. SVG's y grows downwards, so pitch p lies (high - p)
    // rows below it.
    double top;
};
struct RollLayout {
    // Kept apart from bar_length, which has a fallback: the position texts of the notes are made
    // from this value, the geometry from bar_length.
    std::optional<int64_t> bar;
    int64_t bar_length = 0;
    double unit_width = 0;
    double plot_width = 0;
    double plot_bottom = 0;
    double width = 0;
    double height = 0;
    std::vector<Band> bands;
};

// The counts and warnings of the roll of `c` (bytes left empty), and its layout.
Built plan_roll(const StreamContents& c, RollLayout& layout) {
    Built built;
    // Returns without setting ok, which both callers test before they draw.
    if (!c.header_complete()) {
        built.warnings.push_back("no piano roll without the whole header");
        return built;
    }
    const StreamHeader& h = c.header;
    // Staves past the 24 slots of the header have neither name nor clef: they are
    // played and drawn as unnamed staves without a clef.
    const size_t staves = c.staves.size();

    int64_t end = 0;
    for (size_t i = 0; i < staves; ++i) {
        const StaffContents& s = c.staves[i];
        int outside = 0;
        for (const StreamNote& n : s.notes) {
            if (drawable(n)) {
                // Added in 64 bits, so that a late start plus a long duration cannot wrap.
                end = std::max(end, int64_t{n.start} + n.duration);
                ++built.notes;
            } else {
                ++outside;
            }
        }
        // One warning a staff, with the number of its notes that are not drawn.
        if (outside > 0) built.warnings.push_back(left_out(s.slot, outside));
    }
    layout.bar = bar_units(h);
    // Without a usable bar, four beats (10080 units) stand in, so the divisions below never meet a
    // zero.
    layout.bar_length = layout.bar && *layout.bar > 0 ? *layout.bar : int64_t{4} * 2520;
    // Rounded up, with one bar at least for an empty piece. With bars of 10080 units, an end at
    // 10080 gives one bar and 10081 gives two.
    const int64_t bars = std::max<int64_t>(1, (end + layout.bar_length - 1) / layout.bar_length);
    const double beats = static_cast<double>(bars * layout.bar_length) / 2520;
    layout.unit_width = std::min(beat_width, widest / beats) / 2520;
    layout.plot_width = static_cast<double>(bars * layout.bar_length) * layout.unit_width;

    double y = top_margin;
    for (size_t i = 0; i < staves; ++i) {
        const StaffContents& s = c.staves[i];
        Band b{};
        // staff_clefs is read only for slots below 24; later ones pass 0 and get the default range
        // when they have no drawable notes.
        pitch_range(s, s.slot < 24 ? h.staff_clefs[s.slot] : 0, b.low, b.high);
        b.top = y;
        y += (b.high - b.low + 1) * row_height + band_gap;
        layout.bands.push_back(b);
    }
    // Takes off the gap added after the last band. Without staves that would end above the top
    // margin, so the margin is the least.
    layout.plot_bottom = std::max(top_margin, y - band_gap);
    layout.width = left_margin + layout.plot_width + right_margin;
    layout.height = layout.plot_bottom + bottom_margin;

    built.tracks = static_cast<int>(staves);
    built.bars = bars;
    built.bars_known = layout.bar.has_value();
    built.ok = true;
    return built;
}

// Draws the roll planned in `layout`, handing the text to `write` a part at a time, so that
// the picture of a large file is never held whole; false when a write failed.
bool draw_roll(const StreamContents& c, const RollLayout& layout, const Built& plan,
               const std::string& title_name, const std::function<bool(std::string_view)>& write) {
    // A part is handed on after reaching this size, so it can be larger: all the key rows of a
    // staff are added between two checks.
    constexpr size_t part_size = 1 << 16;
    const StreamHeader& h = c.header;
    const std::optional<int64_t> bar = layout.bar;
    const double unit_width = layout.unit_width;
    const double plot_width = layout.plot_width;
    const double plot_bottom = layout.plot_bottom;
    const int64_t bars = plan.bars;
    std::string svg;
    svg.reserve(part_size + 1024);
    // The view given to `write` holds only during the call, as the buffer is cleared and refilled
    // afterwards. It is cleared after a failure too, so callers must stop there.
    auto flush = [&svg, &write] {
        const bool ok = svg.empty() || write(svg);
        svg.clear();
        return ok;
    };
    // Hands the text on once a part's worth has gathered.
    auto spill = [&svg, &flush] { return svg.size() < part_size || flush(); };

    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(layout.width) +
           "\" height=\"" + number(layout.height) + "\" viewBox=\"0 0 " + number(layout.width) +
           " " + number(layout.height) + "\">\n";
    svg +=
        "<style>text{font-family:sans-serif;fill:#333}.name{font-size:13px;font-weight:bold}"
        ".clef,.pitch,.bar-number{font-size:10px}.pitch{text-anchor:end}"
        ".bar-line{stroke:#999;stroke-width:1}.octave{stroke:#ccc;stroke-width:1}.note{stroke:#222;"
        "stroke-width:0.5}</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    std::string title = title_name + ": " + std::to_string(h.time_numerator) + "/" +
                        std::to_string(h.time_denominator);
    // The beat and the key are left out of the title when their code has no text.
    if (const char* beat = beat_text(h.beat)) title += ", beat " + std::string(beat);
    if (const char* key = key_text(h.key_signature)) title += ", key " + std::string(key);
    svg += "<text class=\"name\" x=\"10\" y=\"20\">" + escaped(title) + "</text>\n";

    for (size_t i = 0; i < c.staves.size(); ++i) {
        const StaffContents& s = c.staves[i];
        const Band& b = layout.bands[i];
        // Goes by the position in the list, not by slot, and repeats after eight: the ninth staff
        // has the colour of the first.
        const std::string colour = note_colours[i % std::size(note_colours)];
        svg += "<g class=\"staff\" data-staff=\"" + std::to_string(s.slot + 1) + "\">\n";
        for (int p = b.low; p <= b.high; ++p) {
            // With a band from 0 to 23 at y 50, the row of pitch 0 starts at 50 + 23 * 6 = 188,
            // and its octave line lies at 194.
            const double row_top = b.top + (b.high - p) * row_height;
            svg += "<rect class=\"key\" x=\"" + number(left_margin) + "\" y=\"" + number(row_top) +
                   "\" width=\"" + number(plot_width) + "\" height=\"" + number(row_height) +
                   "\" fill=\"" + (is_black_key(p) ? "#e6e6e6" : "#f7f7f7") + "\"/>\n";
            if (p % 12 == 0) {
                const double bottom = row_top + row_height;
                svg += "<line class=\"octave\" x1=\"" + number(left_margin) + "\" y1=\"" +
                       number(bottom) + "\" x2=\"" + number(left_margin + plot_width) + "\" y2=\"" +
                       number(bottom) + "\"/>\n";
                svg += "<text class=\"pitch\" x=\"" + number(left_margin - 4) + "\" y=\"" +
                       number(bottom) + "\">" + pitch_name(p, false) + "</text>\n";
            }
        }
        std::string name = staff_name_text(h, s.slot);
        if (name.empty()) name = "Staff " + std::to_string(s.slot + 1);
        const char* clef = s.slot < 24 ? clef_name_of(h.staff_clefs[s.slot]) : nullptr;
        svg += "<text class=\"name\" x=\"10\" y=\"" + number(b.top + 14) + "\">" + escaped(name) +
               "</text>\n";
        svg += "<text class=\"clef\" x=\"10\" y=\"" + number(b.top + 28) + "\">" +
               (clef ? clef : "no clef") + "</text>\n";
        if (!spill()) return false;
        for (const StreamNote& n : s.notes) {
            if (!drawable(n)) continue;
            const double x = left_margin + n.start * unit_width;
            // At least 1 wide, or short notes would vanish: at 24 a beat, 105 units make a width
            // of 1. The tooltip still gives the true duration.
            const double w = std::max(1.0, n.duration * unit_width);
            const double top = b.top + (b.high - n.pitch) * row_height;
            svg += "<rect class=\"note\" x=\"" + number(x) + "\" y=\"" + number(top) +
                   "\" width=\"" + number(w) + "\" height=\"" + number(row_height) + "\" fill=\"" +
                   colour + "\"><title>" + pitch_name(n.pitch, h.key_signature < 0) + " at " +
                   position_text(position_of(n.start, bar)) + ", " + std::to_string(n.duration) +
                   " units</title></rect>\n";
            if (!spill()) return false;
        }
        svg += "</g>\n";
    }

    // Bar lines over every band, a number above each bar (or every few bars where they
    // stand close).
    const double bar_width = static_cast<double>(layout.bar_length) * unit_width;
    // Keeps the bar lines to about 2000 in a long piece: up to 2000 bars each has its line, from
    // 2001 every second one.
    const int64_t line_every = (bars + 1999) / 2000;
    // Numbers stand more than 28 apart: a bar width of 96 gives one on each bar, a width of 10 one
    // on every third.
    int64_t label_every = std::max<int64_t>(line_every, static_cast<int64_t>(28 / bar_width) + 1);
    // Rounded up to a multiple of line_every, so that a number stands only at a drawn line: 3 with
    // lines every 2 becomes 4.
    label_every = (label_every + line_every - 1) / line_every * line_every;
    svg += "<g class=\"bars\">\n";
    for (int64_t k = 0; k <= bars; ++k) {
        // The line that closes the last bar is drawn even where the step misses it, as with 2001
        // bars and a step of 2.
        if (k % line_every != 0 && k != bars) continue;
        const double x = left_margin + static_cast<double>(k) * bar_width;
        svg += "<line class=\"bar-line\" x1=\"" + number(x) + "\" y1=\"" + number(top_margin - 8) +
               "\" x2=\"" + number(x) + "\" y2=\"" + number(plot_bottom) + "\"/>\n";
        // The closing line starts no bar and gets no number.
        if (k < bars && k % label_every == 0)
            svg += "<text class=\"bar-number\" x=\"" + number(x + 3) + "\" y=\"" +
                   number(top_margin - 12) + "\">" + std::to_string(k + 1) + "</text>\n";
        if (!spill()) return false;
    }
    svg += "</g>\n</svg>\n";
    // Sends what is left below a full part; without it the end of the picture would be lost.
    return flush();
}

}  // namespace

Built build_roll(const StreamContents& c, const std::string& title_name) {
    RollLayout layout;
    Built built = plan_roll(c, layout);
    if (built.ok)
        draw_roll(c, layout, built, title_name, [&built](std::string_view part) {
            // The part must be copied here, since draw_roll reuses its buffer. This writer cannot
            // report failure, so the result of draw_roll is not looked at.
            built.bytes += part;
            return true;
        });
    return built;
}

int write_roll(const std::string& path, const std::string& output, std::ostream& out,
               std::ostream& err) {
    const OutputRules rules{.command = "roll",
                            .output_noun = "the output",
                            .extension = ".svg",
                            .input_noun = "the stream file",
                            .reads_before_refusing = true};
    return run_files(
        {{path}, output, "", false}, rules,
        [](const OneFile& file, std::ostream& told) {
            Made made;
            // The picture is drawn as it is written, in parts, never held whole.
            auto c = std::make_shared<StreamContents>();
            if (!load_stream(file.input, *c, told)) return made;
            report_problems(file.input, *c, told);
            auto layout = std::make_shared<RollLayout>();
            auto built = std::make_shared<Built>(plan_roll(*c, *layout));
            for (const std::string& w : built->warnings)
                told << "vamtool: " << file.shown << ": " << w << "\n";
            made.ok = built->ok;
            // Problems in the stream do not stop the drawing; they are recorded separately from
            // ok.
            made.damaged = !c->problems.empty();
            if (!made.ok) return made;
            const std::string title = file.shown;
            // This function can run after the lambda has returned, so it shares ownership of the
            // contents, layout and plan and holds its own copy of the title. References to locals
            // would dangle.
            made.parts = [c, layout, built,
                          title](const std::function<bool(std::string_view)>& write) {
                return draw_roll(*c, *layout, *built, title, write);
            };
            std::ostringstream line;
            // The counts come from the plan, so the summary is ready before the picture is drawn.
            line << file.where() << ": " << built->tracks
                 << (built->tracks == 1 ? " staff, " : " staves, ") << built->notes
                 << (built->notes == 1 ? " note, " : " notes, ") << built->bars
                 << (built->bars == 1 ? " bar" : " bars")
                 << (built->bars_known ? "" : " of four beats") << "\n";
            made.summary = line.str();
            return made;
        },
        out, err);
}
