// Output to a file that is not a regular file: a character device, FIFO or socket is
// written to directly rather than replaced, as every Unix tool does with `/dev/null` and
// `/dev/stdout`.
#pragma once
#include <sys/stat.h>

#include <csignal>

// True for the kinds of file that take output directly.
bool is_device_output(const struct stat& st);

// True when `st` (from stat, through any link) is the file that the program's standard
// output or standard error is, whatever kind of file: written through that descriptor.
bool is_standard_stream(const struct stat& st);

// A descriptor open for writing on the file that `st` (from stat, through any link)
// describes at `path`: a device or FIFO opened (a FIFO waits for its reader), a socket
// connected, and the program's own standard output or error, whatever it is, duplicated.
// -1 with errno set when it cannot be opened or is another file by then.
int open_device_output(const char* path, const struct stat& st);

// True when the folder of `path` is the system's device folder (/dev or below it), which
// output never creates or replaces a file in.
bool in_device_folder(const char* path);

// Writes all `count` bytes with write(2), which devices and FIFOs need (they have no
// position). False with errno set on failure.
bool write_device_output(int fd, const void* data, size_t count);

// Every signal but those the kernel raises for the instruction that runs (which cannot
// wait): held while a write must not be cut short.
sigset_t catchable_signals();

// Syncs the directory that holds `path`, so that a name a rename gave stays after a power
// loss. A file system that cannot sync a directory counts as synced.
bool sync_directory_of(const char* path);
