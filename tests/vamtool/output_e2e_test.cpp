// The built vamtool and what it writes to: every kind of output target for every command
// that writes a file, inputs it may read but not write, standard output that fails, the
// tempo's range, and the memory every command needs at most.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "busy_song.h"
#include "harness.h"
#include "stream_fixture.h"
#include "texture_writer.h"

namespace fs = std::filesystem;
using namespace tool_test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The second test is
// nested because a preprocessor without __has_feature could not parse the call within a single
// condition.
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string described(const e2e::PlainRun& r) {
    return "exit " + std::to_string(r.exit_code) + "\nerr: " + r.err;
}

// Gives each test a scratch folder and a way to run the built program in it, so that file names in
// the arguments can be relative. The limits are pairs of a resource, such as RLIMIT_AS, and its
// value.
class Output : public testing::Test {
  protected:
    e2e::PlainRun vamtool(std::vector<std::string> args,
                          std::vector<std::pair<int, rlim_t>> limits = {}) const {
        e2e::Options o;
        o.program = VAMTOOL_PROGRAM;
        o.args = std::move(args);
        o.cwd = dir.string();
        o.limits = std::move(limits);
        return e2e::run_without_terminal(o, "", 30000);
    }
    ScratchDir scratch{"vamtool_output"};
    // Members are initialised in the order they are declared, so scratch must stay above this
    // line.
    const fs::path dir = scratch.path();
};

// Reads everything from a FIFO on a thread of its own while the tool runs: opened at once
// (not waiting for a writer) and read until the tool has ended and nothing is left, so that
// a tool that never writes there cannot hold the test.
struct FifoReader {
    // The thread appends to this without a lock. It may be read after finish() has joined the
    // thread, not before.
    std::string got;
    std::atomic<bool> writer_gone{false};
    std::thread thread;
    explicit FifoReader(const fs::path& path) {
        // Opened in the constructor and not on the thread, so a reader is in place before the tool
        // starts. Without one, a blocking open for writing would wait.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        // The thread keeps a pointer to this object, which therefore must not move while it runs;
        // the test holds it through a unique_ptr.
        thread = std::thread([this, fd] {
            if (fd < 0) return;
            char buffer[65536];
            for (;;) {
                // The flag is taken before the FIFO is drained, so one full drain follows once it
                // is set. Looked at after the drain, it could end the loop with bytes still in the
                // pipe that came between the two steps.
                const bool last = writer_gone;
                pollfd p{fd, POLLIN, 0};
                // Wakes after at most 20 ms even without data, so that the flag is looked at
                // again. A read that gives 0 or an error ends the inner loop alone, as it may just
                // mean that no writer is there yet.
                poll(&p, 1, 20);
                ssize_t n;
                while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
                if (last) break;
            }
            close(fd);
        });
    }
    std::string finish() {
        // The flag goes first, since the thread does not end without it and the join would wait
        // for good.
        writer_gone = true;
        thread.join();
        return got;
    }
    ~FifoReader() {
        // Reached with the thread still running when a failed ASSERT left the test early.
        // Destroying a std::thread that was not joined would end the whole process.
        if (thread.joinable()) finish();
    }
};

// A Unix socket listening at `path` that takes one connection and reads it to its end.
struct SocketReader {
    std::string got;
    std::thread thread;
    int listener = -1;
    // Binding creates the socket file, and the thread starts after listen, so the tool can connect
    // as soon as the constructor returns. If bind or listen fails there is no thread, and finish()
    // returns an empty text.
    explicit SocketReader(const fs::path& path) {
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts a path that is longer than the field, and the socket would then lie
        // elsewhere. The test's S_ISSOCK check on the target notices that.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0)
            return;
        thread = std::thread([this] {
            pollfd p{listener, POLLIN, 0};
            // Without a connection the wait gives up after 20 seconds, so the join in finish()
            // comes to an end.
            if (poll(&p, 1, 20000) != 1) return;
            const int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            char buffer[65536];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
            close(fd);
        });
    }
    // Waits until the tool has closed its end, so the text is whole when it is returned. A second
    // call finds nothing to join and returns the same text.
    std::string finish() {
        if (thread.joinable()) thread.join();
        return got;
    }
    ~SocketReader() {
        // A tool that never connected: the wait ends with the listener.
        if (listener >= 0) shutdown(listener, SHUT_RDWR);
        finish();
        // Closed after the join, because the thread uses the descriptor until it ends and a closed
        // number could be given to another file.
        if (listener >= 0) close(listener);
    }
};

