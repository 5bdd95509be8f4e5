// convert: each input through the conversion pass (conversion_pass.h) that the
// converter's screens run, with the options in place of the fields.
#include "batch_convert.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>

#include "conversion_pass.h"
#include "cp437.h"
#include "dos.h"
#include "input_kind.h"
#include "input_reader.h"
#include "output_file.h"
#include "stream_file.h"

namespace {

// Lower case, with '-' and '_' read as spaces, so that "dotted-quarter" and
// "Dotted Quarter" are alike.
std::string folded(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '-' || ch == '_') ch = ' ';
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return out;
}

std::optional<int> whole_number(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || rest != end || text.empty()) return std::nullopt;
    return value;
}

// The index of `text` in a table of the notation settings, without regard to case.
std::optional<int16_t> table_index(const char* const* names, int count, const std::string& text) {
    for (int i = 0; i < count; ++i)
        if (folded(names[i]) == folded(text)) return static_cast<int16_t>(i);
    return std::nullopt;
}

std::string listed(const char* const* names, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? ", \"" : "\"") + std::string(names[i]) + "\"";
    return out;
}

std::optional<int16_t> key_choice(const std::string& text) {
    if (const std::optional<int> v = whole_number(text)) {
        if (*v >= -5 && *v <= 5) return static_cast<int16_t>(*v + 5);
        return std::nullopt;
    }
    return table_index(key_names, 11, text);
}

std::optional<int16_t> beat_choice(const std::string& text) {
    if (std::optional<int16_t> i = table_index(beat_names, 8, text)) return i;
    return table_index(beat_names, 8, text + " note");
}

struct TimeChoice {
    int16_t numerator;
    int16_t denominator;
};

std::optional<TimeChoice> time_choice(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::optional<int16_t> n = table_index(numerator_names, 12, text.substr(0, slash));
    const std::optional<int16_t> d = table_index(denominator_names, 6, text.substr(slash + 1));
    if (!n || !d) return std::nullopt;
    return TimeChoice{*n, *d};
}

struct ClefChoice {
    int16_t row;  // 0 to 23
    int16_t first;
    int16_t second;
};

std::optional<ClefChoice> clef_choice(const std::string& text) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const std::optional<int> row = whole_number(text.substr(0, equals));
    if (!row || *row < 1 || *row > 24) return std::nullopt;
    const std::string clefs = text.substr(equals + 1);
    const size_t comma = clefs.find(',');
    const std::optional<int16_t> first = table_index(clef_names, 5, clefs.substr(0, comma));
    std::optional<int16_t> second = clef_none;
    if (comma != std::string::npos) second = table_index(clef_names, 5, clefs.substr(comma + 1));
    if (!first || !second) return std::nullopt;
    return ClefChoice{static_cast<int16_t>(*row - 1), *first, *second};
}

// A CLI11 check: empty when `parse` takes the value, else the message.
template <typename Parse>
CLI::Validator check(Parse parse, const std::string& expected) {
    return CLI::Validator(
        [parse, expected](std::string& value) -> std::string {
            return parse(value) ? std::string()
                                : "expected " + expected + ", not \"" + value + "\"";
        },
        "");
}

// The choices of the options, applied to every input.
struct Choices {
    std::optional<int16_t> key, beat, bars, staves;
    std::optional<TimeChoice> time;
    std::vector<ClefChoice> clefs;
};

Choices choices_of(const ConvertRequest& r) {
    Choices c;
    if (!r.key.empty()) c.key = key_choice(r.key);
    if (!r.beat.empty()) c.beat = beat_choice(r.beat);
    if (!r.time.empty()) c.time = time_choice(r.time);
    if (!r.bars.empty()) c.bars = table_index(bars_names, 8, r.bars);
    if (!r.staves.empty()) c.staves = table_index(staves_names, 11, r.staves);
    for (const std::string& text : r.clefs) c.clefs.push_back(*clef_choice(text));
    return c;
}

void apply_settings(const Choices& c, NotationSettings& n) {
    if (c.key) n.key_index = *c.key;
    if (c.beat) n.beat_index = *c.beat;
    if (c.bars) n.bars_index = *c.bars;
    if (c.staves) n.staves_index = *c.staves;
    if (c.time) {
        n.numerator_index = c.time->numerator;
        n.denominator_index = c.time->denominator;
    }
}

