// Whole-file output through a temporary file in the target's directory.
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Every signal but those the kernel raises for the instruction that runs (which cannot
// wait): held while a temporary file exists, so that none ends the program in between.
sigset_t held_signals() {
    sigset_t set;
    sigfillset(&set);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, sig);
    return set;
}

// A new temporary file in `directory`, named as the DOS layer names its own
// (".dos<pid>-<n>.tmp"), so that a run of the suite removes it once this process is gone.
int create_temporary(const std::string& directory, std::string& temporary) {
    static unsigned counter;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory + "/.dos" + std::to_string(getpid()) + "-" +
                    std::to_string(counter++) + ".tmp";
        const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

}  // namespace

bool write_output_file(const std::string& path, std::string_view data, std::string& error) {
    if (path.empty() || path.back() == '/') {
        error = "not a file name";
        return false;
    }
    struct stat old;
    const bool replacing = lstat(path.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        error = "is a directory";
        return false;
    }
    std::string temporary;
    const sigset_t held = held_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &held, &before);
    bool done = false;
    const int fd = create_temporary(directory_of(path), temporary);
    if (fd < 0) {
        error = std::strerror(errno);
    } else {
        // A new file gets the usual mode under the umask, a replaced regular file its own.
        mode_t mode;
        if (replacing && S_ISREG(old.st_mode)) {
            mode = old.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        done = fchmod(fd, mode) == 0 && write_all(fd, data) && fsync(fd) == 0;
        if (!done) error = std::strerror(errno != 0 ? errno : EIO);
        if (close(fd) != 0 && done) {
            error = std::strerror(errno);
            done = false;
        }
        if (done && rename(temporary.c_str(), path.c_str()) != 0) {
            error = std::strerror(errno);
            done = false;
        }
        if (!done) unlink(temporary.c_str());
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return done;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string beside(const std::string& input, const char* extension) {
    const size_t slash = input.rfind('/');
    const size_t dot = input.rfind('.');
    const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= leaf) return input + extension;
    return input.substr(0, dot) + extension;
}

bool write_standard_output(std::string_view data, std::string& error) {
    if (!write_all(STDOUT_FILENO, data)) {
        error = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}
