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
    // What ended processes left in that folder goes first.
    remove_stale_temporaries_beside(target);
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

namespace {

// The folders swept in this run, so that each is read once however many files go there.
constexpr int swept_capacity = 16;
struct SweptFolder {
    dev_t device;
    ino_t inode;
};
SweptFolder swept[swept_capacity];
int swept_count;

// True the first time it is asked for a folder (a full table asks again).
bool first_sweep_of(const char* folder) {
    struct stat st;
    if (stat(folder, &st) != 0) return false;
    for (int i = 0; i < swept_count; ++i) {
        if (swept[i].device == st.st_dev && swept[i].inode == st.st_ino) return false;
    }
    if (swept_count < swept_capacity) swept[swept_count++] = {st.st_dev, st.st_ino};
    return true;
}

// The folder part of `target` ("." for a name without one) into `folder` of path_size.
void folder_of(const char* target, char* folder) {
    const char* slash = std::strrchr(target, '/');
    if (slash == nullptr) {
        std::memcpy(folder, ".", 2);
        return;
    }
    const size_t length = slash == target ? 1 : static_cast<size_t>(slash - target);
    std::memcpy(folder, target, length);
    folder[length] = '\0';
}

}  // namespace

int remove_stale_temporaries() {
    return remove_stale_temporaries_in(".");
}

int remove_stale_temporaries_once(const char* folder) {
    return first_sweep_of(folder) ? remove_stale_temporaries_in(folder) : 0;
}

void remove_stale_temporaries_beside(const char* target) {
    static char folder[path_size];
    if (std::strlen(target) >= path_size) return;
    folder_of(target, folder);
    remove_stale_temporaries_once(folder);
}

int remove_stale_temporaries_in(const char* folder) {
    static DirectoryReader reader;
    first_sweep_of(folder);
    if (!open_directory(reader, folder)) return 0;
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
