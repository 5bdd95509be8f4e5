// The scratch folder of a run: a private temporary folder for the copy of an input that
// cannot be sought in (standard input, a pipe, a device) and for a stream file bound for
// standard output. Its paths live in fixed buffers, so that a signal handler can remove
// them.
#pragma once
#include <string>

// Standard input ("-"), a pipe or a device, which the converter cannot seek in: its whole
// contents copied into the scratch folder and `source` set to the copy; any other input is
// its own source. False with `error` when it cannot be read.
bool seekable_source(const std::string& input, std::string& source, std::string& error);

// The path of a file `leaf` for output in the scratch folder (made at first use); null
// with errno set when there is none.
const char* scratch_output(const char* leaf);

// Removes the scratch files and their folder. Async-signal-safe.
void remove_scratch_files();
