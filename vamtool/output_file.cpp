// Whole-file output through a temporary file in the target's directory, direct output to
// devices, and standard output with its errors noticed.
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "device_output.h"
#include "dos.h"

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

// The temporary file gets what the replaced file had: owner and group where the process
// may set them (the group alone, for a group of ours), then the permissions.
bool take_over(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid)) {
        // Not permitted: the file becomes ours, as a new file would.
    }
    return fchmod(fd, old.st_mode & 07777) == 0;
}

// The temporary file being written, for a signal that ends the run: it is removed, and
// the earlier file stays.
char live_temporary[4096];
volatile sig_atomic_t temporary_live = 0;

// The signals held for a moment: while the temporary file's name is taken note of, and
// while it is renamed into place or removed, so that the handler never sees half of it.
class HeldSignals {
  public:
    HeldSignals() {
        const sigset_t held = catchable_signals();
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

  private:
    sigset_t before_;
};

bool replace_file(const std::string& path, const struct stat* old, const PartsWriter& produce,
                  std::string& error) {
    std::string temporary;
    const std::string directory = directory_of(path);
    // What ended processes (kill -9) left in that folder goes first.
    dos_remove_stale_temporaries_in(directory.c_str());
    int fd;
    {
        const HeldSignals held;
        fd = create_temporary(directory, temporary);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (temporary.size() < sizeof live_temporary) {
            std::memcpy(live_temporary, temporary.c_str(), temporary.size() + 1);
            temporary_live = 1;
        }
    }
    bool modes;
    if (old != nullptr) {
        modes = take_over(fd, *old);
    } else {
        // A new file gets the usual mode under the umask.
        const mode_t mask = umask(0);
        umask(mask);
        modes = fchmod(fd, 0666 & ~mask) == 0;
    }
    // The making runs with the signals as they are: one that ends the run removes the
    // temporary file and leaves the earlier file in place.
    errno = 0;
    bool done = modes && write_parts(fd, produce) && fsync(fd) == 0;
    if (!done) error = std::strerror(errno != 0 ? errno : EIO);
    if (close(fd) != 0 && done) {
        error = std::strerror(errno);
        done = false;
    }
    {
        const HeldSignals held;
        if (done && rename(temporary.c_str(), path.c_str()) != 0) {
            error = std::strerror(errno);
            done = false;
        }
        if (!done) unlink(temporary.c_str());
        temporary_live = 0;
    }
    // The new name made lasting. A directory that cannot be synced is not reported: the
    // file is whole and in place, and nothing would undo that.
    if (done) sync_directory_of(path.c_str());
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
        if (in_device_folder(path.c_str())) {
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
    if (in_device_folder(path.c_str())) {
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

int unnamed_scratch_file(const std::string& path) {
    if (!in_device_folder(path.c_str())) {
        const int fd = open(directory_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
    }
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& folder :
         {std::string(tmp && *tmp ? tmp : "/tmp"), std::string("/tmp")}) {
        int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        // A file system without unnamed files: a named one, its name removed at once.
        std::string name = folder + "/vamtool-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            unlink(name.c_str());
            return fd;
        }
    }
    return -1;
}

void remove_output_temporary() {
    if (temporary_live) unlink(live_temporary);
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

namespace {

constexpr char scratch_prefix[] = "vamtool-";

std::string temporary_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// The pid in a scratch folder's name "vamtool-<pid>-XXXXXX", or 0 for another name.
long scratch_owner(const char* name) {
    const size_t prefix = sizeof scratch_prefix - 1;
    if (std::strncmp(name, scratch_prefix, prefix) != 0) return 0;
    const char* p = name + prefix;
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || *p != '-' || std::strlen(p + 1) != 6) return 0;
    return pid > 0 && pid <= INT_MAX ? pid : 0;
}

// The regular files of the folder open as `fd`, then the folder `name` in `parent`.
bool remove_scratch_folder(int parent, const char* name, int fd) {
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return false;
    }
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            unlinkat(dirfd(folder), entry->d_name, 0);
    }
    closedir(folder);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool make_scratch_folder(char* folder, size_t size) {
    std::string pattern =
        temporary_folder() + "/" + scratch_prefix + std::to_string(getpid()) + "-XXXXXX";
    if (pattern.size() + 16 >= size)
        pattern = std::string("/tmp/") + scratch_prefix + std::to_string(getpid()) + "-XXXXXX";
    if (pattern.size() + 16 >= size) return false;
    std::memcpy(folder, pattern.c_str(), pattern.size() + 1);
    if (mkdtemp(folder) != nullptr) return true;
    folder[0] = '\0';
    return false;
}

int remove_dead_scratch_folders() {
    const int parent = open(temporary_folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return 0;
    DIR* listing = fdopendir(dup(parent));
    int removed = 0;
    while (listing != nullptr) {
        const dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        const long pid = scratch_owner(entry->d_name);
        if (pid == 0 || pid == static_cast<long>(getpid())) continue;
        // Only a folder of this user, not a link, whose process is gone.
        struct stat st;
        if (fstatat(parent, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const int fd =
            openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && remove_scratch_folder(parent, entry->d_name, fd)) ++removed;
    }
    if (listing != nullptr) closedir(listing);
    close(parent);
    return removed;
}
