// The runner of files for the commands that write (show, midi, roll, convert, musicxml):
// it checks the command line's inputs and outputs, takes the inputs in turn, names each
// output (beside its input, -o, --output-dir, "-" for standard output), refuses what must
// not be written, writes what the command made, tells one line a file and gives the exit
// status. The command only makes its output from one input.
#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "output_file.h"

// The inputs and outputs of a command line.
struct FileRun {
    std::vector<std::string> inputs;  // "-": standard input
    std::string output;               // -o, for a single input ("-": standard output); empty: none
    std::string output_dir;           // --output-dir: the folder of every output, made when missing
    bool progress = false;            // a progress line on standard error for a long run
};

// How a command names and guards its outputs.
struct OutputRules {
    const char* command;      // in the usage errors: "vamtool: convert: ..."
    const char* output_noun;  // "the stream file": "-o names the stream file of a single input"
    const char* extension;    // of an output named after its input: ".str"
    // Without -o the output goes to standard output (show), not beside the input.
    bool standard_output_default = false;
    // The command reads its inputs from a copy where they cannot be sought in (standard
    // input, a pipe, a device): the converter seeks.
    bool seeks_in_input = false;
    // The input is never replaced by its output: "... is INPUT_NOUN being read; not
    // replaced". Null: the command's own writing refuses it.
    const char* input_noun = nullptr;
    // An existing file where the output named after its input would go stays, unless -o
    // or --output-dir names the place: "... exists" KEEPS_EXISTING "; not replaced". Null:
    // it is replaced.
    const char* keeps_existing = nullptr;
    // The input is read, and what it gives told, before its output is refused (midi, roll:
    // a damaged stream file is told even where nothing is written); else the output is
    // refused before the input is read.
    bool reads_before_refusing = false;
};

// One input, as the command is given it.
struct OneFile {
    std::string input;   // as given
    std::string shown;   // in messages: "standard input" for "-"
    std::string source;  // to read: the input, or its copy
    std::string target;  // the output: a file name, or "-" for standard output
    bool to_standard_output() const { return target == "-"; }
    // The output in the line of the file: "standard output" for "-".
    std::string where() const { return to_standard_output() ? "standard output" : target; }
};

// What the command made of one input.
struct Made {
    bool ok = false;       // false: nothing to write (the command told why)
    bool written = false;  // the command wrote the output itself
    std::string bytes;     // else the output, which the runner writes
    PartsWriter parts;     // or, when set, what makes the output as the runner writes it
    // Written, but the input's faults were told: the run fails (exit status 1), and
    // `damage` (when not empty) is told after the file's line.
    bool damaged = false;
    std::string damage;
    // The file's line, its end of line included; none when empty or when the output went
    // to standard output under a file's name.
    std::string summary;
};

using MakeOutput = std::function<Made(const OneFile& file, std::ostream& err)>;

// Runs `make` on every input in turn; a failure is told on `err` naming the file and does
// not stop the others. The lines of the files go to `out`. 0 when every output was
// written from an intact input, 1 otherwise, 2 for a command line that cannot be run (-o
// with several inputs, standard input twice or without -o).
int run_files(const FileRun& run, const OutputRules& rules, const MakeOutput& make,
              std::ostream& out, std::ostream& err);
