/*
 * Exercises file writing, whole-file and line reading, key-value parsing, folder creation, copying
 * and the checks for regular files, using real files in the test's own folder. Most tests prepare
 * a path, make the call, then compare the bytes on disk, the returned reason and the captured log.
 * Listing the folder afterwards shows whether a temporary file stayed behind. Tests that need a
 * lowered process limit or a full disk run that part in a child, so the other tests don't feel it.
 */
#include <TVK/Files.h>

#include "BadPaths.h"
#include "LogCapture.h"
#include "SmallFileSystem.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tessiv::test::LogCapture;
using tessiv::test::readWholeFile;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// Names are sorted because directory_iterator gives no fixed order. Hidden names are included, so
// a leftover temporary file shows up whatever it is called.
std::vector<std::string> folderListing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteFile, CreatesAndReplacesWholeFiles)
{
    const std::string path = testDir() + "/out.bin";
    const std::string first(5000, 'a');
    ASSERT_TRUE(writeFile(path, first.data(), first.size()));
    EXPECT_EQ(readWholeFile(path), first);

    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Five bytes replace 5000, so any tail of the old contents would show in the comparison.
    const std::string second = "short";
    ASSERT_TRUE(writeFile(path, second.data(), second.size()));
    EXPECT_EQ(readWholeFile(path), second);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "replacing keeps the file's mode";

    // A null pointer is allowed when the size is zero, and the result is an existing, empty file.
    ASSERT_TRUE(writeFile(path, nullptr, 0));
    EXPECT_EQ(readWholeFile(path), "");
    // Besides the written file, the test folder holds just its three standard folders; any other
    // name would be a leftover of the three writes.
    EXPECT_EQ(folderListing(testDir()), (std::vector<std::string>{"home", "out.bin", "system", "tmp"}));
}

TEST(WriteFile, ThroughALinkReplacesTheTarget)
{
    const std::string target = testDir() + "/target.txt";
    const std::string link = testDir() + "/link.txt";
    ASSERT_TRUE(writeWholeFile(target, "old"));
    fs::create_symlink(target, link);
    ASSERT_TRUE(writeFile(link, "new", 3));
    // is_symlink looks at the link itself, so this fails if the write put a regular file in the
    // link's place.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readWholeFile(target), "new");
}

TEST(WriteFile, FailureIsReportedAndLeavesNothingBehind)
{
    struct Case {
        std::string path;
        std::string cause;
    };
    // The three causes are a parent folder that does not exist, a target that is itself a folder,
    // and an empty path.
    const Case cases[] = {
        {testDir() + "/no/such/folder/f", "cannot create a file beside it: No such file or directory"},
        {testDir(), "is a folder, not a regular file"},
        {"", "no file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        {
            // The inner block ends this capture before the next one starts, so the lines of the
            // two calls are counted apart.
            LogCapture log;
            EXPECT_FALSE(writeFile(c.path, "x", 1));
            EXPECT_EQ(log.count("E:"), 1) << log.text();
            EXPECT_EQ(log.count("Could not write " + c.path + ": " + c.cause), 1) << log.text();
        }
        // With a reason the caller writes the one line.
        LogCapture log;
        std::string reason;
        // Passing a reason moves the cause into the string and silences the log, so a caller that
        // passes one has to report the failure itself.
        EXPECT_FALSE(writeFile(c.path, "x", 1, &reason));
        EXPECT_EQ(reason, c.cause);
        EXPECT_EQ(log.count("E:"), 0) << log.text();
    }
    // The test folder was itself one of the targets, so it must still be a folder with the same
    // contents.
    EXPECT_TRUE(fs::is_directory(testDir()));
    EXPECT_EQ(folderListing(testDir()), (std::vector<std::string>{"home", "system", "tmp"}));
}

