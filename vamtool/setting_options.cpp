// The options of the notation settings and clefs: their checks and their choices.
#include "setting_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "commands.h"
#include "file_names.h"
#include "notation_settings.h"
#include "staff_list.h"

namespace {

// Turns the texts of the notation options into indexes of the settings' tables and writes these
// into a conversion. The parse functions serve twice: add_setting_options wraps them in checks
// that refuse a bad text while the command line is parsed, and choices_of runs them again on the
// accepted texts to keep their results. apply_settings and apply_clefs then store the choices,
// leaving alone what no option named. Parsing therefore has to come before choices_of, which takes
// the clef texts as already checked.
std::optional<int> whole_number(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that does not fit, so "3x" leaves `rest` short of
    // `end` and is refused. It skips no leading space and takes no plus sign, so "+3" fails as
    // well, and a number too large for int comes back as an error.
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
    // Each name stands in quotes with commas between: two names A and B give "A", "B".
    for (int i = 0; i < count; ++i) out += (i ? ", \"" : "\"") + std::string(names[i]) + "\"";
    return out;
}

// The result is an index, not the count of flats or sharps: -5 gives 0, 0 gives 5 and 5 gives 10.
// A number outside the range is refused at once and is not tried as a name.
std::optional<int16_t> key_choice(const std::string& text) {
    if (const std::optional<int> v = whole_number(text)) {
        if (*v >= -5 && *v <= 5) return static_cast<int16_t>(*v + 5);
        return std::nullopt;
    }
    return table_index(key_names, 11, text);
}

// The text is tried as it stands, then with " note" added, so that "quarter" finds the entry
// "quarter note" finds.
std::optional<int16_t> beat_choice(const std::string& text) {
    if (std::optional<int16_t> i = table_index(beat_names, 8, text)) return i;
    return table_index(beat_names, 8, text + " note");
}

// Splits at the first slash and looks each half up as text, so "6/8" gives the indexes of "6" and
// "8" in their tables, not the numbers themselves.
std::optional<TimeChoice> time_choice(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::optional<int16_t> n = table_index(numerator_names, 12, text.substr(0, slash));
    const std::optional<int16_t> d = table_index(denominator_names, 6, text.substr(slash + 1));
    if (!n || !d) return std::nullopt;
    return TimeChoice{*n, *d};
}

// "3=Treble,Bass" gives row 2, since rows are typed from 1 but stored from 0, and the indexes of
// the two clefs.
std::optional<ClefChoice> clef_choice(const std::string& text) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const std::optional<int> row = whole_number(text.substr(0, equals));
    if (!row || *row < 1 || *row > 24) return std::nullopt;
    const std::string clefs = text.substr(equals + 1);
    const size_t comma = clefs.find(',');
    // Without a comma, `comma` is npos and substr takes the whole text as the first clef.
    const std::optional<int16_t> first = table_index(clef_names, 5, clefs.substr(0, comma));
    // Starts with a value, so that the test below fails for a second clef that was given and not
    // found, but not for one left out.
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
            // An optional counts as true when it holds a value, so index 0 and key 0 pass too.
            return parse(value) ? std::string()
                                : "expected " + expected + ", not \"" + value + "\"";
        },
        "");
}

}  // namespace

Choices choices_of(const SettingTexts& r) {
    Choices c;
    if (!r.key.empty()) c.key = key_choice(r.key);
    if (!r.beat.empty()) c.beat = beat_choice(r.beat);
    if (!r.time.empty()) c.time = time_choice(r.time);
    if (!r.bars.empty()) c.bars = table_index(bars_names, 8, r.bars);
    if (!r.staves.empty()) c.staves = table_index(staves_names, 11, r.staves);
    // The dereference relies on the option's check: a text that clef_choice refuses has no value
    // to take here.
    for (const std::string& text : r.clefs) c.clefs.push_back(*clef_choice(text));
    return c;
}

// An empty choice leaves the setting as it was. The test is on the optional and not on its value,
// because index 0 is a real choice.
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

// Both clefs of a row are written, so a row given one clef gets clef_none as its second. When a
// row is named twice, the later choice stands.
void apply_clefs(const Choices& c, TrackTable& t) {
    for (const ClefChoice& choice : c.clefs) {
        t.clef1[choice.row] = choice.first;
        t.clef2[choice.row] = choice.second;
    }
}

// The --tempo check, in the words of the other usage errors.
CLI::Validator tempo_check() {
    // The range message spells out its two bounds, so a change to lowest_tempo or highest_tempo
    // has to be made there too.
    return CLI::Validator(
        [](std::string& value) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // strtod stops at the first character it cannot use, so "12x" leaves `end` on the x.
            // An empty text leaves it on the closing zero, hence the separate test.
            if (value.empty() || *end != 0) return value + " is not a number";
            // "nan" and "inf" are numbers to the parser but no tempo.
            if (!std::isfinite(v) || v < lowest_tempo || v > highest_tempo)
                return value + " is not between 20 and 500";
            return "";
        },
        "");
}

CLI::Validator choice_check(const std::function<bool(const std::string&)>& accepts,
                            const std::string& expected) {
    return check(accepts, expected);
}

namespace {

// The keys of six and seven flats and sharps a score has beside the header's table.
const char* const wide_key_names[4] = {"7 Flats", "6 Flats", "6 Sharps", "7 Sharps"};
// Runs parallel to wide_key_names: the entry at an index is the key of the name there.
const int wide_keys[4] = {-7, -6, 6, 7};

}  // namespace

// Gives the signed count of flats or sharps itself, unlike key_choice, which gives a table index.
std::optional<int> score_key_choice(const std::string& text) {
    if (const std::optional<int> v = whole_number(text)) {
        if (*v >= -7 && *v <= 7) return *v;
        return std::nullopt;
    }
    if (const std::optional<int16_t> i = table_index(wide_key_names, 4, text)) return wide_keys[*i];
    // Undoes the offset of key_choice: index 0 is -5 and index 10 is 5.
    if (const std::optional<int16_t> i = table_index(key_names, 11, text)) return *i - 5;
    return std::nullopt;
}

void add_setting_options(CLI::App& command, SettingTexts& r, bool score_keys) {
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
    // The value is compared with the table's entries as text and not read as a number.
    command.add_option("--bars", r.bars, "bars per line, 1 to 8")
        ->type_name("N")
        ->check(
            check([](const std::string& v) { return table_index(bars_names, 8, v); }, "1 to 8"));
    command.add_option("--staves", r.staves, "maximum staves per page, 6 to 16")
        ->type_name("N")
        ->check(check([](const std::string& v) { return table_index(staves_names, 11, v); },
                      "6 to 16"));
    // Each use takes one value, so a file name that follows is not swallowed as another clef;
    // TakeAll gathers the values of repeated uses.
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
