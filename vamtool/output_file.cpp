// Whole-file output through a temporary file in the target's directory, direct output to
// devices, and standard output with its errors noticed.
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>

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

// Writes all of `data` with write(2) (no position: devices and FIFOs have none).
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

bool is_device(const struct stat& st) {
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// As the DOS layer counts it: no write permission for anyone.
bool read_only(const struct stat& st) {
    return (st.st_mode & 0222) == 0;
}

int fail(std::string& error, int err) {
    error = std::strerror(err);
    return -1;
}

// A descriptor open for writing on the device `st` describes, reached through `path`;
// -1 with `error` set when it cannot be opened or is another file by then.
int open_device(const std::string& path, const struct stat& st, std::string& error) {
    struct stat out;
    if (fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
        // Standard output itself, whatever it is (a socket under /dev/stdout cannot be
        // opened by name).
        std::cout.flush();
        const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        return fd >= 0 ? fd : fail(error, errno);
    }
    int fd;
    if (S_ISSOCK(st.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return fail(error, ENAMETOOLONG);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(error, errno);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int err = errno;
            close(fd);
            return fail(error, err);
        }
        return fd;
    }
    // A FIFO waits for its reader here, as with any Unix tool.
    do {
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(error, errno);
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        close(fd);
        error = "changed while it was opened";
        return -1;
    }
    return fd;
}

bool write_device(const std::string& path, const struct stat& st, std::string_view data,
                  std::string& error) {
    const int fd = open_device(path, st, error);
    if (fd < 0) return false;
    bool done = write_all(fd, data);
    if (!done) error = std::strerror(errno);
    if (close(fd) != 0 && done) {
        error = std::strerror(errno);
        done = false;
    }
    return done;
}

// Syncs the directory, so that the name a rename gave stays after a power loss.
bool sync_directory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a directory: nothing more can be done there.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return synced;
}

// The temporary file gets what the replaced file had: owner and group where the process
// may set them (the group alone, for a group of ours), then the permissions.
bool take_over(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid)) {
        // Not permitted: the file becomes ours, as a new file would.
    }
    return fchmod(fd, old.st_mode & 07777) == 0;
}

bool replace_file(const std::string& path, const struct stat* old, std::string_view data,
                  std::string& error) {
    std::string temporary;
    const sigset_t held = held_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &held, &before);
    bool done = false;
    const std::string directory = directory_of(path);
    const int fd = create_temporary(directory, temporary);
    if (fd < 0) {
        error = std::strerror(errno);
    } else {
        bool modes;
        if (old != nullptr) {
            modes = take_over(fd, *old);
        } else {
            // A new file gets the usual mode under the umask.
            const mode_t mask = umask(0);
            umask(mask);
            modes = fchmod(fd, 0666 & ~mask) == 0;
        }
        done = modes && write_all(fd, data) && fsync(fd) == 0;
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
        if (done && !sync_directory(directory)) {
            error = std::string("written, but the directory could not be synced: ") +
                    std::strerror(errno);
            done = false;
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return done;
}

// std::cout's buffer: whole blocks to descriptor 1, the first failure kept with its
// reason; after one, the rest is dropped and the stream reports failure.
class StandardOutput : public std::streambuf {
  public:
    StandardOutput() { setp(buffer_, buffer_ + sizeof buffer_); }

    bool finish(std::string& error) {
        drain();
        if (close(STDOUT_FILENO) != 0 && errno != EBADF && error_ == 0) error_ = errno;
        if (error_ == 0) return true;
        error = std::strerror(error_);
        return false;
    }

  protected:
    int_type overflow(int_type ch) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return drain() ? 0 : -1; }

  private:
    bool drain() {
        const std::string_view pending(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
        if (error_ != 0) return false;
        if (!write_all(STDOUT_FILENO, pending)) {
            error_ = errno;
            return false;
        }
        return true;
    }

    int error_ = 0;
    char buffer_[65536];
};

StandardOutput standard_output;

}  // namespace

bool write_output_file(const std::string& path, std::string_view data, std::string& error) {
    if (path.empty() || path.back() == '/') {
        error = "not a file name";
        return false;
    }
    struct stat old;
    if (lstat(path.c_str(), &old) != 0) {
        if (errno != ENOENT) {
            error = std::strerror(errno);
            return false;
        }
        return replace_file(path, nullptr, data, error);
    }
    if (S_ISDIR(old.st_mode)) {
        error = "is a directory";
        return false;
    }
    struct stat target;
    if (is_device(old)) return write_device(path, old, data, error);
    if (S_ISLNK(old.st_mode)) {
        // A link is followed to a device only; otherwise it is replaced like a new name.
        if (stat(path.c_str(), &target) == 0 && is_device(target))
            return write_device(path, target, data, error);
        return replace_file(path, nullptr, data, error);
    }
    if (!S_ISREG(old.st_mode)) {
        error = "not a regular file, character device, FIFO or socket";
        return false;
    }
    if (read_only(old)) {
        error = "read-only file";
        return false;
    }
    return replace_file(path, &old, data, error);
}

bool is_standard_output(const std::string& path) {
    struct stat st, out;
    return stat(path.c_str(), &st) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           st.st_dev == out.st_dev && st.st_ino == out.st_ino;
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

void take_over_standard_output() {
    std::cout.rdbuf(&standard_output);
}

bool finish_standard_output(std::string& error) {
    std::cout.flush();
    std::cout.rdbuf(nullptr);
    return standard_output.finish(error);
}
