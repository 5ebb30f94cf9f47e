/*
 * Sends the dropURL and launch_url commands to a real engine and checks what ends up on disk, in
 * the log and in the record of the fake xdg-open. A dropped link becomes a file in the Downloads
 * folder, is filled on the worker thread and is imported by a later updateViews() call, so the
 * tests poll that method until pendingDownloads() is 0. The fixture owns the server process, the
 * changed environment and the engine, and takes them down in an order that lets the server end by
 * itself. Failure cases must leave the Downloads folder empty.
 */
#include "EngineFixture.h"

#include <TVK/Files.h>
#include <TVK/Paths.h>
#include <TVK/WorkerThread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessiv::Vexa;
using tessiv::test::EngineCase;
using tessiv::test::eventually;
using tessiv::test::fixturePath;
using tessiv::test::LogCapture;
using tessiv::test::readWholeFile;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// Lists the names in a folder without those that start with a dot, which also drops "." and "..".
// A folder that cannot be opened gives the same empty list as an empty one. The result is sorted
// because readdir promises no order and the tests compare whole lists.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether this process holds a descriptor open on the file.
bool openHere(const std::string& path)
{
    // Entries of /proc/self/fd are symbolic links to what the descriptors have open, so the path
    // must be spelled exactly as the kernel reports it.
    bool open = false;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            char target[4096] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            // readlink writes no terminating zero, so the length it returns bounds the string. It
            // fails on "." and "..", which the n > 0 test then skips.
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && path == std::string(target, size_t(n)))
                open = true;
        }
        ::closedir(dir);
    }
    return open;
}

// The productID matches the 9901 in the Product.xml that SetUp writes. The text is also compared
// with the downloaded file byte for byte.
const char kPreset[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<Preset version=\"1\" productID=\"9901\"><Target name=\"Root\" type=\"Root\"/></Preset>\n";

} // namespace

// A local web server (tests/fixtures/net/serve.py) on a free port, a fake xdg-open
// first on PATH that records its arguments, and an engine on a product made in the
// test folder.
class engine_urls : public EngineCase {
protected:
    void SetUp() override
    {
        EngineCase::SetUp();
        const std::string served = testDir() + "/served";
        ASSERT_TRUE(writeWholeFile(served + "/Warm.castinep", kPreset));
        ASSERT_TRUE(writeWholeFile(served + "/bank.xml", readWholeFile(fixturePath("import/bank.xml"))));
        startServer(served);

        const std::string bin = testDir() + "/bin";
        m_record = testDir() + "/xdg-open.txt";
        // printf repeats its format for each argument, so every argument ends up on a line of its
        // own, and >> keeps the lines of earlier launches. recorded() relies on this layout.
        ASSERT_TRUE(writeWholeFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$XDG_OPEN_RECORD\"\n"));
        ::chmod((bin + "/xdg-open").c_str(), 0755);
        // The value is copied before setenv, which may invalidate the pointer from getenv;
        // TearDown puts the copy back.
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        ::setenv("PATH", (bin + ":" + m_oldPath).c_str(), 1);
        ::setenv("XDG_OPEN_RECORD", m_record.c_str(), 1);

