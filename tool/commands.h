// The commands of vamtool. Each returns the exit status: 0 done, 1 a file could not be
// read or written or was damaged (reported on `err`, one line each).
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "stream_contents.h"

// Reads a stream file for a command; false (reported) when it cannot be read at all.
bool load_stream(const std::string& path, StreamContents& contents, std::ostream& err);
// One line on `err` for each of the file's problems.
void report_problems(const std::string& path, const StreamContents& contents, std::ostream& err);

// show: the header in words, the staff list and every staff's notes; JSON with `json`.
int show_stream(const std::string& path, bool json, std::ostream& out, std::ostream& err);

// midi: a Standard MIDI File of the stream file's notes.
struct MidiOptions {
    std::string output;  // empty: beside the stream file, ".mid"
    double tempo = 120;  // beats per minute, the beat being the header's
};
int write_midi(const std::string& path, const MidiOptions& options, std::ostream& out,
               std::ostream& err);
// The tempo range --tempo accepts.
inline constexpr double lowest_tempo = 20;
inline constexpr double highest_tempo = 500;

// roll: an SVG piano roll of the staves.
int write_roll(const std::string& path, const std::string& output, std::ostream& out,
               std::ostream& err);
