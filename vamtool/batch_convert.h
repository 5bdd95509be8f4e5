// convert: input files into stream files through the converter's own conversion, with
// the settings the screens would offer and the changes the options ask for.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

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

// Converts every input in turn; a failure is one line on `err` naming the file and does
// not stop the others. 0 when every stream file was written, 1 otherwise, 2 for -o with
// more than one input.
int convert_files(const ConvertRequest& request, std::ostream& out, std::ostream& err);
