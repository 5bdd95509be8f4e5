// musicxml: stream files (and, through the conversion pass, input files) as MusicXML
// scores that today's notation programs open as the user set them up.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "batch_convert.h"

namespace CLI {
class App;
}

struct MusicxmlRequest {
    std::vector<std::string> inputs;  // "-": standard input
    // For a single input ("-": standard output); empty: beside each input, ".musicxml".
    std::string output;
    std::string output_dir;  // the folder of every score, made when missing
    std::string grid = "auto";
    double tempo = 0;  // 0: not given
    // The settings and clefs for inputs converted through the pass (its inputs and output
    // unused).
    ConvertRequest pass_options;
};

// The command's arguments and options.
void add_musicxml_options(CLI::App& command, MusicxmlRequest& request);

// Writes every input's score; a failure is one line on `err` naming the file and does
// not stop the others. 0 when every score was written from an intact file, 1 otherwise,
// 2 for -o with more than one input.
int write_musicxml_files(const MusicxmlRequest& request, std::ostream& out, std::ostream& err);
