/*
 * Runs the file dialogs and message boxes of TVK against fake programs that record their command
 * line and give a prepared answer, so no test needs a screen or a user. A test sets the answer
 * through environment variables, starts a dialog with a request that holds a manager and a
 * completion, and polls the manager until the child has ended. The answer reaches the completion
 * during a poll, not the call that started the dialog. The program paths and the environment are
 * state of the whole process, so the fixture resets them around each of its tests, and the cases
 * inside a test remove the old record before they start.
 */
#include <TVK/Dialogs.h>

#include "DialogStandIn.h"
#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

using tessiv::test::fixturePath;
using tessiv::test::LogCapture;
using tessiv::test::StandInDialogManager;
using tessiv::test::testDir;
using Paths = std::vector<vktstring>;

namespace {

// Children inherit these from the test process, so a value left by one test would steer the fake
// in the next. LD_LIBRARY_PATH is listed because one test sets it to see that dialogs do not pass
// it on.
const char* const kFakeVariables[] = {"FAKE_DIALOG_LOG", "FAKE_DIALOG_ANSWER", "FAKE_DIALOG_ANSWER_FILE",
                                      "FAKE_DIALOG_STATUS", "FAKE_DIALOG_SLEEP", "FAKE_DIALOG_QUESTION_STATUS",
                                      "LD_LIBRARY_PATH"};

// The public starter hands boxes to a manager that keeps them in `queue`, as a frame does.
struct QueueManager : PopupModalDialogManager {
    // Not owned: the queue has to outlive the manager, so the tests declare it first.
    PopupQueue* queue;
    explicit QueueManager(PopupQueue* q) : queue(q) {}
    bool canOpenPopup(const vktstring&, const vktstring&, void*) override
    {
        // An idle queue is not enough: between the end of one box and the start of the next, boxes
        // may still wait, and a new one would overtake them.
        return queue->idle() && queue->waiting() == 0;
    }
    // Reached for a box that may run at once; from here on the queue's poll() watches it and calls
    // `done`.
    void setRunningPopup(MessageBoxProcess* box, const MessageBoxCompletion& done) override
    {
        queue->setRunning(box, done);
    }
    void popupFinished() override { queue->takeRunning(); }
    bool queuePopup(MessageBoxProcess* box, const MessageBoxCompletion& done) override
    {
        // True says that the queue has taken charge of the box, even when its bound is reached and
        // the box ends up as a number in the count box.
        queue->offer(box, done);
        return true;
    }
};

// Gives each test a fake zenity and an empty fake environment. Tests that need another program
// call use() or setDialogProgramPaths() themselves.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the setenv below, since the list holds FAKE_DIALOG_LOG too.
        for (const char* name : kFakeVariables)
            unsetenv(name);
        // A prefix, not a file: the records are m_log + ".args" and m_log + ".env", and some
        // tests' own scripts append to m_log + ".all".
        m_log = testDir() + "/fake";
        setenv("FAKE_DIALOG_LOG", m_log.c_str(), 1);
        use("zenity");
    }

    void TearDown() override
    {
        // Two empty paths bring back the lookup on PATH, so no later test inherits a fake.
        setDialogProgramPaths("", "");
        for (const char* name : kFakeVariables)
            unsetenv(name);
    }

    // Puts the fake program in place of "zenity" or "kdialog"; "none" leaves neither.
    void use(const std::string& program)
    {
        // The program that is not wanted gets a path that does not exist instead of "". With both
        // paths empty the lookup on PATH would begin, and "none" could find a program installed on
        // the machine.
        const std::string fake = fixturePath("dialogs/fake-dialog");
        const std::string missing = testDir() + "/no-such-program";
        setDialogProgramPaths(program == "zenity" ? fake : missing, program == "kdialog" ? fake : missing);
    }

    // Splits the record at line feeds, so an argument that holds one comes back as two entries.
    // The result is empty when no program has run since forgetRecord().
    std::vector<std::string> recordedArgs() const
    {
        std::vector<std::string> lines;
        std::istringstream in(tessiv::test::readWholeFile(m_log + ".args"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string recordedEnv() const { return tessiv::test::readWholeFile(m_log + ".env"); }

    void forgetRecord() const
    {
        // Without this, a case in which no program starts would read the record of the case before
        // and could pass or fail on it.
        std::remove((m_log + ".args").c_str());
        std::remove((m_log + ".env").c_str());
    }

    // For a child nobody polls: the fake writes the environment after the arguments.
    bool waitForRecord() const
    {
        for (int i = 0; i < 3000; ++i) {
            if (std::ifstream(m_log + ".env").good())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Starts one file dialog through the stand-in, polls it to its end and returns
    // the answer handed to the completion.
    Paths runToEnd(const std::function<void(const FileDialogRequest&)>& start)
    {
        StandInDialogManager manager;
        // The start value differs from an empty list, which is a valid answer (cancelled), so a
        // completion that is never called shows up in the comparison.
        Paths answer{"(completion not called)"};
        start(FileDialogRequest{&manager, [&](const Paths& paths) { answer = paths; }});
        // The lambda above writes to a local variable, so polling has to reach the end before this
        // method returns.
        EXPECT_TRUE(manager.pollUntilDone());
        return answer;
    }

    int boxToEnd(const std::function<void(const PopupRequest&)>& start)
    {
        StandInDialogManager manager;
        // Outside the answers the tests expect (-1, 0, 1 and 255), so it can only mean that the
        // completion was not called.
        int answer = -1000;
        start(PopupRequest{&manager, [&](int a) { answer = a; }});
        EXPECT_TRUE(manager.pollUntilDone());
        return answer;
    }

    std::string m_log;
};

// Status 0 of the question replaces the file; 1 (no) and 5 (closed) both give an empty answer. A
// typed "noext.wav" gets nothing added, so no second question follows.
TEST_F(DialogTest, SaveAsksBeforeTheAddedExtensionNamesAFileThatExists)
{
    // The program asks about the name typed; "noext" becomes "noext.wav", which it
    // never saw: that one is asked about before the answer names it.
    const std::string dir = testDir() + "/songs";
    mkdir(dir.c_str(), 0700);
    // The old content is compared at the end of each case, to show that agreeing to replace the
    // file does not yet touch it.
    tessiv::test::writeWholeFile(dir + "/noext.wav", "old");
    struct Case {
        const char* name;
        std::string typed;
        const char* questionStatus; // "" when no question may come
        bool localized;
        Paths answer;
    } const cases[] = {
        {"yes replaces", dir + "/noext", "0", false, {dir + "/noext.wav"}},
        {"no keeps the file", dir + "/noext", "1", false, {}},
        {"question closed", dir + "/noext", "5", false, {}},
        {"in the user's language", dir + "/noext", "0", true, {dir + "/noext.wav"}},
        {"a new file is not asked about", dir + "/fresh", "", false, {dir + "/fresh.wav"}},
        {"the typed name was the program's to ask", dir + "/noext.wav", "", false, {dir + "/noext.wav"}},
    };
    for (const char* program : {"zenity", "kdialog"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + ": " + c.name);
            use(program);
            setenv("FAKE_DIALOG_ANSWER", c.typed.c_str(), 1);
            // Status 99 guards the cases without a question: if one came after all, it would count
            // as a refusal, and the empty answer would not match the expected path.
            setenv("FAKE_DIALOG_QUESTION_STATUS", *c.questionStatus ? c.questionStatus : "99", 1);
            forgetRecord();
            // In the second text %s takes the file name without its folder, which gives "Remplacer
            // « noext.wav » ?".
            const FileDialogTexts texts{"Tous", "Remplacer « %s » ?", "Fichiers %s"};
            const Paths answer = runToEnd([&](const FileDialogRequest& r) {
                if (c.localized)
                    selectFile("Save", "wav", "", false, nullptr, r, texts);
                else
                    selectFile("Save", "wav", "", false, nullptr, r);
            });
            EXPECT_EQ(answer, c.answer);
            // Where a question came, two programs ran in turn, the save dialog and then the
            // question; the expected record is that of the question alone.
            const std::vector<std::string> args = recordedArgs();
            ASSERT_FALSE(args.empty());
            // With no question the save dialog was the last to run, so the record must not begin
            // with the option that asks one.
            if (!*c.questionStatus) {
                EXPECT_NE(args.front(), program == std::string("zenity") ? "--question" : "--yesno");
                continue;
            }
            const std::string text = c.localized ? "Remplacer « noext.wav » ?"
                                                 : "\"noext.wav\" already exists. Do you want to replace it?\n"
                                                   "Replacing it will overwrite its current contents.";
            // The record holds one argument a line, the text's own line feed included.
            std::string recorded;
            // recordedArgs() has split the default question at its line feed; joining the entries
            // again lets the whole command be compared as one string.
            for (const std::string& a : args)
                recorded += a + "\n";
            if (program == std::string("zenity"))
                EXPECT_EQ(recorded, "--question\n--ok-label=Yes\n--cancel-label=No\n--modal\n--no-markup\n--text=" +
                                        text + "\n--title=Save\n");
            else
                EXPECT_EQ(recorded, "--yesno\n" + text + "\n--title\nSave\n");
            EXPECT_EQ(tessiv::test::readWholeFile(dir + "/noext.wav"), "old") << "the dialog itself writes nothing";
        }
}

// The extension is added to an answer that begins with "/" and lacks it: "/x" becomes "/x.wav",
// "/x.wav" stays as it is, and "x" or an empty answer becomes an empty list without a question of
// its own.
TEST_F(DialogTest, SaveDialogAnswerGetsTheExtensionOnlyWhenItIsAPath)
{
    // Set in the test process so that its absence from the child's environment, checked at the
    // end, proves that it was removed on the way.
    setenv("LD_LIBRARY_PATH", "/opt/host/lib", 1);
    // One command for all cases: what the program prints must not influence how it was started.
    // The extension "wav" gives the filter "WAV files | *.wav", followed by the one for all files.
    const std::vector<std::string> command{"--file-selection", "--save", "--confirm-overwrite", "--title=T",
                                           "--filename=/d", "--file-filter=WAV files | *.wav",
                                           "--file-filter=All files | *"};
    struct Case {
        const char* printed;
        Paths answer;
    } const cases[] = {
        {"/x", {"/x.wav"}},
        {"/x.wav\n", {"/x.wav"}},
        {"/x.wa\n\n", {"/x.wa\n.wav"}}, // only one line feed is removed
        {"", {}},                      // cancelled
        {"x", {}},                     // not a path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        setenv("FAKE_DIALOG_ANSWER", c.printed, 1);
        forgetRecord();
        Paths answer = runToEnd([](const FileDialogRequest& r) {
            // The return value is empty even when a file gets chosen, because the dialog has only
            // just started; the path comes later through the completion.
            EXPECT_EQ(selectFile("T", "wav", "/d", false, nullptr, r), "");
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(recordedArgs(), command);
    }
    // The line feed in front lets the first name match as well. Searching for a name between two
    // line feeds finds whole names only, not a longer name that contains it.
    const std::string env = "\n" + recordedEnv(); // names, one a line
    EXPECT_EQ(env.find("\nLD_LIBRARY_PATH\n"), std::string::npos);
    EXPECT_NE(env.find("\nFAKE_DIALOG_LOG\n"), std::string::npos) << "the rest of the environment is kept";
}

TEST_F(DialogTest, CommandLinesOfEachProgramAndKind)
{
    using Start = std::function<void(const FileDialogRequest&)>;
    // One dialog per row: the call, the exact arguments it must produce, what the fake prints and
    // what the completion gets. An empty title, path or filter leaves its argument out. Several
    // chosen files arrive as one entry with the program's own separator, so "/a|/b\n" gives the
    // single string "/a|/b". kdialog takes the start path as a bare argument, so "-rf" is passed
    // as "./-rf" and cannot be read as an option.
    struct Case {
        const char* name;
        const char* program;
        Start start;
        std::vector<std::string> command;
        const char* printed;
        Paths answer;
    } const cases[] = {
        {"zenity open with filter", "zenity",
         [](const FileDialogRequest& r) { selectFile("T", "txt", "/d", true, nullptr, r); },
         {"--file-selection", "--title=T", "--filename=/d", "--file-filter=TXT files | *.txt",
          "--file-filter=All files | *"},
         "/x\n", {"/x"}},
        {"zenity save with the language's filter texts", "zenity",
         [](const FileDialogRequest& r) {
             // The texts are those for all files, for the replace question and for one type. The
             // %s of the last takes the extension in capitals: "Fichier %s" with "txt" gives
             // "Fichier TXT | *.txt".
             EXPECT_EQ(selectFile("T", "txt", "", false, nullptr, r, {"Tous les fichiers (*.*)", "", "Fichier %s"}),
                       "");
         },
         {"--file-selection", "--save", "--confirm-overwrite", "--title=T", "--file-filter=Fichier TXT | *.txt",
          "--file-filter=Tous les fichiers (*.*) | *"},
         "/x\n", {"/x.txt"}},
        {"zenity open several", "zenity",
         [](const FileDialogRequest& r) { EXPECT_TRUE(selectFileToOpen("T", "data", "", nullptr, r, true)); },
         {"--file-selection", "--multiple", "--title=T"}, "/a|/b\n", {"/a|/b"}},
        {"zenity folder", "zenity",
         [](const FileDialogRequest& r) { EXPECT_EQ(selectFolder("", r, "/d", nullptr), ""); },
         {"--file-selection", "--directory", "--filename=/d"}, "/d/e\n", {"/d/e"}},
        {"zenity typed open", "zenity",
         [](const FileDialogRequest& r) {
             // Only %s is filled in: "%d %s File" becomes "%d WAV File", with %d left standing. An
             // empty type is not dropped; it gives "%d  File" with the pattern "*.".
             EXPECT_EQ(selectFileOfTypes("T", {"wav", ""}, "/d", r, {"Any Type (*.*)", "", "%d %s File"}), "");
         },
         {"--file-selection", "--title=T", "--filename=/d", "--file-filter=%d WAV File | *.wav",
          "--file-filter=%d  File | *.", "--file-filter=Any Type (*.*) | *"},
         "/x.wav\n", {"/x.wav"}},
        {"kdialog typed open", "kdialog",
         [](const FileDialogRequest& r) { selectFileOfTypes("T", {"sfz"}, "", r, {}); },
         {"--getopenfilename", "--separate-output", "--title", "T"}, "/y\n", {"/y"}},
        {"kdialog folder", "kdialog", [](const FileDialogRequest& r) { selectFolder("T", r, "", nullptr); },
         {"--getexistingdirectory", "--title", "T"}, "/f\n", {"/f"}},
        {"kdialog path like an option", "kdialog",
         [](const FileDialogRequest& r) { selectFolder("T", r, "-rf", nullptr); },
         {"--getexistingdirectory", "--title", "T", "./-rf"}, "", {}},
        {"kdialog open several", "kdialog",
         [](const FileDialogRequest& r) { selectFileToOpen("T", nullptr, "/d", nullptr, r, true); },
         {"--getopenfilename", "--separate-output", "--multiple", "--title", "T", "/d"}, "/a\n/b\n", {"/a\n/b"}},
        {"kdialog save without filters", "kdialog",
         [](const FileDialogRequest& r) { selectFile("T", "wav", "/d", false, nullptr, r); },
         {"--getsavefilename", "--title", "T", "/d"}, "/x\n", {"/x.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each row, because the table changes between the two programs.
        use(c.program);
        setenv("FAKE_DIALOG_ANSWER", c.printed, 1);
        forgetRecord();
        EXPECT_EQ(runToEnd(c.start), c.answer);
        EXPECT_EQ(recordedArgs(), c.command);
    }
}

// A Linux pipe holds 64 KiB by default, so a child that prints 200 KiB blocks until somebody
// reads. Polling has to drain the pipe while the child runs; waiting for its exit first would
// never end.
TEST_F(DialogTest, AnswerLargerThanAPipeArrivesWhole)
{
    const std::string path = "/" + std::string(200 * 1024, 'p');
    // The answer goes through a file because Linux refuses to start a program with a single
    // environment string of more than 128 KiB.
    const std::string answerFile = testDir() + "/answer";
    ASSERT_TRUE(tessiv::test::writeWholeFile(answerFile, path + "\n"));
    setenv("FAKE_DIALOG_ANSWER_FILE", answerFile.c_str(), 1);
    const Paths answer = runToEnd([](const FileDialogRequest& r) { selectFile("T", nullptr, "", true, nullptr, r); });
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], path);
}

TEST_F(DialogTest, EndedDialogsLeaveNoChildBehind)
{
    // Counted first, since earlier tests in the same process may have left children that are still
    // to be reaped.
    const int zombiesBefore = tessiv::test::zombieCount();
    setDialogProgramPaths("/bin/true", ""); // quick to start; prints nothing, exits 0
    testing::internal::CaptureStdout();     // message boxes print their command lines
    int completed = 0;
    // Odd rounds run a file dialog, which must give an empty list because nothing is printed; even
    // rounds run a box, which must answer 0 from the exit status. Each right answer adds 1, so 100
    // means that every round completed as expected.
    for (int i = 0; i < 100; ++i) {
        if (i % 2) {
            completed += runToEnd([](const FileDialogRequest& r) {
                             selectFile("T", nullptr, "", true, nullptr, r);
                         }).empty();
        } else {
            completed += boxToEnd([](const PopupRequest& r) { askOkCancelBox(&r, "T", "go on?"); }) == 0;
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(completed, 100);
    // The answer can arrive before its child is reaped: wait, with a generous bound, for
    // the reaping rather than counting at one instant.
    for (int i = 0; i < 400 && tessiv::test::zombieCount() > zombiesBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // One child left unreaped per dialog would raise this number by up to 100.
    EXPECT_EQ(tessiv::test::zombieCount(), zombiesBefore);
}

// The fake sleeps for 60 seconds, so both children are certain to be running when the manager
// closes them.
TEST_F(DialogTest, ClosingEndsAndReapsChildrenThatStillRun)
{
    const auto earlier = tessiv::test::childProcesses();
    // Counts children whose pid was not there at the start. Zombies are included on purpose: a
    // child that was ended but not reaped would still be counted, so 0 proves both steps.
    const auto started = [&earlier] {
        size_t count = 0;
        for (const auto& c : tessiv::test::childProcesses())
            count += std::none_of(earlier.begin(), earlier.end(), [&c](const auto& e) { return e.pid == c.pid; });
        return count;
    };
    setenv("FAKE_DIALOG_SLEEP", "60", 1);
    StandInDialogManager manager;
    int completions = 0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(selectFileToOpen("T", nullptr, "", nullptr,
                                 FileDialogRequest{&manager, [&](const Paths&) { ++completions; }}, false));
    const PopupRequest box{&manager, [&](int) { ++completions; }};
    // Returns 1 at once, before anybody has answered; the real answer would come through the
    // completion.
    EXPECT_EQ(askYesNoBox(&box, "T", "go on?"), 1);
    testing::internal::GetCapturedStdout();
    // One tick while both children sleep must leave them running and call nothing.
    manager.pollOnce();
    EXPECT_EQ(started(), 2u) << "both children sleep";
    manager.closeRunning();
    EXPECT_FALSE(manager.busy());
    EXPECT_EQ(started(), 0u) << "ended and reaped, no zombie left";
    EXPECT_EQ(completions, 0);
    // closeRunning() relies on this: it closes both kinds whether or not one runs, so a null
    // pointer must be accepted.
    closeFileDialog(nullptr);
    closeMessageBox(nullptr);
}

// The text "-v" looks like an option. zenity gets it joined as "--text=-v", and kdialog gets it
// straight after --yesno, as that option's value.
TEST_F(DialogTest, MessageBoxAnswerIsTheExitStatus)
{
    struct Case {
        const char* program;
        const char* status;
        // A function pointer carries no default arguments, so the call below passes the context as
        // an explicit null, where other tests leave it out.
        int (*ask)(const PopupRequest*, const vktstring&, const vktstring&, void*);
        std::vector<std::string> command;
    } const cases[] = {
        {"zenity", "0", askYesNoBox,
         {"--question", "--ok-label=Yes", "--cancel-label=No", "--modal", "--no-markup", "--text=-v", "--title=T"}},
        {"zenity", "1", askOkCancelBox, {"--question", "--modal", "--no-markup", "--text=-v", "--title=T"}},
        {"kdialog", "1", askYesNoBox, {"--yesno", "-v", "--title", "T"}},
        {"kdialog", "0", askOkCancelBox, {"--yesno", "-v", "--yes-label", "OK", "--no-label", "Cancel", "--title", "T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.command[0] + " exits " + c.status);
        use(c.program);
        setenv("FAKE_DIALOG_STATUS", c.status, 1);
        forgetRecord();
        // Boxes print their command line on standard output when they start. The capture has to
        // surround the whole run, and it must be ended before the text can be compared.
        testing::internal::CaptureStdout();
        const int answer = boxToEnd([&](const PopupRequest& r) { EXPECT_EQ(c.ask(&r, "T", "-v", nullptr), 1); });
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, std::atoi(c.status));
        EXPECT_EQ(recordedArgs(), c.command);
        // The path of the program comes first, then its arguments in the order of the command.
        std::string lines = fixturePath("dialogs/fake-dialog") + "\n";
        for (const std::string& arg : c.command)
            lines += arg + "\n";
        EXPECT_EQ(printed, lines) << "every argument is printed on its own line";
    }
}

// A missing program is not an error for the caller: the dialog is handed to the manager as usual
// and ends at the next tick, so the completion is still called and code that waits for it goes on.
TEST_F(DialogTest, WithoutAProgramBoxesPrintAndEveryDialogEndsAtItsFirstPoll)
{
    use("none");
    StandInDialogManager manager;
    int answer = -1000;
    const PopupRequest request{&manager, [&](int a) { answer = a; }};
    testing::internal::CaptureStdout();
    // Returns 1 as with a program; that nobody could be asked shows only in the answer -1 given to
    // the completion.
    EXPECT_EQ(askOkCancelBox(&request, "T", "text"), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    manager.pollOnce();
    EXPECT_FALSE(manager.busy());
    EXPECT_EQ(answer, -1) << "nobody was asked";
    EXPECT_NE(printed.find("Tessiv OkCancel:T:text\n"), std::string::npos) << printed;

    // Starts non-empty, so that an empty list afterwards proves that the completion ran and
    // replaced it.
    Paths paths{"stale"};
    selectFile("T", "wav", "/d", false, nullptr, FileDialogRequest{&manager, [&](const Paths& p) { paths = p; }});
    manager.pollOnce();
    EXPECT_FALSE(manager.busy());
    EXPECT_TRUE(paths.empty());
}

// The file exists and may be executed, so it passes as a program; the failure comes only when the
// system tries to start it. That gives the box 255, apart from the -1 used when there is no
// program at all.
TEST_F(DialogTest, AProgramThatCannotStartGivesAnswer255AndAnEmptyChoice)
{
    // Executable, but its interpreter does not exist.
    const std::string broken = testDir() + "/broken-zenity";
    ASSERT_TRUE(tessiv::test::writeWholeFile(broken, "#!/no/such/interpreter\n"));
    ASSERT_EQ(chmod(broken.c_str(), 0755), 0);
    setDialogProgramPaths(broken, "");
    // Has to exist before the first dialog starts, because the failure is logged during the runs
    // below.
    LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(boxToEnd([](const PopupRequest& r) { askYesNoBox(&r, "T", "x"); }), 255);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(runToEnd([](const FileDialogRequest& r) { selectFile("T", nullptr, "", true, nullptr, r); }).empty());
    // One entry for the box and one for the file dialog.
    EXPECT_EQ(log.count("Dialog: cannot start " + broken), 2);
}

// The manager is asked before a child is started. When it refuses, the request is dropped: no
// program runs and the completion is never called.
TEST_F(DialogTest, NothingStartsUnlessTheManagerAccepts)
{
    StandInDialogManager manager;
    manager.refuse = true;
    int context = 0;
    bool completed = false;
    FileDialogRequest fileRequest{&manager, [&](const Paths&) { completed = true; }};
    EXPECT_EQ(selectFile("T", "wav", "/d", false, &context, fileRequest), "");
    // Checked straight after the first call, since every later question to the manager overwrites
    // askedContext.
    EXPECT_EQ(manager.askedContext, &context);
    EXPECT_FALSE(selectFileToOpen("T", nullptr, "/d", nullptr, fileRequest, false));
    EXPECT_EQ(selectFolder("T", fileRequest, "/d", nullptr), "");
    PopupRequest popupRequest{&manager, [&](int) { completed = true; }};
    // A refused box still returns 1, so the return value does not tell whether a box was shown. 0
    // stands for having no manager, as the calls further down show.
    EXPECT_EQ(askYesNoBox(&popupRequest, "T", "x", &context), 1);
    EXPECT_EQ(askOkCancelBox(&popupRequest, "T", "x"), 1);
    showInfoMessageBox(&popupRequest, "T", "x");
    // Three file dialogs and three boxes, each asked about exactly once.
    EXPECT_EQ(manager.canOpenCalls, 6);
    EXPECT_FALSE(manager.busy());

    // Without a manager there is nobody to ask.
    const FileDialogRequest noManager;
    const PopupRequest noPopupManager;
    EXPECT_FALSE(selectFileToOpen("T", nullptr, "/d", nullptr, noManager, false));
    EXPECT_EQ(askYesNoBox(&noPopupManager, "T", "x"), 0);
    EXPECT_EQ(askOkCancelBox(nullptr, "T", "x"), 0);
    // A request without a manager shows nothing. It differs from a null request, with which
    // showInfoMessageBox() shows a detached box.
    showInfoMessageBox(&noPopupManager, "T", "x");

    EXPECT_FALSE(completed);
    EXPECT_FALSE(std::ifstream(m_log + ".args").good()) << "no program ran";
}

// A null request makes an info box detached: no manager holds it and the test never polls it, yet
// the boxes must appear one after another, each once the one before has ended.
TEST_F(DialogTest, DetachedInfoBoxesWaitTheirTurn)
{
    // Children an earlier case left (a detached box ending) are not this case's.
    const auto earlier = tessiv::test::childProcesses();
    // Leaves zombies out, unlike the count in the closing test: here the question is how many
    // boxes are on the screen, and a box that has ended may wait a moment to be reaped.
    const auto started = [&earlier] {
        std::vector<tessiv::test::ChildProcess> out;
        for (const auto& c : tessiv::test::childProcesses())
            if (c.state != 'Z' &&
                std::none_of(earlier.begin(), earlier.end(), [&c](const auto& e) { return e.pid == c.pid; }))
                out.push_back(c);
        return out;
    };
    // The first box stays until it is told to go.
    const std::string release = testDir() + "/detached-release";
    std::remove(release.c_str());
    const std::string holder = testDir() + "/holding-dialog";
    // The script appends its arguments, because three boxes write to the same file. The one whose
    // arguments contain "first" then stays until the release file exists; the others end at once.
    ASSERT_TRUE(tessiv::test::writeWholeFile(
        holder, "#!/bin/bash\nprintf '%s\\n' \"$@\" >> \"$FAKE_DIALOG_LOG.all\"\n"
                "if [[ $* == *first* ]]; then while [[ ! -e " + release + " ]]; do sleep 0.05; done; fi\n"));
    ASSERT_EQ(chmod(holder.c_str(), 0755), 0);
    setDialogProgramPaths(holder, "");
    const std::string all = m_log + ".all";
    // forgetRecord() does not cover this file, and shownTexts() would count old lines as boxes of
    // this test.
    std::remove(all.c_str());
    const auto shownTexts = [&] {
        std::vector<std::string> texts;
        std::istringstream in(tessiv::test::readWholeFile(all));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("--text=", 0) == 0)
                texts.push_back(line.substr(7));
        return texts;
    };
    // Gives up after about 30 seconds and returns what is there, so a box that never came shows as
    // a difference in the comparison instead of a hang.
    const auto waitForTexts = [&](size_t count) {
        for (int i = 0; i < 3000 && shownTexts().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return shownTexts();
    };
    testing::internal::CaptureStdout();
    showInfoMessageBox(nullptr, "T", "first");
    // Makes sure that the first box is up before the others are offered; the checks below depend
    // on it.
    ASSERT_EQ(waitForTexts(1), std::vector<std::string>{"first"});
    showInfoMessageBox(nullptr, "T", "second");
    showInfoMessageBox(nullptr, "T", "third");
    // The box on the screen counts as pending too: one shown and two waiting make 3.
    EXPECT_EQ(pendingDetachedBoxes(), 3u);
    EXPECT_EQ(started().size(), 1u) << "the shown box is not ended by the next";
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"first"});
    // Creating the file ends the first box and lets the queue move on.
    std::ofstream(release) << "";
    EXPECT_EQ(waitForTexts(3), (std::vector<std::string>{"first", "second", "third"}));
    // The third text is recorded before its script has ended, so the count can still be 1 at this
    // point.
    for (int i = 0; i < 3000 && pendingDetachedBoxes() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pendingDetachedBoxes(), 0u) << "each ended and was reaped";
}

// A frame's queue under a flood: every box is either shown in its turn or counted in
// the box that follows the last one kept.
TEST_F(DialogTest, BoxesPastTheQueuesBoundAreCountedInABoxOfTheirOwn)
{
    struct Case {
        size_t offered;
        // One box runs and kMostWaiting wait, so with the bound at 32 there are 33 kept. Of 40
        // offered, 33 are shown and 7 are counted, and the count box makes 34. With 33 offered
        // nothing is left over and no count box appears.
        size_t shown;
        const char* last;
    } const cases[] = {
        {1 + PopupQueue::kMostWaiting, 1 + PopupQueue::kMostWaiting, "box 32"},
        {40, 1 + PopupQueue::kMostWaiting + 1, "7 more messages came while these were shown; the log holds them."},
        {2 + PopupQueue::kMostWaiting, 2 + PopupQueue::kMostWaiting,
         "1 more message came while these were shown; the log holds them."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        forgetRecord();
        const std::string all = m_log + ".all";
        std::remove(all.c_str());
        const std::string recorder = testDir() + "/recording-dialog";
        ASSERT_TRUE(tessiv::test::writeWholeFile(
            recorder, "#!/bin/bash\nprintf '%s\\n' \"$@\" >> \"$FAKE_DIALOG_LOG.all\"\n"));
        ASSERT_EQ(chmod(recorder.c_str(), 0755), 0);
        setDialogProgramPaths(recorder, "");
        PopupQueue queue;
        // Counts calls of the completion, which the count box must not add to.
        int answered = 0;
        testing::internal::CaptureStdout();
        QueueManager manager(&queue);
        const PopupRequest request{&manager, [&](int) { ++answered; }};
        // Nothing polls during this loop, so the first box keeps its place as the running one even
        // if its script has long ended. That makes the number waiting exact.
        for (size_t i = 0; i < c.offered; ++i)
            showInfoMessageBox(&request, "T", "box " + std::to_string(i));
        EXPECT_EQ(queue.waiting(), std::min(c.offered - 1, PopupQueue::kMostWaiting));
        // poll() gives true as long as a box runs or waits. Each turn can finish one box and start
        // the next, and the loop stops after about 30 seconds at the latest.
        for (int i = 0; i < 6000 && queue.poll(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        testing::internal::GetCapturedStdout();
        std::vector<std::string> texts;
        std::istringstream in(tessiv::test::readWholeFile(all));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("--text=", 0) == 0)
                texts.push_back(line.substr(7));
        ASSERT_EQ(texts.size(), c.shown);
        for (size_t i = 0; i < std::min(c.offered, 1 + PopupQueue::kMostWaiting); ++i)
            EXPECT_EQ(texts[i], "box " + std::to_string(i)) << "in the order they came";
        // The count box comes after all boxes kept; with one box too many its text is in the
        // singular.
        EXPECT_EQ(texts.back(), c.last);
        EXPECT_EQ(answered, int(std::min(c.offered, 1 + PopupQueue::kMostWaiting)))
            << "the count box answers nobody; every kept box its own caller";
    }
}

// Boxes of another display (a toolkit's windows) share the one queue, its order, its
// bound and its count with the dialog program's: here every odd box is a window.
TEST_F(DialogTest, OneQueueKeepsBoxesOfEveryDisplayInTurnAndCountsThoseItCannotKeep)
{
    const std::string all = m_log + ".all";
    std::remove(all.c_str());
    const std::string recorder = testDir() + "/recording-dialog";
    ASSERT_TRUE(tessiv::test::writeWholeFile(recorder,
                                             "#!/bin/bash\nprintf '%s\\n' \"$@\" >> \"$FAKE_DIALOG_LOG.all\"\n"));
    ASSERT_EQ(chmod(recorder.c_str(), 0755), 0);
    setDialogProgramPaths(recorder, "");

    // What reached the screen, in turn: a box starts only once the one before has gone,
    // so the program's boxes recorded by then are all those shown before it.
    std::vector<std::string> shown;
    // How many of the recorded program boxes are in `shown` already. The file is read from its
    // start each time, so catchUp() skips this many.
    size_t programBoxes = 0;
    const auto catchUp = [&] {
        std::istringstream in(tessiv::test::readWholeFile(all));
        size_t seen = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("--text=", 0) == 0 && ++seen > programBoxes)
                shown.push_back("program: " + line.substr(7));
        programBoxes = std::max(programBoxes, seen);
    };
    // A box that is drawn by the test itself. It writes down its launch and ends at the first poll
    // after it.
    struct WindowBox : PopupBox {
        std::function<void(const PopupBox&)> onLaunch;
        // Counts the living boxes of this type, up in the constructor and down in the destructor,
        // so a box the queue forgets to delete leaves the count above 0.
        int* alive;
        bool launched = false;
        WindowBox(std::int32_t kind, const vktstring& title, const vktstring& text,
                  std::function<void(const PopupBox&)> launch, int* count)
            : PopupBox(kind, title, text), onLaunch(std::move(launch)), alive(count)
        {
            ++*alive;
        }
        ~WindowBox() override { --*alive; }
        void launch() override
        {
            launched = true;
            onLaunch(*this);
        }
        bool finished(int& answer) override
        {
            // Without the check for launch(), a box that still waits could be taken for one that
            // has been shown and answered.
            answer = 0;
            return launched;
        }
        PopupBox* countBox(const vktstring& countText) const override
        {
            // Made by a box that did not fit, so that the count appears on the same display as
            // that box. It shares onLaunch and the counter, so it is recorded and must be deleted
            // like the rest; the caller owns it.
            return new WindowBox(kInfo, title, countText, onLaunch, alive);
        }
    };
    int windows = 0;
    const auto onLaunch = [&](const PopupBox& box) {
        // Program boxes shown before this window are added first; otherwise they would land behind
        // it in `shown`.
        catchUp();
        shown.push_back("window " + box.title + ": " + box.text);
    };

    PopupQueue queue;
    QueueManager manager(&queue);
    int answered = 0;
    const PopupRequest request{&manager, [&](int) { ++answered; }};
    testing::internal::CaptureStdout();
    // Even numbers go through the public starter and the manager, odd ones straight to the queue,
    // which takes over the window and has no completion to call for it.
    for (int i = 0; i < 40; ++i) {
        const std::string text = "box " + std::to_string(i);
        if (i % 2 == 0)
            showInfoMessageBox(&request, "T", text);
        else
            queue.show(new WindowBox(PopupBox::kError, "W", text, onLaunch, &windows), {});
    }
    // A window alike one waiting adds nothing, as the program's boxes do.
    queue.show(new WindowBox(PopupBox::kError, "W", "box 3", onLaunch, &windows), {});
    EXPECT_EQ(queue.waiting(), PopupQueue::kMostWaiting);
    // Boxes 33 to 39 did not fit. The second "box 3" is not among them; counting it would give 8.
    EXPECT_EQ(queue.uncounted(), 7u);
    for (int i = 0; i < 6000 && queue.poll(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    testing::internal::GetCapturedStdout();
    // Picks up a program box that ran after the last window. None is expected, since the count is
    // the last box and is a window.
    catchUp();

    std::vector<std::string> expected;
    for (int i = 0; i <= int(PopupQueue::kMostWaiting); ++i)
        expected.push_back((i % 2 == 0 ? "program: box " : "window W: box ") + std::to_string(i));
    // The last box that did not fit was a window: the count is a window too.
    expected.push_back("window W: 7 more messages came while these were shown; the log holds them.");
    EXPECT_EQ(shown, expected);
    // The even numbers from 0 to 32 are 17 boxes. Windows have no completion, and boxes that were
    // only counted never answer.
    EXPECT_EQ(answered, 1 + int(PopupQueue::kMostWaiting) / 2) << "each kept program box answers its caller once";
    EXPECT_EQ(windows, 0) << "every window ended, shown or not";
}

// Text up to kMostBoxText bytes passes unchanged. Longer text is cut, and a closing remark says
// where the rest is; the remark counts towards the bound as well.
TEST_F(DialogTest, TheTextHandedToTheProgramIsBounded)
{
    // A parser's trace of tens of kilobytes: no command line may carry it.
    std::string trace;
    while (trace.size() < 80000)
        trace += "UNKNOWN OPCODE 0x01, advancing 1; ";
    // The two-byte characters begin at an odd distance of 21 bytes from the bound, so one of them
    // lies across it and a plain cut at kMostBoxText bytes would split it.
    std::string umlauts(kMostBoxText - 21, 'a');
    for (int i = 0; i < 40; ++i)
        umlauts += "\xc3\xbc";
    const std::string lines = std::string(700, 'x') + "\n" + std::string(700, 'y');
    LogCapture log;
    EXPECT_EQ(boundedBoxText("short"), "short");
    // Exactly at the bound nothing is cut, and nothing is logged either, which the count further
    // down depends on.
    EXPECT_EQ(boundedBoxText(std::string(kMostBoxText, 'z')), std::string(kMostBoxText, 'z'));
    for (const std::string& text : {trace, umlauts, lines}) {
        const std::string cut = boundedBoxText(text);
        EXPECT_LE(cut.size(), kMostBoxText);
        EXPECT_NE(cut.find("the rest is in the log"), std::string::npos);
        EXPECT_EQ(text.compare(0, cut.find("\n\u2026"), cut, 0, cut.find("\n\u2026")), 0) << "a cut, not a rewrite";
    }
    const std::string cutUmlauts = boundedBoxText(umlauts);
    const std::string kept = cutUmlauts.substr(0, cutUmlauts.find("\n\u2026"));
    EXPECT_EQ((kept.size() - (kMostBoxText - 21)) % 2, 0u) << "never inside a character";
    EXPECT_EQ(boundedBoxText(lines).substr(0, 701), std::string(700, 'x') + "\n") << "cut at the line's end";
    // Three cuts in the loop and one each for the two calls after it; the short text and the one
    // exactly at the bound add none.
    EXPECT_EQ(log.count("is cut to"), 5) << "each cut is told in the log";

    // The box's own command line carries the bounded text.
    testing::internal::CaptureStdout();
    const int answer = boxToEnd([&](const PopupRequest& r) { showInfoMessageBox(&r, "T", trace); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, 0);
    const auto args = recordedArgs();
    const auto text = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--text=", 0) == 0; });
    ASSERT_NE(text, args.end());
    // 7 is the length of "--text=".
    EXPECT_LE(text->size(), 7 + kMostBoxText);
}

// run() chooses nothing: it returns 0, empties the path in place and sets the count to 0, but
// keeps the memory. The destructor frees the buffers and clears the pointers, because
// ownsResultPath is set.
TEST(FileSelector, SelectsNothingAndReleasesWhatItOwns)
{
    FileSelectRequest request;
    // Allocated with malloc and calloc, as the request is a C structure whose buffers the selector
    // frees.
    request.resultPath = static_cast<char*>(std::malloc(16));
    std::strcpy(request.resultPath, "/old");
    request.resultPathSize = 16;
    request.ownsResultPath = 1;
    request.resultCount = 3;
    request.resultPaths = static_cast<char**>(std::calloc(3, sizeof(char*)));
    {
        // The inner block ends the selector's life before the last checks, which look at what its
        // destructor has done.
        PFileSelector selector(nullptr);
        EXPECT_EQ(selector.run(&request), 0);
        EXPECT_STREQ(request.resultPath, "");
        EXPECT_EQ(request.resultCount, 0);
    }
    EXPECT_EQ(request.resultPath, nullptr);
    EXPECT_EQ(request.resultPathSize, 0);
    EXPECT_EQ(request.resultPaths, nullptr); // freed; the leak check sees anything left
}

} // namespace

// Without fixed paths the programs come from PATH, zenity before kdialog; a folder
// that holds neither leaves no dialog, and it ends at its first poll.
TEST_F(DialogTest, ProgramsAreLookedUpOnPath)
{
    // Puts PATH back in its destructor, because a failed ASSERT leaves the test at once and would
    // skip a plain statement at the end. It is created before the first change, so it holds the
    // original value.
    struct RestorePath {
        std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
        ~RestorePath() { setenv("PATH", old.c_str(), 1); }
    } restore;
    const std::string fake = fixturePath("dialogs/fake-dialog");
    const std::string both = testDir() + "/both", kdialogOnly = testDir() + "/kdialog-only",
                      none = testDir() + "/none";
    for (const std::string& folder : {both, kdialogOnly, none})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Both names lead to the same fake, so the arguments it records are what tells which program
    // was chosen.
    ASSERT_EQ(symlink(fake.c_str(), (both + "/zenity").c_str()), 0);
    ASSERT_EQ(symlink(fake.c_str(), (both + "/kdialog").c_str()), 0);
    ASSERT_EQ(symlink(fake.c_str(), (kdialogOnly + "/kdialog").c_str()), 0);
    // Not executable: passed over.
    ASSERT_TRUE(tessiv::test::writeWholeFile(none + "/zenity", "#!/bin/sh\n"));
    // SetUp() has fixed the paths through use("zenity"); they must be cleared before PATH is
    // consulted.
    setDialogProgramPaths("", "");
    setenv("FAKE_DIALOG_ANSWER", "/x\n", 1);
    struct Case {
        // In the first path neither the zenity without execute permission nor the empty entry
        // between the colons stops the search. In the second, kdialog's folder comes first and
        // zenity still wins, so the whole PATH is searched for zenity before kdialog is
        // considered.
        std::string path;
        const char* firstArgument; // of the recorded command; null: nothing ran
    } const cases[] = {
        {none + "::" + both, "--file-selection"},
        {kdialogOnly + ":" + both, "--file-selection"}, // zenity wherever it is on PATH
        {kdialogOnly, "--getexistingdirectory"},
        {none, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("PATH", c.path.c_str(), 1);
        forgetRecord();
        // A folder dialog, because its first argument differs between the programs:
        // --file-selection for zenity, --getexistingdirectory for kdialog.
        const Paths answer = runToEnd([](const FileDialogRequest& r) { selectFolder("T", r, "", nullptr); });
        if (c.firstArgument) {
            EXPECT_EQ(answer, Paths{"/x"});
            ASSERT_FALSE(recordedArgs().empty());
            EXPECT_EQ(recordedArgs().front(), c.firstArgument);
        } else {
            // The dialog still completes, with an empty list; the start value of runToEnd() would
            // show here if it did not.
            EXPECT_TRUE(answer.empty());
            EXPECT_TRUE(recordedArgs().empty());
        }
    }
}
