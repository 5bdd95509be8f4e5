// The DOS file services on POSIX: a fixed table of handles over file descriptors and their
// I/O, the directory search and the free space of the current directory. Names are
// resolved in dos_lookup.cpp, temporary files are made and completed in dos_temp_files.cpp.
#include "dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "device_output.h"
#include "dos_aliases.h"
#include "dos_calls.h"
#include "dos_directory.h"
#include "dos_lookup.h"
#include "dos_names.h"
#include "dos_temp_files.h"

const DosSystemCalls dos_real_system_calls = {::pread, ::pwrite, ::fsync, ::rename, ::close};
DosSystemCalls dos_system_calls = dos_real_system_calls;

using namespace dos_layer;

namespace {

constexpr int handle_count = 20;
constexpr int first_handle = 5;  // 0 to 4 are the standard devices on DOS
constexpr int buffer_size = 4096;

enum class HandleKind : uint8_t {
    free,
    opened,   // an existing file, used in place
    running,  // read in place until its first write, which makes a `copy`: a running
              // program file, or one opened with dos_open_copy
    created,  // a temporary file that replaces `target` on close
    copy,     // a copy of a running program file that replaces it on close
    device,   // a character device, FIFO or socket, written to directly
};

struct DosHandle {
    HandleKind kind;
    bool failed;       // a write went wrong: the file is not completed
    bool read_failed;  // a read went wrong: what was read is not the file's data
    bool written;      // something was written through the handle
    bool unsynced;     // written since the last sync (a file used in place)
    bool read_only;    // reached through a symbolic link: no write goes through
    bool has_file;     // `device` and `inode` name the existing file the handle holds
    int fd;
    dev_t device;
    ino_t inode;
    int64_t position;      // the true position in the file
    int64_t buffer_start;  // file position of buffer[0]
    int32_t buffer_length;
    char target[path_size];
    DosTemporary temporary;
    uint8_t buffer[buffer_size];
};

DosHandle handles[handle_count];

struct Search {
    DosSearchArea* area = nullptr;
    DirectoryReader reader;
    bool any_extension = false;
    char extension[path_size];
};

Search search;

// DOS's read-only attribute: no write permission for anyone. Checked apart from the
// kernel's own access check, which does not hold for a privileged user.
bool read_only(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

DosHandle* free_handle(int16_t* number) {
    for (int i = 0; i < handle_count; ++i) {
        if (handles[i].kind == HandleKind::free) {
            *number = static_cast<int16_t>(first_handle + i);
            return &handles[i];
        }
    }
    return nullptr;
}

DosHandle* handle_of(int16_t number) {
    const int i = number - first_handle;
    if (i < 0 || i >= handle_count || handles[i].kind == HandleKind::free) return nullptr;
    return &handles[i];
}

void start_handle(DosHandle& h, HandleKind kind, int fd) {
    h.kind = kind;
    h.failed = false;
    h.read_failed = false;
    h.written = false;
    h.unsynced = false;
    h.read_only = false;
    h.has_file = false;
    h.fd = fd;
    h.position = 0;
    h.buffer_start = 0;
    h.buffer_length = 0;
}

void hold_file(DosHandle& h, const struct stat& st) {
    h.has_file = true;
    h.device = st.st_dev;
    h.inode = st.st_ino;
}

// True when a handle holds the file `st` describes open.
bool held_open(const struct stat& st) {
    for (const DosHandle& h : handles) {
        if (h.kind != HandleKind::free && h.has_file && h.device == st.st_dev &&
            h.inode == st.st_ino) {
            return true;
        }
    }
    return false;
}

// The handle's temporary file, removed if it exists.
void drop_temporary(DosHandle& h) {
    drop_temporary(h.temporary);
}

// Creates the handle's temporary file beside `target`.
int create_temporary(const char* target, DosHandle& h) {
    return create_temporary(target, h.temporary);
}

bool write_all(int fd, const uint8_t* data, size_t count, int64_t position) {
    while (count > 0) {
        const ssize_t put = dos_system_calls.pwrite(fd, data, count, position);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        count -= static_cast<size_t>(put);
        position += put;
    }
    return true;
}

ssize_t read_at(int fd, void* data, size_t count, int64_t position) {
    ssize_t got;
    do {
        got = dos_system_calls.pread(fd, data, count, position);
    } while (got < 0 && errno == EINTR);
    return got;
}

// The first write to a running program file: the handle goes over to a copy beside it,
// which takes the file's place when the handle is closed. False when the copy cannot be
// made; the handle then stays on the file, read in place.
bool start_copy(DosHandle& h) {
    struct stat st;
    if (fstat(h.fd, &st) != 0) return false;
    const int fd = create_temporary(h.target, h);
    if (fd < 0) return false;
    take_over_mode(fd, st);
    bool copied = true;
    int64_t position = 0;
    while (true) {
        const ssize_t got = read_at(h.fd, h.buffer, buffer_size, position);
        if (got == 0) break;
        if (got < 0 || !write_all(fd, h.buffer, static_cast<size_t>(got), position)) {
            copied = false;
            break;
        }
        position += got;
    }
    h.buffer_length = 0;  // the buffer served the copy
    if (!copied) {
        close(fd);
        drop_temporary(h);
        return false;
    }
    close(h.fd);
    h.fd = fd;
    h.kind = HandleKind::copy;
    return true;
}

enum class OpenMode : uint8_t {
    follow_links,  // reading and writing; a symbolic link followed for reading only
    no_links,      // reading and writing; a symbolic link refused
    reading,       // reading only, through links, a read-only file too
    copy,          // read in place, written in a copy; a symbolic link refused
};

// Opens an existing regular file.
int16_t open_existing(const char* name, OpenMode mode, NameUse use = NameUse::input) {
    int16_t number;
    DosHandle* h = free_handle(&number);
    if (h == nullptr) return -1;
    if (resolve_name(name, h->target, use) != Lookup::found) return -1;
    // Non-blocking, so that a FIFO or device cannot hold the open; refused below anyway.
    // Never opened for writing through a link: O_NOFOLLOW refuses one without a race.
    constexpr int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    HandleKind kind = HandleKind::opened;
    bool no_writes = mode == OpenMode::reading;
    int fd;
    if (mode == OpenMode::reading) {
        fd = open(h->target, O_RDONLY | flags);
    } else if (mode == OpenMode::copy) {
        // The copy takes the file's place by a rename: nor is a file this user may not
        // write replaced, though its folder would let the rename take it.
        fd = open(h->target, O_RDONLY | O_NOFOLLOW | flags);
        if (fd >= 0 && faccessat(AT_FDCWD, h->target, W_OK, AT_EACCESS) != 0) {
            close(fd);
            return -1;
        }
        kind = HandleKind::running;
    } else {
        fd = open(h->target, O_RDWR | O_NOFOLLOW | flags);
        if (fd < 0 && errno == ELOOP) {
            if (mode == OpenMode::no_links) return -1;
            fd = open(h->target, O_RDONLY | flags);
            no_writes = true;
        } else if (fd < 0 && errno == ETXTBSY) {
            // A running program file cannot be opened for writing: it is read in place.
            fd = open(h->target, O_RDONLY | O_NOFOLLOW | flags);
            kind = HandleKind::running;
        }
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (mode != OpenMode::reading && read_only(st))) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    start_handle(*h, kind, fd);
    h->read_only = no_writes;
    hold_file(*h, st);
    return number;
}

// dos_create, and with `devices` dos_create_output.
int16_t create_file(const char* name, bool devices) {
    // A name ending in a separator names a directory, never a file to create.
    const size_t name_length = name ? std::strlen(name) : 0;
    if (name_length > 0 && (name[name_length - 1] == '\\' || name[name_length - 1] == '/')) {
        return -1;
    }
    int16_t number;
    DosHandle* h = free_handle(&number);
    if (h == nullptr) return -1;
    const Lookup found = resolve_name(name, h->target, devices ? NameUse::exact : NameUse::output);
    if (found == Lookup::failed) return -1;
    struct stat st;
    bool replacing = false;
    if (found == Lookup::found) {
        if (lstat(h->target, &st) != 0) return -1;
        struct stat device = st;
        const bool link = S_ISLNK(st.st_mode) && stat(h->target, &device) == 0;
        // A device, and the tool's own standard output or error under any name (a file of
        // the shell's redirection behind /dev/stdout), is written through, never replaced.
        if (devices && (is_device_output(st) || (link && is_device_output(device)) ||
                        is_standard_stream(device))) {
            const int fd = open_device_output(h->target, device);
            if (fd < 0) return -1;
            start_handle(*h, HandleKind::device, fd);
            return number;
        }
        // Output by a name from the command line: a link that names a directory is
        // refused as the directory is.
        if (devices && link && S_ISDIR(device.st_mode)) return -1;
        // A symbolic link is replaced itself, like a new file. An existing file must be a
        // writable regular file that no handle holds open (such as the input of the
        // conversion, perhaps under another name).
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode) || read_only(st) || held_open(st)) return -1;
            // Output by a name from the command line: nor a file this user may not write.
            if (devices && faccessat(AT_FDCWD, h->target, W_OK, AT_EACCESS) != 0) return -1;
            replacing = true;
        }
    }
    // The system's device folder is never written: a name there that is no device (a
    // link to a regular file, as /dev/stdout can be) is refused rather than made.
    if (devices && in_device_folder(h->target)) return -1;
    const int fd = create_temporary(h->target, h->temporary);
    if (fd < 0) return -1;
    if (replacing) take_over_mode(fd, st);
    start_handle(*h, HandleKind::created, fd);
    return number;
}

}  // namespace

