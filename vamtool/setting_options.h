// The options of the notation settings and clefs (--key, --beat, --time, --bars,
// --staves, --clefs) that convert and musicxml share, each value checked against the
// settings' tables, and what they choose applied to a conversion's settings.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct NotationSettings;
struct TrackTable;

namespace CLI {
class App;
class Validator;
}  // namespace CLI

// The options as given (checked by the parser); empty when not given.
struct SettingTexts {
    std::string key;
    std::string beat;
    std::string time;
    std::string bars;
    std::string staves;
    std::vector<std::string> clefs;  // ROW=CLEF[,CLEF]
};

// Adds the options, with their checks, writing into `texts`. With `score_keys`, --key takes
// the keys of a score, -7 to 7 (score_key_choice), not only the stream header's -5 to 5.
void add_setting_options(CLI::App& command, SettingTexts& texts, bool score_keys = false);

// A key of a score as --key names it: -7 to 7, or one of the stream header's names or
// "6 Flats", "7 Flats", "6 Sharps", "7 Sharps" (any case).
std::optional<int> score_key_choice(const std::string& text);

// The --tempo check of midi and musicxml: a finite number of beats a minute in range.
CLI::Validator tempo_check();
// A check in the words of the other option errors: "expected EXPECTED, not "VALUE"".
CLI::Validator choice_check(const std::function<bool(const std::string&)>& accepts,
                            const std::string& expected);

struct TimeChoice {
    int16_t numerator;
    int16_t denominator;
};

struct ClefChoice {
    int16_t row;  // 0 to 23
    int16_t first;
    int16_t second;
};

// The choices of the options, applied to every input: indexes into the settings' tables.
struct Choices {
    std::optional<int16_t> key, beat, bars, staves;
    std::optional<TimeChoice> time;
    std::vector<ClefChoice> clefs;
};

// The choices of texts the parser has checked.
Choices choices_of(const SettingTexts& texts);
void apply_settings(const Choices& choices, NotationSettings& settings);
void apply_clefs(const Choices& choices, TrackTable& tracks);
