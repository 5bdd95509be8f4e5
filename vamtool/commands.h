// The commands of vamtool. Each returns the exit status: 0 done, 1 a file could not be
// read or written or was damaged (reported on `err`, one line each).
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "file_names.h"
#include "file_runner.h"
#include "stream_contents.h"

// Reads a stream file ("-": standard input) for a command; false (reported) when it cannot
// be read at all or is no stream file.
bool load_stream(const std::string& path, StreamContents& contents, std::ostream& err);
// The same for a copy of the file `name` at `path`, told as `name`.
bool load_stream(const std::string& path, const std::string& name, StreamContents& contents,
                 std::ostream& err);
// One line on `err` for each of the file's problems.
void report_problems(const std::string& path, const StreamContents& contents, std::ostream& err);

// The bytes of a MIDI file or picture made from a stream file, with what was left out.
struct Built {
    bool ok = false;  // false: nothing can be made (the reason among the warnings)
    std::string bytes;
    int tracks = 0;  // MIDI tracks, or staves drawn
    int notes = 0;
    int64_t bars = 0;
    bool bars_known = false;  // the bars follow the time signature (else four beats each)
    std::vector<std::string> warnings;
};
// What a command built from a stream file, for the runner: the warnings told on `err`
// (naming the file as `shown`); written, the file's problems (told already) fail the run.
// The bytes are moved out of `built`.
Made made_output(Built& built, const StreamContents& contents, const std::string& shown,
                 std::ostream& err);
// "staff 3: 2 notes outside the MIDI range of notes and times left out"
std::string left_out(int slot, int count);

// show: the header in words, the staff list and every staff's notes; JSON with `json`.
int show_stream(const std::string& path, bool json, std::ostream& out, std::ostream& err);
// show for the command line: into `output`, written whole, or to standard output ("" or
// "-").
int write_show(const std::string& path, const std::string& output, bool json, std::ostream& err);
// The same for contents already read, without the problems.
void print_stream(const std::string& path, const StreamContents& contents, bool json,
                  std::ostream& out);

// midi: a Standard MIDI File of the stream file's notes.
struct MidiOptions {
    std::string output;  // empty: beside the stream file, ".mid"
    double tempo = 120;  // beats per minute, the beat being the header's
    std::string from;    // the MIDI file converted: its tempo map and programs
};
struct SourcePlayback;
// With a `source`, its tempo map in place of `tempo`, and its channels and programs.
Built build_midi(const StreamContents& contents, double tempo,
                 const SourcePlayback* source = nullptr);
int write_midi(const std::string& path, const MidiOptions& options, std::ostream& out,
               std::ostream& err);
// The tempo range --tempo accepts.
inline constexpr double lowest_tempo = 20;
inline constexpr double highest_tempo = 500;

// roll: an SVG piano roll of the staves.
Built build_roll(const StreamContents& contents, const std::string& title_name);
int write_roll(const std::string& path, const std::string& output, std::ostream& out,
               std::ostream& err);