int16_t dos_open(const char* name) {
    return open_existing(name, OpenMode::follow_links);
}

int16_t dos_open_no_link(const char* name) {
    return open_existing(name, OpenMode::no_links);
}

int16_t dos_open_copy(const char* name) {
    return open_existing(name, OpenMode::copy);
}

bool dos_is_link(const char* name) {
    char path[path_size];
    struct stat st;
    return resolve_name(name, path) == Lookup::found && lstat(path, &st) == 0 &&
           S_ISLNK(st.st_mode);
}

int16_t dos_open_read(const char* name) {
    return open_existing(name, OpenMode::reading);
}

int16_t dos_open_written(const char* name) {
    return open_existing(name, OpenMode::reading, NameUse::output);
}

int16_t dos_open_output(const char* name) {
    return open_existing(name, OpenMode::reading, NameUse::exact);
}

int16_t dos_create(const char* name) {
    return create_file(name, false);
}

int16_t dos_create_output(const char* name) {
    return create_file(name, true);
}

uint16_t dos_read(int16_t handle, void* buffer, uint16_t count) {
    DosHandle* h = handle_of(handle);
    if (h == nullptr || buffer == nullptr) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint16_t done = 0;
    while (done < count) {
        const int64_t in_buffer = h->position - h->buffer_start;
        if (in_buffer >= 0 && in_buffer < h->buffer_length) {
            int64_t n = h->buffer_length - in_buffer;
            if (n > count - done) n = count - done;
            std::memcpy(out + done, h->buffer + in_buffer, static_cast<size_t>(n));
            done = static_cast<uint16_t>(done + n);
            h->position += n;
            continue;
        }
        const size_t wanted = static_cast<size_t>(count - done);
        if (wanted >= buffer_size) {
            // A large read goes straight to the caller.
            const ssize_t got = read_at(h->fd, out + done, wanted, h->position);
            if (got < 0) h->read_failed = true;
            if (got <= 0) break;
            done = static_cast<uint16_t>(done + got);
            h->position += got;
            continue;
        }
        const ssize_t got = read_at(h->fd, h->buffer, buffer_size, h->position);
        h->buffer_start = h->position;
        h->buffer_length = got > 0 ? static_cast<int32_t>(got) : 0;
        if (got < 0) h->read_failed = true;
        if (got <= 0) break;
    }
    return done;
}

