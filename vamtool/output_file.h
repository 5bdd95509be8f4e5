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
// layer counts it) are refused. A signal that ends the run while the data is made or
// written removes the temporary file (through remove_output_temporary) and leaves the
// earlier file; the signals are held only while it is renamed into place. It is named as
// the DOS layer's are, so that after a kill -9 the next run that writes into that folder,
// or a run of the suite there, removes it.
//
// False, with `error` set and nothing changed, on failure.
bool write_output_file(const std::string& path, std::string_view data, std::string& error);

// The same for data made as it is written: `produce` hands each part to the function it is
// given, which is false when the write failed; `produce` is false when it did not finish
// (then nothing is changed but a device's output).
using PartsWriter = std::function<bool(const std::function<bool(std::string_view)>& write)>;
bool write_output_file_in_parts(const std::string& path, const PartsWriter& produce,
                                std::string& error);

// A new file without a name, open for reading and writing, for data on its way to `path`:
// in the folder of `path` (never the device folder), else in $TMPDIR or /tmp. It goes with
// its descriptor, also after a kill -9. -1, errno set, when none can be made.
int unnamed_scratch_file(const std::string& path);

// Removes the temporary file of a write_output_file still under way. Async-signal-safe:
// for the handler of a signal that ends the run.
void remove_output_temporary();

// True when `path` leads to the file the tool's standard output is: the summary of a
// command that writes there is left out, so that the data stays alone.
bool is_standard_output(const std::string& path);

// Writes `data` to standard output (an output named "-") through std::cout; false, with
// `error` set, when it does not all go.
bool write_standard_output(std::string_view data, std::string& error);

// True when both names lead to one existing file.
bool same_file(const std::string& a, const std::string& b);

// `input` with its extension (after the last dot of the last component) replaced by
// `extension` (".mid"), or with `extension` appended when it has none.
std::string beside(const std::string& input, const char* extension);

// Makes this run's private scratch folder (for a copy of standard input) in $TMPDIR, else
// /tmp, into `folder` of `size` bytes: "vamtool-<pid>-XXXXXX", so that a later run can
// tell when the process that made it is gone. False when none can be made.
bool make_scratch_folder(char* folder, size_t size);

// Removes from $TMPDIR (else /tmp) the scratch folders of this user's processes that no
// longer run (left by a kill -9): the regular files in each, then the folder; a folder
// holding anything else is left. Returns the number of folders removed.
int remove_dead_scratch_folders();

// Standard output through a buffer of the tool's own, so that a failed write is noticed
// with its reason: installed under std::cout for the tool's whole run.
void take_over_standard_output();
// Writes out what is buffered and closes standard output. False, with `error` set
// (strerror of the first failure), when any write, the flush or the close failed.
bool finish_standard_output(std::string& error);
