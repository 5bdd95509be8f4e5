// convert: each input through the conversion pass (conversion_pass.h) that the
// converter's screens run, with the options in place of the fields.
#include "batch_convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>

#include "commands.h"
#include "conversion_pass.h"
#include "cp437.h"
#include "dos.h"
#include "input_kind.h"
#include "input_reader.h"
#include "output_file.h"
#include "stream_contents.h"
#include "stream_file.h"

namespace {

// Lower case, with '-' and '_' read as spaces, so that "dotted-quarter" and
// "Dotted Quarter" are alike.
std::string folded(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '-' || ch == '_') ch = ' ';
        // tolower is undefined for a negative char, so a byte above 0x7F passes through unsigned
        // char first. The folding works byte by byte and leaves the length unchanged.
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return out;
}

// The whole text must be the number. from_chars takes a leading minus but neither a plus nor
// leading spaces, and reports overflow as an error, so "-3" gives -3 while "+3", "3x" and a number
// too large for int give nothing.
std::optional<int> whole_number(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || rest != end || text.empty()) return std::nullopt;
    return value;
}

// The index of `text` in a table of the notation settings, without regard to case.
std::optional<int16_t> table_index(const char* const* names, int count, const std::string& text) {
    // The position found is what the settings store, so the order of a table is part of its
    // meaning. An empty result means no match, while a result holding 0 is the first entry.
    for (int i = 0; i < count; ++i)
        if (folded(names[i]) == folded(text)) return static_cast<int16_t>(i);
    return std::nullopt;
}

std::string listed(const char* const* names, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? ", \"" : "\"") + std::string(names[i]) + "\"";
    return out;
}

// A number is shifted into the table: -5 gives index 0, 0 gives 5 and 5 gives 10. A number out of
// range is refused at once and is not looked up as a name.
std::optional<int16_t> key_choice(const std::string& text) {
    if (const std::optional<int> v = whole_number(text)) {
        if (*v >= -5 && *v <= 5) return static_cast<int16_t>(*v + 5);
        return std::nullopt;
    }
    return table_index(key_names, 11, text);
}

// The text is tried as it stands and then with " note" added, so "dotted-quarter" is compared as
// "dotted quarter note" the second time. The full name therefore works as well as the short one.
std::optional<int16_t> beat_choice(const std::string& text) {
    if (std::optional<int16_t> i = table_index(beat_names, 8, text)) return i;
    return table_index(beat_names, 8, text + " note");
}

// Both members are positions in the name tables, as NotationSettings wants them, not the numbers
// of the time signature itself.
struct TimeChoice {
    int16_t numerator;
    int16_t denominator;
};

// Splits at the first slash and looks up each side as text, so "6/8" is sought as "6" and "8".
// Anything after the first slash belongs to the denominator and must match a table entry as a
// whole.
std::optional<TimeChoice> time_choice(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::optional<int16_t> n = table_index(numerator_names, 12, text.substr(0, slash));
    const std::optional<int16_t> d = table_index(denominator_names, 6, text.substr(slash + 1));
    if (!n || !d) return std::nullopt;
    return TimeChoice{*n, *d};
}

// The row counts from 0 here but from 1 in the option's text. The two clefs are positions in
// clef_names, the second being clef_none when the text names one clef only.
struct ClefChoice {
    int16_t row;  // 0 to 23
    int16_t first;
    int16_t second;
};

// "2=Treble,Bass" becomes row 1 with the positions of those two names. One unknown clef refuses
// the whole text, so a row is not half set.
std::optional<ClefChoice> clef_choice(const std::string& text) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const std::optional<int> row = whole_number(text.substr(0, equals));
    if (!row || *row < 1 || *row > 24) return std::nullopt;
    const std::string clefs = text.substr(equals + 1);
    const size_t comma = clefs.find(',');
    // Without a comma, `comma` is npos and substr(0, npos) yields the whole clef text.
    const std::optional<int16_t> first = table_index(clef_names, 5, clefs.substr(0, comma));
    std::optional<int16_t> second = clef_none;
    if (comma != std::string::npos) second = table_index(clef_names, 5, clefs.substr(comma + 1));
    if (!first || !second) return std::nullopt;
    return ClefChoice{static_cast<int16_t>(*row - 1), *first, *second};
}