std::string as_text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Looks at the path itself unless told to follow, so a link shows up as a link. When the call
// fails the struct stays zeroed, and the S_IS tests on it are false.
struct stat status_of(const fs::path& path, bool follow = false) {
    struct stat st {};
    if (follow)
        stat(path.c_str(), &st);
    else
        lstat(path.c_str(), &st);
    return st;
}

TEST_F(Output, EveryWritingCommandOnEveryKindOfTarget) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "song.sng");
    // The song.str made here is the input of the other three commands in the table.
    ASSERT_EQ(vamtool({"convert", "song.sng"}).exit_code, 0);
    const bool root = geteuid() == 0;
    const passwd* nobody = getpwnam("nobody");

    struct Command {
        std::vector<std::string> args;  // -o and the target follow
        const char* extension;
        const char* refusal;  // in the message of a refused target
    };
    const Command commands[] = {
        {{"convert", "song.sng"}, ".str", "Cannot write stream file"},
        {{"midi", "song.str"}, ".mid", "cannot write: "},
        {{"roll", "song.str"}, ".svg", "cannot write: "},
        {{"musicxml", "song.str"}, ".musicxml", "cannot write: "},
    };
    // The order is that of kind_names, which is indexed by these values, and the loop below runs
    // from regular to standard_output. A new kind belongs between those two, with its name at the
    // same place.
    enum Kind {
        regular,
        link_to_file,
        link_to_device,
        device,
        fifo,
        unix_socket,
        directory,
        link_to_directory,
        read_only,
        other_owner,
        standard_output
    };
    const char* const kind_names[] = {"regular file",
                                      "link to a file",
                                      "link to a device",
                                      "null device",
                                      "FIFO with a reader",
                                      "socket with a listener",
                                      "directory",
                                      "link to a directory",
                                      "read-only file",
                                      "file of another owner",
                                      "link to standard output"};
    int rows = 0, written = 0, refused = 0;
    for (const Command& command : commands) {
        std::vector<std::string> fresh_args = command.args;
        const std::string fresh = std::string("fresh") + command.extension;
        fresh_args.insert(fresh_args.end(), {"-o", fresh});
        ASSERT_EQ(vamtool(fresh_args).exit_code, 0);
        // What the command writes to a new file is the measure for the targets below that are read
        // back. The size check after it keeps two nearly empty results from passing as equal.
        const Bytes expected = read_bytes(dir / fresh);
        ASSERT_GT(expected.size(), 200u);

        for (int k = regular; k <= standard_output; ++k) {
            SCOPED_TRACE(command.args[0] + " to a " + kind_names[k]);
            const fs::path target = dir / (std::string("target") + command.extension);
            const fs::path aside = dir / "aside";
            // Known content in the files that exist beforehand, so that a replaced file and an
            // untouched one can be told apart.
            const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
            // The kinds share one target name, so what the last one left, be it a file, node or
            // folder, has to go. remove_all takes away a link and not what it points to, hence the
            // second call for aside.
            fs::remove_all(target);
            fs::remove_all(aside);
            std::string name = target.filename().string();
            std::unique_ptr<FifoReader> reader;
            std::unique_ptr<SocketReader> listener;
            switch (k) {
                case regular:
                    ASSERT_TRUE(write_bytes(target, earlier));
                    // A mode set on purpose, so that the check after the run shows whether the new
                    // content kept it.
                    chmod(target.c_str(), 0640);
                    break;
                case link_to_file:
                    ASSERT_TRUE(write_bytes(aside, earlier));
                    fs::create_symlink("aside", target);
                    break;
                case link_to_device:
                case device:
                    // A null device of this directory's own (the host's /dev/null is
                    // the same device): nothing outside the test is at stake.
                    if (!root || mknod((k == device ? target : aside).c_str(), S_IFCHR | 0666,
                                       makedev(1, 3)) != 0)
                        GTEST_SKIP() << "device nodes need root";
                    if (k == link_to_device) fs::create_symlink("aside", target);
                    break;
                case fifo:
                    ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
                    // The FIFO must exist before the reader opens it, and the reader must be there
                    // before the tool runs.
                    reader = std::make_unique<FifoReader>(target);
                    break;
                case unix_socket:
                    listener = std::make_unique<SocketReader>(target);
                    // Shows that bind worked at this very path. Otherwise the tool would just
                    // create a plain file there.
                    ASSERT_TRUE(S_ISSOCK(status_of(target).st_mode));
                    break;
                case directory:
                    fs::create_directory(target);
                    break;
                case link_to_directory:
                    fs::create_directory(aside);
                    fs::create_symlink("aside", target);
                    break;
                case read_only:
                    ASSERT_TRUE(write_bytes(target, earlier));
                    chmod(target.c_str(), 0444);
                    break;
                case other_owner:
                    if (!root || nobody == nullptr) GTEST_SKIP() << "needs root and nobody";
                    ASSERT_TRUE(write_bytes(target, earlier));
                    ASSERT_EQ(chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
                    chmod(target.c_str(), 0640);
                    break;
                case standard_output:
                    // /dev/stdout leads here too; this name keeps a tool that replaced its
                    // target away from the host's /dev.
                    name = "/proc/self/fd/1";
                    break;
            }
            std::vector<std::string> args = command.args;
            args.insert(args.end(), {"-o", name});
            const e2e::PlainRun r = vamtool(args);
            ++rows;
            // A file without write permission counts as refused in a run as root too, although the
            // kernel would let root write it, so the refusal cannot be left to a failing open.
            const bool refusal = k == directory || k == link_to_directory || k == read_only;
            if (refusal) {
                ++refused;
                EXPECT_EQ(r.exit_code, 1) << described(r);
                EXPECT_TRUE(contains(r.err, command.refusal)) << r.err;
            } else {
                ++written;
                EXPECT_EQ(r.exit_code, 0) << described(r);
            }
            // Taken without following links, after the run, so the cases below see whether the
            // link itself is still there.
            const struct stat after = status_of(target);
            switch (k) {
                case regular:
                    EXPECT_EQ(read_bytes(target), expected);
                    EXPECT_EQ(after.st_mode & 07777, 0640u);
                    break;
                // A link to a plain file is replaced by the result and the file behind it keeps
                // its content, whereas a link to a device or a directory stays a link.
                case link_to_file:
                    EXPECT_TRUE(S_ISREG(after.st_mode));
                    EXPECT_EQ(read_bytes(target), expected);
                    EXPECT_EQ(read_bytes(aside), earlier);
                    break;
                case link_to_device:
                    EXPECT_TRUE(S_ISLNK(after.st_mode));
                    EXPECT_TRUE(S_ISCHR(status_of(aside).st_mode));
                    break;
                case device:
                    EXPECT_TRUE(S_ISCHR(after.st_mode));
                    break;
                case fifo:
                    // finish() has to come first, as it joins the thread that collects the bytes.
                    EXPECT_EQ(reader->finish(), as_text(expected));
                    EXPECT_TRUE(S_ISFIFO(status_of(target).st_mode));
                    break;
                case unix_socket:
                    EXPECT_EQ(listener->finish(), as_text(expected));
                    EXPECT_TRUE(S_ISSOCK(after.st_mode));
                    break;
                case directory:
                    EXPECT_TRUE(S_ISDIR(after.st_mode));
                    EXPECT_TRUE(fs::is_empty(target));
                    break;
                case link_to_directory:
                    // The link names a directory: it stays, and so does the directory.
                    EXPECT_TRUE(S_ISLNK(after.st_mode));
                    EXPECT_TRUE(fs::is_empty(aside));
                    break;
                case read_only:
                    EXPECT_EQ(read_bytes(target), earlier);
                    EXPECT_EQ(after.st_mode & 07777, 0444u);
                    break;
                // The content is new, but owner, group and mode are those from before the run. A
                // file newly created by root would belong to root.
                case other_owner:
                    EXPECT_EQ(read_bytes(target), expected);
                    EXPECT_EQ(after.st_uid, nobody->pw_uid);
                    EXPECT_EQ(after.st_gid, nobody->pw_gid);
                    EXPECT_EQ(after.st_mode & 07777, 0640u);
                    break;
                case standard_output:
                    // The data alone: the summary line stays out of it.
                    EXPECT_EQ(r.out, as_text(expected));
                    break;
            }
        }
    }
    // Names that start with .dos must not be left beside the targets, after refused runs as well
    // as written ones.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().starts_with(".dos")) << e.path();
    std::printf("output targets: %d rows, %d written, %d refused\n", rows, written, refused);
}