void apply_clefs(const Choices& c, TrackTable& t) {
    for (const ClefChoice& choice : c.clefs) {
        t.clef1[choice.row] = choice.first;
        t.clef2[choice.row] = choice.second;
    }
}

bool ends_with_folded(const std::string& name, const char* extension) {
    const size_t n = std::strlen(extension);
    return name.size() > n && folded(name.substr(name.size() - n)) == extension;
}

// The name as the DOS file services take it: CP437 bytes, which they turn back into the
// host's UTF-8. False for a name they cannot reach: not UTF-8, a character CP437 lacks, a
// control character, or one that DOS refuses or reads otherwise (a backslash separates
// directories there).
bool dos_name_of(const std::string& host, std::string& dos) {
    dos.clear();
    const auto* in = reinterpret_cast<const unsigned char*>(host.data());
    size_t at = 0;
    while (at < host.size()) {
        uint32_t code = in[at];
        size_t length = code < 0x80    ? 1
                        : code >= 0xF0 ? 4
                        : code >= 0xE0 ? 3
                        : code >= 0xC2 ? 2
                                       : 0;
        if (length == 0 || at + length > host.size()) return false;
        if (length > 1) code &= 0x3F >> (length - 1);
        for (size_t i = 1; i < length; ++i) {
            if ((in[at + i] & 0xC0) != 0x80) return false;
            code = code << 6 | (in[at + i] & 0x3F);
        }
        at += length;
        if (code < 0x20 || code == 0x7F ||
            (code < 0x80 && std::strchr("\\:*?\"<>|", static_cast<int>(code))))
            return false;
        const int byte = code < 0x80 ? static_cast<int>(code) : cp437_from_unicode(code);
        if (byte < 0x7F && code >= 0x80) return false;  // a glyph of the control range
        dos += static_cast<char>(byte);
    }
    return !dos.empty();
}

// The kinds the tool converts, found by the input's extension.
constexpr InputKind converted_kinds[] = {InputKind::texture_song, InputKind::texture_pattern,
                                         InputKind::midi_file};

std::optional<InputKind> kind_of(const std::string& input) {
    for (InputKind kind : converted_kinds)
        if (ends_with_folded(input, input_variant(kind).extension)) return kind;
    return std::nullopt;
}

// One input through the conversion pass, as the screens run it, its notes taken by
// `last_step`. Empty when done, else the message.
std::string run_pass(const std::string& input, const std::string& stream_name,
                     const Choices& choices, bool keeps_all_notes, const PassLastStep& last_step,
                     std::vector<std::string>& notices) {
    const std::optional<InputKind> kind = kind_of(input);
    if (!kind) return "not a Texture song (.sng), Texture pattern (.ptn) or MIDI file (.mid)";
    std::string input_dos, stream_dos;
    if (!dos_name_of(input, input_dos) || !dos_name_of(stream_name, stream_dos))
        return "a name the converter cannot use: one with \\ : * ? \" < > |, a control "
               "character, or a character outside its character set";
    const InputVariant& variant = input_variant(*kind);

    // The program's state for one pass, fresh for every file.
    auto conversion = std::make_unique<Conversion>();
    Conversion& c = *conversion;
    c.kind = *kind;
    NotationSettings settings;
    TrackTable tracks;

    // Read only: an input the user may read but not write converts.
    const int16_t handle = dos_open_read(input_dos.c_str());
    if (handle < 0) return variant.open_message;
    std::string failure;
    if (!accept_input_header(c, handle)) {
        failure = variant.version_message;
    } else {
        // The pass's steps, with the options where the screens have their fields.
        uint8_t stored[stream_header_size];
        const uint16_t stored_count = read_stored_header(stream_dos.c_str(), stored);
        take_input(c, handle, settings, stored, stored_count);
        // What the screens tell before the settings screen.
        if (c.offers.rows_left_out > 0)
            notices.push_back(std::to_string(c.offers.rows_left_out) + " more rows left out");
        for (int row = 0; row < max_tracks && !keeps_all_notes; ++row)
            if (c.offers.notes_dropped[row] > 0)
                notices.push_back("row " + std::to_string(row + 1) + ": " +
                                  std::to_string(c.offers.notes_dropped[row]) +
                                  " notes past 3000 dropped");
        apply_settings(choices, settings);
        offer_clefs(tracks, c);
        apply_clefs(choices, tracks);
        if (!settle_stream_header(settings, tracks, c))
            failure = illegal_time_signature_message;
        else
            failure = last_step(c, handle, stream_dos);
    }
    dos_close(handle);
    return failure;
}

