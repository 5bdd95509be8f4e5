// What both ways in share: the settings a score is made with, the start of a score from
// them (its ticks and maps), notes in the converter's units (2520 a beat) turned into
// ticks, each part's identity once every part is in, and names from CP437 bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "score_model.h"

struct ScoreSettings {
    int beat = 4;  // the beat code of the header, 0 to 7
    int key_signature = 0;
    int numerator = 4;
    int denominator = 4;
    int bars_per_line = 0;    // a new system every so many bars; 0: none
    int staves_per_page = 0;  // a new page when a page holds so many staves; 0: none
    double tempo = 120;       // beats per minute, the beat being `beat`
    int grid = 0;             // 0: auto, else the 1/grid note
    std::string title;        // UTF-8; other bytes are taken as Latin-1 by the writer
    // The key the user asked for, -7 to 7, over the input's and the stored one.
    bool key_given = false;
    int64_t input_bytes = 0;  // the size of the input, which bounds the score's
    // Engraving: from an input whose key nobody gave (no --key, no stream file's
    // settings), the key is found from the notes unless the input names one; and the
    // layout's breaks are kept only when asked for (--bars, --staves) or lent.
    bool find_key = false;
    bool keep_breaks = true;
    bool choose_clefs = false;  // neither --clefs nor a stream file's clefs
    // The user fixed the time signature or the key: a file's own maps are not taken.
    bool keep_meter = false;
    bool keep_key = false;
    bool karaoke = false;  // the input is named as a karaoke file (.kar)
};

// The settings' own check: the beat 0 to 7 and a time signature with a numerator of 1 to
// 99 and a denominator of 1 to 32 that is a power of two. Empty when usable, else why not.
std::string score_settings_problem(const ScoreSettings& settings);

// A score without parts from `settings`: its ticks, the metre, key and tempo maps (one
// entry each), the title, grid and layout. False, the reason among the summary's
// warnings, when the settings give no score; a key signature outside -7 to 7 is warned
// of and taken as none.
bool start_score(const ScoreSettings& settings, Score& score, ScoreSummary& summary);

// A staff of the clef `clef` (a stored clef letter) added to `part`.
ScoreStaff& add_staff(ScorePart& part, uint8_t clef);

// A note in the converter's units (2520 a beat; pitch 0 is middle C) added to `staff` in
// ticks. One outside the MIDI range of notes and times, below C0 on a pitched staff (a
// score's octaves are 0 to 9), or ending past the last bar a score holds, is left out and
// counted in score.left_out.
void add_unit_note(Score& score, ScoreStaff& staff, int pitch, int64_t start, int64_t duration);

// A staff of the clef `clef` added to `part` with the notes of `notes` (each with a pitch,
// start and duration in units, as add_unit_note takes them), which is emptied.
template <typename UnitNote>
void add_unit_staff(Score& score, ScorePart& part, uint8_t clef, std::vector<UnitNote>& notes) {
    ScoreStaff& staff = add_staff(part, clef);
    staff.notes.reserve(notes.size());
    for (const UnitNote& n : notes) add_unit_note(score, staff, n.pitch, n.start, n.duration);
    std::vector<UnitNote>().swap(notes);
}

// After the last part: the notes left out warned of, and each pitched part's MIDI channel
// (in order, 10 passed over).
void finish_parts(Score& score, ScoreSummary& summary);

// Text for XML: CP437 name bytes up to their first zero, control bytes dropped, trailing
// blanks trimmed, as UTF-8.
std::string name_from_cp437(const uint8_t* bytes, int length);
