// show: a stream file in words, or as JSON for scripts.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "commands.h"
#include "file_runner.h"
#include "music_text.h"
#include "notation_settings.h"

namespace {

using nlohmann::json;

// Left-aligns `text` in `width` columns (counted in characters, not bytes).
std::string cell(const std::string& text, size_t width) {
    size_t characters = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a letter stored in
    // two bytes fills one column.
    for (unsigned char ch : text) characters += (ch & 0xC0) != 0x80;
    // A text as wide as the column or wider still gets one space, which keeps it apart from the
    // next cell but shifts the rest of the line.
    return text + std::string(characters < width ? width - characters : 1, ' ');
}

// A staff past the 24 slots has no stored name or clef: "-" for each.
std::string name_text(const StreamHeader& h, int slot) {
    return slot < staff_slots ? staff_name_text(h, slot) : "-";
}

// "-" means that no clef is stored for the staff, "?" that the stored byte is not a known clef.
// The slot test also keeps the index inside staff_clefs.
std::string clef_text(const StreamContents& c, int slot) {
    if (slot >= staff_slots) return "-";
    const char* name = clef_name_of(c.header.staff_clefs[slot]);
    return name ? name : "?";
}

bool legal_time(const StreamHeader& h) {
    return time_signature_is_legal(h.beat, h.time_numerator, h.time_denominator);
}

// A null `text` means the value has no name, so the number is shown instead: 42 gives "42
// (unknown)".
std::string or_unknown(const char* text, int value) {
    return text ? text : std::to_string(value) + " (unknown)";
}

void show_text(const std::string& path, const StreamContents& c, std::ostream& out) {
    const StreamHeader& h = c.header;
    out << "Stream file " << shown_name(path) << "\n";
    auto line = [&out](const char* label, const std::string& value) {
        out << "  " << cell(label, 26) << value << "\n";
    };
    // The settings in the order and with the labels of the settings screen.
    if (c.has_field(8, 2))
        line("Key Signature:", or_unknown(key_text(h.key_signature), h.key_signature));
    // Offset and width are the field's place in the header. A header cut after 7 bytes does not
    // hold the two bytes at 6, so this line is left out rather than showing a value the file never
    // held.
    if (c.has_field(6, 2)) line("Beat:", or_unknown(beat_text(h.beat), h.beat));
    if (c.has_field(4, 2)) line("Bars Per Line:", std::to_string(h.bars_per_line));
    if (c.has_field(12, 2)) {
        std::string time =
            std::to_string(h.time_numerator) + "/" + std::to_string(h.time_denominator);
        if (c.has_field(6, 2) && !legal_time(h)) time += " (does not fit the beat)";
        line("Time Signature:", time);
    }
    if (c.has_field(2, 2)) line("Maximum Staves per Page:", std::to_string(h.staves_per_page));
    if (c.has_field(0, 2)) {
        // With a count of 22, 4 lists beyond it and 2 of those past the slots, this reads "22 (and
        // 4 beyond the page, 2 of them past the 24 staff slots)".
        std::string count = std::to_string(h.staff_count);
        if (c.staves_beyond_count > 0)
            count += " (and " + std::to_string(c.staves_beyond_count) + " beyond the page" +
                     (c.staves_past_slots > 0 ? ", " + std::to_string(c.staves_past_slots) +
                                                    " of them past the 24 staff slots"
                                              : "") +
                     ")";
        line("Staves:", count);
    }
    // The tables below take names and clefs from the header, so a short one ends the text here.
    if (!c.header_complete()) return;

    out << "\n  Staff  " << cell("Name", 10) << "Clef\n";
    for (const StaffContents& s : c.staves) {
        char number[16];
        // Five columns, right-aligned under the heading "Staff"; slots count from 0, shown numbers
        // from 1.
        std::snprintf(number, sizeof number, "%5d", s.slot + 1);
        out << "  " << number << "  " << cell(name_text(h, s.slot), 10) << clef_text(c, s.slot)
            << "\n";
    }

    // Empty when the beat and time signature give no whole bar length; position_of is handed the
    // empty value as it is.
    const std::optional<int64_t> bar = bar_units(h);
    const bool flats = h.key_signature < 0;
    for (const StaffContents& s : c.staves) {
        out << "\nStaff " << s.slot + 1 << ", " << name_text(h, s.slot) << ", "
            << clef_text(c, s.slot) << ": " << s.notes.size()
            << (s.notes.size() == 1 ? " note" : " notes") << (s.terminated ? "" : " (cut off)")
            << "\n";
        if (s.notes.empty()) continue;
        out << "  " << cell("Position", 14) << cell("Pitch", 7) << "Length\n";
        for (const StreamNote& n : s.notes) {
            std::string length = std::to_string(n.duration);
            // A length without a note value name is shown in units alone.
            if (const char* value = note_value_name(n.duration, h.beat))
                length += " (" + std::string(value) + ")";
            out << "  " << cell(position_text(position_of(n.start, bar)), 14)
                << cell(pitch_name(n.pitch, flats), 7) << length << "\n";
        }
    }
}

// A value, or null when the text is unknown.
json text_or_null(const char* text) {
    // Keeps the key in the document with a null value, so that a script can tell an unknown name
    // from a field the header lacks.
    return text ? json(text) : json(nullptr);
}

// Writes `value` as the library lays it out with an indent of 2, as if it stood `depth`
// levels deep in a larger document.
void put(std::ostream& out, const json& value, int depth) {
    // `replace` puts a substitute character for bytes that are not valid UTF-8, such as in a file
    // name, where the default would throw.
    const std::string text = value.dump(2, ' ', false, json::error_handler_t::replace);
    const std::string pad(static_cast<size_t>(2 * depth), ' ');
    size_t from = 0;
    // The first line gets no padding because the caller has already written its key. At depth 1, a
    // closing brace on a line of its own moves in by two spaces. Line breaks inside strings are
    // escaped by dump, so those found here are layout.
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        out.write(text.data() + from, static_cast<std::streamsize>(at + 1 - from)) << pad;
    out.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
}

// A field the file was too short to hold is left out, while one that is present with an unknown
// code keeps its number and gets a null name.
json header_json(const StreamContents& c) {
    const StreamHeader& h = c.header;
    json header = json::object();
    header["length"] = c.header_length;
    if (c.has_field(0, 2)) header["staff_count"] = h.staff_count;
    if (c.has_field(2, 2)) header["staves_per_page"] = h.staves_per_page;
    if (c.has_field(4, 2)) header["bars_per_line"] = h.bars_per_line;
    if (c.has_field(6, 2))
        header["beat"] = {{"code", h.beat}, {"name", text_or_null(beat_text(h.beat))}};
    if (c.has_field(8, 2))
        header["key_signature"] = {{"value", h.key_signature},
                                   {"name", text_or_null(key_text(h.key_signature))}};
    if (c.has_field(12, 2)) {
        json time = {{"numerator", h.time_numerator}, {"denominator", h.time_denominator}};
        if (c.has_field(6, 2)) time["fits_beat"] = legal_time(h);
        header["time_signature"] = time;
    }
    // Counts the lists read from the file, which can differ from the header's own staff_count.
    header["note_lists"] = c.staves.size();
    header["staves_beyond_count"] = c.staves_beyond_count;
    header["staves_past_slots"] = c.staves_past_slots;
    const std::optional<int64_t> bar = bar_units(h);
    header["bar_units"] = bar ? json(*bar) : json(nullptr);
    return header;
}

// The document as one object, written as it goes: a note at a time, so that memory does
// not grow with the file. The keys stand in the library's order (sorted), as the whole
// document would have them.
void show_json(const std::string& path, const StreamContents& c, std::ostream& out) {
    // The keys are written by hand in sorted order, here and for each staff below, so a new key
    // has to go in at its sorted place.
    const StreamHeader& h = c.header;
    out << "{\n  \"file\": ";
    put(out, path, 1);
    out << ",\n  \"header\": ";
    put(out, header_json(c), 1);
    out << ",\n  \"problems\": ";
    put(out, c.problems, 1);
    out << ",\n  \"staves\": [";
    const std::optional<int64_t> bar = bar_units(h);
    const bool flats = h.key_signature < 0;
    for (size_t i = 0; i < c.staves.size(); ++i) {
        const StaffContents& s = c.staves[i];
        // Slots from 24 on have no entry in the header, so clef, name and part become null without
        // the header being indexed.
        const bool named = s.slot < 24;
        // Slots count from 0, so with a staff_count of 22 slot 21 is the last one counted and slot
        // 22 the first beyond.
        out << (i == 0 ? "\n" : ",\n")
            << "    {\n      \"beyond_count\": " << (s.slot >= h.staff_count ? "true" : "false")
            << ",\n      \"clef\": ";
        put(out, named ? text_or_null(clef_name_of(h.staff_clefs[s.slot])) : json(nullptr), 3);
        out << ",\n      \"name\": ";
        put(out, named ? json(staff_name_text(h, s.slot)) : json(nullptr), 3);
        out << ",\n      \"notes\": [";
        for (size_t k = 0; k < s.notes.size(); ++k) {
            const StreamNote& n = s.notes[k];
            const Position p = position_of(n.start, bar);
            out << (k == 0 ? "\n" : ",\n") << "        ";
            // The pairs become one JSON object. Depth 4 matches the eight spaces just written, and
            // the bar is null when the position is not counted in bars.
            put(out,
                {{"start", n.start},
                 {"bar", p.in_bars ? json(p.bar) : json(nullptr)},
                 {"beat", p.beat},
                 {"units", p.units},
                 {"pitch", n.pitch},
                 {"name", pitch_name(n.pitch, flats)},
                 {"duration", n.duration},
                 {"value", text_or_null(note_value_name(n.duration, h.beat))}},
                4);
        }
        // An empty list closes on the same line as "[]", as the library lays it out.
        out << (s.notes.empty() ? "]" : "\n      ]") << ",\n      \"number\": " << s.slot + 1
            << ",\n      \"part\": ";
        put(out, named ? json(staff_part(h, s.slot)) : json(nullptr), 3);
        out << ",\n      \"terminated\": " << (s.terminated ? "true" : "false") << "\n    }";
    }
    out << (c.staves.empty() ? "]" : "\n  ]") << "\n}";
}

}  // namespace

