// The score model every stage takes and gives: parts, staves, voices, chords and notes in
// exact times (ticks, the score carrying its ticks per quarter), and the maps of the
// whole piece (metre, key, tempo), the title and each part's identity. Plain structures:
// a stage adds what it finds in the fields named for it; only the writer turns the model
// into MusicXML.
//
// Where a stage's findings go:
// - about one note (spelled pitch, accidental, tie, beam states, tuplet, grace, stem,
//   notehead, lyric): a field of ScoreNote;
// - about a group of notes struck together (a chord's stem, its tuplet bracket): ScoreChord;
// - about a line of music (voice by line, its stem direction): ScoreVoice;
// - about a staff (clef changes, the hand it is): ScoreStaff;
// - about a part (instrument, brace, the drum sounds): ScorePart;
// - about time (pickup, metre, key and tempo changes, words, markers): the maps of Score,
//   each a vector of changes in time order.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Engraving's marks of a note.
enum class ScoreAccidental : uint8_t { none, sharp, flat, natural, double_sharp, flat_flat };
enum class ScoreNotehead : uint8_t { normal, x };

// One sounding note of a staff.
struct ScoreNote {
    int64_t start;  // ticks
    int64_t end;
    int32_t pitch;  // MIDI note number
    // 1 when the grid or the next note of its pitch moved its start or end.
    uint8_t moved = 0;
    // The written place, set by the spelling stage (pitched staves) or the drums stage
    // (the line of a drum sound): the step letter 'A' to 'G', the alteration in semitones
    // and the octave (4 from middle C).
    char step = 'C';
    int8_t alter = 0;
    int8_t octave = 4;
    // Engraving: the accidental the key and the bar need on its first written value
    // (accidentals stage), its notehead (drums stage) and a staccato mark for a detached
    // note (durations stage).
    ScoreAccidental accidental = ScoreAccidental::none;
    ScoreNotehead notehead = ScoreNotehead::normal;
    bool staccato = false;
};

// One or more notes of a staff that start and end together.
struct ScoreChord {
    int64_t start;  // ticks
    int64_t end;
    uint32_t first;  // index of its highest note in the staff's notes
    uint32_t count;
};

// A voice of a staff: chords in time order, none overlapping.
struct ScoreVoice {
    std::vector<ScoreChord> chords;
    // While writing: the first chord the bars written so far have not finished.
    size_t next = 0;
    // Engraving (voices stage): the line's stem direction where its bar holds another
    // voice of the staff: 1 up (the upper line), -1 down (the lower).
    int stem = 0;
};

// A syllable of a lyric on the note of its staff that starts at `at`.
struct ScoreLyric {
    int64_t at;  // ticks
    enum Syllabic : uint8_t { single, begin, middle, end } syllabic;
    std::string text;  // UTF-8
};

struct ScoreStaff {
    uint8_t clef = 't';  // the stored clef letter: t, b, a or d
    bool drum = false;   // a percussion staff (clef d)
    // The notes; after the chords stage, the notes of each chord together, highest first.
    std::vector<ScoreNote> notes;
    // The chords in time order, from the chords stage until the voices stage takes them.
    std::vector<ScoreChord> chords;
    std::vector<ScoreVoice> voices;  // from the voices stage
    std::vector<ScoreLyric> lyrics;  // in time order, from the way in
    // From the grid stage: grace notes (a note much shorter than the grid that ends where
    // the next note starts), by the start of the note they lead to, in time order.
    struct Grace {
        int64_t at;  // ticks: the start of the note it is written before
        int32_t pitch;
    };
    std::vector<Grace> graces;
    // From the tuplets stage: the stretches [start, end) in time order that are written in
    // triplets (three in the time of two of the plain value).
    std::vector<std::pair<int64_t, int64_t>> triplets;
};

// A drum sound a percussion part uses: its General MIDI key and name.
struct ScoreDrum {
    int key;
    std::string name;
};

struct ScorePart {
    std::string name;        // UTF-8, as shown
    int channel = 0;         // MIDI channel from 1; 0 for a percussion part (channel 10)
    int program = 1;         // General MIDI program from 1
    std::string instrument;  // the instrument's name; empty: the part's name
    // One staff, or the upper and the lower staff of a two-staff track. A drum staff is a
    // part of its own.
    std::vector<ScoreStaff> staves;
    std::vector<ScoreDrum> drums;  // the drum sounds used, by key ascending (drums stage)
};

