// The DOS file services the programs rely on, provided on POSIX.
//
// Names are DOS names: a backslash separates directories. A name is looked up as typed;
// when that does not exist, each component is matched without regard to case, and a name of
// the current folder may be the alias of a long name that the directory search listed.
#pragma once
#include <cstdint>

enum DosSeekOrigin : uint8_t { from_start = 0, from_current = 1, from_end = 2 };

// 3Dh, access mode 2: open an existing file for reading and writing. Returns a handle, or
// -1 for a missing, badly named or read-only file. A name that is a symbolic link is
// followed for reading only: every write through that handle fails. A running program
// file is read in place; its first write makes a copy beside it, which replaces the file
// when the handle is closed.
int16_t dos_open(const char* name);

// As dos_open, for files that are patched in place: a name that is a symbolic link is
// refused like a missing file, so that no write reaches a file elsewhere.
int16_t dos_open_no_link(const char* name);

// As dos_open_no_link, for a file changed as a whole (a program file that Save writes
// into): the file is read in place, and the first write makes a copy beside it, which the
// writes go to and which takes the file's place, with its owner and permissions, when the
// handle is closed after all of them went through. Whatever fails, or ends the program,
// the file holds its earlier bytes or every write. A file this user may not write is
// refused like a read-only one.
int16_t dos_open_copy(const char* name);

// True when the name leads to a symbolic link (the link itself, not what it names): an
// entry that exists but that dos_open_no_link and dos_open_copy refuse.
bool dos_is_link(const char* name);

// As dos_open, for reading only: a symbolic link is followed and a read-only file opens.
// Every write through the handle fails. For the command-line tool's inputs; the programs
// open theirs with dos_open.
int16_t dos_open_read(const char* name);

// 3Ch: create a file for writing as a whole. The data goes to a temporary file beside the
// target, which replaces the target on a successful close. Where the name as typed does
// not exist, a file matching it without regard to case is replaced instead, but only one
// of the same base: beside "Song.mid" and "song.mid", "Song.str" is a file of its own,
// never "song.str" (dos_lookup.h, NameUse::output). A name that is a symbolic link is replaced
// itself; the file it leads to is never touched. A file that a handle holds open is never replaced:
// the create fails. Returns -1 when the file cannot be created.
int16_t dos_create(const char* name);

// As dos_create, for the command-line tool's outputs: the name is a host path, taken
// exactly (no match without regard to case, no alias). An existing character device, FIFO
// or socket (also one a symbolic link leads to) is not replaced but written to directly,
// as Unix tools do with "/dev/null" and "/dev/stdout". Anything else as dos_create.
int16_t dos_create_output(const char* name);

// As dos_open_read, for the file that dos_create, or dos_create_output, of the same name
// would replace: the earlier stream file whose settings an output takes over.
int16_t dos_open_written(const char* name);
int16_t dos_open_output(const char* name);

// 3Fh, 40h: returns the number of bytes transferred (0 on failure). After a failed write,
// every later write through the handle fails too.
uint16_t dos_read(int16_t handle, void* buffer, uint16_t count);
uint16_t dos_write(int16_t handle, const void* buffer, uint16_t count);

// 3Fh as well, with the same result, but past the buffer that serves small reads: for a
// few bytes far from the last ones read, where filling the buffer would be wasted.
uint16_t dos_read_unbuffered(int16_t handle, void* buffer, uint16_t count);

// True once a read on the handle failed (an error, not the end of the file): the data read
// through it is not the file's.
bool dos_read_failed(int16_t handle);

// 42h: returns the new position, or -1 on failure.
int32_t dos_seek(int16_t handle, int32_t distance, DosSeekOrigin origin);

// 3Eh: releases the handle. Returns false when the file could not be completed: for a
// created file, a failed write or rename leaves the earlier file as it was.
bool dos_close(int16_t handle);

// Releases the handle without completing a created file or a copy: the earlier file stays
// as it was and the temporary file is removed.
void dos_discard(int16_t handle);

// Removes the temporary files of every handle not yet completed. Async-signal-safe: for
// the handlers of the signals that end the program.
void dos_remove_temporaries();

// Removes the temporary files that programs of the suite left in the current directory
// when they were ended without a chance to tidy up: ".dos<pid>-<n>.tmp" files whose
// process no longer runs. Returns the number removed.
int dos_remove_stale_temporaries();

// The same for `folder`, once in a run: the first call for a folder sweeps it, later ones
// return 0. Every temporary file the layer creates sweeps its folder so first; the
// command-line tool calls it for the folders it writes into by other means.
int dos_remove_stale_temporaries_in(const char* folder);

// 4Eh/4Fh: directory search of the current directory for "*.EXT", regular files only,
// no names starting with ".", extension compared without regard to case, directory order.
// The area keeps DOS's layout of the search result, with room for names up to 15
// characters: a longer name is listed under a numbered alias (dos_aliases.h), by which it
// can be opened and created as well. Packed, so that the 22 bytes from `attribute` on lie as DOS
// lays them out.
#pragma pack(push, 1)
struct DosSearchArea {
    uint8_t reserved[21];
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[16];
};
#pragma pack(pop)
static_assert(sizeof(DosSearchArea) == 46);
void dos_set_search_area(DosSearchArea* area);  // 1Ah
bool dos_find_first(const char* pattern);       // true when a file was found
bool dos_find_next();

// 36h: free bytes of the file system holding the current directory; -1 when unknown.
int64_t dos_free_space();
