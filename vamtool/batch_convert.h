// convert: input files into stream files through the converter's own conversion, with
// the settings the screens would offer and the changes the options ask for.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct Conversion;

namespace CLI {
class App;
class Validator;
}  // namespace CLI

struct ConvertRequest {
    std::vector<std::string> inputs;  // "-": standard input
    std::string
        output;  // for a single input ("-": standard output); empty: beside each input, ".str"
    std::string output_dir;  // the folder of every stream file, made when missing
    bool fresh = false;      // the settings start as offered, whatever stream file exists
    bool strict = false;     // rows or notes left out fail the input
    bool verbose = false;    // the settings used, after each file's line
    bool progress = false;   // a progress line on standard error for a long run
    // The options as given (checked by the parser); empty when not given.
    std::string key;
    std::string beat;
    std::string time;
    std::string bars;
    std::string staves;
    std::vector<std::string> clefs;  // ROW=CLEF[,CLEF]
};

// The command's arguments and options, each value checked against the settings' tables.
void add_convert_options(CLI::App& command, ConvertRequest& request);
// Only the options of the settings and clefs (--key, --beat, --time, --bars, --staves,
// --clefs). With `score_keys`, --key takes the keys of a score, -7 to 7
// (score_key_choice), not only the stream header's -5 to 5.
void add_setting_options(CLI::App& command, ConvertRequest& request, bool score_keys = false);

// A key of a score as --key names it: -7 to 7, or one of the stream header's names or
// "6 Flats", "7 Flats", "6 Sharps", "7 Sharps" (any case).
std::optional<int> score_key_choice(const std::string& text);

// The --tempo check of midi and musicxml: a finite number of beats a minute in range.
CLI::Validator tempo_check();
// A check in the words of the other option errors: "expected EXPECTED, not "VALUE"".
CLI::Validator choice_check(const std::function<bool(const std::string&)>& accepts,
                            const std::string& expected);

// The folder of --output-dir, made when missing; false (told on `err`) when it cannot be.
bool make_output_folder(const std::string& folder, std::ostream& err);
// Where an output named after `input` goes in `folder`.
std::string in_folder(const std::string& folder, const std::string& name);

// The outputs of one run, each name once (without regard to case, as the DOS services
// match names), so that no input's output replaces another's.
class RunOutputs {
  public:
    // Empty when `name` is not yet written, else who wrote it.
    std::string writer_of(const std::string& name) const;
    void add(const std::string& name, const std::string& writer);

  private:
    std::vector<std::pair<std::string, std::string>> written_;
};

// Standard input ("-"), a pipe or a device, which the converter cannot seek in: its whole
// contents copied into a private scratch folder and `source` set to the copy; any other
// input is its own source. False with `error` when it cannot be read.
bool seekable_source(const std::string& input, std::string& source, std::string& error);

// The name as the DOS file services take it: CP437 bytes, which they turn back into the
// host's UTF-8. False for a name they cannot reach: not UTF-8, a character CP437 lacks, a
// control character, or one that DOS refuses or reads otherwise (a backslash separates
// directories there).
bool dos_name_of(const std::string& host, std::string& dos);

// Removes the copies of standard input and the stream files bound for standard output
// that a conversion keeps in a private temporary folder. Async-signal-safe.
void remove_scratch_files();

// Converts every input in turn; a failure is one line on `err` naming the file and does
// not stop the others. 0 when every stream file was written, 1 otherwise, 2 for -o with
// more than one input.
int convert_files(const ConvertRequest& request, std::ostream& out, std::ostream& err);

// The last step of a pass for another output than the stream file: given the settled
// conversion, the open input and the stream file's DOS name; empty when done, else the
// message.
using PassLastStep =
    std::function<std::string(Conversion&, int16_t handle, const std::string& stream_dos)>;
// One input through the same pass as convert, with the options of `options` (its inputs
// and outputs unused; --fresh counts) and the settings an existing stream file
// `stream_name` lends, up to the settled stream header; then `last_step`. No notes are
// said to be dropped: the last step takes them all. Empty when done, else the message;
// notices as convert tells them.
std::string run_input_pass(const std::string& input, const std::string& stream_name,
                           const ConvertRequest& options, const PassLastStep& last_step,
                           std::vector<std::string>& notices);
// True for a file convert takes: not named .str, and a Texture song or pattern or a MIDI
// file by its contents, or by its extension when the contents do not show it and it is
// no stream file.
bool is_convertible(const std::string& input);