// A write that fails half-way (here the file-size limit) must leave the old file whole.
TEST(WriteFileDeathTest, FailedWriteKeepsTheOldFile)
{
    const std::string folder = testDir() + "/data";
    const std::string path = folder + "/settings.bin";
    const std::string old = "the old contents";
    ASSERT_TRUE(writeWholeFile(path, old));
    // This runs in the death test's child, because a lowered hard limit can't be raised again by
    // an ordinary process and would hamper later tests.
    auto writeTooMuch = [&path] {
        // By default SIGXFSZ kills the process; when it is ignored, the write returns EFBIG and
        // writeFile gets to clean up and report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(4000, 'z');
        std::string reason;
        // The exit code carries the verdict to the parent: 1 if the write claimed success, 0 for
        // the expected reason, 2 for a different one.
        std::exit(writeFile(path, big.data(), big.size(), &reason) ? 1 : reason == "write failed: File too large" ? 0 : 2);
    };
    EXPECT_EXIT(writeTooMuch(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readWholeFile(path), old);
    EXPECT_EQ(folderListing(folder), std::vector<std::string>{"settings.bin"});
}

// A real full file system and a read-only one (a small tmpfs seen only by a child):
// with no room at all, with room for part of the new file, and with no write allowed,
// the old file stays byte for byte, the cause comes back and no temporary file is left.
TEST(WriteFile, FullOrReadOnlyFileSystemKeepsTheOldFile)
{
    const std::string folder = testDir() + "/small";
    const std::string path = folder + "/session.castinex";
    const std::string old = tessiv::test::repeated("<Old a=\"1\"/>\n", 215);
    // The lines are 14 bytes, so 600 of them make 8400 bytes: more than the 4096 left free in the
    // second attempt, which therefore fails part-way and not at the first byte.
    const std::string next = tessiv::test::repeated("<New b=\"22\"/>\n", 600);
    // The body returns its findings as text because it runs in a child, where a failed expectation
    // would not reach this process. No answer at all means the file system could not be set up,
    // and the test is skipped.
    const std::optional<std::string> answer = tessiv::test::inSmallFileSystem(folder, 64 << 10, [&] {
        std::string report;
        // Adds one line to the report per attempt: the result, the reason, whether the old bytes
        // survived, and every name in the folder.
        auto attempt = [&](const char* label) {
            std::string reason;
            const bool written = writeFile(path, next.data(), next.size(), &reason);
            report += std::string(label) + ": written=" + (written ? "yes" : "no") + " reason=" + reason +
                      " old=" + (readWholeFile(path) == old ? "kept" : "lost");
            for (const std::string& name : folderListing(folder))
                report += " " + name;
            report += "\n";
        };
        // The old file has to be written before the space is used up.
        if (!writeWholeFile(path, old) || !tessiv::test::fillFileSystem(folder))
            return std::string("cannot set up the full file system");
        attempt("full");
        // Filling again with 4096 makes room for a part of the new file, so the failure now comes
        // after some data could be stored.
        if (!tessiv::test::fillFileSystem(folder, 4096))
            return std::string("cannot leave 4 kB");
        attempt("4 kB free");
        ::unlink((folder + "/filler").c_str());
        // The filler is removed first, while that is still possible. With space free again, the
        // refusal can come only from the read-only state.
        if (!tessiv::test::makeReadOnly(folder))
            return std::string("cannot make it read-only");
        attempt("read-only");
        return report;
    });
    if (!answer)
        GTEST_SKIP() << "no mount namespace for a small file system here";
    // The full disk fails while writing, the read-only one already when the temporary file is
    // created, hence the two different reasons.
    EXPECT_EQ(*answer, "full: written=no reason=write failed: No space left on device old=kept filler session.castinex\n"
                       "4 kB free: written=no reason=write failed: No space left on device old=kept filler "
                       "session.castinex\n"
                       "read-only: written=no reason=cannot create a file beside it: Read-only file system old=kept "
                       "session.castinex\n");
}

// One row for the padded read: the length of the file, the least padding asked for, and the
// padding that must come back.
struct BufferCase {
    std::size_t fileSize;
    std::size_t paddingIn;
    std::size_t paddingOut;
};

TEST(BinFileInternalize, BufferIsZeroPaddedToSixteen)
{
    // File size plus requested padding is rounded up to a multiple of 16, and the rest becomes
    // padding. For 100 and 32 the sum 132 becomes 144, leaving 44; for 17 and 0 it becomes 32,
    // leaving 15. An empty file with padding 1 still gets 16 bytes.
    const BufferCase cases[] = {{100, 32, 44}, {16, 0, 0}, {0, 1, 16}, {15, 1, 1}, {17, 0, 15}};
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.fileSize);
        std::string bytes(c.fileSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(0x80 | i);
        const std::string path = testDir() + "/in.bin";
        ASSERT_TRUE(writeWholeFile(path, bytes));
        std::size_t size = 99;
        std::size_t padding = c.paddingIn;
        // The padding is read as a request and overwritten with the real amount, and the size is
        // purely an output: the 99 must disappear.
        std::uint8_t* buffer = binFileInternalize(path, size, padding);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(size, c.fileSize);
        EXPECT_EQ(padding, c.paddingOut);
        EXPECT_EQ((size + padding) % 16, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), bytes);
        for (std::size_t i = size; i < size + padding; ++i)
            EXPECT_EQ(buffer[i], 0) << i;
        // The caller owns the buffer and hands it back through this call.
        freeFileBuffer(buffer);
    }
}