// A CLI11 check: empty when `parse` takes the value, else the message.
template <typename Parse>
CLI::Validator check(Parse parse, const std::string& expected) {
    // `parse` may return an optional, which counts as true whenever it holds a value, so a match
    // at index 0 is accepted. Parser and wording are captured by value because the validator
    // outlives this call. The value itself is left as typed, and choices_of parses it again later.
    return CLI::Validator(
        [parse, expected](std::string& value) -> std::string {
            return parse(value) ? std::string()
                                : "expected " + expected + ", not \"" + value + "\"";
        },
        "");
}

// The choices of the options, applied to every input.
struct Choices {
    // An empty optional means the option was not given, and the setting then keeps what the input
    // or the stored header supplied.
    std::optional<int16_t> key, beat, bars, staves;
    std::optional<TimeChoice> time;
    std::vector<ClefChoice> clefs;
};

Choices choices_of(const ConvertRequest& r) {
    Choices c;
    // A key of 6 or 7 flats or sharps given as a number passes score_key_choice but has no index
    // here: key_choice gives nothing, and the setting keeps the key it had.
    if (!r.key.empty()) c.key = key_choice(r.key);
    if (!r.beat.empty()) c.beat = beat_choice(r.beat);
    if (!r.time.empty()) c.time = time_choice(r.time);
    if (!r.bars.empty()) c.bars = table_index(bars_names, 8, r.bars);
    if (!r.staves.empty()) c.staves = table_index(staves_names, 11, r.staves);
    // Dereferenced without a test, so the texts must already have passed the --clefs check, which
    // runs this same clef_choice.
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

// Choices are applied in the order given, so a later one for the same row wins. Both clefs are
// replaced: "3=Bass" also sets the second clef of that row to clef_none, whatever was offered
// there.
void apply_clefs(const Choices& c, TrackTable& t) {
    for (const ClefChoice& choice : c.clefs) {
        t.clef1[choice.row] = choice.first;
        t.clef2[choice.row] = choice.second;
    }
}

// `extension` is compared as it stands and must therefore be in folded form, in lower case. The
// name has to be longer than the extension, so a file called just ".str" does not match.
bool ends_with_folded(const std::string& name, const char* extension) {
    const size_t n = std::strlen(extension);
    return name.size() > n && folded(name.substr(name.size() - n)) == extension;
}

// The kinds the tool converts, and what they are called.
constexpr InputKind converted_kinds[] = {InputKind::texture_song, InputKind::texture_pattern,
                                         InputKind::midi_file};

// Whatever is not one of the two Texture kinds is called a MIDI file, which suits the three
// entries of converted_kinds. A further kind needs its own branch here.
const char* kind_name(InputKind kind) {
    return kind == InputKind::texture_song      ? "a Texture song"
           : kind == InputKind::texture_pattern ? "a Texture pattern"
                                                : "a MIDI file";
}

// One extension is tried for each kind, so a file with some other suffix can be recognised by its
// contents alone.
std::optional<InputKind> kind_by_extension(const std::string& input) {
    for (InputKind kind : converted_kinds)
        if (ends_with_folded(input, input_variant(kind).extension)) return kind;
    return std::nullopt;
}

// What the file's first bytes make it: a Standard MIDI File or RMID file by its header, a
// Texture file by the mark the converter accepts it by. Songs and patterns share that
// header: the extension tells them apart, else a file with a play list or an empty
// pattern is a song. `stream` is set for what reads as a stream file.
std::optional<InputKind> kind_by_content(const std::string& path, bool& stream) {
    stream = false;
    uint8_t b[254] = {};
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both matter because is_convertible calls this on
    // names that have not been through seekable_source.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    ssize_t got;
    do got = read(fd, b, sizeof b);
    while (got < 0 && errno == EINTR);
    close(fd);
    // A failed read counts as an empty file: every test below then fails for want of bytes, and
    // the caller falls back on the name.
    const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    if (n >= 4 && std::memcmp(b, "MThd", 4) == 0) return InputKind::midi_file;
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "RMID", 4) == 0)
        return InputKind::midi_file;
    // A stream file's header: its values in the settings' tables (byte 0 may be 1 there).
    if (n == sizeof b) {
        // This test must come before the Texture one: a stream file whose byte 0 is 1 would
        // satisfy that one too. A file shorter than the buffer skips it.
        const StreamContents c = read_stream_contents(std::vector<uint8_t>(b, b + n));
        if (c.unknown_header_values == 0) {
            stream = true;
            return std::nullopt;
        }
    }
    if (n < 32 || (b[30] != 0x54 && b[0] != 1)) return std::nullopt;
    // A name ending in the MIDI extension is passed over here, since the bytes have already ruled
    // that kind out. The choice between song and pattern then rests on the bytes alone.
    if (const std::optional<InputKind> named = kind_by_extension(path))
        if (*named != InputKind::midi_file) return named;
    bool empty_pattern = false;
    for (int i = 18; i < 30; ++i) empty_pattern = empty_pattern || b[i] != 0;
    // The condition groups as (b[5] != 0 || empty_pattern). With b[5] at 0 and bytes 18 to 29 all
    // 0 the file is a pattern; a single nonzero byte among those twelve makes it a song.
    return b[5] != 0 || empty_pattern ? InputKind::texture_song : InputKind::texture_pattern;
}

