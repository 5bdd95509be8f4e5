// The notation engine of `musicxml`: timed notes (2520 units a beat) as MusicXML 3.1
// partwise, written as it goes: grid, merging of one pitch, bars, written values with ties,
// rests, chords, voices, parts and staves, clefs, drums, key, time, tempo and layout.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "stream_contents.h"

struct ScoreSettings {
    int beat = 4;  // the beat code of the header, 0 to 7
    int key_signature = 0;
    int numerator = 4;
    int denominator = 4;
    int bars_per_line = 0;    // a new system every so many bars; 0: none
    int staves_per_page = 0;  // a new page when a page holds so many staves; 0: none
    double tempo = 120;       // beats per minute, the beat being `beat`
    int grid = 0;             // 0: auto, else the 1/grid note
    std::string title;        // UTF-8
};

struct ScoreStaff {
    uint8_t clef = 't';  // the stored clef letter: t, b, a or d
    std::vector<StreamNote> notes;
};

struct ScorePart {
    std::string name;  // UTF-8, as shown
    // One staff, or the upper and the lower staff of a two-staff track. A Drum staff is a
    // part of its own.
    std::vector<ScoreStaff> staves;
};

struct ScoreSummary {
    bool ok = false;  // false: no score (the reason among the warnings)
    int parts = 0;
    int64_t bars = 0;
    int64_t notes = 0;           // notes written, after merging
    int64_t moved = 0;           // notes whose start or end the grid or the next of its pitch moved
    int64_t merged = 0;          // notes that started with another of their pitch and became one
    int voices = 0;              // the most voices a staff needed
    int grid = 0;                // the grid the notes lie on: the 1/grid note
    bool output_failed = false;  // the output refused a part of the score
    std::vector<std::string> warnings;
};

// Takes each part of the score as it is written; false when it cannot.
using ScoreOutput = std::function<bool(std::string_view)>;

// The grid as "1/16" for the summary.
std::string grid_text(const ScoreSummary& summary);

// The settings' own check: the beat 0 to 7 and a time signature with a numerator of 1 to
// 99 and a denominator of 1 to 32 that is a power of two. Empty when usable, else why not.
std::string score_settings_problem(const ScoreSettings& settings);

// Writes the score of `parts` into `output` as it goes, bar by bar: no more than about
// 64 KiB of XML is held at a time. The notes of the parts are taken (the parts are left
// without them) and gridded, merged and written from the engine's own copy.
ScoreSummary write_score(const ScoreSettings& settings, std::vector<ScorePart>& parts,
                         const ScoreOutput& output);
// The same, the whole score appended to `out`.
ScoreSummary write_score(const ScoreSettings& settings, std::vector<ScorePart>& parts,
                         std::string& out);

// Text for XML: CP437 name bytes up to their first zero, control bytes dropped, trailing
// blanks trimmed, as UTF-8.
std::string name_from_cp437(const uint8_t* bytes, int length);
