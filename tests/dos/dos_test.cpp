// The DOS file services against a real file system: each test runs in a fresh directory.
#include "dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "files.h"

namespace fs = std::filesystem;

namespace {

// Drives the dos_* calls the way a program would and then checks the result from outside, through
// the host's own calls such as readdir, stat and a plain read of the file. The fixture's directory
// member is entered before a test body runs, so relative names reach only that test's files. Open
// handles and the current search area belong to the DOS layer rather than to a test, so tests
// close the handles they open and a search sets its own area first. Tests that lower a process
// limit or start a child program undo that themselves before they end.
class DosTest : public ::testing::Test {
  protected:
    // ASSERT_TRUE returns only from this helper, which must therefore be void. The calling test is
    // marked as failed but goes on to its next line.
    static void write_file(const std::string& path, const std::string& data) {
        ASSERT_TRUE(write_text(path, data)) << path;
    }
    static std::string read_whole(const std::string& path) { return read_text(path); }
    // The names in the directory, in the order it gives them.
    static std::vector<std::string> entries() {
        // The order is readdir's own and is not sorted, because the search test compares the order
        // of its results with this one. A caller that only wants to know which names exist puts
        // them in a set.
        std::vector<std::string> names;
        DIR* d = opendir(".");
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
        return names;
    }
    // Opens each name and reads what it reaches; a null content: the open is refused.
    struct OpenCase {
        const char* name;
        const char* content;
    };
    // Each name runs under a trace, so a failure says which row it belongs to. A null content
    // expects exactly -1. Otherwise the handle is closed within the loop, which keeps a long list
    // from filling the fixed handle table.
    static void expect_opens(std::initializer_list<OpenCase> cases) {
        for (const OpenCase& c : cases) {
            SCOPED_TRACE(c.name);
            const int16_t handle = dos_open(c.name);
            if (c.content == nullptr) {
                EXPECT_EQ(handle, -1);
                continue;
            }
            // Fatal on purpose: a negative handle cannot be read or closed, so the remaining rows
            // are dropped.
            ASSERT_GE(handle, 0);
            EXPECT_EQ(read_handle(handle, 100), c.content);
            EXPECT_TRUE(dos_close(handle));
        }
    }
    // Asks for count bytes and cuts the string to what was delivered. A read near the end gives a
    // shorter string, and a read at the end gives "", so one comparison checks both length and
    // contents.
    static std::string read_handle(int16_t handle, uint16_t count) {
        std::string data(count, '\0');
        data.resize(dos_read(handle, data.data(), count));
        return data;
    }