TEST(BinFileInternalize, UnreadableOrHugeGivesNull)
{
    std::size_t size = 7;
    std::size_t padding = 32;
    EXPECT_EQ(binFileInternalize(testDir() + "/missing", size, padding), nullptr);
    // The size was 7 before the call, so a failure has to reset it rather than leave it.
    EXPECT_EQ(size, 0u);

    // A folder reports an enormous length; neither form may throw or allocate it.
    padding = 32;
    EXPECT_EQ(binFileInternalize(testDir(), size, padding), nullptr);
    std::vector<std::uint8_t> data{1, 2, 3};
    EXPECT_FALSE(binFileInternalize(testDir(), data));

    // A padding that would wrap the capacity around.
    const std::string path = testDir() + "/small.bin";
    ASSERT_TRUE(writeWholeFile(path, "abc"));
    // Three bytes plus this padding make SIZE_MAX - 1, which still fits. Rounding that up to 16 is
    // what would wrap to zero, so a check of the sum alone is not enough.
    padding = SIZE_MAX - 4;
    EXPECT_EQ(binFileInternalize(path, size, padding), nullptr);
}

TEST(BinFileInternalize, VectorTakesExactlyTheFile)
{
    const std::string path = testDir() + "/v.bin";
    // The length is given because the literal begins with a zero byte and would otherwise end up
    // empty.
    ASSERT_TRUE(writeWholeFile(path, std::string("\x00\x01\xFF", 3)));
    // Ten old elements show that the vector is replaced, not appended to.
    std::vector<std::uint8_t> data(10, 7);
    ASSERT_TRUE(binFileInternalize(path, data));
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x00, 0x01, 0xFF}));

    ASSERT_TRUE(writeWholeFile(path, ""));
    // An empty file is a success with an empty vector, distinct from the false returned for a
    // missing one.
    EXPECT_TRUE(binFileInternalize(path, data));
    EXPECT_TRUE(data.empty());

    EXPECT_FALSE(binFileInternalize(testDir() + "/missing", data));
}

TEST(ReadLine, EveryLineEndAndTheLastLine)
{
    // CR, LF and CRLF each end one line, and CRLF does not produce an empty line in between. A
    // line end at the very end adds no further line, while a last line without one still counts. A
    // zero byte is ordinary content.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"", {}},
        {std::string("x\0y", 3), {std::string("x\0y", 3)}},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        std::istringstream in(bytes);
        std::vector<std::string> lines;
        std::string line;
        while (readLine(in, line))
            lines.push_back(line);
        EXPECT_EQ(lines, expected);
        // Reading past the end keeps answering false and clears the line, so no old text remains
        // in it.
        EXPECT_FALSE(readLine(in, line));
        EXPECT_EQ(line, "");
    }
}

TEST(TextFiles, LinesAndTextAreAppended)
{
    const std::string path = testDir() + "/t.txt";
    ASSERT_TRUE(writeWholeFile(path, "one\r\ntwo\rthree"));
    std::vector<std::string> lines{"zero"};
    ASSERT_TRUE(readLines(path, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"zero", "one", "two", "three"}));
    std::string text = ">";
    ASSERT_TRUE(readTextFile(path, text));
    // Each line gets a newline in the text form, whatever ended it in the file, and so does the
    // last line, which had none.
    EXPECT_EQ(text, ">one\ntwo\nthree\n");

    EXPECT_FALSE(readLines(testDir() + "/missing", lines));
    EXPECT_FALSE(readTextFile(testDir() + "/missing", text));
    // The failed read added nothing to the four lines.
    EXPECT_EQ(lines.size(), 4u);
}

