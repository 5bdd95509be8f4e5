// The DOS file services on POSIX: a fixed table of handles over file descriptors, DOS
// names looked up without regard to case, whole-file creation through a temporary file,
// and the directory search and free space of the current directory.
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

#include "cp437.h"
#include "dos_calls.h"

const DosSystemCalls dos_real_system_calls = {::pread, ::pwrite, ::fsync, ::rename, ::close};
DosSystemCalls dos_system_calls = dos_real_system_calls;

namespace {

constexpr int handle_count = 20;
constexpr int first_handle = 5;  // 0 to 4 are the standard devices on DOS
constexpr int buffer_size = 4096;
constexpr int path_size = 4096;
constexpr int shown_name_length = 15;

enum class HandleKind : uint8_t {
    free,
    opened,   // an existing file, used in place
    running,  // a running program file, read in place until its first write
    created,  // a temporary file that replaces `target` on close
    copy,     // a copy of a running program file that replaces it on close
};

struct DosHandle {
    HandleKind kind;
    bool failed;       // a write went wrong: the file is not completed
    bool read_failed;  // a read went wrong: what was read is not the file's data
    bool written;      // something was written through the handle
    bool read_only;    // reached through a symbolic link: no write goes through
    bool has_file;     // `device` and `inode` name the existing file the handle holds
    int fd;
    dev_t device;
    ino_t inode;
    int64_t position;      // the true position in the file
    int64_t buffer_start;  // file position of buffer[0]
    int32_t buffer_length;
    // Set while `temporary` may exist: a signal handler removes it then.
    volatile sig_atomic_t temporary_live;
    char target[path_size];
    char temporary[path_size];
    uint8_t buffer[buffer_size];
};

DosHandle handles[handle_count];
unsigned temporary_counter;

// A directory read through getdents64 into a fixed buffer, in the order the directory gives.
struct DirectoryReader {
    int fd = -1;
    int length = 0;
    int offset = 0;
    alignas(8) char buffer[8192];
};

DirectoryReader lookup_reader;

struct Search {
    DosSearchArea* area = nullptr;
    DirectoryReader reader;
    bool any_extension = false;
    char extension[path_size];
};

Search search;

bool open_directory(DirectoryReader& reader, const char* path) {
    if (reader.fd >= 0) close(reader.fd);
    reader.fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    reader.length = 0;
    reader.offset = 0;
    return reader.fd >= 0;
}

void close_directory(DirectoryReader& reader) {
    if (reader.fd >= 0) close(reader.fd);
    reader.fd = -1;
}

// The next entry's name and type, or nullptr at the end of the directory.
const char* next_entry(DirectoryReader& reader, unsigned char* type) {
    if (reader.fd < 0) return nullptr;
    if (reader.offset >= reader.length) {
        ssize_t got;
        do {
            got = getdents64(reader.fd, reader.buffer, sizeof reader.buffer);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return nullptr;
        reader.length = static_cast<int>(got);
        reader.offset = 0;
    }
    const char* entry = reader.buffer + reader.offset;
    unsigned short record_length;
    std::memcpy(&record_length, entry + offsetof(dirent64, d_reclen), sizeof record_length);
    *type = static_cast<unsigned char>(entry[offsetof(dirent64, d_type)]);
    reader.offset += record_length;
    return entry + offsetof(dirent64, d_name);
}

// Folds a CP437 letter to its lower case: ASCII, and the accented capitals CP437 holds
// with their small letters (Ç ü é ä å æ ö ñ).
char fold(char c) {
    static constexpr unsigned char capitals[] = {0x80, 0x9A, 0x90, 0x8E, 0x8F, 0x92, 0x99, 0xA5};
    static constexpr unsigned char smalls[] = {0x87, 0x81, 0x82, 0x84, 0x86, 0x91, 0x94, 0xA4};
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    for (size_t i = 0; i < sizeof capitals; ++i) {
        if (static_cast<unsigned char>(c) == capitals[i]) return static_cast<char>(smalls[i]);
    }
    return c;
}

bool same_without_case(const char* a, const char* b, size_t b_length) {
    for (size_t i = 0; i < b_length; ++i) {
        if (a[i] == '\0' || fold(a[i]) != fold(b[i])) return false;
    }
    return a[b_length] == '\0';
}

// The length of the UTF-8 sequence at `s` (of `left` bytes) and its code point, or 0 when
// the bytes are not UTF-8: overlong forms, surrogates and codes past U+10FFFF included.
size_t decode_utf8(const unsigned char* s, size_t left, uint32_t* code) {
    const unsigned char b = s[0];
    size_t length;
    uint32_t c;
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (s[i] & 0x3F);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    *code = c;
    return length;
}

// The stand-in shown for a character of a host name that CP437 does not hold.
constexpr char stand_in = static_cast<char>(0xFE);  // a small square

// A host name as the programs see it, into `out` (room for `length` + 1 bytes): UTF-8 turned
// into CP437, a character CP437 lacks shown as the stand-in; a name that is not valid UTF-8
// byte for byte. Returns false when the name cannot be typed back: it needed a stand-in or a
// glyph of the control range.
bool program_name(const char* host, size_t length, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(host);
    size_t at = 0, count = 0;
    bool typable = true;
    while (at < length) {
        uint32_t code;
        const size_t n = decode_utf8(in + at, length - at, &code);
        if (n == 0) {
            std::memcpy(out, host, length);
            out[length] = '\0';
            return true;
        }
        const int byte = code < 0x80 ? static_cast<int>(code) : cp437_from_unicode(code);
        if (code >= 0x80 && (byte < 0x20 || byte == 0x7F)) typable = false;
        out[count++] = byte < 0 ? stand_in : static_cast<char>(byte);
        at += n;
    }
    out[count] = '\0';
    return typable;
}

bool entry_exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// Turns a DOS name into a path: backslashes become slashes, and the CP437 characters past
// ASCII their UTF-8 form. Fails for an empty or overlong name, a drive prefix, wildcards and
// the other characters DOS refuses in names.
bool translate_name(const char* name, char* path) {
    if (name == nullptr || name[0] == '\0') return false;
    size_t length = 0;
    for (; *name != '\0'; ++name) {
        const unsigned char c = static_cast<unsigned char>(*name);
        if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|') {
            return false;
        }
        if (length + 4 >= path_size) return false;
        if (c < 0x7F) {
            path[length++] = (c == '\\') ? '/' : static_cast<char>(c);
            continue;
        }
        length += static_cast<size_t>(cp437_to_utf8(c, path + length));
    }
    path[length] = '\0';
    return true;
}

enum class Lookup : uint8_t { found, last_missing, failed };

// Appends `part` (of `part_length` bytes) to the path of `length` bytes, with a separator.
bool append_component(char* path, size_t& length, const char* part, size_t part_length) {
    const bool separator = length > 0 && path[length - 1] != '/';
    if (length + separator + part_length + 1 > path_size) return false;
    if (separator) path[length++] = '/';
    std::memcpy(path + length, part, part_length);
    length += part_length;
    path[length] = '\0';
    return true;
}

// Finds the entry a DOS name refers to, as typed or else component by component without
// regard to case. `path` receives the path found; with last_missing, every directory was
// found and the last component is kept as typed.
Lookup resolve_name(const char* name, char* path) {
    static char typed[path_size];
    if (!translate_name(name, typed)) return Lookup::failed;
    if (entry_exists(typed)) {
        std::memcpy(path, typed, std::strlen(typed) + 1);
        return Lookup::found;
    }
    size_t length = 0;
    path[0] = '\0';
    if (typed[0] == '/') {
        path[0] = '/';
        path[1] = '\0';
        length = 1;
    }
    const char* part = typed;
    while (true) {
        while (*part == '/') ++part;
        if (*part == '\0') return Lookup::found;
        size_t part_length = 0;
        while (part[part_length] != '\0' && part[part_length] != '/') ++part_length;
        const char* rest = part + part_length;
        while (*rest == '/') ++rest;
        const bool last = *rest == '\0';

        const size_t directory_length = length;
        if (!append_component(path, length, part, part_length)) return Lookup::failed;
        if (!entry_exists(path)) {
            // Look for the component in its directory without regard to case, comparing
            // names as the programs see them (a host name that cannot be typed matches none).
            static char wanted[path_size];
            static char seen[path_size];
            program_name(part, part_length, wanted);
            const size_t wanted_length = std::strlen(wanted);
            path[directory_length] = '\0';
            const bool opened = open_directory(lookup_reader, directory_length ? path : ".");
            const char* match = nullptr;
            unsigned char type;
            while (opened && (match = next_entry(lookup_reader, &type)) != nullptr) {
                const size_t match_length = std::strlen(match);
                if (match_length < path_size && program_name(match, match_length, seen) &&
                    same_without_case(seen, wanted, wanted_length)) {
                    break;
                }
            }
            length = directory_length;
            bool appended;
            if (match != nullptr) {
                appended = append_component(path, length, match, std::strlen(match));
            } else {
                appended = append_component(path, length, part, part_length);
            }
            close_directory(lookup_reader);
            if (!appended) return Lookup::failed;
            if (match == nullptr) return last ? Lookup::last_missing : Lookup::failed;
        }
        part = rest;
    }
}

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

// Removes the handle's temporary file, if it has one.
void drop_temporary(DosHandle& h) {
    if (!h.temporary_live) return;
    unlink(h.temporary);
    h.temporary_live = 0;
}

// Creates a new, unique temporary file beside `target` for the handle; its name starts with
// "." so that the directory search does not list it. The name is marked live before the
// file exists, so that a signal at any point finds it.
int create_temporary(const char* target, DosHandle& h) {
    const char* slash = std::strrchr(target, '/');
    const size_t directory_length = slash ? static_cast<size_t>(slash - target) + 1 : 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char leaf[48];
        std::snprintf(leaf, sizeof leaf, ".dos%ld-%u.tmp", static_cast<long>(getpid()),
                      temporary_counter++);
        const size_t leaf_length = std::strlen(leaf);
        if (directory_length + leaf_length + 1 > path_size) return -1;
        std::memcpy(h.temporary, target, directory_length);
        std::memcpy(h.temporary + directory_length, leaf, leaf_length + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        h.temporary_live = 1;
        const int fd = open(h.temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        h.temporary_live = 0;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Gives the temporary file the permissions and, where allowed, the owner of the file it
// replaces.
void take_over_mode(int fd, const struct stat& st) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not permitted for another owner: the file becomes ours, as a new file would.
    }
    fchmod(fd, st.st_mode & 07777);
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

// Opens an existing regular file for reading and writing, following a symbolic link for
// reading only when `follow_links` is set.
int16_t open_existing(const char* name, bool follow_links) {
    int16_t number;
    DosHandle* h = free_handle(&number);
    if (h == nullptr) return -1;
    if (resolve_name(name, h->target) != Lookup::found) return -1;
    // Non-blocking, so that a FIFO or device cannot hold the open; refused below anyway.
    // Never opened for writing through a link: O_NOFOLLOW refuses one without a race.
    constexpr int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    HandleKind kind = HandleKind::opened;
    bool read_only_link = false;
    int fd = open(h->target, O_RDWR | O_NOFOLLOW | flags);
    if (fd < 0 && errno == ELOOP) {
        if (!follow_links) return -1;
        fd = open(h->target, O_RDONLY | flags);
        read_only_link = true;
    } else if (fd < 0 && errno == ETXTBSY) {
        // A running program file cannot be opened for writing: it is read in place.
        fd = open(h->target, O_RDONLY | O_NOFOLLOW | flags);
        kind = HandleKind::running;
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || read_only(st)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    start_handle(*h, kind, fd);
    h->read_only = read_only_link;
    hold_file(*h, st);
    return number;
}

}  // namespace

int16_t dos_open(const char* name) {
    return open_existing(name, true);
}

int16_t dos_open_no_link(const char* name) {
    return open_existing(name, false);
}

int16_t dos_create(const char* name) {
    // A name ending in a separator names a directory, never a file to create.
    const size_t name_length = name ? std::strlen(name) : 0;
    if (name_length > 0 && (name[name_length - 1] == '\\' || name[name_length - 1] == '/')) {
        return -1;
    }
    int16_t number;
    DosHandle* h = free_handle(&number);
    if (h == nullptr) return -1;
    const Lookup found = resolve_name(name, h->target);
    if (found == Lookup::failed) return -1;
    struct stat st;
    bool replacing = false;
    if (found == Lookup::found) {
        if (lstat(h->target, &st) != 0) return -1;
        // A symbolic link is replaced itself, like a new file. An existing file must be a
        // writable regular file that no handle holds open (such as the input of the
        // conversion, perhaps under another name).
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode) || read_only(st) || held_open(st)) return -1;
            replacing = true;
        }
    }
    const int fd = create_temporary(h->target, *h);
    if (fd < 0) return -1;
    if (replacing) take_over_mode(fd, st);
    start_handle(*h, HandleKind::created, fd);
    return number;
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
            complete = (dos_system_calls.close(h->fd) == 0) && complete;
            break;
        case HandleKind::copy:
        case HandleKind::created:
            complete = complete && dos_system_calls.fsync(h->fd) == 0;
            complete = (dos_system_calls.close(h->fd) == 0) && complete;
            complete = complete && dos_system_calls.rename(h->temporary, h->target) == 0;
            if (complete) {
                h->temporary_live = 0;
            } else {
                drop_temporary(*h);
            }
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
        if (h.temporary_live) unlink(h.temporary);
    }
}

