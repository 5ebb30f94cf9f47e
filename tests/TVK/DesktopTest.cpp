/*
 * Checks which targets openURL and editFile hand to the desktop's opener and which they refuse,
 * and how the question functions answer. The fixture puts a fake xdg-open ahead of the real one
 * and names a record file through the environment; the fake writes its argument there, and
 * opened() waits for it. Refusals are shown by an unchanged child count, a log line and the
 * absence of a record. The fixture changes process-wide environment variables, so TearDown has to
 * put them back.
 */
#include <TVK/Desktop.h>

#include "DialogStandIn.h"
#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using tessiv::test::LogCapture;
using tessiv::test::testDir;

namespace {

// Puts the fake xdg-open first on PATH for the life of the test.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        // Copied into a string because the setenv below may invalidate the pointer from getenv.
        m_oldPath = path ? path : "";
        setenv("PATH", (tessiv::test::fixturePath("dialogs/bin") + ":" + m_oldPath).c_str(), 1);
        m_record = testDir() + "/opened";
        setenv("FAKE_DESKTOP_LOG", m_record.c_str(), 1);
    }

    void TearDown() override
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        unsetenv("FAKE_DESKTOP_LOG");
    }

    std::string file(const std::string& name, mode_t mode = 0644) const
    {
        const std::string path = testDir() + "/" + name;
        EXPECT_TRUE(tessiv::test::writeWholeFile(path, "content\n"));
        // An explicit chmod gives the exact mode, whatever the umask was when the file was
        // created.
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    // What the fake xdg-open received, once it has finished writing.
    std::string opened() const
    {
        // Waits for the separate ".done" file, since the record may exist while still incomplete.
        // Gives up after 3000 rounds of 10 ms, about 30 seconds, and then reads whatever is there.
        for (int i = 0; i < 3000 && !std::ifstream(m_record + ".done").good(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return tessiv::test::readWholeFile(m_record);
    }

    // Must run before each open: a leftover ".done" would make opened() return at once with the
    // previous target. Removing files that do not exist yet is harmless.
    void forgetRecord() const
    {
        std::remove(m_record.c_str());
        std::remove((m_record + ".done").c_str());
    }

    std::string m_oldPath;
    std::string m_record;
};

TEST_F(DesktopTest, WebAddressesAndPlainFilesAreOpenedAsOneArgument)
{
    const std::string notes = file("notes with blanks.txt");
    const std::string targets[] = {
        "https://example.org/a",
        "HTTP://example.org/a?b=c d",
        "mailto:someone@example.org",
        notes,
        "file://" + testDir() + "/notes%20with%20blanks.txt",
        "file://localhost" + notes,
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        forgetRecord();
        EXPECT_TRUE(openURL(target));
        // The target must arrive exactly as given: blanks do not split it, "%20" is not decoded
        // and "HTTP" keeps its case.
        EXPECT_EQ(opened(), target + "\n");
    }
    forgetRecord();
    EXPECT_TRUE(editFile(notes));
    EXPECT_EQ(opened(), notes + "\n");
}

TEST_F(DesktopTest, EverythingElseIsRefusedWithoutStartingAChild)
{
    // The name looks harmless, so only the executable bit can cause the refusal. The launcher is
    // the reverse: not executable, but refused for its extension.
    const std::string program = file("tool.txt", 0755);
    const std::string launcher = file("app.desktop");
    const std::string disguised = testDir() + "/readme.txt";
    // A link ending in ".txt" that leads to the launcher; judging the link's own name would let it
    // through.
    ASSERT_EQ(symlink(launcher.c_str(), disguised.c_str()), 0);
    mkdir((testDir() + "/folder").c_str(), 0755);
    // remote.txt really exists, so that entry is refused for its host, not for a missing file.
    const std::string targets[] = {
        "",
        "-x",
        "--help",
        "javascript:alert(1)",
        "ftp://h/f",
        "data:text/html,hi",
        "http:relative",
        program,
        launcher,
        disguised,
        "file://" + launcher,
        "file://" + program,
        "file://otherhost" + file("remote.txt"),
        "file://" + testDir() + "/bad%zz",
        testDir() + "/missing.txt",
        testDir() + "/folder",
    };
    // Children already finished may linger until the next open reaps them.
    const std::size_t childrenBefore = tessiv::test::childProcesses().size();
    LogCapture log;
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(openURL(target));
        EXPECT_EQ(tessiv::test::childProcesses().size(), childrenBefore);
        EXPECT_EQ(log.count("openWithDesktop: refused '" + target + "'"), 1);
    }
    EXPECT_FALSE(editFile(program));
    EXPECT_EQ(tessiv::test::childProcesses().size(), childrenBefore);
    EXPECT_FALSE(std::ifstream(m_record).good());
    std::istringstream lines(log.text());
    int errorLines = 0;
    for (std::string line; std::getline(lines, line);)
        errorLines += line.rfind("E:", 0) == 0;
    // One error line for each of the 16 targets plus one for the editFile call, 17 in total.
    EXPECT_EQ(errorLines, int(std::size(targets)) + 1);
}

TEST_F(DesktopTest, QuestionsGoThroughTheManagerAndAlwaysAnswerOne)
{
    tessiv::test::StandInDialogManager manager;
    setDialogProgramPaths(tessiv::test::fixturePath("dialogs/fake-dialog"), "");
    setenv("FAKE_DIALOG_LOG", (testDir() + "/box").c_str(), 1);
    setenv("FAKE_DIALOG_STATUS", "1", 1);
    int context = 0;
    // No real answer has this value, so a completion that never runs cannot pass for a 1.
    int answer = -1000;
    const PopupRequest request{&manager, [&](int a) { answer = a; }};
    testing::internal::CaptureStdout();
    // The call returns 1 straight away; the user's choice comes later, while the manager is
    // polled. The lambda writes to answer by reference, so answer must outlive that polling.
    EXPECT_EQ(askYesNo(&request, "T", "replace?", &context), 1);
    EXPECT_EQ(manager.askedContext, &context);
    EXPECT_TRUE(manager.pollUntilDone());
    EXPECT_EQ(answer, 1) << "the user's No arrives through the completion";
    EXPECT_EQ(askOkCancel(nullptr, "T", "go on?"), 1) << "even with nobody to ask";
    testing::internal::GetCapturedStdout();
    // Program paths and variables outlast the test, so they are cleared for later ones. The checks
    // above use EXPECT, which lets a failure still reach this point.
    setDialogProgramPaths("", "");
    unsetenv("FAKE_DIALOG_STATUS");
    unsetenv("FAKE_DIALOG_LOG");
}

} // namespace