TEST(KeyValueFile, OsReleaseAndCpuinfoShapes)
{
    const std::string path = testDir() + "/kv.txt";
    ASSERT_TRUE(writeWholeFile(path, " NAME = \"x\"\n"
                                     "no separator here\n"
                                     "\n"
                                     "# comment = 1\n"
                                     "URL=http://a/b=c\n"
                                     "NAME=second\r\n"
                                     "=empty key\n"));
    std::map<std::string, std::string> values{{"kept", "yes"}};
    // Only the first separator splits, so the URL keeps its second one. Blanks and quotes around
    // the value go, a line without a separator is skipped, the later NAME wins, an empty key is
    // stored, and entries already in the map stay.
    ASSERT_TRUE(readKeyValueFile(path, values, "=", false));
    EXPECT_EQ(values, (std::map<std::string, std::string>{
                          {"kept", "yes"}, {"NAME", "second"}, {"URL", "http://a/b=c"},
                          {"# comment", "1"}, {"", "empty key"}}));

    std::map<std::string, std::string> skipping;
    // The last argument decides whether lines starting with # are skipped; above, with false, such
    // a line became an ordinary key.
    ASSERT_TRUE(readKeyValueFile(path, skipping, "=", true));
    EXPECT_EQ(skipping.count("# comment"), 0u);

    ASSERT_TRUE(writeWholeFile(path, "processor\t: 0\ncpu MHz\t\t: 1000.0\nprocessor\t: 1\ncpu MHz\t\t: 2400.5\n"));
    std::map<std::string, std::string> cpu;
    ASSERT_TRUE(readKeyValueFile(path, cpu, ":", false));
    // Repeated keys overwrite each other, so a file with one block per processor leaves the values
    // of the last block.
    EXPECT_EQ(cpu["cpu MHz"], "2400.5");
    EXPECT_EQ(cpu["processor"], "1");

    EXPECT_FALSE(readKeyValueFile(testDir() + "/missing", cpu, "=", false));
}

TEST(Folders, CreateFolderCodes)
{
    const std::string nested = testDir() + "/a/b/c";
    // All missing parents are made in one call, and repeating it on an existing folder is again 0.
    EXPECT_EQ(createFolder(nested), 0);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(createFolder(nested), 0);

    const std::string file = testDir() + "/plain";
    ASSERT_TRUE(writeWholeFile(file, "x"));
    EXPECT_EQ(createFolder(file), 0) << "anything at the path answers 0";
    EXPECT_TRUE(fs::is_regular_file(file));
    // A regular file stands where a parent folder is needed, which gives 2. Since 0 is also
    // returned for a plain file at the path, a caller can't take 0 as proof of a folder.
    EXPECT_EQ(createFolder(file + "/sub"), 2);
}

TEST(Folders, WritableProbeLeavesNothing)
{
    EXPECT_TRUE(isFolderWritable(testDir()));
    EXPECT_EQ(folderListing(testDir()), (std::vector<std::string>{"home", "system", "tmp"}));
    EXPECT_FALSE(isFolderWritable(""));
    EXPECT_FALSE(isFolderWritable(testDir() + "/missing"));
}

TEST(Files, CopyAndDelete)
{
    const std::string from = testDir() + "/from";
    const std::string to = testDir() + "/to";
    ASSERT_TRUE(writeWholeFile(from, "new"));
    EXPECT_EQ(copyFile(from, to, false), 0);
    EXPECT_EQ(readWholeFile(to), "new");

    ASSERT_TRUE(writeWholeFile(to, "old"));
    // Without overwriting, an existing target is kept and the answer is still 0, so 0 does not
    // tell whether anything was copied.
    EXPECT_EQ(copyFile(from, to, false), 0);
    EXPECT_EQ(readWholeFile(to), "old");
    EXPECT_EQ(copyFile(from, to, true), 0);
    EXPECT_EQ(readWholeFile(to), "new");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(copyFile(testDir() + "/missing", to, true), 1);
    // This error goes to stderr rather than to the log, hence the different capture, and the old
    // target survives the failed copy.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Error copying file: ", 0), 0u);
    EXPECT_EQ(readWholeFile(to), "new");

    EXPECT_TRUE(deleteFile(to));
    EXPECT_FALSE(fs::exists(to));
    // Deleting a path that is already gone reports false.
    EXPECT_FALSE(deleteFile(to));
}

