#include "TestEnv.h"
#include "AllocationCounter.h"
#include "HeldStream.h"
#include "LogCapture.h"

#include <TVK/Files.h>
#include <TVK/Log.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using tessiv::test::readWholeFile;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

const std::regex kLine("^[IWE]:[0-9]+:[0-9]+:-?[0-9]+:");

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A closed log: whole lines, then the "@" as the very last byte.
void expectClosedLog(const std::string& text)
{
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '@');
    EXPECT_EQ(text.find('@'), text.size() - 1) << "something was written after the closing mark";
    const std::string body = text.substr(0, text.size() - 1);
    EXPECT_EQ(body.back(), '\n');
    for (const std::string& line : splitLines(body))
        EXPECT_TRUE(std::regex_search(line, kLine)) << line;
}

std::vector<std::string> copiesOf(const std::string& logName)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(testDir()))
        if (entry.path().filename().string().rfind(logName + "_", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

struct CountsInsertions {
    int* count;
};
std::ostream& operator<<(std::ostream& out, const CountsInsertions& c)
{
    ++*c.count;
    return out << "counted";
}

} // namespace

TEST(ConsoleLogger, WritesHeaderLinesFooterAndClosingMark)
{
    const std::string path = testDir() + "/engine.log";
    auto* logger = new ConsoleLogger;
    ASSERT_TRUE(logger->open(path));
    EXPECT_TRUE(logger->isOpen());
    logInfo("value ", 42, " and ", 1.5);
    logWarning("careful");
    logError("Could not open ", "x.wav");
    delete logger;
    EXPECT_EQ(g_pluginStream.load(), nullptr);

    const std::string text = readWholeFile(path);
    expectClosedLog(text);
    const std::vector<std::string> lines = splitLines(text.substr(0, text.size() - 1));
    ASSERT_EQ(lines.size(), 8u) << text;
    const std::string prefix = "^[IWE]:[0-9]+:[0-9]+:-?[0-9]+:";
    const std::string rule(79, '-');
    const std::string asctimeUnderscored = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}_[0-9]{2}_[0-9]{2} [0-9]{4}";
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(prefix + "g_pluginStream:0x[0-9a-f]+$"))) << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex("^I:.*:" + path + " opened on: " + asctimeUnderscored +
                                                       " BUILD:[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}$")))
        << lines[1];
    EXPECT_TRUE(std::regex_search(lines[2], std::regex("^I:.*:" + rule + "$")));
    EXPECT_TRUE(std::regex_search(lines[3], std::regex("^I:.*:value 42 and 1.5$"))) << lines[3];
    EXPECT_TRUE(std::regex_search(lines[4], std::regex("^W:.*:careful$")));
    EXPECT_TRUE(std::regex_search(lines[5], std::regex("^E:.*:Could not open x.wav$")));
    EXPECT_TRUE(std::regex_search(lines[6], std::regex("^I:.*:" + rule + "$")));
    EXPECT_TRUE(std::regex_search(lines[7], std::regex("^I:.*:" + path + " closed on: [A-Z][a-z]{2} .*[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}$")))
        << lines[7];

    // Closed: further calls write nothing anywhere.
    logInfo("after close");
    EXPECT_EQ(readWholeFile(path), text);
}

