// File choosers and message boxes shown by an external program (zenity, else
// kdialog), the desktop opener (xdg-open), the log-only progress dialog and the
// file selector that selects nothing.
//
// Dialogs never block the calling thread. A starter creates a record, hands it
// with the request's completion to the request's manager and starts the child;
// the manager's owner polls the record from a timer (pollFileDialog or
// pollMessageBox) and, when the poll returns 0, calls the completion with the
// answer. The poll that returns 0 has reaped the child and deleted the record.
//
// Every operation here runs on the user-interface thread.
#pragma once

#include <TVK/Strings.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct DialogProcess;     // one running file or folder dialog
struct MessageBoxProcess; // one message box of the dialog program (a PopupBox)

// Called once with the chosen paths; empty when the user cancelled.
using FileDialogCompletion = std::function<void(const std::vector<vktstring>& paths)>;
// Called once with the box's answer: the program's exit status (0 for Yes/OK).
using MessageBoxCompletion = std::function<void(int answer)>;

// The owner of at most one running file dialog.
class PFileDialogManager {
public:
    // Asked before anything starts; the arguments are those of the request.
    virtual bool canOpenDialog(const vktstring& title, const void* filterData,
                               const vktstring& defaultPath, void* context) = 0;
    // Keeps the record and the completion; the owner polls the record.
    virtual void setRunningDialog(DialogProcess* dialog, const FileDialogCompletion& completion) = 0;
    // Forgets the running dialog and drops its completion without calling it.
    virtual void dialogFinished() = 0;

protected:
    ~PFileDialogManager() = default;
};

// The owner of at most one running message box.
class PopupModalDialogManager {
public:
    virtual bool canOpenPopup(const vktstring& title, const vktstring& text, void* context) = 0;
    virtual void setRunningPopup(MessageBoxProcess* box, const MessageBoxCompletion& completion) = 0;
    virtual void popupFinished() = 0;
    // A box asked for while canOpenPopup says no: a manager that keeps it starts it
    // (launchMessageBox) when the running one has ended, and answers true; false drops
    // it unshown.
    virtual bool queuePopup(MessageBoxProcess* box, const MessageBoxCompletion& completion)
    {
        (void)box, (void)completion;
        return false;
    }

protected:
    ~PopupModalDialogManager() = default;
};

// One box on some display (the dialog program's child, a toolkit's window), as a
// PopupQueue keeps it: on screen once launched, polled until the user has answered,
// ended by its deletion. The text is cut to the bound when the box is made.
class PopupBox {
public:
    enum Kind : std::int32_t { kYesNo = 0, kOkCancel = 1, kInfo = 2, kError = 3 };

    PopupBox() = default;
    PopupBox(std::int32_t kind, const vktstring& title, const vktstring& text);
    PopupBox(const PopupBox&) = delete;
    PopupBox& operator=(const PopupBox&) = delete;
    virtual ~PopupBox() = default;

    virtual void launch() = 0;
    // True once the box has gone; `answer` then holds the user's answer (0 for Yes/OK).
    virtual bool finished(int& answer) = 0;
    // An Info box of the same display and title saying `text`: the count of the boxes
    // that did not fit goes where they would have gone.
    virtual PopupBox* countBox(const vktstring& text) const = 0;
    // Kind, title and text alike: it would show the same.
    bool sameAs(const PopupBox& other) const;

    std::int32_t kind = kInfo;
    vktstring title;
    vktstring text;
};

// The boxes of one owner, of any display, shown one at a time in the order they came.
// Boxes wait up to a bound; past it they are only counted, and once the waiting ones
// have been shown the count comes as a box of its own ("N more messages"), so none is
// lost without a word. The owner polls it on one thread, the thread its boxes live on.
class PopupQueue {
public:
    static constexpr size_t kMostWaiting = 32;

    PopupQueue() = default;
    PopupQueue(const PopupQueue&) = delete;
    PopupQueue& operator=(const PopupQueue&) = delete;
    // Boxes still waiting are dropped; the running one is left to the caller
    // (takeRunning) or ended here.
    ~PopupQueue();