TEST(RegularFile, EveryFormRefusesWhatIsNotARegularFile)
{
    // The expected cause for each kind of path; at() throws if makeBadPaths yields a kind that has
    // no entry here.
    const std::map<std::string, std::string> reasons{{"FIFO", "is a FIFO, not a regular file"},
                                                     {"folder", "is a folder, not a regular file"},
                                                     {"socket", "is a socket, not a regular file"},
                                                     {"/dev/zero", "is a character device, not a regular file"},
                                                     {"dangling link", "is a link to a missing file"}};
    const auto bad = tessiv::test::makeBadPaths("x.bin");
    for (const tessiv::test::BadPath& p : bad) {
        SCOPED_TRACE(p.kind);
        tessiv::test::LogCapture log;
        std::string reason;
        // The outputs start filled, so the checks below show that a refusal empties them.
        std::string text = "old";
        std::vector<std::uint8_t> bytes{1};
        const bool anyOpened = tessiv::test::readsWithoutBlocking(
            [&] {
                std::uint64_t size = 7;
                const int fd = openRegularFile(p.path, "test file", &reason, &size);
                EXPECT_EQ(size, 0u);
                FILE* stream = openRegularStream(p.path, "test file");
                // The chain stops at the first call that succeeds. All five calls run only if each
                // one refuses, which is what the count of five log lines relies on.
                const bool opened = fd >= 0 || stream || readRegularFile(p.path, text, 1 << 20, "test file") ||
                                    readRegularFile(p.path, bytes, 1 << 20, "test file") ||
                                    isRegularFileOrAbsent(p.path, "test file");
                if (fd >= 0)
                    ::close(fd);
                if (stream)
                    std::fclose(stream);
                return opened;
            },
            bad, p.kind);
        EXPECT_FALSE(anyOpened);
        EXPECT_EQ(reason, reasons.at(p.kind));
        EXPECT_TRUE(text.empty());
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(log.count("E:"), 5) << log.text();
        // Five matching lines include the call that was given a reason: unlike writeFile, these
        // functions log even then.
        EXPECT_EQ(log.count("Cannot open test file " + p.path + ": " + reasons.at(p.kind)), 5) << log.text();
    }
    // The FIFO was never opened for reading: a writer still finds no reader.
    EXPECT_LT(::open(bad[0].path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
    // Opening a FIFO for writing without blocking gives ENXIO when nobody has it open for reading.
    // This relies on the FIFO being the first of the bad paths.
    EXPECT_EQ(errno, ENXIO);
}

TEST(RegularFile, RegularFilesOpenBlockingAndCloseOnExec)
{
    const std::string path = testDir() + "/regular.bin";
    ASSERT_TRUE(writeWholeFile(path, "abcdef"));
    tessiv::test::LogCapture log;
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, "test file", nullptr, &size);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(size, 6u);
    // Later reads on the descriptor must wait for data as usual, and a started program must not
    // inherit it.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);

    std::string text;
    // The limit is inclusive: six bytes pass with a limit of 6 and fail with 5, which also empties
    // the text.
    EXPECT_TRUE(readRegularFile(path, text, 6, "test file"));
    EXPECT_EQ(text, "abcdef");
    std::string reason;
    EXPECT_FALSE(readRegularFile(path, text, 5, "test file", &reason));
    EXPECT_EQ(reason, "is larger than 5 bytes");
    EXPECT_TRUE(text.empty());
    // /proc files say they are empty; they are read to their end.
    EXPECT_TRUE(readRegularFile("/proc/self/status", text, 1 << 20, "test file"));
    EXPECT_NE(text.find("Umask:"), std::string::npos);

    EXPECT_TRUE(isRegularFileOrAbsent(path, "test file"));
    EXPECT_TRUE(isRegularFileOrAbsent(testDir() + "/not-yet", "test file"));
    EXPECT_FALSE(readRegularFile(testDir() + "/not-yet", text, 10, "test file", &reason));
    EXPECT_EQ(reason, "No such file or directory");
    // Two errors are expected, for the file over its limit and for the missing one; asking whether
    // an absent path is acceptable logs nothing.
    EXPECT_EQ(log.count("E:"), 2) << log.text();
}

} // namespace
