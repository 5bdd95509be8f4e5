// Reading a directory entry by entry into the reader's own buffer.
#include "dos_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace dos_layer {

// Fetches directory entries in batches into the reader's buffer and hands them out one at a time.
// Opening first closes any earlier descriptor, then empties the buffer so that the first read
// fills it.
bool open_directory(DirectoryReader& reader, const char* path) {
    close_directory(reader);
    reader.fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    reader.open = reader.fd >= 0;
    reader.length = 0;
    reader.offset = 0;
    return reader.open;
}

// A repeated call does nothing, so a descriptor number reused since is not closed.
void close_directory(DirectoryReader& reader) {
    if (reader.open) close(reader.fd);
    reader.open = false;
}

const char* next_entry(DirectoryReader& reader, unsigned char* type) {
    if (!reader.open) return nullptr;
    if (reader.offset >= reader.length) {
        ssize_t got;
        do {
            got = getdents64(reader.fd, reader.buffer, sizeof reader.buffer);
        } while (got < 0 && errno == EINTR);
        // The end and a read error look alike to the caller.
        if (got <= 0) return nullptr;
        reader.length = static_cast<int>(got);
        reader.offset = 0;
    }
    const char* entry = reader.buffer + reader.offset;
    unsigned short record_length;
    std::memcpy(&record_length, entry + offsetof(dirent64, d_reclen), sizeof record_length);
    *type = static_cast<unsigned char>(entry[offsetof(dirent64, d_type)]);
    reader.offset += record_length;
    // Points into the buffer: the name lasts only until a later call refills it.
    return entry + offsetof(dirent64, d_name);
}

}  // namespace dos_layer