// The time signature from `at` on.
struct ScoreMeter {
    int64_t at;  // ticks
    int numerator;
    int denominator;
    // Ticks of the beat the bars are counted in (the stream header's beat): written values
    // are split at its multiples and the grid is a share of it.
    int64_t beat;
};

struct ScoreKey {
    int64_t at;  // ticks
    int fifths;  // -7 to 7
    bool minor = false;
};

struct ScoreTempo {
    int64_t at;         // ticks
    double per_minute;  // beats per minute
    int64_t beat;       // ticks of the beat `per_minute` counts
    // From the tempo-map stage: whether a metronome mark is written here (else only the
    // sound tempo), and words written with it ("rit.", "accel.", a tempo text).
    bool mark = true;
    std::string words;
};

// A bar as written, from the meter-map stage: where it lies, its number as printed (a
// pickup is an implicit bar 0), and whether the time or key signature in force (an index
// into the maps) is written in it.
struct ScoreBar {
    int64_t start;  // ticks
    int64_t length;
    int64_t number;
    bool implicit;
    bool shows_time;
    bool shows_key;
    size_t meter;  // into Score::meters
    size_t key;    // into Score::keys
};

// Text at a place of the piece, written above the first part: a text event as words, a
// marker as a rehearsal mark.
struct ScoreText {
    int64_t at;  // ticks
    bool rehearsal;
    std::string text;  // UTF-8
};

struct Score {
    int64_t ticks_per_quarter = 0;
    std::string title;               // UTF-8; empty: none
    std::vector<ScoreMeter> meters;  // in time order, the first at 0
    std::vector<ScoreKey> keys;
    std::vector<ScoreTempo> tempi;
    std::vector<ScorePart> parts;
    int grid = 0;             // asked for: 0 auto, else the 1/grid note
    int bars_per_line = 0;    // a new system every so many bars; 0: none
    int staves_per_page = 0;  // a new page when a page holds so many staves; 0: none
    // Notes left out while the score was made (outside the range of notes a score writes
    // and the MIDI range of times, or past the last bar a score holds).
    int64_t left_out = 0;
    // Bytes of the input the score is made from: the score's size is bounded by them and
    // by its notes (score_engine.h).
    int64_t input_bytes = 0;
    // From the grid stage: ticks of the grid the notes were rounded to.
    int64_t grid_step = 0;
    // From the bars stage: the bars written, and ticks of one MusicXML division (every
    // written duration is a multiple of it).
    int64_t bars = 0;
    int64_t division = 0;
    // Engraving: the input gives no key, so the spelling stage finds the key map from the
    // notes.
    bool find_key = false;
    // Engraving: the clefs are the engine's to choose (the clefs stage).
    bool choose_clefs = false;

    // Identity and time beyond one metre, from the MIDI way in and the time stages.
    std::string rights;   // copyright text; empty: none
    std::string creator;  // the composer or artist; empty: none
    // From the meter-map stage: every bar (empty: bars of the first metre from 0).
    std::vector<ScoreBar> measures;
    std::vector<ScoreText> texts;  // in time order
    // From the way in: the syllables of the piece in time order, until the lyrics stage
    // puts them on a staff; and the part of the lyrics' own track (-1: none).
    std::vector<ScoreLyric> lyrics_pending;
    int lyrics_part = -1;
    // Tolerance of the grid for ends a little early (ticks): an end that lies this little
    // before a grid line is taken for it. 0: none.
    int64_t end_slack = 0;
};

struct ScoreSummary {
    bool ok = false;  // false: no score (the reason among the warnings)
    int parts = 0;
    int64_t bars = 0;
    int64_t notes = 0;           // notes written, after merging (grace notes among them)
    int64_t moved = 0;           // notes whose start or end the grid or the next of its pitch moved
    int64_t merged = 0;          // notes that started with another of their pitch and became one
    int voices = 0;              // the most voices a staff needed
    int grid = 0;                // the grid the notes lie on: the 1/grid note
    int64_t ends_snapped = 0;    // ends a little before a grid line taken for it, not moved
    int64_t triplet_notes = 0;   // notes written in triplets
    int64_t grace_notes = 0;     // notes written as grace notes
    bool output_failed = false;  // the output refused a part of the score
    std::vector<std::string> warnings;
};

// Takes each part of the score as it is written; false when it cannot.
using ScoreOutput = std::function<bool(std::string_view)>;