// The input's kind by content, else by extension; a warning when they disagree. Empty with
// `failure` set when neither knows it.
std::optional<InputKind> kind_of(const std::string& path, const std::string& shown,
                                 std::vector<std::string>& notices, std::string& failure) {
    // `path` is where the bytes are read and `shown` is the name the user gave. They differ when
    // the input was copied to the scratch folder, where the copy has no extension to go by.
    bool stream = false;
    const std::optional<InputKind> content = kind_by_content(path, stream);
    const std::optional<InputKind> named = kind_by_extension(shown);
    if (content && named && *content != *named)
        notices.push_back(std::string(kind_name(*content)) + ", not " + kind_name(*named) +
                          " as its name says: converted as " + kind_name(*content));
    if (content) return content;
    // What the content does not show (a damaged file, one that cannot be read) the
    // converter reports in its own words.
    if (named && !stream) return named;
    failure = stream ? "a stream file: the converters write these, they do not read them"
                     : "not a Texture song, Texture pattern or MIDI file";
    return std::nullopt;
}

// The settings a stream file was written with, for --verbose.
std::string settings_text(const StreamHeader& h, const TrackTable& t, bool from_existing) {
    // The header holds the key as a signed count, so 5 is added to reach its name: -3 reads entry
    // 2. The time signature, by contrast, is held as plain numbers and printed directly.
    std::string text = "  settings: key " + std::string(key_names[h.key_signature + 5]) +
                       ", beat " + beat_names[h.beat] + ", time " +
                       std::to_string(h.time_numerator) + "/" + std::to_string(h.time_denominator) +
                       ", " + std::to_string(h.bars_per_line) + " bars per line, " +
                       std::to_string(h.staves_per_page) + " staves per page" +
                       (from_existing ? " (from the stream file there)" : "") + "\n";
    for (int row = 0; row < max_tracks; ++row) {
        const int16_t first = t.clef1[row], second = t.clef2[row];
        // A first clef outside 0 to 3 means the row has no staff to report, so the row is left out
        // altogether, its second clef included.
        if (first < 0 || first >= 4) continue;
        std::string name;
        // A track name fills at most seven characters and may lack a closing zero when it uses all
        // of them, hence both conditions.
        for (int i = 0; i < 7 && t.track_names[row][i] != 0; ++i) {
            char glyph[4];
            name.append(glyph, static_cast<size_t>(cp437_to_utf8(t.track_names[row][i], glyph)));
        }
        text += "  row " + std::to_string(row + 1) + (name.empty() ? "" : " " + name) + ": " +
                clef_names[first];
        if (second >= 0 && second < 4) text += ", " + std::string(clef_names[second]);
        text += "\n";
    }
    return text;
}

