/*
 * Runs the two download calls, one into an open FILE and one into a string, against a local HTTP
 * server started afresh for every test. The server's standard output is a pipe from which the
 * fixture reads the port, so a test body starts once the address is known. Two helpers turn the
 * outcome of a transfer, including what it left behind on failure, into one string to compare.
 * Tests that look at messages open a LogCapture before the transfer they examine.
 */
#include <TVK/Download.h>

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using tessiv::test::LogCapture;
using tessiv::test::readWholeFile;
using tessiv::test::testDir;

namespace {

// The test server on 127.0.0.1 with an ephemeral port; it ends itself when this
// process goes away, and is ended here after each test.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server is local: no proxy from the environment may step in.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, which is how its port
        // number gets back here.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string script = tessiv::test::fixturePath("../tools/http_test_server.py");
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()), nullptr};
        const int rc = posix_spawn(&m_server, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end: while it stays open, a child that dies without
        // printing would give no end of file and the read below would wait forever.
        close(fds[1]);
        ASSERT_EQ(rc, 0);
        FILE* out = fdopen(fds[0], "r");
        ASSERT_TRUE(out);
        int port = 0;
        // This blocks until a number or the end of the pipe arrives, so no sleep or retry is
        // needed before the first request.
        const bool read = std::fscanf(out, "%d", &port) == 1;
        std::fclose(out);
        ASSERT_TRUE(read && port > 0) << "the test server did not start";
        m_base = "http://127.0.0.1:" + std::to_string(port);
    }

    void TearDown() override
    {
        // The id is still -1 if set-up stopped before the spawn, and kill with -1 would signal
        // every process this user may signal.
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }

    std::string url(const std::string& path) const { return m_base + path; }

    // downloadURLToFile into a new file; the file's bytes, or "(failed)".
    std::string toFile(const std::string& address, const TransferLimits& limits = TransferLimits())
    {
        const std::string path = testDir() + "/download.bin";
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_TRUE(file);
        // The descriptor number is taken now because the stream may not be touched after the call;
        // fcntl then answers -1 for a number that is no longer open.
        const int fd = fileno(file);
        const bool ok = downloadURLToFile(file, address, limits);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the file is closed in every case";
        return ok ? readWholeFile(path) : "(failed)";
    }

    // DownloadURLTextContents into a text that starts as "(untouched)".
    std::string toText(const std::string& address, const std::string& agent = "",
                       const TransferLimits& limits = TransferLimits())
    {
        std::string text = "(untouched)";
        const bool ok = DownloadURLTextContents(address, text, agent, limits);
        // A failure that altered the string gets its own answer, so each test expecting "(failed)"
        // also checks that the caller's text was left alone.
        return ok ? text : (text == "(untouched)" ? "(failed)" : "(failed, text changed)");
    }

    pid_t m_server = -1;
    std::string m_base;
};

// Bytes run from 1 to 255 and start over: index 254 gives 255 and index 255 gives 1. No byte is
// zero, because the text form cuts there.
std::string bigBody(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(i % 255 + 1);
    return body;
}

bool hasErrorLine(const LogCapture& log, const std::string& needle)
{
    std::istringstream lines(log.text());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("E:", 0) == 0 && line.find(needle) != std::string::npos)
            return true;
    return false;
}

TEST_F(DownloadTest, BodySentInChunksArrivesWholeInBothForms)
{
    // This is 1048576 bytes, exactly the default text limit, so the text form must accept a body
    // that just reaches it. The bodies are compared inside EXPECT_TRUE to keep a megabyte out of a
    // failure message.
    const std::string expected = bigBody(1 << 20);
    LogCapture log;
    EXPECT_TRUE(toFile(url("/big")) == expected);
    EXPECT_EQ(log.count("progess title:Downloading " + url("/big") + " max:100"), 1);
    EXPECT_TRUE(toText(url("/big")) == expected);
    EXPECT_TRUE(toText(url("/to-big")) == expected) << "redirects within http are followed";
}

TEST_F(DownloadTest, TextFormCutsAtZeroAndKeepsTextOnAnEmptyBody)
{
    struct Case {
        const char* path;
        const char* agent;
        const char* text;
    } const cases[] = {
        {"/nul", "", "abc"},
        {"/empty", "", "(untouched)"},
        {"/ua", "Castine/2.124", "Castine/2.124"},
    };
    // The empty body counts as success: toText returns "(untouched)" rather than "(failed)".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(toText(url(c.path), c.agent), c.text);
    }
}

TEST_F(DownloadTest, HttpErrorStatusIsAFailureInBothForms)
{
    LogCapture log;
    EXPECT_EQ(toFile(url("/missing")), "(failed)");
    EXPECT_TRUE(hasErrorLine(log, "CurlError:"));
    EXPECT_EQ(toText(url("/missing")), "(failed)");
    // Code 22 is libcurl's CURLE_HTTP_RETURNED_ERROR, given for a status of 400 or above when
    // failing on errors is asked for.
    EXPECT_TRUE(hasErrorLine(log, "DownloadURLTextContents - CURLCode: 22 for " + url("/missing")));
}

TEST_F(DownloadTest, ClosedPortLogsTheCodeAndThenLibcurlsText)
{
    // A port held by a socket that is bound but not listening: connections are refused,
    // and no other program can take the port while the test runs.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero here, so the kernel picks a free one and getsockname tells which.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

    LogCapture log;
    EXPECT_EQ(toText(closed), "(failed)");
    const std::vector<std::string> lines = log.messages();
    // The count is taken before the file form runs, since that adds lines of its own.
    ASSERT_EQ(lines.size(), 2u) << log.text();
    EXPECT_EQ(lines[0], "DownloadURLTextContents - CURLCode: 7 for " + closed);
    EXPECT_FALSE(lines[1].empty());
    EXPECT_TRUE(hasErrorLine(log, lines[0]));
    EXPECT_TRUE(hasErrorLine(log, lines[1]));
    EXPECT_EQ(toFile(closed), "(failed)");
    close(probe);
}

TEST_F(DownloadTest, OnlyHttpAndHttpsAreSpoken)
{
    for (const std::string& address : {url("/to-file"), std::string("ftp://127.0.0.1:9/f"),
                                       std::string("file:///etc/hostname")}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(toText(address), "(failed)");
        EXPECT_EQ(toFile(address), "(failed)");
    }
}

TEST_F(DownloadTest, TextOverItsLimitFailsWhileAFileMayBeLarger)
{
    LogCapture log;
    // One byte over the limit fails in the text form, while the same address gives the whole
    // 1048577 bytes as a file.
    EXPECT_EQ(toText(url("/big+1")), "(failed)");
    EXPECT_EQ(log.count("DownloadURLTextContents - text over 1048576 bytes for " + url("/big+1")), 1);
    EXPECT_EQ(toFile(url("/big+1")).size(), (1u << 20) + 1);
    TransferLimits small;
    // The text before the zero is three bytes and would fit, so this failure shows that the limit
    // applies to the body received, not to the text after the cut.
    small.maxTextBytes = 3;
    EXPECT_EQ(toText(url("/nul"), "", small), "(failed)");
}

TEST_F(DownloadTest, StalledTransferEndsAfterTheLowSpeedTime)
{
    TransferLimits quick;
    quick.lowSpeedSeconds = 1;
    LogCapture log;
    EXPECT_EQ(toText(url("/stall"), "", quick), "(failed)");
    // Code 28 is libcurl's time-out; the limit of one second keeps the test short.
    EXPECT_EQ(log.count("DownloadURLTextContents - CURLCode: 28 for " + url("/stall")), 1);
}

} // namespace
