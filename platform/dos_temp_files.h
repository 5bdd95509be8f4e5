// The temporary files of the DOS file layer: a file is created or changed as a whole in a
// temporary file beside it, which takes its place once complete. Their names are
// ".dos<pid>-<n>.tmp", hidden from the directory search; a later run removes those whose
// process is gone.
#pragma once
#include <sys/stat.h>

#include <csignal>

#include "dos_directory.h"

namespace dos_layer {

struct DosTemporary {
    // Set while `path` may exist: a signal handler removes it then.
    volatile sig_atomic_t live;
    char path[path_size];
};

// Creates a new, unique temporary file beside `target`, after the first in this run in that
// folder has removed the temporary files that ended processes left there. The name is
// marked live before the file exists, so that a signal at any point finds it. Returns the
// descriptor, or -1.
int create_temporary(const char* target, DosTemporary& t);

// Gives the temporary file the permissions and, where allowed, the owner and group of the
// file it replaces.
void take_over_mode(int fd, const struct stat& st);

// Completes the temporary file open as `fd`: synced, closed, renamed over `target`, and
// the directory synced after the rename.
// With `keep` false, or when a step fails, it is closed and removed and `target` stays as
// it was. Returns true when it took the target's place.
bool complete_temporary(DosTemporary& t, int fd, const char* target, bool keep);

// Removes the temporary file, if it exists.
void drop_temporary(DosTemporary& t);

// Removes the temporary files of processes that no longer run from the current directory
// (dos_remove_stale_temporaries), or from `folder`; the folder then counts as swept for
// this run. Returns the number removed.
int remove_stale_temporaries();
int remove_stale_temporaries_in(const char* folder);

// The same, the first time in this run for that folder only (0 after that), and for the
// folder of `target`.
int remove_stale_temporaries_once(const char* folder);
void remove_stale_temporaries_beside(const char* target);

}  // namespace dos_layer