    bool idle() const { return m_running == nullptr; }
    PopupBox* running() const { return m_running; }
    // Records a box already launched (or about to be) as the running one.
    void setRunning(PopupBox* box, const MessageBoxCompletion& completion);
    void setRunning(MessageBoxProcess* box, const MessageBoxCompletion& completion);
    // Forgets the running box without ending it: the caller owns it now.
    PopupBox* takeRunning();
    // Keeps a box to be launched in turn; the same box with no completion waiting
    // already adds nothing. Always takes the box.
    void offer(PopupBox* box, const MessageBoxCompletion& completion);
    void offer(MessageBoxProcess* box, const MessageBoxCompletion& completion);
    // Launches the box at once when none runs or waits, else keeps it in turn.
    void show(PopupBox* box, const MessageBoxCompletion& completion);
    // Reaps the running box, calls its completion, launches the next. True while a
    // box runs or waits.
    bool poll();
    size_t waiting() const { return m_waiting.size(); }
    size_t uncounted() const { return m_overflow; }

private:
    void startNext();

    PopupBox* m_running = nullptr;
    MessageBoxCompletion m_completion;
    std::vector<std::pair<PopupBox*, MessageBoxCompletion>> m_waiting;
    size_t m_overflow = 0;
    // The last box that did not fit, never launched: the count box is made like it.
    PopupBox* m_lastUncounted = nullptr;
};

// The text a box is handed: at most this many bytes, cut at a character and a line
// where it can, so that the dialog program always starts.
constexpr size_t kMostBoxText = 1000;
vktstring boundedBoxText(const vktstring& text);
// "1 more message" / "N more messages": what the count box says.
vktstring moreMessagesText(size_t count);

// A dialog request: the manager and the completion handed to it.
struct FileDialogRequest {
    PFileDialogManager* manager = nullptr;
    FileDialogCompletion completion;
};

struct PopupRequest {
    PopupModalDialogManager* manager = nullptr;
    MessageBoxCompletion completion;
};

// Open (openFlag) or save dialog; a non-null extension becomes the only filter and,
// for a save dialog, is appended to an answer that lacks it. Returns "": the answer
// arrives through the completion.
vktstring selectFile(const vktstring& title, const char* extension, const vktstring& defaultPath,
                     bool openFlag, void* context, const FileDialogRequest& request);
void runFileDialog(const vktstring& title, const char* extension, const vktstring& defaultPath,
                   bool openFlag, void* context, const FileDialogRequest& request);

// Open-file dialog without filters; filterData is only shown to canOpenDialog.
// Returns what the manager answered to canOpenDialog (false without a manager).
bool selectFileToOpen(const vktstring& title, const void* filterData, const vktstring& defaultPath,
                      void* context, const FileDialogRequest& request, bool multiple);
bool runOpenFileDialog(const vktstring& title, const void* filterData, const vktstring& defaultPath,
                       void* context, const FileDialogRequest& request, bool multiple);

// The texts of a typed dialog in the user's language: the all-files filter's name,
// the question before overwriting ("%s" the file) and the description of a type's
// filter ("%s" the upper-cased type).
struct FileDialogTexts {
    vktstring allFiles;
    vktstring overwrite;
    vktstring typePattern;
};

// selectFile with the filter texts of the user's language.
vktstring selectFile(const vktstring& title, const char* extension, const vktstring& defaultPath, bool openFlag,
                     void* context, const FileDialogRequest& request, const FileDialogTexts& texts);

// Open-file dialog with one filter per type (extensions without the dot) and an
// all-files filter; kdialog shows no filters. filterData of canOpenDialog is the
// type list. Returns "": the answer arrives through the completion.
vktstring selectFileOfTypes(const vktstring& title, const std::vector<vktstring>& types, const vktstring& defaultPath,
                            const FileDialogRequest& request, const FileDialogTexts& texts);

// Folder dialog. Returns "".
vktstring selectFolder(const vktstring& title, const FileDialogRequest& request,
                       const vktstring& defaultPath, void* context);
void runFolderDialog(const vktstring& title, const FileDialogRequest& request,
                     const vktstring& defaultPath, void* context);

// 1 while the child runs. 0 once it ended: `paths` holds the answer (one entry
// when the program printed a path, else none) and the record is deleted.
int pollFileDialog(DialogProcess* dialog, std::vector<vktstring>& paths);
// For a record nobody will poll: a child still running is ended and reaped, and the
// record is deleted.
void closeFileDialog(DialogProcess* dialog);