namespace {

// The pid in a name of the form ".dos<pid>-<n>.tmp", or 0 when the name has another form.
long temporary_owner(const char* name) {
    if (std::strncmp(name, ".dos", 4) != 0) return 0;
    const char* p = name + 4;
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (pid > (LONG_MAX - 9) / 10) return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (digits == 0 || *p++ != '-') return 0;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) ++digits;
    if (digits == 0 || digits > 10 || std::strcmp(p, ".tmp") != 0) return 0;
    return pid > 0 && pid <= INT_MAX ? pid : 0;
}

}  // namespace

int dos_remove_stale_temporaries() {
    DirectoryReader& reader = lookup_reader;
    if (!open_directory(reader, ".")) return 0;
    int removed = 0;
    const long own = static_cast<long>(getpid());
    unsigned char type;
    const char* name;
    while ((name = next_entry(reader, &type)) != nullptr) {
        const long pid = temporary_owner(name);
        if (pid == 0 || pid == own) continue;
        struct stat st;
        if (fstatat(reader.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Only a file whose process is gone: a running program of the suite keeps its own.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        if (unlinkat(reader.fd, name, 0) == 0) ++removed;
    }
    close_directory(reader);
    return removed;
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
        const size_t length = std::strlen(shown);
        if (length <= shown_name_length) {
            std::memcpy(area->name, shown, length + 1);
        } else {
            // Too long for its cell: the beginning, and "~" to show that it goes on.
            std::memcpy(area->name, shown, shown_name_length - 1);
            area->name[shown_name_length - 1] = '~';
            area->name[shown_name_length] = '\0';
        }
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
