// convert: input files into stream files through the converter's own conversion, with
// the settings the screens would offer and the changes the options ask for.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "setting_options.h"

struct Conversion;

namespace CLI {
class App;
}  // namespace CLI

// The command line of convert; the settings' options as given in the base.
struct ConvertRequest : SettingTexts {
    std::vector<std::string> inputs;  // "-": standard input
    std::string
        output;  // for a single input ("-": standard output); empty: beside each input, ".str"
    std::string output_dir;  // the folder of every stream file, made when missing
    bool fresh = false;      // the settings start as offered, whatever stream file exists
    bool strict = false;     // rows or notes left out fail the input
    bool verbose = false;    // the settings used, after each file's line
    bool progress = false;   // a progress line on standard error for a long run
};

// The command's arguments and options, each value checked against the settings' tables.
void add_convert_options(CLI::App& command, ConvertRequest& request);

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
