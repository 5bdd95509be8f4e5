// Creating, completing and removing the layer's temporary files, and the sweep of those
// that programs of the suite left behind.
#include "dos_temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "device_output.h"
#include "dos_calls.h"

namespace dos_layer {

namespace {

unsigned temporary_counter;

}  // namespace

void drop_temporary(DosTemporary& t) {
    if (!t.live) return;
    unlink(t.path);
    t.live = 0;
}

int create_temporary(const char* target, DosTemporary& t) {
    const char* slash = std::strrchr(target, '/');
    const size_t directory_length = slash ? static_cast<size_t>(slash - target) + 1 : 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char leaf[48];
        std::snprintf(leaf, sizeof leaf, ".dos%ld-%u.tmp", static_cast<long>(getpid()),
                      temporary_counter++);
        const size_t leaf_length = std::strlen(leaf);
        if (directory_length + leaf_length + 1 > path_size) return -1;
        std::memcpy(t.path, target, directory_length);
        std::memcpy(t.path + directory_length, leaf, leaf_length + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        t.live = 1;
        const int fd = open(t.path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        t.live = 0;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void take_over_mode(int fd, const struct stat& st) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid)) {
        // Not permitted for another owner (nor, outside our groups, the group): the file
        // becomes ours, as a new file would.
    }
    fchmod(fd, st.st_mode & 07777);
}

bool complete_temporary(DosTemporary& t, int fd, const char* target, bool keep) {
    bool complete = keep && dos_system_calls.fsync(fd) == 0;
    complete = (dos_system_calls.close(fd) == 0) && complete;
    complete = complete && dos_system_calls.rename(t.path, target) == 0;
    if (complete) {
        t.live = 0;
        // The new name made lasting. A directory that cannot be synced is not reported:
        // the file is whole and in place, and nothing would undo that.
        sync_directory_of(target);
    } else {
        drop_temporary(t);
    }
    return complete;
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

int remove_stale_temporaries() {
    static DirectoryReader reader;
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

}  // namespace dos_layer
