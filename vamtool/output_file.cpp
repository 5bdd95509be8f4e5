// Whole-file output through a temporary file in the target's directory, direct output to
// devices, and standard output with its errors noticed.
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "device_output.h"

namespace {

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
    return write_device_output(fd, data.data(), data.size());
}

// The producer's parts written to `fd`; false when a write failed or the producer did not
// finish.
bool write_parts(int fd, const PartsWriter& produce) {
    return produce([fd](std::string_view part) { return write_all(fd, part); });
}

// As the DOS layer counts it: no write permission for anyone.
bool read_only(const struct stat& st) {
    return (st.st_mode & 0222) == 0;
}

bool write_device(const std::string& path, const struct stat& st, const PartsWriter& produce,
                  std::string& error) {
    std::cout.flush();  // what the tool printed before stays before
    const int fd = open_device_output(path.c_str(), st);
    if (fd < 0) {
        error = errno == ESTALE ? "changed while it was opened" : std::strerror(errno);
        return false;
    }
    errno = 0;
    bool done = write_parts(fd, produce);
    if (!done) error = std::strerror(errno != 0 ? errno : EIO);
    if (close(fd) != 0 && done) {
        error = std::strerror(errno);
        done = false;
    }
    return done;
}

// The producer's parts through a descriptor the tool already holds, left open.
bool write_descriptor(int fd, const PartsWriter& produce, std::string& error) {
    std::cout.flush();  // what the tool printed before stays before
    errno = 0;
    const bool done = write_parts(fd, produce);
    if (!done) error = std::strerror(errno != 0 ? errno : EIO);
    return done;
}

// The system's device folder is never written: a name there that is not a device (a
// link to a regular file, as /dev/stdout is) is refused rather than replaced.
bool in_device_folder(const std::string& path) {
    char* resolved = realpath(directory_of(path).c_str(), nullptr);
    if (resolved == nullptr) return false;
    const bool dev = std::strcmp(resolved, "/dev") == 0 || std::strncmp(resolved, "/dev/", 5) == 0;
    std::free(resolved);
    return dev;
}

// The temporary file gets what the replaced file had: owner and group where the process
// may set them (the group alone, for a group of ours), then the permissions.
bool take_over(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid)) {
        // Not permitted: the file becomes ours, as a new file would.
    }
    return fchmod(fd, old.st_mode & 07777) == 0;
}

bool replace_file(const std::string& path, const struct stat* old, const PartsWriter& produce,
                  std::string& error) {
    std::string temporary;
    const sigset_t held = catchable_signals();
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
        errno = 0;
        done = modes && write_parts(fd, produce) && fsync(fd) == 0;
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
        // The new name made lasting. A directory that cannot be synced is not reported:
        // the file is whole and in place, and nothing would undo that.
        if (done) sync_directory_of(path.c_str());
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
    return write_output_file_in_parts(
        path, [data](const std::function<bool(std::string_view)>& write) { return write(data); },
        error);
}

bool write_output_file_in_parts(const std::string& path, const PartsWriter& produce,
                                std::string& error) {
    if (path.empty() || path.back() == '/') {
        error = "not a file name";
        return false;
    }
    // Standard output or error under any name (/dev/stdout, /proc/self/fd/1, a file of
    // the shell's redirection) is written through the descriptor the tool holds, never
    // by opening or replacing the name.
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat named, held;
        if (stat(path.c_str(), &named) == 0 && fstat(fd, &held) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return write_descriptor(fd, produce, error);
    }
    struct stat old;
    if (lstat(path.c_str(), &old) != 0) {
        if (errno != ENOENT) {
            error = std::strerror(errno);
            return false;
        }
        if (in_device_folder(path)) {
            error = "not a device, and the device folder is not written";
            return false;
        }
        return replace_file(path, nullptr, produce, error);
    }
    if (S_ISDIR(old.st_mode)) {
        error = "is a directory";
        return false;
    }
    struct stat target;
    if (is_device_output(old)) return write_device(path, old, produce, error);
    if (in_device_folder(path)) {
        error = "not a device, and the device folder is not written";
        return false;
    }
    if (S_ISLNK(old.st_mode)) {
        // A link is followed to a device only; otherwise it is replaced like a new name,
        // unless it names a directory.
        const bool resolved = stat(path.c_str(), &target) == 0;
        if (resolved && is_device_output(target)) return write_device(path, target, produce, error);
        if (resolved && S_ISDIR(target.st_mode)) {
            error = "is a directory";
            return false;
        }
        return replace_file(path, nullptr, produce, error);
    }
    if (!S_ISREG(old.st_mode)) {
        error = "not a regular file, character device, FIFO or socket";
        return false;
    }
    if (read_only(old)) {
        error = "read-only file";
        return false;
    }
    // Nor is a file that this user may not write replaced, though its folder would let the
    // rename take it.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return replace_file(path, &old, produce, error);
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

bool write_standard_output(std::string_view data, std::string& error) {
    std::cout.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!std::cout.flush()) {
        error = "the write failed";
        return false;
    }
    return true;
}

void take_over_standard_output() {
    std::cout.rdbuf(&standard_output);
}

bool finish_standard_output(std::string& error) {
    std::cout.flush();
    std::cout.rdbuf(nullptr);
    return standard_output.finish(error);
}

bool write_made_output(const std::string& target, const std::string& input, std::string_view data,
                       std::ostream& err) {
    return write_made_output_in_parts(
        target, input,
        [data](const std::function<bool(std::string_view)>& write) { return write(data); }, err);
}

bool write_made_output_in_parts(const std::string& target, const std::string& input,
                                const PartsWriter& produce, std::ostream& err) {
    std::string error;
    if (target == "-") {
        const auto to_standard_output = [&error](std::string_view part) {
            return write_standard_output(part, error);
        };
        if (produce(to_standard_output)) return true;
        err << "vamtool: standard output: cannot write: " << error << "\n";
    } else if (same_file(target, input)) {
        err << "vamtool: " << target << ": is the stream file being read; not replaced\n";
    } else if (write_output_file_in_parts(target, produce, error)) {
        return true;
    } else {
        err << "vamtool: " << target << ": cannot write: " << error << "\n";
    }
    return false;
}