// Whether `user` may run `program` and write in `folder`, asked as that user: a folder
// above either may be closed to others (a checkout in root's home, a temporary folder
// made by mktemp -d).
bool reachable_by(const passwd& user, const fs::path& program, const fs::path& folder) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0)
            _exit(1);
        _exit(access(program.c_str(), X_OK) == 0 && access(folder.c_str(), W_OK | X_OK) == 0 ? 0
                                                                                             : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `program` as `user` in `cwd`; returns the exit status (256 + signal) and standard
// error.
std::pair<int, std::string> run_as(const passwd& user, const fs::path& program, const fs::path& cwd,
                                   std::vector<std::string> args) {
    const fs::path err_path = cwd / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        dup2(err, 2);
        if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0)
            _exit(127);
        std::vector<char*> argv{const_cast<char*>("vamtool")};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
    return {code, read_text(err_path)};
}

TEST_F(Output, AFileTheUserMayNotWriteIsRefusedInAFolderOpenToAll) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and nobody";
    // A folder anyone may write in, without the sticky bit: the user could rename over
    // root's file there, but may not write it.
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    chmod(dir.c_str(), 0755);
    chmod(shared.c_str(), 0777);
    // The user runs a copy of the tool beside the files: the build tree may lie where only
    // root can enter.
    const fs::path program = dir / "vamtool";
    fs::copy_file(VAMTOOL_PROGRAM, program);
    chmod(program.c_str(), 0755);
    if (!reachable_by(*nobody, program, shared))
        GTEST_SKIP() << "nobody cannot reach the scratch folder " << dir
                     << ": a folder above it is closed to other users (set TMPDIR to one open "
                        "to all)";
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", shared / "song.sng");
    chmod((shared / "song.sng").c_str(), 0644);
    ASSERT_EQ(vamtool({"convert", "shared/song.sng"}).exit_code, 0);
    chmod((shared / "song.str").c_str(), 0644);
    const Bytes earlier{'r', 'o', 'o', 't'};
    const struct {
        std::vector<std::string> args;
        const char* target;
        const char* message;
    } cases[] = {
        {{"midi", "song.str", "-o", "owned.mid"}, "owned.mid", "cannot write: "},
        {{"roll", "song.str", "-o", "owned.svg"}, "owned.svg", "cannot write: "},
        {{"convert", "song.sng", "-o", "owned.str"}, "owned.str", "Cannot write stream file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ASSERT_TRUE(write_bytes(shared / c.target, earlier));
        chmod((shared / c.target).c_str(), 0644);
        const auto [code, err] = run_as(*nobody, program, shared, c.args);
        EXPECT_EQ(code, 1) << err;
        EXPECT_TRUE(contains(err, c.message)) << err;
        EXPECT_EQ(read_bytes(shared / c.target), earlier);
        EXPECT_EQ(status_of(shared / c.target).st_uid, 0u);
    }
    // A file of the user's own in the same folder is replaced as ever.
    const auto [code, err] =
        run_as(*nobody, program, shared, {"midi", "song.str", "-o", "mine.mid"});
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(status_of(shared / "mine.mid").st_uid, nobody->pw_uid);
}

