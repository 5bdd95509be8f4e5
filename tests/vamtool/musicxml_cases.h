// Stream files for the MusicXML checks: every beat and several time signatures, ties,
// chords, voices, a two-staff track, drums, every key, breaks, hostile names and notes off
// the grid. Shared by the test of the score's reading and the tool that writes them for
// the notation programs' checks.
#pragma once
#include <string>
#include <vector>

#include "stream_fixture.h"

namespace tool_test {

struct ScoreCase {
    std::string name;
    StreamFixture stream;
    std::string grid = "auto";
    bool for_readers = true;  // also opened by MuseScore and LilyPond
};

// A line through a few bars in beats (2520 units): on and off the beat, a note across a
// bar line, a long one over several bars.
inline std::vector<Note> phrase(int transpose = 0) {
    const int b = 2520;
    return {{static_cast<int16_t>(0 + transpose), 0, b},
            {static_cast<int16_t>(4 + transpose), b, b / 2},
            {static_cast<int16_t>(7 + transpose), 3 * b / 2, 9 * b / 4},
            {static_cast<int16_t>(5 + transpose), 15 * b / 4, b / 4},
            {static_cast<int16_t>(12 + transpose), 4 * b, 5 * b},
            {static_cast<int16_t>(2 + transpose), 9 * b + b / 8, 3 * b / 8}};
}

inline StreamFixture one_staff(int beat, int numerator, int denominator, std::vector<Note> notes,
                               char clef = 't') {
    StreamFixture f;
    f.beat = beat;
    f.numerator = numerator;
    f.denominator = denominator;
    f.staves = {{clef, "Melody", 0, std::move(notes)}};
    return f;
}

inline std::vector<ScoreCase> score_cases() {
    const int b = 2520;
    std::vector<ScoreCase> cases;
    // Every beat with a time signature of whole beats.
    const int beat_times[8][2] = {{4, 4}, {3, 8}, {5, 8}, {6, 8}, {3, 4}, {12, 16}, {2, 2}, {6, 4}};
    for (int beat = 0; beat < 8; ++beat)
        cases.push_back({"beat" + std::to_string(beat) + "_" + std::to_string(beat_times[beat][0]) +
                             "_" + std::to_string(beat_times[beat][1]),
                         one_staff(beat, beat_times[beat][0], beat_times[beat][1], phrase())});
    // Bars that are no whole number of beats, and a dotted beat in 6/8.
    cases.push_back({"quarter_beat_5_8", one_staff(4, 5, 8, phrase())});
    cases.push_back({"dotted_quarter_6_8", one_staff(5, 6, 8, phrase())});
    // Chords, and notes that overlap as a second voice, in the bass clef.
    cases.push_back({"chords_and_voices", one_staff(4, 4, 4,
                                                    {{-12, 0, 4 * b},
                                                     {-5, 0, b},
                                                     {-8, 0, b},
                                                     {-3, b, 2 * b},
                                                     {-1, b, 2 * b},
                                                     {-20, 2 * b, 3 * b},
                                                     {-7, 3 * b, b / 2},
                                                     {-7, 7 * b / 2, b / 2}},
                                                    'b')});
    // Five notes that all overlap: more voices than a staff's four.
    cases.push_back({"five_voices",
                     one_staff(4, 4, 4,
                               {{12, 0, 5 * b},
                                {7, b / 2, 4 * b},
                                {4, b, 3 * b},
                                {0, 3 * b / 2, 2 * b},
                                {-3, 2 * b, b}}),
                     "auto", false});
    // A split track as one part with two staves, beside an alto staff.
    {
        StreamFixture f;
        f.staves = {{'t', "Piano", '1', {{0, 0, 2 * b}, {4, 0, 2 * b}, {7, 2 * b, 6 * b}}},
                    {'b', "Piano", '2', {{-12, 0, 8 * b}, {-5, b, b}}},
                    {'a', "Viola", 0, phrase(-5)}};
        cases.push_back({"two_staves", f});
    }
    // Drums: a chord, a rest, a long note and keys outside the drum map (one below C0,
    // which a drum staff keeps).
    cases.push_back({"drums", one_staff(4, 4, 4,
                                        {{36 - 60, 0, b / 2},
                                         {42 - 60, 0, b / 2},
                                         {38 - 60, b, b / 2},
                                         {42 - 60, 3 * b / 2, 3 * b},
                                         {30 - 60, 5 * b, b},
                                         {5 - 60, 6 * b, b}},
                                        'd')});
    // Every key, a chromatic run spelled by the key.
    for (int key = -5; key <= 5; ++key) {
        std::vector<Note> run;
        for (int i = 0; i < 13; ++i) run.push_back({static_cast<int16_t>(i - 2), i * b / 2, b / 2});
        StreamFixture f = one_staff(4, 4, 4, run);
        f.key_signature = key;
        cases.push_back({"key" + std::to_string(key), f, "auto", key == -5 || key == 5});
    }
    // Two bars a line, six staves a page of three staves: a page every second system.
    {
        StreamFixture f;
        f.bars_per_line = 2;
        f.staves_per_page = 6;
        std::vector<Note> long_line;
        for (int i = 0; i < 40; ++i) long_line.push_back({static_cast<int16_t>(i % 12), i * b, b});
        f.staves = {
            {'t', "One", 0, long_line}, {'t', "Two", 0, {}}, {'b', "Three", 0, {{-12, 0, b}}}};
        cases.push_back({"breaks", f});
    }
    // Every one of the 24 slots taken (split tracks, a drum staff), the staff count cut at
    // the staves per page, and lists past the slots: staves without a stored name or clef.
    {
        StreamFixture f;
        f.staves_per_page = 10;
        f.staff_count = 10;
        for (int i = 0; i < 24; ++i) {
            const auto at = static_cast<int32_t>(i * b / 2);
            if (i == 23) {
                f.staves.push_back({'d', "Drums", 0, {{36 - 60, at, b}, {42 - 60, at, b / 2}}});
            } else if (i < 16) {
                const std::string name = "Keys " + std::to_string(i / 2);
                if (i % 2 == 0)
                    f.staves.push_back({'t', name, '1', {{7, at, b}, {12, at + b, 2 * b}}});
                else
                    f.staves.push_back({'b', name, '2', {{-12, at, 3 * b}}});
            } else {
                f.staves.push_back({"tba"[i % 3], "Solo " + std::to_string(i), 0, phrase(i - 20)});
            }
        }
        // Low and high, on and off the beat, across a bar line; one without notes.
        f.staves.push_back({0, "", 0, {{-20, 0, 6 * b}, {-8, b / 2, b}}});
        f.staves.push_back({0, "", 0, phrase(3)});
        f.staves.push_back({0, "", 0, {}});
        f.staves.push_back({0, "", 0, {{24, 7 * b, 2 * b}, {-24, 7 * b, 2 * b}}});
        cases.push_back({"past_the_slots", f});
    }
    // Names that XML must escape, control bytes, CP437 letters and no name at all.
    {
        StreamFixture f;
        f.staves = {{'t', "<&]]>\"'", 0, {{0, 0, b}}},
                    {'t', std::string("\x01\x81\x9b \x7f\x1f\xff", 7), 0, {{2, 0, b}}},
                    {'t', "", 0, {{4, 0, b}}}};
        cases.push_back({"hostile_names", f});
    }
    // Notes off the grid: rounding, one that comes to nothing, two that start together,
    // one still sounding when the next of its pitch starts; and the explicit grids.
    {
        std::vector<Note> rough = {{0, 100, 2400},  {0, 2700, 300},  {4, 2500, 20},
                                   {7, 5000, 3000}, {7, 5100, 1000}, {9, 7000, 5000},
                                   {9, 10000, 100}, {12, -5, 2530}};
        cases.push_back({"off_grid_auto", one_staff(4, 4, 4, rough)});
        cases.push_back({"off_grid_4", one_staff(4, 4, 4, rough), "4"});
        cases.push_back({"off_grid_64", one_staff(7, 6, 4, rough), "64"});
    }
    // Nothing to write: a staff without notes; notes outside the MIDI range, below C0 (B-1,
    // kept as C0 is) and past the 10000 bars a score holds left out (ten thousand bars: not
    // for the notation programs).
    cases.push_back({"empty_staff", one_staff(4, 3, 4, {})});
    {
        const std::vector<Note> outside = {
            {0, 0, b},   {100, 0, b},     {0, -2520, b},         {-61, b, b},
            {-49, b, b}, {-48, 2 * b, b}, {2, 40000 * b - b, b}, {4, 40000 * b, b}};
        cases.push_back({"outside_range", one_staff(4, 4, 4, outside), "auto", false});
    }
    return cases;
}

}  // namespace tool_test