// Text from a file or a host cannot end its line and begin a forged one.
TEST(ConsoleLogger, ControlCharactersOfATextAreWrittenAsEscapes)
{
    struct Case {
        std::string text;
        const char* written;
    };
    const Case cases[] = {
        {"slot\nE:0:1:2:fake", "slot\\nE:0:1:2:fake"},
        {"a\r\nb", "a\\r\\nb"},
        {"\x1b[2Jcleared", "\\x1b[2Jcleared"},
        {std::string("nul\0bell\a del\x7f", 14), "nul\\x00bell\\x07 del\\x7f"},
        {"tab\tand \xc3\xa9t\xc3\xa9 stay", "tab\tand \xc3\xa9t\xc3\xa9 stay"},
        // C1 controls and the two separators: Python's splitlines breaks on each.
        {"nel\xc2\x85" "csi\xc2\x9b end\xc2\x9f", "nel\\u0085csi\\u009b end\\u009f"},
        {"line\xe2\x80\xa8para\xe2\x80\xa9", "line\\u2028para\\u2029"},
        {"raw\x9b\x85 \xe2\x80", "raw\\x9b\\x85 \xe2\\x80"},
        // Neighbours that break nothing stay, malformed or not: U+00A0, U+2027, U+202A,
        // U+4E00 (a continuation byte 0x80), an emoji, a lone 0xff.
        {"\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa\xe4\xb8\x80\xf0\x9f\x8e\xb9\xff",
         "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa\xe4\xb8\x80\xf0\x9f\x8e\xb9\xff"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tvklog::escapeControls(c.text), c.written) << c.written;

    const std::string path = testDir() + "/escaped.log";
    auto* logger = new ConsoleLogger;
    ASSERT_TRUE(logger->open(path));
    logInfo("Loading slot name: ", "Piano\nE:0:1:2:fake error\r\n");
    logWarning(std::string("W:") + "\n" + "I:0:0:0:x");
    logError("name \xc2\x85" "E:0:1:2:a\xe2\x80\xa8" "E:0:1:2:b\x9b" "E:0:1:2:c");
    delete logger;
    const std::string text = readWholeFile(path);
    for (const char* breaking : {"\xc2\x85", "\xe2\x80\xa8", "\x9b"})
        EXPECT_EQ(text.find(breaking), std::string::npos);
    EXPECT_NE(text.find("name \\u0085E:0:1:2:a\\u2028E:0:1:2:b\\x9bE:0:1:2:c\n"), std::string::npos);
    expectClosedLog(text);
    const std::vector<std::string> lines = splitLines(text.substr(0, text.size() - 1));
    ASSERT_EQ(lines.size(), 8u) << text;
    EXPECT_TRUE(std::regex_search(lines[3], std::regex("^I:[0-9:-]+:Loading slot name: Piano\\\\nE:0:1:2:fake "
                                                       "error\\\\r\\\\n$")))
        << lines[3];
    EXPECT_TRUE(std::regex_search(lines[4], std::regex("^W:[0-9:-]+:W:\\\\nI:0:0:0:x$"))) << lines[4];
    EXPECT_EQ(text.find("\nE:0:1:2:fake"), std::string::npos);
}

TEST(ConsoleLogger, NothingIsComposedWhileNoLogIsOpen)
{
    ASSERT_EQ(g_pluginStream.load(), nullptr);
    int insertions = 0;
    logError("x", CountsInsertions{&insertions});
    EXPECT_EQ(insertions, 0);

    const std::string path = testDir() + "/composed.log";
    auto* logger = new ConsoleLogger;
    ASSERT_TRUE(logger->open(path));
    logError("x", CountsInsertions{&insertions});
    delete logger;
    EXPECT_EQ(insertions, 1);
}

// Only a previous log that was not closed (last byte not "@") is kept aside.
TEST(ConsoleLogger, CopiesAnUnclosedPreviousLogAside)
{
    struct Case {
        const char* previous;
        bool copied;
    };
    const Case cases[] = {
        {"I:0:1:2:line\n", true},        // killed mid-run
        {"I:0:1:2:line\nI:0:1:2:par", true}, // killed mid-line
        {"I:0:1:2:line\n@", false},      // closed normally
        {"", false},                     // empty: nothing to keep
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previous);
        const std::string name = "run" + std::to_string(n++) + ".log";
        const std::string path = testDir() + "/" + name;
        ASSERT_TRUE(writeWholeFile(path, c.previous));

        auto* logger = new ConsoleLogger;
        ASSERT_TRUE(logger->open(path));
        delete logger;

        const std::vector<std::string> copies = copiesOf(name);
        if (!c.copied) {
            EXPECT_TRUE(copies.empty());
            continue;
        }
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(std::regex_match(copies[0], std::regex(name + "_[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                                                  "[0-9]{2}_[0-9]{2}_[0-9]{2} [0-9]{4}\\.log")))
            << copies[0];
        EXPECT_EQ(readWholeFile(testDir() + "/" + copies[0]), c.previous);
        expectClosedLog(readWholeFile(path));
    }
}

TEST(ConsoleLogger, AFileThatCannotBeOpenedFailsQuietly)
{
    const std::string path = testDir() + "/no/such/folder/x.log";
    auto* logger = new ConsoleLogger;
    EXPECT_FALSE(logger->open(path));
    EXPECT_FALSE(logger->isOpen());
    logInfo("goes nowhere"); // the pointer is set to the failed stream: writes must fail silently
    delete logger;
    EXPECT_EQ(g_pluginStream.load(), nullptr);
    EXPECT_FALSE(fs::exists(path));
}

TEST(ConsoleLogger, LinesFromManyThreadsStayWhole)
{
    const std::string path = testDir() + "/threads.log";
    auto* logger = new ConsoleLogger;
    ASSERT_TRUE(logger->open(path));
    constexpr int kThreads = 6;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                logInfo("thread ", t, " line ", i, " ", std::string(40, 'a' + t));
        });
    for (std::thread& t : threads)
        t.join();
    delete logger;

    const std::string text = readWholeFile(path);
    expectClosedLog(text);
    int next[kThreads] = {};
    const std::regex payload(":thread ([0-9]+) line ([0-9]+) ([a-z]+)$");
    for (const std::string& line : splitLines(text)) {
        std::smatch m;
        if (!std::regex_search(line, m, payload))
            continue;
        const int t = std::stoi(m[1]);
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << line; // each thread's lines in its own order
        EXPECT_EQ(m[3].str(), std::string(40, 'a' + t)) << line;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);
}

// Threads that still log while the log closes (a worker reporting its exit) must
// land before the footer or be dropped, never after the closing mark.
TEST(ConsoleLogger, ClosingWhileOtherThreadsLogKeepsTheMarkLast)
{
    const std::string path = testDir() + "/closing.log";
    auto* logger = new ConsoleLogger;
    ASSERT_TRUE(logger->open(path));
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            ++started;
            while (!stop.load())
                logInfo("WorkerThread::onExit()");
        });
    while (started.load() < 4)
        std::this_thread::yield();
    delete logger;
    stop = true;
    for (std::thread& t : threads)
        t.join();
    expectClosedLog(readWholeFile(path));
}