// One input into one stream file through the conversion pass, as the screens run it, or
// with `last_step` into another output (which takes every note: none is said to be
// dropped). Empty when written, else the message.
std::string convert_one(const std::string& input, InputKind kind, const std::string& stream_name,
                        const Choices& choices, bool fresh, std::vector<std::string>& notices,
                        bool& dropped, std::string* verbose,
                        const PassLastStep* last_step = nullptr) {
    std::string input_dos, stream_dos;
    if (!dos_name_of(input, input_dos) || !dos_name_of(stream_name, stream_dos))
        return "a name the converter cannot use: one with \\ : * ? \" < > |, a control "
               "character, or a character outside its character set";
    const InputVariant& variant = input_variant(kind);

    // The program's state for one pass, fresh for every file.
    auto conversion = std::make_unique<Conversion>();
    Conversion& c = *conversion;
    c.kind = kind;
    NotationSettings settings;
    TrackTable tracks;

    // Read only: an input the user may read but not write converts.
    const int16_t handle = dos_open_read(input_dos.c_str());
    if (handle < 0) return variant.open_message;
    std::string failure;
    // Once the input is open, a failure is stored in `failure` instead of being returned, so that
    // every path reaches the dos_close at the end.
    if (!accept_input_header(c, handle)) {
        failure = variant.version_message;
    } else {
        // The pass's steps, with the options where the screens have their fields; with
        // --fresh no stored settings.
        uint8_t stored[stream_header_size];
        // The old header has to be read before write_stream_file creates the file of the same
        // name. With `fresh`, `stored` stays uninitialised and the count of 0 says that nothing in
        // it may be used.
        const uint16_t stored_count = fresh ? 0 : read_stored_header(stream_dos.c_str(), stored);
        const bool loaded = take_input(c, handle, settings, stored, stored_count);
        // What the screens tell before the settings screen.
        dropped = c.offers.rows_left_out > 0;
        if (c.offers.rows_left_out > 0)
            notices.push_back(std::to_string(c.offers.rows_left_out) + " more rows left out");
        for (int row = 0; row < max_tracks && last_step == nullptr; ++row)
            if (c.offers.notes_dropped[row] > 0) {
                dropped = true;
                notices.push_back("row " + std::to_string(row + 1) + ": " +
                                  std::to_string(c.offers.notes_dropped[row]) +
                                  " notes past 3000 dropped");
            }
        // The order matters: the options go over what take_input and offer_clefs filled in, and
        // must be in place before settle_stream_header takes settings and clefs together. Applied
        // earlier, they would be open to being overwritten by the offers.
        apply_settings(choices, settings);
        offer_clefs(tracks, c);
        apply_clefs(choices, tracks);
        if (!settle_stream_header(settings, tracks, c))
            failure = illegal_time_signature_message;
        else if (last_step != nullptr)
            failure = (*last_step)(c, handle, stream_dos);
        else if (!write_stream_file(c, handle, stream_dos.c_str(), dos_create_output))
            failure = "Cannot write stream file";
        else if (verbose != nullptr)
            *verbose = settings_text(c.stream_header, tracks, loaded);
    }
    dos_close(handle);
    return failure;
}

}  // namespace

// Decodes UTF-8 by hand and appends one byte for each character. On false, `dos` may hold the part
// converted so far and must not be used. An empty name is refused too.
bool dos_name_of(const std::string& host, std::string& dos) {
    dos.clear();
    const auto* in = reinterpret_cast<const unsigned char*>(host.data());
    size_t at = 0;
    while (at < host.size()) {
        uint32_t code = in[at];
        // The lead byte gives the length of the sequence. Bytes 0x80 to 0xC1 get 0 and are
        // refused, being either continuation bytes or leads of overlong forms.
        size_t length = code < 0x80    ? 1
                        : code >= 0xF0 ? 4
                        : code >= 0xE0 ? 3
                        : code >= 0xC2 ? 2
                                       : 0;
        if (length == 0 || at + length > host.size()) return false;
        // Strips the length bits from the lead byte: the mask is 0x1F for two bytes, 0x0F for
        // three and 0x07 for four. For C3 A9 this leaves 3, and the loop makes 3 << 6 | 0x29 =
        // 0xE9.
        if (length > 1) code &= 0x3F >> (length - 1);
        for (size_t i = 1; i < length; ++i) {
            if ((in[at + i] & 0xC0) != 0x80) return false;
            code = code << 6 | (in[at + i] & 0x3F);
        }
        at += length;
        // Control codes are refused before strchr is asked, because strchr finds the terminating
        // zero when given 0. The slash is not in the list, so paths with folders pass.
        if (code < 0x20 || code == 0x7F ||
            (code < 0x80 && std::strchr("\\:*?\"<>|", static_cast<int>(code))))
            return false;
        const int byte = code < 0x80 ? static_cast<int>(code) : cp437_from_unicode(code);
        if (byte < 0x7F && code >= 0x80) return false;  // a glyph of the control range
        dos += static_cast<char>(byte);
    }
    return !dos.empty();
}