std::string convert_one(const std::string& input, const std::string& stream_name,
                        const Choices& choices, std::vector<std::string>& notices) {
    return run_pass(
        input, stream_name, choices, false,
        [](Conversion& c, int16_t handle, const std::string& stream_dos) {
            return write_stream_file(c, handle, stream_dos.c_str(), dos_create_output)
                       ? std::string()
                       : "Cannot write stream file";
        },
        notices);
}

}  // namespace

void add_convert_options(CLI::App& command, ConvertRequest& r) {
    command
        .add_option("INPUT", r.inputs,
                    "Texture songs (.sng), Texture patterns (.ptn) and Standard MIDI Files (.mid)")
        ->required();
    command.add_option("-o,--output", r.output, "stream file to write, for a single input");
    add_setting_options(command, r);
}

void add_setting_options(CLI::App& command, ConvertRequest& r) {
    command
        .add_option("--key", r.key,
                    "key signature: -5 (five flats) to 5, or as the screen names it")
        ->check(check(key_choice, "-5 to 5 or one of " + listed(key_names, 11)));
    command.add_option("--beat", r.beat, "beat, as the screen names it (\"Dotted Quarter Note\")")
        ->check(check(beat_choice, "one of " + listed(beat_names, 8)));
    command.add_option("--time", r.time, "time signature N/D: N 1 to 12, D 1, 2, 4, 8, 16 or 32")
        ->check(check(time_choice, "N/D with N 1 to 12 and D 1, 2, 4, 8, 16 or 32"));
    command.add_option("--bars", r.bars, "bars per line, 1 to 8")
        ->check(
            check([](const std::string& v) { return table_index(bars_names, 8, v); }, "1 to 8"));
    command.add_option("--staves", r.staves, "maximum staves per page, 6 to 16")
        ->check(check([](const std::string& v) { return table_index(staves_names, 11, v); },
                      "6 to 16"));
    command
        .add_option(
            "--clefs", r.clefs,
            "ROW=CLEF[,CLEF]: the staves of row ROW of the track table (1 to 24), each clef one of "
            "Treble, Bass, Alto, Drum or None; repeatable")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(check(clef_choice,
                      "ROW=CLEF[,CLEF] with ROW 1 to 24 and clefs from " + listed(clef_names, 5)));
}

std::string run_input_pass(const std::string& input, const std::string& stream_name,
                           const ConvertRequest& options, const PassLastStep& last_step,
                           std::vector<std::string>& notices) {
    return run_pass(input, stream_name, choices_of(options), true, last_step, notices);
}

bool is_convertible(const std::string& input) {
    return kind_of(input).has_value();
}

int convert_files(const ConvertRequest& r, std::ostream& out, std::ostream& err) {
    if (!r.output.empty() && r.inputs.size() != 1) {
        err << "vamtool convert: -o names the stream file of a single input\n";
        return 2;
    }
    const Choices choices = choices_of(r);
    bool all_written = true;
    // Each stream name once (as the DOS services match names, without regard to case), so
    // that no input's stream file replaces another's of the same run.
    std::vector<std::pair<std::string, std::string>> written;
    for (const std::string& input : r.inputs) {
        const std::string stream_name = r.output.empty() ? beside(input, ".str") : r.output;
        bool taken = false;
        for (const auto& [name, by] : written) {
            if (folded(name) != folded(stream_name)) continue;
            err << "vamtool: " << input << ": " << stream_name << " is the stream file of " << by
                << " already\n";
            taken = true;
        }
        if (taken) {
            all_written = false;
            continue;
        }
        std::vector<std::string> notices;
        const std::string failure = convert_one(input, stream_name, choices, notices);
        for (const std::string& notice : notices)
            err << "vamtool: " << input << ": " << notice << "\n";
        if (failure.empty()) {
            // Written to standard output: the data alone there.
            if (!is_standard_output(stream_name)) out << input << " -> " << stream_name << "\n";
            written.emplace_back(stream_name, input);
        } else {
            err << "vamtool: " << input << ": " << failure << "\n";
            all_written = false;
        }
    }
    return all_written ? 0 : 1;
}