    ScratchDir dir_{"dos_test", ScratchDir::enter};
};

TEST_F(DosTest, NamesAreFoundAsTypedOrWithoutRegardToCase) {
    write_file("SONG.SNG", "upper");
    fs::create_directory("music");
    write_file("music/song.sng", "inside");
    write_file("music/Mixed.Ptn", "mixed");
    fs::create_directory("Deep");
    fs::create_directory("Deep/er");
    write_file("Deep/er/x.sng", "deep");

    // Case is folded in folder names as well as in the leaf. Both slashes separate, a doubled one
    // counts once, and ".." is followed. Drive letters, wildcards, folders, the empty name and
    // missing names give -1.
    expect_opens({
        {"song.sng", "upper"},
        {"SONG.SNG", "upper"},
        {"MUSIC\\SONG.SNG", "inside"},
        {"MUSIC\\Song.sng", "inside"},
        {"music/song.sng", "inside"},
        {"Music\\\\mixed.PTN", "mixed"},
        {"deep\\ER\\X.SNG", "deep"},
        {"music\\..\\song.sng", "upper"},
        {"a:song.sng", nullptr},
        {"c:\\music\\song.sng", nullptr},
        {"missing.sng", nullptr},
        {"nodir\\song.sng", nullptr},
        {"music", nullptr},
        {"music\\", nullptr},
        {"", nullptr},
        {"so*.sng", nullptr},
        {"son?.sng", nullptr},
    });
}

TEST_F(DosTest, OpenRefusesReadOnlyFilesAndNonFiles) {
    write_file("locked.sng", "locked");
    chmod("locked.sng", 0444);
    // A plain blocking read-only open of a pipe with no writer would wait for one, so the refusal
    // has to come without hanging the test.
    mkfifo("pipe.sng", 0666);
    fs::create_directory("folder.sng");
    EXPECT_EQ(dos_open("locked.sng"), -1);
    EXPECT_EQ(dos_open("LOCKED.SNG"), -1);
    EXPECT_EQ(dos_open("pipe.sng"), -1);
    EXPECT_EQ(dos_open("folder.sng"), -1);
    // Create does not replace a read-only file either.
    EXPECT_EQ(dos_create("locked.sng"), -1);
    EXPECT_EQ(read_whole("locked.sng"), "locked");
}

TEST_F(DosTest, HandleTableIsFixedAndBadHandlesFail) {
    write_file("a.sng", "a");
    std::vector<int16_t> open_handles;
    int16_t handle;
    // The open comes first in the condition, so the loop ends at the first refusal: with 20 slots
    // the 21st call gives -1 and 20 handles are kept. The limit of 100 only stops the loop if the
    // table had no bound.
    while ((handle = dos_open("a.sng")) >= 0 && open_handles.size() < 100) {
        open_handles.push_back(handle);
    }
    EXPECT_EQ(open_handles.size(), 20u);
    EXPECT_EQ(std::set<int16_t>(open_handles.begin(), open_handles.end()).size(), 20u);
    // A create takes its slot from the same table as an open, so it is refused too while all 20
    // are in use.
    EXPECT_EQ(dos_create("b.str"), -1);
    // Closing frees one slot, and the stale number is then tried with each service. The failure
    // values differ: reads and writes give 0, a seek gives -1 and a close gives false.
    ASSERT_TRUE(dos_close(open_handles.back()));
    char byte;
    EXPECT_EQ(dos_read(open_handles.back(), &byte, 1), 0);
    EXPECT_EQ(dos_write(open_handles.back(), "x", 1), 0);
    EXPECT_EQ(dos_seek(open_handles.back(), 0, from_start), -1);
    EXPECT_FALSE(dos_close(open_handles.back()));
    // The closed number leaves the list before the slot is used again. The new handle may have the
    // same number, and the list would otherwise close it twice.
    open_handles.pop_back();
    EXPECT_GE(handle = dos_open("a.sng"), 0);
    open_handles.push_back(handle);
    for (int16_t h : open_handles) EXPECT_TRUE(dos_close(h));
    EXPECT_FALSE(dos_close(-1));
    EXPECT_FALSE(dos_close(0));
}

TEST_F(DosTest, BufferedReadsAndSeeksKeepTheTruePosition) {
    std::string data(10000, '\0');
    // The factor 7 gives 256 different bytes in a row, and i / 256 shifts each following block by
    // one. Offset 0 holds 0 and offset 256 holds 1 (1793 modulo 256), so a read from the wrong
    // block shows up as wrong data.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 256);
    write_file("data.sng", data);
    const int16_t h = dos_open("data.sng");
    ASSERT_GE(h, 0);
    // A seek by 0 from the current position moves nothing and reports where the handle stands. The
    // test uses it throughout to see the position.
    EXPECT_EQ(dos_seek(h, 0, from_current), 0);
    EXPECT_EQ(read_handle(h, 3), data.substr(0, 3));
    // The position counts the bytes handed out, not those fetched ahead into the buffer: 3 read
    // plus 5 is 8. One more byte makes 9, and going back 8 gives 1.
    EXPECT_EQ(dos_seek(h, 5, from_current), 8);
    EXPECT_EQ(read_handle(h, 1), data.substr(8, 1));
    EXPECT_EQ(dos_seek(h, -8, from_current), 1);
    EXPECT_EQ(read_handle(h, 5000), data.substr(1, 5000));  // past the buffer's end
    EXPECT_EQ(dos_seek(h, 0, from_current), 5001);
    EXPECT_EQ(read_handle(h, 10), data.substr(5001, 10));
    EXPECT_EQ(dos_seek(h, 4090, from_start), 4090);
    EXPECT_EQ(read_handle(h, 12), data.substr(4090, 12));  // across a buffer refill
    // Two bytes before the end of 10000 is 9998, so a request for 10 yields 2 and the next one
    // yields none.
    EXPECT_EQ(dos_seek(h, -2, from_end), 9998);
    EXPECT_EQ(read_handle(h, 10), data.substr(9998, 2));
    EXPECT_EQ(read_handle(h, 10), "");
    // The target would be 10000 - 20000, before the start of the file. The seek fails and must
    // leave the position at 10000, which the next line confirms.
    EXPECT_EQ(dos_seek(h, -20000, from_current), -1);
    EXPECT_EQ(dos_seek(h, 0, from_current), 10000);

    // Reads past the buffer give the same bytes and leave what it holds usable.
    auto read_unbuffered = [h](uint16_t count) {
        std::string bytes(count, '\0');
        bytes.resize(dos_read_unbuffered(h, bytes.data(), count));
        return bytes;
    };
    EXPECT_EQ(dos_seek(h, 100, from_start), 100);
    EXPECT_EQ(read_handle(h, 2), data.substr(100, 2));  // fills the buffer from 100 on
    EXPECT_EQ(dos_seek(h, 9000, from_start), 9000);
    EXPECT_EQ(read_unbuffered(2), data.substr(9000, 2));
    EXPECT_EQ(read_unbuffered(3), data.substr(9002, 3));
    // Both kinds of read move one shared position: 9000 plus 2 plus 3 is 9005. A buffered read
    // after an unbuffered one must go on from there.
    EXPECT_EQ(dos_seek(h, 0, from_current), 9005);
    EXPECT_EQ(dos_seek(h, 200, from_start), 200);
    EXPECT_EQ(read_unbuffered(2), data.substr(200, 2));  // inside the buffer's bytes
    EXPECT_EQ(read_handle(h, 2), data.substr(202, 2));
    EXPECT_EQ(dos_seek(h, 9999, from_start), 9999);
    EXPECT_EQ(read_unbuffered(2), data.substr(9999, 1));  // the end of the file
    EXPECT_EQ(read_unbuffered(2), "");

    // Writes land at the true position and later reads see them.
    EXPECT_EQ(dos_seek(h, 0, from_start), 0);
    // This leaves the position at 10 while the buffer may already hold later bytes. The write that
    // follows must land at 10, not where the host's file offset was left by filling the buffer,
    // and must end at 14.
    EXPECT_EQ(read_handle(h, 10), data.substr(0, 10));
    EXPECT_EQ(dos_write(h, "ABCD", 4), 4);
    EXPECT_EQ(dos_seek(h, 0, from_current), 14);
    EXPECT_EQ(dos_seek(h, 8, from_start), 8);
    // Bytes 8 and 9 are old, 10 to 13 are the new ones, and 14 and 15 are old again. A buffer
    // still holding the bytes from before the write would fail here.
    EXPECT_EQ(read_handle(h, 8), data.substr(8, 2) + "ABCD" + data.substr(14, 2));
    EXPECT_EQ(dos_seek(h, 9, from_start), 9);
    std::string written(4, '\0');
    EXPECT_EQ(dos_read_unbuffered(h, written.data(), 4), 4);
    EXPECT_EQ(written, data.substr(9, 1) + "ABC");
    EXPECT_TRUE(dos_close(h));
    std::string changed = data;
    changed.replace(10, 4, "ABCD");
    EXPECT_EQ(read_whole("data.sng"), changed);
}

TEST_F(DosTest, CreateReplacesTheFileMatchingWithoutRegardToCase) {
    write_file("Song.STR", "old contents");
    chmod("Song.STR", 0640);
    const int16_t h = dos_create("SONG.str");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, "new", 3), 3);
    // Until the close, the earlier file stands as it was.
    EXPECT_EQ(read_whole("Song.STR"), "old contents");
    EXPECT_TRUE(dos_close(h));
    // The spelling already on disk wins over the typed one. The single entry also shows that the
    // close left no temporary file and no second file that differs only in case.
    EXPECT_EQ(entries(), std::vector<std::string>{"Song.STR"});
    EXPECT_EQ(read_whole("Song.STR"), "new");
    struct stat st;
    ASSERT_EQ(stat("Song.STR", &st), 0);
    // The replacement takes over the permissions of the file it replaces. The mask drops the file
    // type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file in a directory found without regard to case keeps the typed leaf name.
    fs::create_directory("Out");
    const int16_t n = dos_create("OUT\\Fresh.str");
    ASSERT_GE(n, 0);
    EXPECT_EQ(dos_write(n, "fresh", 5), 5);
    EXPECT_TRUE(dos_close(n));
    EXPECT_EQ(read_whole("Out/Fresh.str"), "fresh");
    // Refused in turn: a folder that does not exist, a drive letter, an existing folder, and a
    // path that ends in a separator.
    EXPECT_EQ(dos_create("nodir\\x.str"), -1);
    EXPECT_EQ(dos_create("a:x.str"), -1);
    EXPECT_EQ(dos_create("Out"), -1);
    EXPECT_EQ(dos_create("Out\\"), -1);
}