// The JSON document ends without a line break of its own, so it is added here; the text form ends
// its own lines.
void print_stream(const std::string& path, const StreamContents& c, bool json_wanted,
                  std::ostream& out) {
    if (json_wanted) {
        show_json(path, c, out);
        out << "\n";
    } else
        show_text(path, c, out);
}

int show_stream(const std::string& path, bool json_wanted, std::ostream& out, std::ostream& err) {
    StreamContents c;
    // On failure nothing has gone to `out`, which write_show relies on to tell an unreadable file
    // from a damaged one.
    if (!load_stream(path, c, err)) return 1;
    print_stream(path, c, json_wanted, out);
    // Flushed before the problems are reported, so that they follow the document when both streams
    // reach the same terminal.
    out.flush();
    report_problems(path, c, err);
    // A damaged file is shown as far as it was read and still gives 1.
    return c.problems.empty() ? 0 : 1;
}

// Inside this function `json` is the flag and hides the type of that name.
int write_show(const std::string& path, const std::string& output, bool json, std::ostream& err) {
    const OutputRules rules{.command = "show",
                            .output_noun = "the output",
                            .extension = "",
                            .standard_output_default = true,
                            .input_noun = "the stream file"};
    std::ostringstream no_lines;  // show tells no line for its file
    return run_files(
        {{path}, output, "", false}, rules,
        [json](const OneFile& file, std::ostream& told) {
            Made made;
            made.ok = true;
            if (file.to_standard_output()) {
                // The document goes straight to standard output and made.bytes stays empty, so the
                // note-by-note writing of show_json is not undone by a copy in memory.
                made.written = true;
                made.damaged = show_stream(file.input, json, std::cout, told) != 0;
                return made;
            }
            // Into a file: written whole, as the other outputs.
            std::ostringstream text;
            // show_stream gives 1 both for a file it could not load and for one with problems, so
            // this flag alone does not tell them apart.
            made.damaged = show_stream(file.input, json, text, told) != 0;
            made.bytes = text.str();
            // Any stream that was loaded leaves some text, so empty bytes mean the load failed. A
            // damaged stream keeps `ok` true and its output is still delivered.
            made.ok = !made.bytes.empty();
            return made;
        },
        no_lines, err);
}