void add_convert_options(CLI::App& command, ConvertRequest& r) {
    command
        .add_option("INPUT", r.inputs,
                    "Texture songs (.sng), Texture patterns (.ptn) and Standard MIDI Files "
                    "(.mid, .midi, .kar, RMID), known by their contents; - for standard input")
        ->required();
    CLI::Option* output =
        command
            .add_option("-o,--output", r.output,
                        "stream file to write, for a single input; - for standard output")
            ->type_name("FILE");
    // With excludes, CLI11 refuses the two options together, so convert_files does not have to
    // settle which of them wins.
    command
        .add_option("--output-dir", r.output_dir,
                    "folder for the stream files (made when missing), each named after its input")
        ->type_name("DIR")
        ->excludes(output);
    command.add_flag("--fresh", r.fresh,
                     "start from the settings offered, not from an existing stream file's");
    command.add_flag("--strict", r.strict,
                     "exit 1 when rows or notes of an input are left out (the stream file is "
                     "still written)");
    add_setting_options(command, r);
    command.footer(
        "Example: vamtool convert --beat dotted-quarter --time 6/8 --clefs 2=Treble,Bass "
        "--output-dir out *.sng *.mid");
}

// The --tempo check, in the words of the other usage errors.
CLI::Validator tempo_check() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // The empty text needs its own test: strtod then stops at the terminating zero, just
            // as it does after a complete number. For "abc" or "120x" it stops at a letter and the
            // second test refuses.
            if (value.empty() || *end != 0) return value + " is not a number";
            // "nan" and "inf" are numbers to the parser but no tempo.
            if (!std::isfinite(v) || v < lowest_tempo || v > highest_tempo)
                return value + " is not between 20 and 500";
            return "";
        },
        "");
}

// Gives other source files the use of `check`, which is a template in this file's unnamed
// namespace and cannot be named from outside.
CLI::Validator choice_check(const std::function<bool(const std::string&)>& accepts,
                            const std::string& expected) {
    return check(accepts, expected);
}

namespace {

// The keys of six and seven flats and sharps a score has beside the header's table.
const char* const wide_key_names[4] = {"7 Flats", "6 Flats", "6 Sharps", "7 Sharps"};
// Runs parallel to wide_key_names: the entry at a position there is the key at the same position
// here, so both must keep the same order.
const int wide_keys[4] = {-7, -6, 6, 7};

}  // namespace

// Returns the signed count of flats or sharps, unlike key_choice, which returns a table position.
// A name at index 8 of key_names therefore gives 3, and "6 Flats" gives -6.
std::optional<int> score_key_choice(const std::string& text) {
    if (const std::optional<int> v = whole_number(text)) {
        if (*v >= -7 && *v <= 7) return *v;
        return std::nullopt;
    }
    if (const std::optional<int16_t> i = table_index(wide_key_names, 4, text)) return wide_keys[*i];
    if (const std::optional<int16_t> i = table_index(key_names, 11, text)) return *i - 5;
    return std::nullopt;
}