TEST_F(DosTest, AFailedCreateKeepsTheEarlierFile) {
    write_file("keep.str", "earlier");
    write_file("gone.str", "earlier");

    // A write that the file system refuses (file size limit).
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // The default action of SIGXFSZ ends the process. With it ignored, a write beyond the limit
    // returns an error instead, so this must come before the limit is lowered.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    const int16_t h = dos_create("KEEP.STR");
    ASSERT_GE(h, 0);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered, because an ordinary process can raise that again up to the
    // hard limit but cannot raise the hard limit back.
    limit.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string block(200, 'x');
    const uint16_t put = dos_write(h, block.data(), 200);
    // Restored before anything is checked, as the limit covers the whole process, including test
    // output that is sent to a file.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    // The system may accept the first 100 of the 200 bytes, so the test asks only for a short
    // count. The close must remember the short write, return false and drop the new contents.
    EXPECT_LT(put, 200);
    EXPECT_FALSE(dos_close(h));
    EXPECT_EQ(read_whole("keep.str"), "earlier");

    // A rename that fails: the target has become a directory meanwhile.
    const int16_t g = dos_create("gone.str");
    ASSERT_GE(g, 0);
    EXPECT_EQ(dos_write(g, "new", 3), 3);
    fs::remove("gone.str");
    fs::create_directory("gone.str");
    // A file cannot be renamed onto a directory, and this entry inside also prevents the directory
    // from being removed as an empty one.
    write_file("gone.str/inside", "x");
    EXPECT_FALSE(dos_close(g));

    // No temporary file is left behind.
    std::set<std::string> names;
    for (const auto& e : entries()) names.insert(e);
    EXPECT_EQ(names, (std::set<std::string>{"keep.str", "gone.str"}));
}