uint16_t dos_read_unbuffered(int16_t handle, void* buffer, uint16_t count) {
    DosHandle* h = handle_of(handle);
    if (h == nullptr || buffer == nullptr) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint16_t done = 0;
    while (done < count) {
        const ssize_t got = read_at(h->fd, out + done, count - done, h->position);
        if (got < 0) h->read_failed = true;
        if (got <= 0) break;
        done = static_cast<uint16_t>(done + got);
        h->position += got;
    }
    return done;
}

bool dos_read_failed(int16_t handle) {
    const DosHandle* h = handle_of(handle);
    return h != nullptr && h->read_failed;
}

uint16_t dos_write(int16_t handle, const void* buffer, uint16_t count) {
    DosHandle* h = handle_of(handle);
    if (h == nullptr || (buffer == nullptr && count > 0)) return 0;
    if (count == 0) return 0;
    // After a failed write nothing more is written through the handle: the data that
    // follows would land in the wrong place.
    if (h->failed || h->read_only || (h->kind == HandleKind::running && !start_copy(*h))) {
        h->failed = true;
        return 0;
    }
    if (h->kind == HandleKind::device) {
        // No position on a device: the bytes go out in order.
        if (!write_device_output(h->fd, buffer, count)) {
            h->failed = true;
            return 0;
        }
        h->written = true;
        h->unsynced = true;
        h->position += count;
        return count;
    }
    // Buffered bytes the write covers would go stale.
    if (h->position < h->buffer_start + h->buffer_length && h->position + count > h->buffer_start) {
        h->buffer_length = 0;
    }
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    uint16_t done = 0;
    while (done < count) {
        const ssize_t put = dos_system_calls.pwrite(h->fd, data + done, count - done, h->position);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            h->failed = true;
            break;
        }
        done = static_cast<uint16_t>(done + put);
        h->position += put;
    }
    h->written = h->written || done > 0;
    h->unsynced = h->unsynced || done > 0;
    return done;
}