void add_setting_options(CLI::App& command, ConvertRequest& r, bool score_keys) {
    if (score_keys) {
        const std::string names =
            "\"7 Flats\", \"6 Flats\", " + listed(key_names, 11) + ", \"6 Sharps\", \"7 Sharps\"";
        command
            .add_option("--key", r.key, "key signature: -7 (seven flats) to 7, or one of " + names)
            ->type_name("KEY")
            ->check(check(score_key_choice, "-7 to 7 or one of " + names));
    } else {
        command
            .add_option("--key", r.key,
                        "key signature: -5 (five flats) to 5, or one of " + listed(key_names, 11))
            ->type_name("KEY")
            ->check(check(key_choice, "-5 to 5 or one of " + listed(key_names, 11)));
    }
    command
        .add_option("--beat", r.beat,
                    "beat: one of " + listed(beat_names, 8) +
                        " (any case, \"Note\" may be left out, - for a space: dotted-quarter)")
        ->type_name("BEAT")
        ->check(check(beat_choice, "one of " + listed(beat_names, 8)));
    command.add_option("--time", r.time, "time signature N/D: N 1 to 12, D 1, 2, 4, 8, 16 or 32")
        ->type_name("N/D")
        ->check(check(time_choice, "N/D with N 1 to 12 and D 1, 2, 4, 8, 16 or 32"));
    command.add_option("--bars", r.bars, "bars per line, 1 to 8")
        ->type_name("N")
        ->check(
            check([](const std::string& v) { return table_index(bars_names, 8, v); }, "1 to 8"));
    command.add_option("--staves", r.staves, "maximum staves per page, 6 to 16")
        ->type_name("N")
        ->check(check([](const std::string& v) { return table_index(staves_names, 11, v); },
                      "6 to 16"));
    // An option bound to a vector would by default go on taking the arguments after it, input
    // files among them. expected(1) without extra arguments stops it after one value, and TakeAll
    // keeps the values of repeated uses.
    command
        .add_option("--clefs", r.clefs,
                    "ROW=CLEF[,CLEF]: the staves of row ROW of the track table (1 to 24), each "
                    "clef one of " +
                        listed(clef_names, 5) + "; one value per use, repeatable")
        ->type_name("ROW=CLEF[,CLEF]")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(check(clef_choice,
                      "ROW=CLEF[,CLEF] with ROW 1 to 24 and clefs from " + listed(clef_names, 5)));
}

// Runs the same pass as convert_files but hands the settled conversion to `last_step` in place of
// writing a stream file. No copy is made here, so standard input or a pipe must go through
// seekable_source first. An empty result means success, and rows left out show up in `notices`
// alone.
std::string run_input_pass(const std::string& input, const std::string& stream_name,
                           const ConvertRequest& options, const PassLastStep& last_step,
                           std::vector<std::string>& notices) {
    std::string failure;
    const std::optional<InputKind> kind = kind_of(input, input, notices, failure);
    if (!kind) return failure;
    bool dropped = false;
    return convert_one(input, *kind, stream_name, choices_of(options), options.fresh, notices,
                       dropped, nullptr, &last_step);
}

bool is_convertible(const std::string& input) {
    if (ends_with_folded(input, ".str")) return false;
    bool stream = false;
    // The left side must be evaluated first because it sets `stream`, which the right side reads.
    // A stream file under a MIDI name is thus refused, while an unreadable file with a known
    // extension still counts, leaving the converter to report it.
    return kind_by_content(input, stream).has_value() ||
           (!stream && kind_by_extension(input).has_value());
}

namespace {

// A private folder for a copy of standard input and a stream file bound for standard
// output, named in fixed buffers so that a signal handler can remove them.
char scratch_folder[PATH_MAX];
// Standard input is held in memory before it is copied: no input the converter reads comes
// near this.
constexpr size_t largest_input = size_t{64} << 20;
// Slot 0 holds the copy of an input and slot 1 the stream file bound for standard output. An empty
// string marks a slot not yet used.
char scratch_paths[2][PATH_MAX];

const char* scratch_file(int which, const char* leaf) {
    if (scratch_folder[0] == 0) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vamtool-XXXXXX";
        // The 16 bytes to spare make room for the slash, the longest leaf used, "output.str", and
        // the closing zero. A TMPDIR too long for that gives way to /tmp.
        if (pattern.size() + 16 >= sizeof scratch_folder) pattern = "/tmp/vamtool-XXXXXX";
        std::memcpy(scratch_folder, pattern.c_str(), pattern.size() + 1);
        // mkdtemp writes the final name over the X's in place, so it works on the buffer itself.
        // On failure the buffer is emptied again: a later call can retry, and remove_scratch_files
        // finds nothing to remove.
        if (mkdtemp(scratch_folder) == nullptr) {
            scratch_folder[0] = 0;
            return nullptr;
        }
    }
    const std::string path = std::string(scratch_folder) + "/" + leaf;
    if (path.size() >= sizeof scratch_paths[which]) return nullptr;
    std::memcpy(scratch_paths[which], path.c_str(), path.size() + 1);
    return scratch_paths[which];
}