TEST_F(DosTest, NothingIsWrittenThroughASymbolicLink) {
    fs::create_directory("elsewhere");
    write_file("elsewhere/user.txt", "the user's file");
    write_file("song.sng", "song");
    fs::create_symlink("elsewhere/user.txt", "link.sng");
    fs::create_symlink("elsewhere/user.txt", "zen.cfg");
    // The target does not exist. A create that followed this link would make "nowhere", which the
    // last check of the test rules out.
    fs::create_symlink("nowhere", "dangling.str");
    fs::create_symlink("elsewhere", "dirlink.str");

    // Reading follows the link; a write through it fails and changes nothing.
    const int16_t r = dos_open("LINK.SNG");
    ASSERT_GE(r, 0);
    EXPECT_EQ(read_handle(r, 100), "the user's file");
    EXPECT_EQ(dos_seek(r, 0, from_start), 0);
    // The open succeeds for reading, so the refusal appears only here, as 0 bytes written, and
    // again as a false result from the close.
    EXPECT_EQ(dos_write(r, "xx", 2), 0);
    EXPECT_FALSE(dos_close(r));
    // A file patched in place is never reached through a link.
    EXPECT_EQ(dos_open_no_link("link.sng"), -1);
    EXPECT_EQ(dos_open_no_link("dangling.str"), -1);
    const int16_t plain = dos_open_no_link("song.sng");
    ASSERT_GE(plain, 0);
    EXPECT_TRUE(dos_close(plain));

    // A create replaces the link itself, beside it; the link's target is never touched.
    for (const char* name : {"zen.cfg", "DANGLING.STR", "dirlink.str"}) {
        SCOPED_TRACE(name);
        const int16_t h = dos_create(name);
        ASSERT_GE(h, 0);
        EXPECT_EQ(dos_write(h, "settings", 8), 8);
        EXPECT_TRUE(dos_close(h));
    }
    for (const char* path : {"zen.cfg", "dangling.str", "dirlink.str"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(read_whole(path), "settings");
    }
    EXPECT_EQ(read_whole("elsewhere/user.txt"), "the user's file");
    EXPECT_EQ(fs::read_symlink("link.sng"), "elsewhere/user.txt");
    std::set<std::string> there;
    for (const auto& e : fs::directory_iterator("elsewhere")) there.insert(e.path().filename());
    // Besides the user's file nothing may appear here, so the temporary file cannot have been made
    // in the folder of the link's target.
    EXPECT_EQ(there, std::set<std::string>{"user.txt"});
    EXPECT_FALSE(fs::exists("nowhere"));
}

TEST_F(DosTest, CreateNeverReplacesAFileAHandleHoldsOpen) {
    write_file("SELF.SNG", "the song");
    fs::create_hard_link("SELF.SNG", "SELF.str");
    fs::create_symlink("SELF.SNG", "link.str");
    const int16_t input = dos_open("SELF.SNG");
    ASSERT_GE(input, 0);
    // The same file under another name is refused; a link to it is replaced itself.
    EXPECT_EQ(dos_create("self.STR"), -1);
    EXPECT_EQ(dos_create("self.sng"), -1);
    const int16_t h = dos_create("link.str");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, "stream", 6), 6);
    EXPECT_TRUE(dos_close(h));
    EXPECT_EQ(read_handle(input, 100), "the song");
    EXPECT_TRUE(dos_close(input));
    EXPECT_EQ(read_whole("SELF.SNG"), "the song");
    EXPECT_EQ(read_whole("SELF.str"), "the song");
    EXPECT_EQ(read_whole("link.str"), "stream");
    // Once closed, the file can be replaced.
    const int16_t again = dos_create("self.STR");
    ASSERT_GE(again, 0);
    EXPECT_TRUE(dos_close(again));
    EXPECT_EQ(read_whole("SELF.str"), "");
    EXPECT_FALSE(fs::exists("self.STR"));
    EXPECT_EQ(read_whole("SELF.SNG"), "the song");
}