int32_t dos_seek(int16_t handle, int32_t distance, DosSeekOrigin origin) {
    DosHandle* h = handle_of(handle);
    if (h == nullptr) return -1;
    int64_t base;
    switch (origin) {
        case from_start:
            base = 0;
            break;
        case from_current:
            base = h->position;
            break;
        case from_end: {
            struct stat st;
            if (fstat(h->fd, &st) != 0) return -1;
            base = st.st_size;
            break;
        }
        default:
            return -1;
    }
    const int64_t target = base + distance;
    if (target < 0 || target > INT32_MAX) return -1;
    h->position = target;
    return static_cast<int32_t>(target);
}

bool dos_close(int16_t handle) {
    DosHandle* h = handle_of(handle);
    if (h == nullptr) return false;
    bool complete = !h->failed;
    switch (h->kind) {
        case HandleKind::opened:
        case HandleKind::running:
        case HandleKind::device:
            // A close that fails after every write was synced loses nothing.
            complete = (dos_system_calls.close(h->fd) == 0 || !h->unsynced) && complete;
            break;
        case HandleKind::copy:
        case HandleKind::created:
            complete = complete_temporary(h->temporary, h->fd, h->target, complete);
            break;
        case HandleKind::free:
            break;
    }
    h->kind = HandleKind::free;
    h->fd = -1;
    return complete;
}

void dos_discard(int16_t handle) {
    DosHandle* h = handle_of(handle);
    if (h == nullptr) return;
    h->failed = true;
    dos_close(handle);
}

void dos_remove_temporaries() {
    for (DosHandle& h : handles) {
        if (h.temporary.live) unlink(h.temporary.path);
    }
}

int dos_remove_stale_temporaries() {
    return remove_stale_temporaries();
}

int dos_remove_stale_temporaries_in(const char* folder) {
    return remove_stale_temporaries_once(folder);
}

void dos_set_search_area(DosSearchArea* area) {
    search.area = area;
}

namespace {

bool extension_matches(const char* name) {
    if (search.any_extension) return true;
    const char* dot = std::strrchr(name, '.');
    const char* extension = dot ? dot + 1 : name + std::strlen(name);
    return same_without_case(extension, search.extension, std::strlen(search.extension));
}

// DOS packs the time as hours:5 minutes:6 two-seconds:5 and the date as years since
// 1980:7 month:4 day:5; times outside what the date can hold are clamped to its ends.
void pack_time(time_t seconds, uint16_t* time, uint16_t* date) {
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;
        return;
    }
    if (local.tm_year > 80 + 127) {
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    *date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                  local.tm_mday);
}

// Fills the search area with the next listed file of the directory, if any.
bool find_next_match() {
    DosSearchArea* area = search.area;
    unsigned char type;
    const char* name;
    while ((name = next_entry(search.reader, &type)) != nullptr) {
        if (name[0] == '.' || !extension_matches(name)) continue;
        if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
        struct stat st;
        // A link counts as what it leads to: a file is listed, a directory is not.
        if (fstatat(search.reader.fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;

        std::memset(area, 0, sizeof *area);
        area->attribute = read_only(st) ? 0x21 : 0x20;  // archive, and read-only
        uint16_t time, date;
        pack_time(st.st_mtime, &time, &date);
        area->time = time;
        area->date = date;
        area->size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        char shown[sizeof(dirent64::d_name)];
        const size_t host_length = std::strlen(name);
        if (host_length >= sizeof shown) continue;
        program_name(name, host_length, shown);
        listed_name(name, shown, area->name);
        return true;
    }
    close_directory(search.reader);
    return false;
}

}  // namespace

bool dos_find_first(const char* pattern) {
    close_directory(search.reader);
    if (search.area == nullptr || pattern == nullptr) return false;
    if (pattern[0] != '*' || pattern[1] != '.') return false;
    const char* extension = pattern + 2;
    const size_t length = std::strlen(extension);
    if (length + 1 > sizeof search.extension || std::strchr(extension, '/') ||
        std::strchr(extension, '\\')) {
        return false;
    }
    search.any_extension = std::strcmp(extension, "*") == 0;
    std::memcpy(search.extension, extension, length + 1);
    if (!open_directory(search.reader, ".")) return false;
    start_alias_listing();
    return find_next_match();
}

bool dos_find_next() {
    if (search.area == nullptr) return false;
    return find_next_match();
}

int64_t dos_free_space() {
    struct statvfs fs;
    if (statvfs(".", &fs) != 0) return -1;
    return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}