TEST_F(Output, AnInputThatMayBeReadButNotWrittenConverts) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "song.sng");
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.PTN", dir / "riff.ptn");
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.MID", dir / "tune.mid");
    // No write permission for anyone, as an installed demo file.
    for (const char* name : {"song.sng", "riff.ptn", "tune.mid"}) {
        SCOPED_TRACE(name);
        chmod((dir / name).c_str(), 0444);
        const Bytes before = read_bytes(dir / name);
        const e2e::PlainRun r = vamtool({"convert", name});
        EXPECT_EQ(r.exit_code, 0) << described(r);
        EXPECT_EQ(read_bytes(dir / name), before);
    }
    // 254 bytes are the header alone, so a larger file has more than that in it.
    for (const char* name : {"song.str", "riff.str", "tune.str"})
        EXPECT_GT(fs::file_size(dir / name), 254u) << name;
}

// Runs vamtool with standard output on `out_path` and a file-size limit (0: none);
// returns the exit status (256 + signal when a signal ended it) and standard error.
std::pair<int, std::string> run_with_output(const fs::path& cwd, std::vector<std::string> args,
                                            const char* out_path, rlim_t size_limit) {
    const fs::path err_path = cwd / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        // Opened after the change of folder, so a bare name such as shown.json lands in cwd.
        const int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        if (size_limit != 0) {
            // The limit outlasts execv and applies to the files the tool writes. A write beyond it
            // raises SIGXFSZ, which ends a process by default, so the expected code 1 also means
            // that the tool did not die of the signal.
            const rlimit limit{size_limit, size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>("vamtool")};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(VAMTOOL_PROGRAM, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
    return {code, read_text(err_path)};
}

TEST_F(Output, AFailedStandardOutputFailsTheRun) {
    write_busy_song(dir / "busy.sng");
    ASSERT_EQ(vamtool({"convert", "busy.sng"}).exit_code, 0);
    struct Case {
        std::vector<std::string> args;
        const char* out;
        rlim_t size_limit;
        const char* message;
    };
    // Writing to /dev/full fails with the error for a full disk. In the convert row the result
    // goes to a file and standard output carries just the tool's messages, yet losing them fails
    // the run as well. In the roll row the target is standard output under a path, so the message
    // names that path.
    const Case cases[] = {
        {{"show", "busy.str"}, "/dev/full", 0, "vamtool: standard output: No space left on device"},
        {{"show", "--json", "busy.str"},
         "/dev/full",
         0,
         "vamtool: standard output: No space left on device"},
        {{"--help"}, "/dev/full", 0, "vamtool: standard output: No space left on device"},
        {{"convert", "busy.sng", "-o", "again.str"},
         "/dev/full",
         0,
         "vamtool: standard output: No space left on device"},
        {{"roll", "busy.str", "-o", "/proc/self/fd/1"},
         "/dev/full",
         0,
         "vamtool: /proc/self/fd/1: cannot write: No space left on device"},
        // A file-size limit of 100 blocks, as `ulimit -f 100` sets it.
        {{"show", "--json", "busy.str"},
         "shown.json",
         102400,
         "vamtool: standard output: File too large"},
        {{"show", "busy.str"}, "shown.txt", 102400, "vamtool: standard output: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " > " + c.out);
        const auto [code, err] = run_with_output(dir, c.args, c.out, c.size_limit);
        EXPECT_EQ(code, 1) << err;
        EXPECT_TRUE(contains(err, c.message)) << err;
        if (c.size_limit != 0) {
            // The file was filled right up to the limit of 100 times 1024 bytes before the failure
            // was reported.
            EXPECT_EQ(fs::file_size(dir / c.out), c.size_limit);
        }
    }
    // The same commands to a file that takes everything: done.
    const auto [code, err] = run_with_output(dir, {"show", "--json", "busy.str"}, "all.json", 0);
    EXPECT_EQ(code, 0) << err;
    // The whole output is larger than the limit used above, so the limited run of this command was
    // really cut.
    EXPECT_GT(fs::file_size(dir / "all.json"), 102400u);
}

TEST_F(Output, TempoIsAFiniteNumberInItsRange) {
    StreamFixture f;
    f.staves = {{'t', "A", 0, {{0, 0, 2520}}}};
    ASSERT_TRUE(write_bytes(dir / "a.str", f.bytes()));
    struct Case {
        const char* tempo;
        bool accepted;
    };
    // Both ends of the range, 20 and 500, are accepted. 1e400 is beyond a double and turns into
    // infinity when read, and nan is neither below 20 nor above 500, so a plain comparison with
    // the bounds would let it through.
    const Case cases[] = {{"nan", false},   {"NaN", false},   {"inf", false},   {"-inf", false},
                          {"1e400", false}, {"19.99", false}, {"500.5", false}, {"12x", false},
                          {"20", true},     {"72.5", true},   {"500", true}};
    for (const char* extension : {".mid", ".musicxml"}) {
        // One side is made a std::string because comparing two char pointers would compare
        // addresses, not text.
        const std::string command = extension == std::string(".mid") ? "midi" : "musicxml";
        for (const Case& c : cases) {
            SCOPED_TRACE(command + " --tempo " + c.tempo);
            const fs::path out = dir / (std::string("a") + extension);
            // Takes away the result of the case before, so that the existence check speaks of this
            // run alone.
            fs::remove(out);
            const e2e::PlainRun r = vamtool({command, "a.str", "--tempo", c.tempo});
            EXPECT_EQ(r.exit_code, c.accepted ? 0 : 2) << described(r);
            EXPECT_EQ(fs::exists(out), c.accepted);
            if (!c.accepted) {
                EXPECT_TRUE(contains(r.err, "--tempo")) << r.err;
            }
        }
    }
}

// A stream file of exactly `size` bytes: three staves, nearly every note on the first.
Bytes stream_of_size(size_t size) {
    // size must be at least that of the file without the added notes, since the subtraction below
    // is unsigned.
    StreamFixture f;
    f.staves = {{'t', "Lead", 0, {}}, {'b', "Bass", 0, {{-24, 0, 2520}}}, {'t', "Alto", 0, {}}};
    const size_t base = f.bytes().size();
    // A note takes 10 bytes, so the division leaves 0 to 9 bytes over, which the resize at the end
    // fills with zeros.
    const size_t notes = (size - base) / 10;
    // Pitches run from -25 to 24 and begin again; the cast to int comes before the subtraction,
    // which would wrap in size_t. Starts lie 630 apart, and with about 105000 notes the last is
    // near 66 million, well within 32 bits.
    for (size_t i = 0; i < notes; ++i)
        f.staves[0].notes.push_back(
            {static_cast<int16_t>(int(i % 50) - 25), static_cast<int32_t>(i * 630), 630});
    Bytes b = f.bytes();
    // Short of a whole note: trailing bytes after the last list, still within the size.
    b.resize(size, 0);
    return b;
}

// TERM, INT and HUP while a score is being made end the run at once: the earlier file
// stays as it was and no temporary file is left. The tool is stopped as soon as its
// temporary file shows, the signal sent, and the tool let go on.
TEST_F(Output, ASignalWhileAScoreIsMadeEndsTheRunAndKeepsTheEarlierFile) {
    ASSERT_TRUE(write_bytes(dir / "largest.str", stream_of_size(1u << 20)));
    auto temporaries = [&] {
        int count = 0;
        for (const auto& e : fs::directory_iterator(dir))
            count += e.path().filename().string().rfind(".dos", 0) == 0;
        return count;
    };
    for (const char* target : {"score.musicxml", "score.mxl"}) {
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(target) + " " + strsignal(sig));
            ASSERT_TRUE(write_text(dir / target, "earlier"));
            const pid_t pid = fork();
            if (pid == 0) {
                if (chdir(dir.c_str()) != 0) _exit(127);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execl(VAMTOOL_PROGRAM, "vamtool", "musicxml", "largest.str", "-o", target,
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            // The temporary file of the score is there: the score is being made.
            bool making = false;
            for (int spins = 0; spins < 2000000 && !making; ++spins) {
                if (temporaries() > 0) {
                    kill(pid, SIGSTOP);
                    making = true;
                }
                int status;
                if (waitpid(pid, &status, WNOHANG) == pid) break;
            }
            ASSERT_TRUE(making) << "no temporary file seen";
            kill(pid, sig);
            kill(pid, SIGCONT);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
            EXPECT_TRUE(read_text(dir / target) == "earlier") << "the earlier file was replaced";
            EXPECT_EQ(temporaries(), 0);
        }
    }
}

// A score far larger than 64 MB (100 parts of 10,000 bars, within the bound of its
// 500 KB input) made into its compressed form within 64 MB: the score is not held in
// memory, nor the container.
TEST_F(Output, ALargeCompressedScoreStaysWithin64Megabytes) {
    if (sanitized) GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address limit";
    StreamFixture f;
    f.staves.resize(100, Staff{'t', "", 0, {}});
    for (int i = 0; i < 50000; ++i)
        f.staves[0].notes.push_back(
            {static_cast<int16_t>(i % 24), static_cast<int32_t>(i * 2016), 630});
    ASSERT_TRUE(write_bytes(dir / "wide.str", f.bytes()));
    const e2e::PlainRun r =
        vamtool({"musicxml", "wide.str", "-o", "wide.mxl"}, {{RLIMIT_AS, rlim_t{64} << 20}});
    EXPECT_TRUE(contains(r.out, "wide.mxl: 100 parts, 10000 bars")) << described(r);
    EXPECT_FALSE(contains(r.err, "out of memory")) << r.err;
    // The score inside is the plain score, which is larger than the limit.
    ASSERT_EQ(vamtool({"musicxml", "wide.str", "-o", "wide.musicxml"}).out.rfind("wide", 0), 0u);
    EXPECT_GT(fs::file_size(dir / "wide.musicxml"), uintmax_t{64} << 20);
    const std::string check =
        "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "sys.exit(z.read('score.musicxml') != open(sys.argv[2],'rb').read())\" " +
        (dir / "wide.mxl").string() + " " + (dir / "wide.musicxml").string();
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(Output, EveryCommandStaysWithin64MegabytesOnTheLargestInput) {
    if (sanitized) GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address limit";
    constexpr size_t largest = 1u << 20;  // the largest stream file the commands read
    ASSERT_TRUE(write_bytes(dir / "largest.str", stream_of_size(largest)));
    ASSERT_TRUE(write_bytes(dir / "larger.str", stream_of_size(largest + 1)));
    write_busy_song(dir / "busy.sng");
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.MID", dir / "tune.mid");
    const rlim_t limit = 64u << 20;
    const std::vector<std::vector<std::string>> commands = {
        {"show", "largest.str"},
        {"show", "--json", "largest.str"},
        {"midi", "largest.str", "-o", "largest.mid"},
        {"roll", "largest.str", "-o", "largest.svg"},
        {"musicxml", "largest.str", "-o", "largest.musicxml"},
        {"musicxml", "largest.str", "-o", "largest.mxl"},
        {"convert", "busy.sng", "tune.mid"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const e2e::PlainRun r = vamtool(args, {{RLIMIT_AS, limit}});
        // The file's last bytes are no note: a damaged file, shown and written as far
        // as it goes.
        EXPECT_TRUE(r.exit_code == 0 || (r.exit_code == 1 && contains(r.err, "trailing byte")))
            << described(r);
        EXPECT_FALSE(contains(r.err, "out of memory")) << r.err;
    }
    EXPECT_GT(fs::file_size(dir / "largest.svg"), 1000000u);
    // The roll is written as it is drawn: within 16 MB of data, though its picture of the
    // largest input is nearly as large, to a file and to standard output alike.
    for (const char* target : {"bounded.svg", "-"}) {
        SCOPED_TRACE(std::string("roll to ") + target);
        const e2e::PlainRun r =
            vamtool({"roll", "largest.str", "-o", target}, {{RLIMIT_DATA, 16u << 20}});
        EXPECT_FALSE(contains(r.err, "out of memory")) << r.err;
        const Bytes whole = read_bytes(dir / "largest.svg");
        EXPECT_EQ(target == std::string("-") ? r.out : as_text(read_bytes(dir / target)),
                  as_text(whole));
    }
    // One byte more is refused before it is read.
    const e2e::PlainRun larger = vamtool({"show", "larger.str"}, {{RLIMIT_AS, limit}});
    EXPECT_EQ(larger.exit_code, 1);
    EXPECT_TRUE(contains(larger.err, "too large for a stream file")) << larger.err;

    // Without the memory a command needs: a message and exit 1, never an abort. The limit
    // is on the data the process may take (the shared libraries' code still maps): the
    // least, in whole megabytes, that the tool starts in, which holds no 1 MiB file.
    rlim_t starved = 0;
    for (rlim_t megabytes = 1; megabytes <= 16 && starved == 0; ++megabytes)
        if (vamtool({"--version"}, {{RLIMIT_DATA, megabytes << 20}}).exit_code == 0)
            starved = megabytes << 20;
    ASSERT_NE(starved, 0u) << "the tool does not start within 16 MB of data";
    for (const auto& args : commands) {
        if (args[0] == "convert") continue;  // fixed tables: nothing grows
        SCOPED_TRACE(args[0] + " " + args[1] + " starved");
        const e2e::PlainRun r = vamtool(args, {{RLIMIT_DATA, starved}});
        EXPECT_EQ(r.exit_code, 1) << described(r);
        EXPECT_TRUE(contains(r.err, "vamtool: out of memory")) << r.err;
    }
}

}  // namespace