// Runs a copy of sleep from the test directory and waits until it runs from that file.
pid_t start_program(const char* name, mode_t mode) {
    fs::copy_file("/bin/sleep", name);
    chmod(name, mode);
    const pid_t child = fork();
    if (child == 0) {
        execl(name, name, "30", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child at once, without running the rest of
        // the tests a second time or flushing output copied from the parent.
        _exit(127);
    }
    const std::string proc = "/proc/" + std::to_string(child) + "/exe";
    // fork returns before the child has executed the file, and until then the file does not count
    // as running. The loop polls up to 500 times, 10 ms apart, about five seconds, and callers
    // treat the -1 after it as failure.
    for (int i = 0; i < 500; ++i) {
        // readlink adds no terminating zero. The zeroed array and the size reduced by one provide
        // it.
        char link[4096] = {};
        if (readlink(proc.c_str(), link, sizeof link - 1) > 0 &&
            fs::path(link).filename() == fs::path(name).filename()) {
            return child;
        }
        usleep(10000);
    }
    return -1;
}

// Waiting after the signal makes sure that the program has really ended and that no zombie process
// remains.
void stop_program(pid_t child) {
    kill(child, SIGTERM);
    int status;
    waitpid(child, &status, 0);
}

TEST_F(DosTest, ARunningProgramFileIsWrittenThroughACopy) {
    const pid_t child = start_program("./prog.exe", 0751);
    ASSERT_GT(child, 0);
    // Finds out whether the kernel refuses to open a running program for writing. Where it does
    // not, the copy is never needed and the test is skipped, after the child has been stopped.
    const int fd = open("prog.exe", O_RDWR);
    if (fd >= 0) {
        close(fd);
        stop_program(child);
        GTEST_SKIP() << "this kernel lets a running program file be opened for writing";
    }
    ASSERT_EQ(errno, ETXTBSY);
    const std::string original = read_whole("prog.exe");

    const int16_t h = dos_open("PROG.EXE");
    ASSERT_GE(h, 0);
    EXPECT_EQ(read_handle(h, 4), original.substr(0, 4));
    EXPECT_EQ(dos_seek(h, 8, from_start), 8);
    // The length is given explicitly because the second byte is zero, which would end the text as
    // a C string. The expected string below is built with a length for the same reason.
    EXPECT_EQ(dos_write(h, "\x04\x00", 2), 2);
    EXPECT_TRUE(dos_close(h));

    std::string expected = original;
    expected.replace(8, 2, std::string("\x04\x00", 2));
    EXPECT_EQ(read_whole("prog.exe"), expected);
    struct stat st;
    ASSERT_EQ(stat("prog.exe", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(entries(), std::vector<std::string>{"prog.exe"});
    // The running program went on undisturbed.
    int status;
    // With WNOHANG, 0 means that the child has not ended. A program harmed by the write would give
    // its pid here, and the signal check below confirms that it ended by SIGTERM alone.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);
    kill(child, SIGTERM);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

    // Opened and closed without a write, the file is left as it is.
    const pid_t again = start_program("./prog2.exe", 0700);
    ASSERT_GT(again, 0);
    struct stat before, after;
    ASSERT_EQ(stat("prog2.exe", &before), 0);
    const int16_t r = dos_open("prog2.exe");
    ASSERT_GE(r, 0);
    EXPECT_TRUE(dos_close(r));
    ASSERT_EQ(stat("prog2.exe", &after), 0);
    // The same inode number means that no copy was renamed over the file. Opening alone must not
    // cause a replacement.
    EXPECT_EQ(before.st_ino, after.st_ino);
    stop_program(again);
}

TEST_F(DosTest, ARunningProgramFileIsReadInPlaceUntilItsFirstWrite) {
    const pid_t child = start_program("./prog.exe", 0755);
    ASSERT_GT(child, 0);
    const std::string original = read_whole("prog.exe");
    // Under a file size limit no copy fits: reading still works and leaves nothing behind.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    // One byte is less than any program file needs, so an attempt to copy it is certain to fail.
    limit.rlim_cur = 1;
    setrlimit(RLIMIT_FSIZE, &limit);
    const int16_t r = dos_open("prog.exe");
    // Results are only collected while the limit holds and are checked after it is lifted, so that
    // reporting a failure is not itself cut short.
    bool opened = r >= 0;
    std::string head = opened ? read_handle(r, 16) : "";
    std::vector<std::string> while_open = entries();
    const bool closed = opened && dos_close(r);
    // A write needs the copy, which cannot be made: it fails and changes nothing.
    const int16_t w = dos_open("prog.exe");
    // The 9 stands for an open that failed. It makes the later comparison with 0 fail, so a
    // refused open cannot pass for a refused write.
    const uint16_t put = w >= 0 ? dos_write(w, "x", 1) : 9;
    const bool write_closed = w >= 0 && dos_close(w);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_TRUE(opened);
    EXPECT_EQ(head, original.substr(0, 16));
    EXPECT_EQ(while_open, std::vector<std::string>{"prog.exe"});
    EXPECT_TRUE(closed);
    EXPECT_EQ(put, 0);
    EXPECT_FALSE(write_closed);
    EXPECT_EQ(read_whole("prog.exe"), original);
    EXPECT_EQ(entries(), std::vector<std::string>{"prog.exe"});
    stop_program(child);
}

TEST_F(DosTest, ARunningReadOnlyProgramFileStaysRefused) {
    // Mode 0555 has no write permission. The copy made for running programs must not become a way
    // to change a read-only file, so the open itself is refused.
    const pid_t child = start_program("./prog.exe", 0555);
    ASSERT_GT(child, 0);
    EXPECT_EQ(dos_open("prog.exe"), -1);
    EXPECT_EQ(entries(), std::vector<std::string>{"prog.exe"});
    stop_program(child);
}

// The pid of a process that has ended.
pid_t ended_process() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status;
    // Until it is waited for, an ended child still exists as a zombie and its pid can still be
    // signalled. After this call the pid no longer names a process.
    waitpid(child, &status, 0);
    return child;
}

TEST_F(DosTest, TemporaryFilesOfEndedProgramsAreRemovedAndNothingElse) {
    const std::string dead = std::to_string(ended_process());
    // The parent of the test is another process that is still running, which makes its pid a
    // living one that is not the test's own.
    const std::string living = std::to_string(getppid());
    const std::string own = std::to_string(getpid());
    const char* const removed[] = {"-0.tmp", "-17.tmp"};
    for (const char* tail : removed) write_file(".dos" + dead + tail, "partial");
    // A name qualifies only as ".dos", a pid, "-", a number and ".tmp", with nothing before or
    // after. The row of twenty nines is too large even for 64 bits, so it must not be cut down to
    // some other pid.
    const std::vector<std::string> kept = {
        ".dos" + living + "-3.tmp",  // its program still runs
        ".dos" + own + "-1.tmp",     // this process's own
        ".dos" + dead + "-1.tmpx",   // other names
        ".dos" + dead + ".tmp",           "dos" + dead + "-1.tmp",
        ".dos" + dead + "-x.tmp",         ".dos-1.tmp",
        ".dos99999999999999999999-1.tmp", "song.sng",
    };
    for (const auto& name : kept) write_file(name, "keep");
    fs::create_directory(".dos" + dead + "-2.tmp");  // not a file
    fs::create_symlink("song.sng", ".dos" + dead + "-3.tmp");

    // The result counts the files removed, which are the two tails above. The directory and the
    // link have matching names but are not regular files, so they are neither counted nor removed.
    EXPECT_EQ(dos_remove_stale_temporaries(), 2);
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert(".dos" + dead + "-2.tmp");
    expected.insert(".dos" + dead + "-3.tmp");
    std::set<std::string> names;
    for (const auto& e : entries()) names.insert(e);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(read_whole("song.sng"), "keep");
}

TEST_F(DosTest, TemporaryFilesOfOpenHandlesCanBeRemovedAtOnce) {
    write_file("out.str", "earlier");
    const int16_t created = dos_create("out.str");
    ASSERT_GE(created, 0);
    EXPECT_EQ(dos_write(created, "new", 3), 3);
    // The earlier file and the temporary one that receives the writes until the close.
    EXPECT_EQ(entries().size(), 2u);
    dos_remove_temporaries();
    EXPECT_EQ(entries(), std::vector<std::string>{"out.str"});
    EXPECT_EQ(read_whole("out.str"), "earlier");
    // The handle is still open after the removal and has to be closed, but there is nothing left
    // to put in place, so the close reports failure and the earlier file stays.
    EXPECT_FALSE(dos_close(created));
    EXPECT_EQ(read_whole("out.str"), "earlier");
}

// Keeps a copy of the whole area for each match, because the next search step writes its result
// over the same area.
struct Found {
    std::string name;
    DosSearchArea area;
};

std::vector<Found> search_all(const char* pattern) {
    std::vector<Found> found;
    DosSearchArea area;
    dos_set_search_area(&area);
    for (bool more = dos_find_first(pattern); more; more = dos_find_next()) {
        found.push_back({area.name, area});
    }
    return found;
}

TEST_F(DosTest, DirectorySearchListsMatchingRegularFilesInDirectoryOrder) {
    write_file("a.sng", "12345");
    write_file("B.SNG", "");
    write_file("c.Sng", "");
    write_file("x.ptn", "");
    write_file("nosng", "");
    write_file(".hidden.sng", "");
    fs::create_directory("dir.sng");
    fs::create_directory_symlink("dir.sng", "dirlink.sng");
    fs::create_symlink("a.sng", "filelink.sng");
    fs::create_symlink("nowhere", "dangling.sng");
    write_file("averylongsongname.sng", "");
    chmod("c.Sng", 0444);

    std::vector<std::string> expected;
    // Built from readdir's order, since the search must keep it. The hidden file, the folder, the
    // link to it and the dangling link match the pattern but are left out, while a link to a file
    // is listed.
    for (const auto& name : entries()) {
        if (name == "a.sng" || name == "B.SNG" || name == "c.Sng" || name == "filelink.sng") {
            expected.push_back(name);
        } else if (name == "averylongsongname.sng") {
            expected.push_back("averylong~1.sng");
        }
    }
    const std::vector<Found> found = search_all("*.SNG");
    std::vector<std::string> names;
    names.reserve(found.size());
    for (const auto& f : found) names.push_back(f.name);
    EXPECT_EQ(names, expected);
    for (const auto& f : found) {
        SCOPED_TRACE(f.name);
        EXPECT_LE(std::strlen(f.area.name), 15u);
        const uint32_t size = f.area.size;  // a packed field: copied before it is compared
        // 0x20 is the DOS archive bit and 0x21 adds the read-only bit 0x01, which the file with
        // mode 0444 must show.
        EXPECT_EQ(f.area.attribute, f.name == "c.Sng" ? 0x21 : 0x20);
        // The link reports the 5 bytes of the file it leads to, not the length of the link's own
        // text.
        EXPECT_EQ(size, f.name == "a.sng" || f.name == "filelink.sng" ? 5u : 0u);
    }
    EXPECT_EQ(search_all("*.ptn").size(), 1u);
    EXPECT_TRUE(search_all("*.str").empty());
    // A pattern that ends in a dot matches names without an extension, and "nosng" is the only one
    // here.
    EXPECT_TRUE(search_all("*.").size() == 1 && search_all("*.")[0].name == "nosng");
}

TEST_F(DosTest, DirectorySearchGivesTheModificationTimeInDosForm) {
    write_file("t.sng", "");
    struct tm when = {};
    when.tm_year = 2023 - 1900;
    when.tm_mon = 4;
    when.tm_mday = 17;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 31;
    // Lets mktime work out whether daylight saving applies, so the hour stays 13 in local time in
    // whatever zone the test runs.
    when.tm_isdst = -1;
    const struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "t.sng", times, 0), 0);
    const auto found = search_all("*.sng");
    ASSERT_EQ(found.size(), 1u);
    const uint16_t time = found[0].area.time;
    const uint16_t date = found[0].area.date;
    // DOS time holds seconds in steps of two, so 31 is stored as 15. The hour starts at bit 11 and
    // the minute at bit 5.
    EXPECT_EQ(time, (13 << 11) | (45 << 5) | 15);
    // Years count from 1980, so 2023 is 43, and months count from 1, so tm_mon 4 becomes 5.
    EXPECT_EQ(date, (43 << 9) | (5 << 5) | 17);
}