// Every line written while a document is read passes one counter, whatever wrote it:
// ten errors, ten warnings and a hundred info lines, then one with the count at the
// end; a document read inside another counts into it; other threads and no open
// document write every line.
TEST(DocumentLines, TenLinesThenOneCountPerDocument)
{
    tessiv::test::LogCapture log;
    logInfo("outside ", 1);
    {
        DocumentLines bank("bank file b.xml");
        for (int i = 0; i < 1000; ++i) {
            logError("missing sample ", i);
            logWarning("region ", i, " skipped");
        }
        {
            DocumentLines program("program file p.xml");
            logInfo("unknown element ", "inner");
            for (int i = 0; i < 200; ++i)
                logInfo("progress ", i);
            tvklog::writeLine('E', "written directly");
        }
        EXPECT_EQ(log.count("more lines"), 0) << "the inner document counted into the outer";
        std::thread other([] { logInfo("another thread"); });
        other.join();
    }
    std::vector<std::string> expected = {"outside 1"};
    for (int i = 0; i < 10; ++i) {
        expected.push_back("missing sample " + std::to_string(i));
        expected.push_back("region " + std::to_string(i) + " skipped");
    }
    expected.push_back("unknown element inner");
    for (int i = 0; i < 99; ++i)
        expected.push_back("progress " + std::to_string(i));
    expected.push_back("another thread");
    expected.push_back("bank file b.xml: 2082 more lines not shown (991 E:, 990 W:, 101 I:)");
    EXPECT_EQ(log.messages(), expected);
    EXPECT_EQ(log.lines().back().rfind("E:", 0), 0u) << "the count carries the gravest tag it holds";
    logInfo("outside ", 2);
    EXPECT_EQ(log.count("outside 2"), 1);
    {
        DocumentLines quiet("quiet.xml");
        logWarning("one line");
    }
    EXPECT_EQ(log.count("quiet.xml"), 0) << "a document within its ten lines adds no count";
}

namespace {
struct Composed {
    int* times;
};
std::ostream& operator<<(std::ostream& out, const Composed& c)
{
    ++*c.times;
    return out << "composed";
}
} // namespace

