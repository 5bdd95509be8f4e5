// convert: input files into stream files through the converter's own conversion, with
// the settings the screens would offer and the changes the options ask for.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

struct Conversion;

namespace CLI {
class App;
}

struct ConvertRequest {
    std::vector<std::string> inputs;
    std::string output;  // for a single input; empty: beside each input, ".str"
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
// --clefs).
void add_setting_options(CLI::App& command, ConvertRequest& request);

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
// and output unused) and the settings an existing stream file `stream_name` lends, up to
// the settled stream header; then `last_step`. No notes are said to be dropped: the last
// step takes them all. Empty when done, else the message; notices as convert tells them.
std::string run_input_pass(const std::string& input, const std::string& stream_name,
                           const ConvertRequest& options, const PassLastStep& last_step,
                           std::vector<std::string>& notices);
// True for the extensions convert takes (.sng, .ptn, .mid, in any case).
bool is_convertible(const std::string& input);
