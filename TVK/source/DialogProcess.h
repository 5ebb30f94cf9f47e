// Records of dialog children and the launching, draining and reaping they share.
#pragma once

#include <TVK/Dialogs.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace dialogs {

enum ProgramChoice : std::int32_t { kNoProgram = -1, kZenity = 0, kKdialog = 1 };

// Made afresh for every dialog, so installing a program later is picked up.
std::int32_t chooseProgram();
vktstring programPath(std::int32_t choice);

// What every child record carries: the child, the read end of its standard
// output and its exit status (or a box's answer).
struct ChildState {
    std::int32_t program = kNoProgram;
    pid_t pid = -1;
    int pipe = -1;
    std::int32_t status = -1;
    // Output drained so far; the pipe is emptied at every poll so that a child
    // printing more than the pipe holds can still end.
    std::string output;
    bool readFailed = false;
    // The environment the child gets, taken on the thread that asked for it (a box
    // launched later by a poller must not read the process's environment while
    // another thread may change it); empty: the process's environment at the launch.
    std::vector<std::string> environment;
    // The program's file, found on the same thread for the same reason (PATH is read
    // from the environment); empty: looked up at the launch.
    vktstring path;
};

// The process environment without the library path a host may have set for itself:
// the dialog program must load the system's libraries.
std::vector<std::string> childEnvironment();

// Starts argv[0] with argv, standard output into a new non-blocking pipe, in the
// process environment without LD_LIBRARY_PATH. A child still running on the record
// is ended first. With withPipe false the child keeps our standard output. On a
// failure the record stays childless with status 255 and an error line is logged.
void launch(ChildState& child, const std::vector<std::string>& argv, bool withPipe);

// Reads what the pipe holds now, without waiting.
void drain(ChildState& child);

// True once the child has ended (or never existed); stores an exit status.
bool childEnded(ChildState& child);

// Ends a child that still runs (SIGTERM and wait), reaps it and closes the pipe.
void release(ChildState& child);

} // namespace dialogs

struct DialogProcess {
    dialogs::ChildState child;
    vktstring defaultPath;
    vktstring title;
    bool multiple = false;
    std::int32_t kind = 0; // 0 open a file, 1 save a file, 2 choose a folder
    std::vector<vktstring> filters;
    // Filter descriptions: "%s" stands for the upper-cased type; empty texts keep
    // "<TYPE> files" and "All files".
    vktstring typePattern;
    vktstring allFilesName;
    // The question before an extension added to the answer names a file that exists
    // ("%s" the file's name; empty: the English one), and while it is asked, the path
    // it asks about.
    vktstring overwriteText;
    bool confirming = false;
    vktstring confirmingPath;
};

struct MessageBoxProcess;

namespace dialogs {
// The command line of a message box for its program (zenity or kdialog).
std::vector<std::string> messageBoxCommand(const MessageBoxProcess& box);
}

struct MessageBoxProcess : PopupBox {
    using PopupBox::PopupBox;
    // Ends a child still running and reaps it.
    ~MessageBoxProcess() override;
    void launch() override;
    bool finished(int& answer) override;
    PopupBox* countBox(const vktstring& text) const override;

    dialogs::ChildState child;
    bool detached = false;
    bool printed = false; // its command line is on standard output already
};