// The file's whole contents into the scratch folder: for standard input, and for a pipe
// or device, which the converter cannot seek in.
bool copy_to_scratch(const std::string& input, std::string& copy, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!read_whole_file(input, bytes, error, largest_input)) return false;
    // All copies of a run share slot 0, each replacing the last. That works because an input is
    // converted completely before the next one is copied.
    const char* path = scratch_file(0, "input");
    if (path == nullptr) {
        error = std::string("no temporary folder: ") + std::strerror(errno);
        return false;
    }
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!write_output_file(path, data, error)) return false;
    copy = path;
    return true;
}

std::string leaf_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A line that stands on standard error until the next is written over it.
class Progress {
  public:
    Progress(bool wanted, size_t total, std::ostream& err)
        : wanted_(wanted && total > 1), total_(total), err_(err) {}
    ~Progress() { clear(); }
    void at(size_t done, const std::string& name) {
        using namespace std::chrono;
        // Nothing appears during the first two seconds after construction, nor for a single input,
        // so short runs stay quiet.
        if (!wanted_ || steady_clock::now() - start_ < seconds(2)) return;
        // The carriage return goes back to the start of the line and the escape sequence erases
        // it, so a shorter name leaves no remains of a longer one. There is no newline, hence the
        // explicit flush.
        err_ << "\r\033[K" << done << " of " << total_ << " files: " << name << std::flush;
        shown_ = true;
    }
    // Before any other line.
    void clear() {
        if (!shown_) return;
        err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

  private:
    bool wanted_;
    size_t total_;
    std::ostream& err_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

// Success with `source` equal to `input` covers regular files, folders and names that stat cannot
// find; opening them later brings out the error. The rest is copied, and `source` then names the
// copy.
bool seekable_source(const std::string& input, std::string& source, std::string& error) {
    source = input;
    struct stat st;
    if (input == "-" ||
        (stat(input.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
        return copy_to_scratch(input, source, error);
    return true;
}

bool make_output_folder(const std::string& folder, std::ostream& err) {
    struct stat st;
    // EEXIST is let through because something may have appeared under that name since the stat.
    // The second stat below decides whether it is a folder. Only the last part of the path is
    // made, so its parent must exist.
    if (stat(folder.c_str(), &st) != 0 && mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        err << "vamtool: " << folder << ": cannot make the folder: " << std::strerror(errno)
            << "\n";
        return false;
    }
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err << "vamtool: " << folder << ": not a folder\n";
        return false;
    }
    return true;
}

// The name's own folder is dropped: "songs/a.str" in "out" becomes "out/a.str". Inputs from
// different folders can therefore end up with one name, which RunOutputs detects.
std::string in_folder(const std::string& folder, const std::string& name) {
    return folder + "/" + leaf_of(name);
}

std::string RunOutputs::writer_of(const std::string& name) const {
    for (const auto& [written, by] : written_)
        if (folded(written) == folded(name)) return by;
    return "";
}

void RunOutputs::add(const std::string& name, const std::string& writer) {
    written_.emplace_back(name, writer);
}

// Uses nothing but the fixed buffers, unlink and rmdir, which a signal handler may call; keep
// allocation and streams out of it. The files go first because rmdir removes an empty folder only.
void remove_scratch_files() {
    if (scratch_folder[0] == 0) return;
    for (const char* path : scratch_paths)
        if (path[0] != 0) unlink(path);
    rmdir(scratch_folder);
}

// Errors in how the command was called return 2 before any file is touched. After that a failing
// input is reported and the loop goes on to the next, with the result 1 at the end.
int convert_files(const ConvertRequest& r, std::ostream& out, std::ostream& err) {
    if (!r.output.empty() && r.inputs.size() != 1) {
        err << "vamtool: convert: -o names the stream file of a single input\n";
        return 2;
    }
    size_t from_input = 0;
    for (const std::string& input : r.inputs) from_input += input == "-";
    if (from_input > 1) {
        err << "vamtool: convert: standard input can be read once only\n";
        return 2;
    }
    if (from_input > 0 && r.output.empty()) {
        err << "vamtool: convert: standard input: name the stream file with -o (\"-o -\" for "
               "standard output)\n";
        return 2;
    }
    if (!r.output_dir.empty() && !make_output_folder(r.output_dir, err)) return 1;
    const Choices choices = choices_of(r);
    bool all_written = true;
    Progress progress(r.progress, r.inputs.size(), err);
    // Each stream name once (as the DOS services match names, without regard to case), so
    // that no input's stream file replaces another's of the same run.
    RunOutputs written;
    for (size_t index = 0; index < r.inputs.size(); ++index) {
        const std::string& input = r.inputs[index];
        const std::string shown = input == "-" ? "standard input" : input;
        progress.at(index, shown);
        const bool to_output = r.output == "-";
        std::string stream_name = r.output;
        // Standard input does not reach this branch, since without -o it has been turned away
        // above; `input` is a real name here.
        if (stream_name.empty()) {
            stream_name = beside(input, ".str");
            if (!r.output_dir.empty()) stream_name = in_folder(r.output_dir, stream_name);
        }
        if (const std::string by = written.writer_of(stream_name); !to_output && !by.empty()) {
            progress.clear();
            err << "vamtool: " << shown << ": " << stream_name << " is the stream file of " << by
                << " already\n";
            all_written = false;
            continue;
        }
        std::vector<std::string> notices;
        std::string failure, source = input;
        // Standard input, a pipe or a device: converted from a copy.
        if (std::string error; !seekable_source(input, source, error))
            failure = "cannot read: " + error;
        std::optional<InputKind> kind;
        // Each step from here on runs only while `failure` is empty, so the first cause is the one
        // reported. kind_of sets it whenever it returns nothing, which is what makes dereferencing
        // `kind` below valid.
        if (failure.empty()) kind = kind_of(source, input, notices, failure);
        // The conversion writes to a named file, so output for standard output is built in the
        // scratch folder and copied out afterwards. Such a run also counts as fresh, having no
        // earlier stream file to take settings from.
        const char* target = to_output ? scratch_file(1, "output.str") : stream_name.c_str();
        if (failure.empty() && target == nullptr)
            failure = std::string("no temporary folder: ") + std::strerror(errno);
        std::string settings;
        bool dropped = false;
        if (failure.empty())
            failure = convert_one(source, *kind, target, choices, r.fresh || to_output, notices,
                                  dropped, r.verbose ? &settings : nullptr);
        progress.clear();
        for (const std::string& notice : notices)
            err << "vamtool: " << shown << ": " << notice << "\n";
        if (failure.empty() && to_output) {
            std::vector<uint8_t> bytes;
            std::string error;
            if (!read_whole_file(target, bytes, error) ||
                !write_standard_output(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    error))
                failure = "standard output: cannot write: " + error;
            // The scratch file is removed whether or not the copy to standard output succeeded.
            unlink(target);
        }
        if (failure.empty()) {
            // Written to standard output under its own name: the data alone there.
            if (to_output || !is_standard_output(stream_name))
                out << shown << " -> " << (to_output ? "standard output" : stream_name) << "\n"
                    << settings << std::flush;  // each line as its file is done
            // Recorded after success only, so an input that failed does not keep a later one from
            // using the same stream name.
            if (!to_output) written.add(stream_name, shown);
            if (dropped && r.strict) {
                err << "vamtool: " << shown << ": rows or notes left out (--strict)\n";
                all_written = false;
            }
        } else {
            err << "vamtool: " << shown << ": " << failure << "\n";
            all_written = false;
        }
    }
    return all_written ? 0 : 1;
}