TEST_F(DosTest, DirectorySearchGoesOnPastWhatTheCallerKeeps) {
    for (int i = 0; i < 86; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "f%d.ptn", i);
        write_file(name, "");
    }
    EXPECT_EQ(search_all("*.PTN").size(), 86u);
    // A caller that stops at 85 and searches again starts from the beginning.
    DosSearchArea area;
    dos_set_search_area(&area);
    int count = 0;
    std::string first;
    // The step to the 86th match is taken before the count stops the loop, so the search is
    // abandoned halfway. The next dos_find_first must not continue it.
    for (bool more = dos_find_first("*.ptn"); more && count < 85; more = dos_find_next()) {
        if (count == 0) first = area.name;
        ++count;
    }
    EXPECT_EQ(count, 85);
    ASSERT_TRUE(dos_find_first("*.ptn"));
    EXPECT_EQ(first, area.name);
}

// Host names are UTF-8; the programs see CP437. A name that is not UTF-8 is shown byte
// for byte, and a character CP437 lacks as the small square 0xFE. A name holding a glyph
// that cannot be typed (the small square, a control glyph, CP437 200 and up) is listed
// under an alias; the two of base "__" are numbered in the directory's order.
TEST_F(DosTest, DirectorySearchShowsHostNamesInCp437) {
    const struct {
        const char* host;
        const char* shown;
    } cases[] = {
        {"Müller.sng", "M\x81ller.sng"},
        {"naïve ñ.sng", "na\x8Bve \xA4.sng"},
        {"日本.sng", "__~1.sng"},
        {"é€.sng", "\x82_~1.sng"},
        {"♪☺.sng", "__~2.sng"},             // glyphs of the control range
        {"M\xFCller.sng", "M_ller~1.sng"},  // Latin-1: not UTF-8, and ⁿ cannot be typed
        {"\xC3\x81\xC0\xAF.sng", "\xC3\x81\xC0\xAF.sng"},  // an overlong slash spoils it all
        // Too long for the cell, counted in characters, not bytes: an alias.
        {"Überlänge-Stück.sng",
         "\x9A"
         "berl\x84nge~1.sng"},
    };
    std::set<std::string> expected;
    for (const auto& c : cases) {
        write_file(c.host, "");
        expected.insert(c.shown);
    }
    std::set<std::string> shown;
    for (const auto& f : search_all("*.sng")) shown.insert(f.name);
    EXPECT_EQ(shown, expected);
}