        m_product = testDir() + "/product";
        ASSERT_TRUE(writeWholeFile(m_product + "/Product.xml",
                                   "<?xml version=\"1.0\"?>\n<Setup>\n"
                                   "  <Property name=\"vendor\" value=\"Tessiv\"/>\n"
                                   "  <Property name=\"product\" value=\"ProbeSine\"/>\n"
                                   "  <Property name=\"productID\" value=\"9901\"/>\n"
                                   "  <Property name=\"supportURL\" value=\"https://example.invalid\"/>\n"
                                   "  <Property name=\"import_bank\" value=\"1\"/>\n"
                                   "  <Multi><Slot id=\"0\"/></Multi>\n</Setup>\n"));
        m_engine = std::make_unique<Engine>();
        const EngineOpenRecord record = openRecord(m_product);
        ASSERT_TRUE(m_engine->open(&record, nullptr, 0));
        m_downloads = m_engine->userDataFolder() + "/Downloads";
    }
    void TearDown() override
    {
        // The engine goes first, while the server and the fake xdg-open are still in place.
        m_engine.reset();
        if (m_serverIn >= 0)
            ::close(m_serverIn); // serve.py ends when its stdin closes
        // The server's stdin has to be closed before this wait, or it would not end and waitpid
        // would block. The test for > 0 matters too: with the initial -1, waitpid would wait for
        // just any child.
        if (m_server > 0) {
            int status = 0;
            ::waitpid(m_server, &status, 0);
        }
        ::setenv("PATH", m_oldPath.c_str(), 1);
        ::unsetenv("XDG_OPEN_RECORD");
        EngineCase::TearDown();
    }
    void startServer(const std::string& folder)
    {
        // "in" becomes the server's stdin and is written by nobody, it only signals the end by
        // closing; "out" is its stdout and brings back the port number.
        int in[2], out[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        const std::string script = fixturePath("net/serve.py");
        m_server = ::fork();
        ASSERT_GE(m_server, 0);
        // The child must close its copy of in[1]: while any write end is open, its stdin never
        // reaches end of file. If execl fails, _exit leaves without running the exit handlers
        // inherited from the test process; the parent then reads no digits, gets port 0 and fails
        // the check below.
        if (m_server == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_serverIn = in[1];
        char line[32] = {};
        size_t got = 0;
        // Reads byte by byte up to the newline and no further than 31 bytes, so the zeroed buffer
        // stays terminated for atoi. End of file before any byte leaves it empty, which gives 0.
        while (got + 1 < sizeof line) {
            const ssize_t n = ::read(out[0], line + got, 1);
            if (n <= 0 || line[got] == '\n')
                break;
            got += size_t(n);
        }
        ::close(out[0]);
        m_port = std::atoi(line);
        ASSERT_GT(m_port, 0) << "serve.py printed no port";
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    void command(const std::string& text, const std::string& value, uint64_t dataId = makeDataId(2, 0, 0))
    {
        m_engine->onCTRLCommand(dataId, text, value, 0);
    }
    // The transfer runs on the worker; the import comes with the next view update.
    void drop(const std::string& link, uint64_t dataId = makeDataId(2, 0, 0))
    {
        command("dropURL", link, dataId);
        // updateViews() runs before the count is read in each poll, because nothing else here
        // drives the engine's side of the transfer.
        ASSERT_TRUE(eventually([&] {
            m_engine->updateViews();
            return m_engine->pendingDownloads() == 0;
        }));
    }
    // Returns the complete lines written so far. Text after the last newline is left out, so a
    // record still being written, such as "a\nb", gives only "a".
    std::vector<std::string> recorded() const
    {
        std::vector<std::string> lines;
        std::string text = readWholeFile(m_record);
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }

    // -1 in these two marks a server that was not started, which TearDown checks before closing or
    // waiting.
    pid_t m_server = -1;
    int m_serverIn = -1;
    int m_port = 0;
    std::string m_record;
    std::string m_oldPath;
    std::string m_product;
    std::string m_downloads;
    std::unique_ptr<Engine> m_engine;
};

TEST_F(engine_urls, DroppedPresetIsDownloadedLoadedAndKept)
{
    // The editor addresses the link with its command category and the active slot: the
    // file is loaded into that instrument slot.
    LogCapture log;
    drop(url("/Warm.castinep"), makeDataId(9, 0, 0));
    const std::string kept = m_downloads + "/Warm.castinep";
    EXPECT_EQ(readWholeFile(kept), kPreset);
    EXPECT_EQ(log.count("(0,2,146,load:castinep," + kept + ",-1)"), 1) << log.text();
    EXPECT_EQ(log.count("E:"), 0) << log.text();
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    // The mask removes the file type bits; what remains must be read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Dropping it again never writes over the kept file.
    drop(url("/Warm.castinep?x=1"));
    // The query is not part of the file name, so both links ask for Warm.castinep and the second
    // copy gets the suffix -2. It sorts first because '-' comes before '.' in ASCII.
    EXPECT_EQ(filesIn(m_downloads), (std::vector<std::string>{"Warm-2.castinep", "Warm.castinep"}));
}

TEST_F(engine_urls, RefusedOrFailedDownloadsLeaveNothing)
{
    struct Row {
        const char* label;
        std::string url;
        const char* logged;
        int imports;
    };
    // The last column is the number of "Engine importFile:" lines. The bank is the only row that
    // downloads successfully, so its import is begun and then refused, while the other rows never
    // get that far.
    const Row rows[] = {
        {"404", url("/nothing.castinep"), "CurlError:", 0},
        {"redirect to a local file", url("/redirect-file"), "CurlError:", 0},
        {"file URL", "file:///etc/passwd", "only http and https", 0},
        {"other scheme", "gopher://127.0.0.1:" + std::to_string(m_port) + "/x.castinep", "only http and https", 0},
        {"downloaded bank is never installed", url("/bank.xml"), "a downloaded bank file is not installed", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        LogCapture log;
        drop(row.url);
        EXPECT_GE(log.count(row.logged), 1) << log.text();
        EXPECT_EQ(log.count("Engine importFile:"), row.imports);
        EXPECT_TRUE(filesIn(m_downloads).empty());
    }
}

// A listener that takes the connection and never answers: the command returns at
// once, nothing is imported while the transfer waits, and when the peer goes the
// failed transfer leaves no file, also after the engine that asked for it has closed.
TEST_F(engine_urls, ATransferThatHangsBlocksNeitherTheCommandNorTheClose)
{
    // The pass that closes the engine has to come last, since m_engine stays null after it.
    for (const bool closeEngine : {false, true}) {
        SCOPED_TRACE(closeEngine ? "engine closed meanwhile" : "engine stays");
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        // Zero initialisation leaves the port at 0, so the kernel picks a free one; getsockname
        // below reads it back in network byte order, hence the ntohs.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/Slow.castinep";

        LogCapture log;
        command("dropURL", silent);
        EXPECT_EQ(m_engine->pendingDownloads(), 1u);
        // The file exists under its final name as soon as the command returns, before a byte has
        // arrived.
        EXPECT_EQ(filesIn(m_downloads), (std::vector<std::string>{"Slow.castinep"}));
        // accept returns only once the transfer has connected, so from here on it is known to be
        // waiting for an answer.
        const int peer = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        m_engine->updateViews();
        EXPECT_EQ(log.count("Engine importFile:"), 0);
        if (closeEngine)
            m_engine.reset();
        ::close(peer);
        ::close(listener);
        // Closing the peer is what ends the transfer. With the engine gone there is no pending
        // count left to ask for, and only the removal of the file can be watched.
        ASSERT_TRUE(eventually([&] {
            if (m_engine)
                m_engine->updateViews();
            return (!m_engine || m_engine->pendingDownloads() == 0) && filesIn(m_downloads).empty();
        }));
        EXPECT_EQ(log.count("Engine importFile:"), 0);
    }
}

TEST_F(engine_urls, LaunchOpensOnlyWebAddressesAndProductFiles)
{
    struct Row {
        const char* value;
        std::string opened; // "" : refused
    };
    // $base_dir stands for the product folder. Starting with it is not enough: the fourth row
    // climbs out of the folder with ../ and must be refused, while the fifth stays inside and is
    // opened with the folder's path filled in.
    const Row rows[] = {
        {"-x", ""},
        {"javascript:x", ""},
        {"file:///etc/passwd", ""},
        {"file://localhost/$base_dir/../../../../../../etc/passwd", ""},
        {"file://localhost/$base_dir/Product.xml", "file://localhost/" + m_product + "/Product.xml"},
        {"https://example.org", "https://example.org"},
    };
    // Launches expected so far. The record file is shared by all rows, so waiting for this many
    // lines tells the new launch from the earlier ones.
    size_t expected = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        LogCapture log;
        command("launch_url", row.value);
        if (row.opened.empty()) {
            EXPECT_GE(log.count("E:"), 1) << log.text();
            continue;
        }
        ++expected;
        // xdg-open runs detached; wait for its record before the next one.
        ASSERT_TRUE(eventually([&] { return recorded().size() >= expected; }));
        EXPECT_EQ(recorded().back(), row.opened);
    }
    EXPECT_EQ(recorded().size(), 2u);
}

// A link dropped while the worker is stopping: the worker refuses the transfer, the
// file made for it is closed at once and deleted with the next update, and the engine
// waits for no download.
TEST_F(engine_urls, ADropWhileTheWorkerStopsIsRefusedAndLeavesNothing)
{
    // Held on the worker until opened: the stopping worker lives on until then.
    struct Gate : tessiv::WorkerUnit {
        // Atomic because the worker and the test thread both use these flags.
        std::atomic<bool> entered{false};
        std::atomic<bool> open{false};
        void handleRequest(int32_t, void*, const std::atomic<int32_t>*) override
        {
            entered = true;
            eventually([&] { return open.load(); }, 120);
        }
    } gate, probe;
    tessiv::WorkerThread* worker = tessiv::WorkerThread::instance();
    ASSERT_TRUE(worker->addToRequestQueue(&gate, 0, nullptr, nullptr, 0));
    // The worker must be inside the gate before die() is called, so that it is still busy while
    // the link is dropped.
    ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));
    std::atomic<int32_t> done{-1};
    // die() gets a thread of its own because the gate is opened further down on this one.
    std::thread stopper([&] {
        worker->die(&done);
        tessiv::WorkerThread::forget();
    });
    // Once die() has marked it, the worker takes nothing more.
    const bool refusing = eventually([&] { return !worker->addToRequestQueue(&probe, 0, nullptr, nullptr, 0); });

    LogCapture log;
    // The link is one the server can deliver, so a refusal can only come from the stopping worker.
    if (refusing)
        command("dropURL", url("/Warm.castinep"));
    // Both values are taken before updateViews(), which deletes the file. They are only checked
    // after the join.
    const std::vector<std::string> made = filesIn(m_downloads);
    const bool stillOpen = !made.empty() && openHere(m_downloads + "/" + made.front());
    m_engine->updateViews();
    // A probe queued before die() took effect waits on its own flag, so it has to be opened as
    // well as the gate.
    probe.open = true;
    gate.open = true;
    // No assertion that can leave the test stands between the start of the thread and this join:
    // destroying a joinable std::thread ends the process, and the worker may still be using gate
    // and probe, which live on this stack.
    stopper.join();

    ASSERT_TRUE(refusing);
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(log.count("the worker has stopped; " + url("/Warm.castinep") + " is not downloaded"), 1) << log.text();
    EXPECT_EQ(made, (std::vector<std::string>{"Warm.castinep"}));
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(m_engine->pendingDownloads(), 0u);
    EXPECT_TRUE(filesIn(m_downloads).empty());
}
