// Files the tool writes, written whole or not at all, and its standard output.
#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

// Writes `data` to `path`.
//
// An existing character device, FIFO or socket (also one a symbolic link leads to, and
// the tool's own standard output under any name) receives the bytes directly, as in
// every Unix tool: `-o /dev/stdout`, `-o /dev/null`.
//
// Anything else is written to a temporary file beside `path`, synced, and renamed over
// `path` once complete, and the directory synced after it: whole or not at all. A
// symbolic link at `path` that leads to no device is replaced, never written through. A
// replaced file keeps its owner, group and permissions as far as the process may set
// them. A directory and a read-only file (no write permission for anyone, as the DOS
// layer counts it) are refused. The signals are held while the temporary file exists, so
// none leaves it behind; it is named as the DOS layer's are, so that a run of the suite
// in that directory removes it after a kill -9.
//
// False, with `error` set and nothing changed, on failure.
bool write_output_file(const std::string& path, std::string_view data, std::string& error);

// The same for data made as it is written: `produce` hands each part to the function it is
// given, which is false when the write failed; `produce` is false when it did not finish
// (then nothing is changed but a device's output). The signals are held while it runs
// into a temporary file.
using PartsWriter = std::function<bool(const std::function<bool(std::string_view)>& write)>;
bool write_output_file_in_parts(const std::string& path, const PartsWriter& produce,
                                std::string& error);

// True when `path` leads to the file the tool's standard output is: the summary of a
// command that writes there is left out, so that the data stays alone.
bool is_standard_output(const std::string& path);

// Writes `data` to standard output (an output named "-") through std::cout; false, with
// `error` set, when it does not all go.
bool write_standard_output(std::string_view data, std::string& error);

// True when both names lead to one existing file.
bool same_file(const std::string& a, const std::string& b);

// Writes what a command made from the stream file `input`: to standard output for "-",
// else to `target` as write_output_file does, never over `input` itself. False, with the
// message on `err`, when it was not written.
bool write_made_output(const std::string& target, const std::string& input, std::string_view data,
                       std::ostream& err);
// The same for data made as it is written (see write_output_file_in_parts).
bool write_made_output_in_parts(const std::string& target, const std::string& input,
                                const PartsWriter& produce, std::ostream& err);

// `input` with its extension (after the last dot of the last component) replaced by
// `extension` (".mid"), or with `extension` appended when it has none.
std::string beside(const std::string& input, const char* extension);

// Standard output through a buffer of the tool's own, so that a failed write is noticed
// with its reason: installed under std::cout for the tool's whole run.
void take_over_standard_output();
// Writes out what is buffered and closes standard output. False, with `error` set
// (strerror of the first failure), when any write, the flush or the close failed.
bool finish_standard_output(std::string& error);