TEST_F(DosTest, Cp437NamesReachTheHostsFiles) {
    write_file("Müller.sng", "utf-8");
    // The single byte 0xFC is not valid UTF-8, so the name is shown and typed byte for byte.
    // Typing CP437's own ü, 0x81, therefore does not reach it.
    write_file("M\xFCller.ptn", "latin-1");
    write_file("日本.sng", "cjk");
    fs::create_directory("Bücher");
    write_file("Bücher/Lied.sng", "inside");
    expect_opens({
        {"M\x81ller.sng", "utf-8"},
        {"M\x9ALLER.SNG", "utf-8"},  // Ü folds to ü
        {"MULLER.SNG", nullptr},
        {"M\xFCller.ptn", "latin-1"},  // typed back as the glyph it is shown with
        {"M\x81ller.ptn", nullptr},
        {"\xFE\xFE.sng", nullptr},  // the stand-ins name no file
        {"b\x81"
         "cher\\LIED.SNG",
         "inside"},
    });

    // A created file gets the UTF-8 name; created again in other case, it is replaced.
    for (const char* name : {"Gr\x81\xE1"
                             "e.str",
                             "GR\x9A\xE1"
                             "E.STR"}) {
        const int16_t handle = dos_create(name);
        ASSERT_GE(handle, 0);
        // Writes the first two bytes of the typed name, "Gr" and then "GR", so the contents tell
        // which of the two creates came last.
        EXPECT_EQ(dos_write(handle, name, 2), 2);
        EXPECT_TRUE(dos_close(handle));
    }
    EXPECT_EQ(read_whole("Grüße.str"), "GR");
    const std::vector<std::string> names = entries();
    EXPECT_EQ(
        std::set<std::string>(names.begin(), names.end()),
        (std::set<std::string>{"Müller.sng", "M\xFCller.ptn", "日本.sng", "Bücher", "Grüße.str"}));
}

TEST_F(DosTest, FreeSpaceIsTheUsersSpaceInBytes) {
    struct statvfs vfs;
    ASSERT_EQ(statvfs(".", &vfs), 0);
    // f_bavail leaves out the blocks reserved for the superuser, and it is counted in units of
    // f_frsize. Both are widened first so that the product is computed in 64 bits.
    const int64_t expected =
        static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    const int64_t free = dos_free_space();
    EXPECT_GT(free, 0);
    // Other work on the machine may change it a little between the two calls.
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(expected), 64.0 * 1024 * 1024);
}

}  // namespace
