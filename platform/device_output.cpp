// Direct output to devices, FIFOs and sockets; the held signals; the directory sync.
#include "device_output.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

bool is_device_output(const struct stat& st) {
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

namespace {

int connect_socket(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    // The path must fit together with its terminating zero, so a length equal to the array is
    // refused too: with 108 bytes, 107 characters are the longest path taken.
    if (length >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path, length + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int result;
    do {
        result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // close() may overwrite errno, so the reason connect() failed is kept across it for the
        // caller.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

namespace {

// The standard descriptor (1 or 2) whose file `st` is, or -1.
int standard_stream_of(const struct stat& st) {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat held;
        // Device and inode together identify a file whatever name led to it. A closed descriptor
        // fails fstat and is passed over; when both streams share one file, descriptor 1 is the
        // answer.
        if (fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino)
            return fd;
    }
    return -1;
}

}  // namespace

bool is_standard_stream(const struct stat& st) {
    return standard_stream_of(st) >= 0;
}

bool in_device_folder(const char* path) {
    char folder[PATH_MAX];
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::memcpy(folder, ".", 2);
    } else {
        // The slash is dropped except for the root: "/dev/null" gives 4 characters, "/dev", while
        // "/null" keeps its 1, "/".
        const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
        if (length >= sizeof folder) return false;
        std::memcpy(folder, path, length);
        folder[length] = '\0';
    }
    // Resolving links and ".." first lets a folder that merely leads into /dev count as well; one
    // that cannot be resolved counts as outside.
    char* resolved = realpath(folder, nullptr);
    if (resolved == nullptr) return false;
    // The slash in the prefix keeps out a sibling such as "/devices".
    const bool dev = std::strcmp(resolved, "/dev") == 0 || std::strncmp(resolved, "/dev/", 5) == 0;
    std::free(resolved);
    return dev;
}

// A duplicated stream gets a number of at least 3, so it cannot land on a closed standard
// descriptor, and it shares the stream's file position.
int open_device_output(const char* path, const struct stat& st) {
    // A socket behind /dev/stdout cannot be opened by name, and a regular file there must
    // not be opened afresh (at its start): the descriptor itself is written.
    if (const int fd = standard_stream_of(st); fd >= 0) return fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (S_ISSOCK(st.st_mode)) return connect_socket(path);
    int fd;
    do {
        // Without O_CREAT, a name that has vanished since the stat fails here instead of becoming
        // a regular file.
        fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

bool write_device_output(int fd, const void* data, size_t count) {
    const char* at = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t put = write(fd, at, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied; retrying instead could loop
            // forever.
            if (put == 0) errno = EIO;
            return false;
        }
        at += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

sigset_t catchable_signals() {
    sigset_t set;
    sigfillset(&set);
    // If one of these were blocked when an instruction raised it, the kernel would end the process
    // without running its handler.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, sig);
    return set;
}

bool sync_directory_of(const char* path) {
    char directory[4096];
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(directory, ".");
    } else {
        size_t length = static_cast<size_t>(slash - path);
        if (length == 0) length = 1;  // the root
        // A shortened path could name another directory, so a long one fails.
        if (length >= sizeof directory) return false;
        std::memcpy(directory, path, length);
        directory[length] = '\0';
    }
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // The result is settled before close(), which may change errno.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return synced;
}
