// The meta events of a Standard MIDI File for a score: time and key signatures, tempi,
// names and texts from every track (the conductor track too), and each channel's program
// changes, at their ticks and at the time units the notes are given in. Read by vamtool's
// score route only; the converters' conversion holds to its fixed tables.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "conversion.h"

struct MidiMeta {
    struct TimeSignature {
        uint64_t tick;
        int32_t time;  // units of 1/2520 quarter, as midi_tick_time gives the notes'
        int numerator;
        int denominator;  // a power of two, 1 to 32; events with another are left out
    };
    struct KeySignature {
        uint64_t tick;
        int32_t time;
        int fifths;  // -7 to 7; events outside are left out
        bool minor;
    };
    struct Tempo {
        uint64_t tick;
        int32_t time;
        uint32_t microseconds;  // a quarter note; events of 0 are left out
    };
    // Texts: 1 text, 2 copyright, 3 sequence or track name, 4 instrument name, 5 lyric,
    // 6 marker, 7 cue point.
    struct Text {
        uint64_t tick;
        int32_t time;
        int track;  // the track chunk, from 0
        int type;
        std::string bytes;  // as the file holds them, at most text_bytes_kept
    };
    struct Program {
        uint64_t tick;
        int32_t time;
        int track;
        int channel;  // 0 to 15
        int program;  // 0 to 127
    };
    struct Track {
        uint32_t body;     // where its events start: the span start of its rows
        int64_t notes;     // note-ons in it
        bool named;        // it has a name event
        std::string name;  // its first name event's bytes
    };
    static constexpr uint32_t text_bytes_kept = 4096;

    int format = 0;
    int ticks_per_quarter = 0;  // 0 for an SMPTE time base
    // Each list in time order; events at one tick in track order, then the file's.
    std::vector<TimeSignature> time_signatures;
    std::vector<KeySignature> key_signatures;
    std::vector<Tempo> tempi;
    std::vector<Text> texts;
    std::vector<Program> programs;
    std::vector<Track> tracks;  // in file order

    // The first program change of `channel` (0 to 15), or -1.
    int first_program(int channel) const;
    // The track chunk whose events start at `body`, or -1.
    int track_at(uint32_t body) const;
};

// Reads every track chunk of the file the header pass accepted (the track table made:
// the tempo map of an SMPTE time base is in place). Tracks are found as the table pass
// finds them.
void read_midi_meta(Conversion& c, int16_t handle, MidiMeta& meta);