// Info box. Without a request it joins the process's detached boxes, shown one after
// the other, each closing itself after five seconds; with a request it runs when the
// request's manager accepts it, or waits in the manager's queue.
void showInfoMessageBox(const PopupRequest* request, const vktstring& title, const vktstring& text);
// 0 (nothing shown) without a manager, else 1; the answer arrives through the
// completion: 0 for Yes/OK.
int askYesNoBox(const PopupRequest* request, const vktstring& title, const vktstring& text,
                void* context = nullptr);
int askOkCancelBox(const PopupRequest* request, const vktstring& title, const vktstring& text,
                   void* context = nullptr);

// 1 while the child runs; 0 once it ended: `answer` holds its exit status (-1 when
// no dialog program exists, 255 when the program could not be started) and the
// record is deleted.
int pollMessageBox(MessageBoxProcess* box, int& answer);
// As closeFileDialog, for a message box.
void closeMessageBox(MessageBoxProcess* box);
// Starts the program of a box a manager kept (queuePopup) until it could be shown.
void launchMessageBox(MessageBoxProcess* box);
// True when the two boxes would show the same: kind, title and text.
bool sameMessageBox(const MessageBoxProcess* a, const MessageBoxProcess* b);
// The detached boxes shown or waiting, for tests.
size_t pendingDetachedBoxes();

// Runs "xdg-open <target>" without waiting, replacing the previous such child.
// Only http, https and mailto addresses and existing regular, non-executable
// files (a path or a file: URL, not ".desktop") are opened; anything else is
// refused with an error line. True when the child was started.
bool openWithDesktop(const vktstring& target);

// Fixes the programs, for tests and tvk-cli; an empty text goes back to looking
// "zenity" and "kdialog" up on PATH (at each dialog).
void setDialogProgramPaths(const vktstring& zenity, const vktstring& kdialog);

// Whether a dialog would show now: zenity or kdialog is found (looked up afresh).
bool hasDialogProgram();
// The line printed when neither is there; a host with a toolkit of its own shows it.
const char* noDialogProgramText();

namespace tessiv {

class PxProgressDialogBase {
public:
    virtual bool step(const vktstring& text) = 0; // true to go on
    virtual bool stepNoText() = 0;
    virtual ~PxProgressDialogBase() = default;
};

// Reports progress in the log only.
class PxProgressDialog : public PxProgressDialogBase {
public:
    PxProgressDialog(const vktstring& title, void* parent, std::int64_t totalSteps);
    bool step(const vktstring& text) override;
    bool stepNoText() override;

private:
    vktstring m_title;
    std::int64_t m_total = 0;
    std::int64_t m_position = 0;
};

} // namespace tessiv

// A file-type filter entry of a FileSelectRequest.
struct FileTypeEntry {
    char name[128];
    char extension[16];      // upper case
    char extensionLower[16];
    char extensionLower2[16];
    char mimeType[128];
    char mimeType2[128];
};

// A synchronous selection request, built by its callers. The result texts are
// C heap blocks (malloc/free).
struct FileSelectRequest {
    std::int32_t kind = 0; // 0 open, 1 save
    std::int32_t fileTypeCount = 0;
    FileTypeEntry* fileTypes = nullptr;
    char title[1024] = {};
    char* resultPath = nullptr;
    std::int32_t resultPathSize = 0;
    std::int32_t ownsResultPath = 0; // 1: the selector releases resultPath
    char** resultPaths = nullptr;
    std::int32_t resultCount = 0;
};

// Selects nothing on this platform. The request given to run must outlive the
// selector, whose destructor releases the request's results.
class PFileSelector {
public:
    explicit PFileSelector(void* owner) : m_owner(owner) {}
    ~PFileSelector();
    PFileSelector(const PFileSelector&) = delete;
    PFileSelector& operator=(const PFileSelector&) = delete;

    // Remembers the request, empties its results and returns 0: nothing selected.
    int run(FileSelectRequest* request);

private:
    void* m_owner = nullptr;
    FileSelectRequest* m_request = nullptr;
};