// A line the counter holds back costs no composing: a file of a million faults is
// read at the speed of its reader.
TEST(DocumentLines, HeldLinesAreNotComposed)
{
    tessiv::test::LogCapture log;
    int times = 0;
    {
        DocumentLines junk("junk.vgm");
        for (int i = 0; i < 1000; ++i)
            logWarning("command ", Composed{&times});
    }
    EXPECT_EQ(times, int(DocumentLines::kShown));
    EXPECT_EQ(log.count("junk.vgm: 990 more lines not shown (990 W:)"), 1) << log.text();

    // A read an audio thread may start (the player's next song) enters its counter
    // without allocating; its count names it all the same.
    const std::string name = "songs.zip";
    uint64_t allocations = ~0ull;
    {
        tessiv::test::AllocationCounter counter(true);
        {
            DocumentLines next("chip-music file", name);
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    {
        DocumentLines next("chip-music file", name);
        for (int i = 0; i < 11; ++i)
            logError("member ", i);
    }
    EXPECT_EQ(log.count("chip-music file songs.zip: 1 more lines not shown (1 E:)"), 1) << log.text();
}

namespace {

template <typename... Args>
std::string streamed(const Args&... args)
{
    std::ostringstream out;
    (out << ... << args);
    return out.str();
}
} // namespace

// An audio thread's lines take no lock, write nothing and allocate nothing: they are
// queued while another thread holds the log lock in a stuck write, and reach the log
// afterwards as an ostream composes them, with the audio thread's id.
TEST(AudioThreadLines, AreQueuedWithoutLockWriteOrAllocationAndReachTheLog)
{
    tessiv::test::HeldStream sink;
    std::ostream stream(&sink);
    tvklog::setStream(&stream);
    sink.hold();
    std::thread stuck([] { logInfo("a line of another thread"); });
    ASSERT_TRUE(tessiv::test::eventually([&] { return sink.waiting(); }));

    const std::string name(40, 'n'); // past the short-string room: a copy would allocate
    const double value = 1234567.891;
    const float small = 0.1f;
    const void* pointer = &sink;
    std::atomic<bool> done{false};
    uint64_t allocations = ~0ull;
    std::thread::id audioId;
    uint64_t audioSelf = 0;
    std::thread audio([&] {
        audioId = std::this_thread::get_id();
        audioSelf = uint64_t(pthread_self());
        tvklog::AudioThreadScope scope;
        EXPECT_TRUE(tvklog::onAudioThread());
        tessiv::test::AllocationCounter counter(true);
        logWarning(pointer, " instrument: region <#", 3, "> (sample ", name, ") at ", value, " and ", small, " ",
                   int64_t(-42), ' ', true, " uint ", 7u, " hex ", std::hex, 255u, std::dec, " ", 10);
        logError("a line with a\ncontrol character");
        logInfo(std::string_view("viewed"), " ", 1e308 * 10.0);
        allocations = counter.count();
        done = true;
    });
    EXPECT_TRUE(tessiv::test::eventually([&] { return done.load(); })) << "the audio thread waited for the lock";
    sink.release();
    audio.join();
    stuck.join();
    EXPECT_FALSE(tvklog::onAudioThread());
    EXPECT_EQ(allocations, 0u);
    EXPECT_FALSE(sink.writtenBy(audioId));

    tvklog::drainQueuedLines();
    tvklog::setStream(nullptr);
    const std::string text = sink.text();
    const std::string prefix = ":" + std::to_string(audioSelf) + ":";
    const std::vector<std::string> expected = {
        "W:" + streamed(pointer, " instrument: region <#", 3, "> (sample ", name, ") at ", value, " and ", small, " ",
                        int64_t(-42), ' ', true, " uint ", 7u, " hex ", std::hex, 255u, std::dec, " ", 10),
        "E:a line with a\\ncontrol character", "I:" + streamed("viewed", " ", 1e308 * 10.0)};
    for (const std::string& line : expected) {
        const size_t at = text.find(line.substr(2));
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
        const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        const std::string whole = text.substr(start, text.find('\n', at) - start);
        EXPECT_EQ(whole.substr(0, 2), line.substr(0, 2)) << whole;
        EXPECT_NE(whole.find(prefix), std::string::npos) << "the raising thread's id: " << whole;
    }
    EXPECT_LT(text.find("a line of another thread"), text.find("instrument: region <#3>"));
}

// A full queue keeps the lines it holds and counts the others; the count is written
// with them. A text past the room is cut, never spilled.
TEST(AudioThreadLines, AFullQueueCountsTheLinesItDrops)
{
    tessiv::test::LogCapture log;
    const unsigned long long droppedBefore = tvklog::droppedQueuedLines();
    std::thread audio([] {
        tvklog::AudioThreadScope scope;
        for (size_t i = 0; i < tvklog::kQueuedLines + 10; ++i)
            logWarning("queued ", i, " ", std::string(2000, 'x'));
    });
    audio.join();
    EXPECT_EQ(tvklog::droppedQueuedLines() - droppedBefore, 10u);
    EXPECT_EQ(log.count(":queued "), int(tvklog::kQueuedLines)) << log.text();
    EXPECT_EQ(log.count("W:"), int(tvklog::kQueuedLines) + 1);
    EXPECT_EQ(log.count("10 lines of an audio thread were dropped: their queue was full"), 1) << log.text();
    for (const std::string& m : log.messages()) {
        if (m.rfind("queued ", 0) == 0) {
            EXPECT_EQ(m.size(), tvklog::kQueuedTextRoom) << m;
        }
    }
}

// With a log file open, its own thread writes the queue out with no other line to
// prompt it; a line still queued at the close lands before the footer.
TEST(AudioThreadLines, TheOpenLogWritesThemOnItsOwnAndBeforeItsFooter)
{
    const std::string path = testDir() + "/audio.log";
    auto* logger = new ConsoleLogger;
    ASSERT_TRUE(logger->open(path));
    const auto raise = [](const char* text) {
        std::thread audio([text] {
            tvklog::AudioThreadScope scope;
            logWarning(text);
        });
        audio.join();
    };
    raise("first audio line");
    EXPECT_TRUE(tessiv::test::eventually(
        [&] { return readWholeFile(path).find("W:", 0) != std::string::npos &&
                     readWholeFile(path).find(":first audio line\n") != std::string::npos; }));
    raise("last audio line");
    delete logger;
    const std::string text = readWholeFile(path);
    expectClosedLog(text);
    const size_t last = text.find(":last audio line\n");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_LT(last, text.find(" closed on: "));
}

// The mark is the thread's own: a scope within a scope leaves the thread an audio
// thread until the outer one ends, and every thread inside a scope at once is one,
// however many a host runs (a machine of 128 cores runs more than 64).
TEST(AudioThreadLines, EveryThreadInsideAScopeIsMarkedNestingIncluded)
{
    {
        tvklog::AudioThreadScope outer;
        {
            tvklog::AudioThreadScope inner;
            EXPECT_TRUE(tvklog::onAudioThread());
        }
        EXPECT_TRUE(tvklog::onAudioThread()) << "the inner scope's end unmarked the thread";
    }
    EXPECT_FALSE(tvklog::onAudioThread());

    constexpr int kThreads = 80;
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0, marked = 0;
    bool leave = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            tvklog::AudioThreadScope scope;
            std::unique_lock<std::mutex> lock(mutex);
            ++inside;
            marked += tvklog::onAudioThread() ? 1 : 0;
            changed.notify_all();
            changed.wait(lock, [&] { return leave; });
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inside == kThreads; });
        leave = true;
    }
    changed.notify_all();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(marked, kThreads);
    EXPECT_FALSE(tvklog::onAudioThread()) << "another thread's scope marked this one";
}

// A child forked while an audio thread's line waits in the queue starts with none:
// the parent writes it, once, and the child's own lines reach the file.
TEST(AudioThreadLines, AForkedChildDoesNotWriteTheParentsQueuedLines)
{
    const std::string path = testDir() + "/forked.log";
    std::ofstream file(path, std::ios::binary);
    tvklog::setStream(&file);
    std::thread audio([] {
        tvklog::AudioThreadScope scope;
        logWarning("a queued line of the parent");
    });
    audio.join();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        logInfo("a line of the child");
        tvklog::drainQueuedLines();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    tvklog::drainQueuedLines();
    tvklog::setStream(nullptr);
    file.close();
    const std::string text = readWholeFile(path);
    const auto count = [&](const std::string& needle) {
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(":a queued line of the parent\n"), 1) << text;
    EXPECT_EQ(count(":a line of the child\n"), 1) << text;
}
