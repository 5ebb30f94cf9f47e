// File and folder choosers through zenity or kdialog.
#include "DialogProcess.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <sys/stat.h>

namespace {

// These values are stored in DialogProcess::kind, so they must keep the numbering described on
// that field.
enum Kind : std::int32_t { kOpen = 0, kSave = 1, kFolder = 2 };

// start launches this command at once, so the fields read here must be set before start is called.
std::vector<std::string> zenityCommand(const DialogProcess& d)
{
    std::vector<std::string> argv{dialogs::programPath(dialogs::kZenity), "--file-selection"};
    if (d.kind == kFolder)
        argv.push_back("--directory");
    else if (d.kind == kSave) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    }
    if (d.multiple)
        argv.push_back("--multiple");
    // Option and value share one argument, so a title that begins with "-" is still taken as the
    // value.
    if (!d.title.empty())
        argv.push_back("--title=" + d.title);
    if (!d.defaultPath.empty())
        argv.push_back("--filename=" + d.defaultPath);
    // Type "png" gives "PNG files | *.png"; with the pattern "Images (%s)" it gives "Images (PNG)
    // | *.png". A pattern without "%s" leaves the default description in place.
    for (const vktstring& ext : d.filters) {
        vktstring upper;
        toUpperCase(ext, upper);
        vktstring description = upper + " files";
        // Only the first "%s" is replaced; the text is never a printf format.
        if (const size_t at = d.typePattern.find("%s"); at != vktstring::npos)
            description = vktstring(d.typePattern).replace(at, 2, upper);
        argv.push_back("--file-filter=" + description + " | *." + ext);
    }
    // Offered only beside type filters, as a way past them to every file.
    if (!d.filters.empty())
        argv.push_back("--file-filter=" + (d.allFilesName.empty() ? vktstring("All files") : d.allFilesName) + " | *");
    return argv;
}

std::vector<std::string> kdialogCommand(const DialogProcess& d)
{
    std::vector<std::string> argv{dialogs::programPath(dialogs::kKdialog)};
    if (d.kind == kOpen) {
        argv.push_back("--getopenfilename");
        argv.push_back("--separate-output");
    } else if (d.kind == kSave)
        argv.push_back("--getsavefilename");
    else
        argv.push_back("--getexistingdirectory");
    if (d.multiple)
        argv.push_back("--multiple");
    if (!d.title.empty()) {
        argv.push_back("--title");
        argv.push_back(d.title);
    }
    // The start path is positional: one starting with "-" would be read as an option.
    if (!d.defaultPath.empty())
        argv.push_back(d.defaultPath[0] == '-' ? "./" + d.defaultPath : d.defaultPath);
    return argv;
}

// The manager gets the record before any child exists. If the launch fails, the record stays
// childless and pollFileDialog ends it with an empty answer.
void start(DialogProcess* d, const FileDialogRequest& request)
{
    request.manager->setRunningDialog(d, request.completion);
    if (d->child.program == dialogs::kZenity)
        dialogs::launch(d->child, zenityCommand(*d), true);
    else if (d->child.program == dialogs::kKdialog)
        dialogs::launch(d->child, kdialogCommand(*d), true);
    // With no program the record stays childless and ends at its first poll.
}

// The caller must pass the new record on to start, which hands it to the manager. It is deleted in
// pollFileDialog or closeFileDialog.
DialogProcess* makeRecord(std::int32_t kind, const vktstring& title, const vktstring& defaultPath)
{
    auto* d = new DialogProcess;
    d->child.program = dialogs::chooseProgram();
    d->title = title;
    d->defaultPath = defaultPath;
    d->kind = kind;
    return d;
}

bool endsWith(const vktstring& text, const vktstring& tail)
{
    // The size check comes first because the subtraction would wrap around for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The program prints a path, or several as it separates them, or nothing when
// the user cancelled.
std::vector<vktstring> answerOf(const DialogProcess& d)
{
    // Only an absolute path read without error counts as an answer; the exit status is not
    // consulted.
    if (d.child.readFailed || d.child.output.empty() || d.child.output[0] != '/')
        return {};
    vktstring text = d.child.output;
    if (text.back() == '\n')
        text.pop_back();
    // With one filter, "/tmp/a" and "png" become "/tmp/a.png", while "/tmp/a.png" stays as it is.
    // With none or several there is no single extension to add.
    if (d.kind == kSave && d.filters.size() == 1) {
        const vktstring tail = "." + d.filters[0];
        if (!endsWith(text, tail))
            text += tail;
    }
    return {text};
}

// The program asked before replacing the name the user typed, but the extension
// added here may name another file that exists: that one is asked about too.
bool needsReplaceQuestion(const DialogProcess& d, const std::vector<vktstring>& paths)
{
    if (d.kind != kSave || d.filters.size() != 1 || paths.size() != 1 || d.child.output.empty())
        return false;
    vktstring typed = d.child.output;
    if (typed.back() == '\n')
        typed.pop_back();
    struct stat st;
    // Typed "/tmp/a" with the answer "/tmp/a.png" needs the question if the latter exists. lstat
    // looks at the link itself, so a symbolic link with a missing target counts as existing too.
    return typed != paths[0] && ::lstat(paths[0].c_str(), &st) == 0;
}

// Runs the question on the dialog's own record; false when it could not start.
bool askReplace(DialogProcess& d, const vktstring& path)
{
    // Only carries the texts for messageBoxCommand: its own child is never launched, so its
    // destructor has no process to end.
    MessageBoxProcess box;
    box.child.program = d.child.program;
    box.kind = MessageBoxProcess::kYesNo;
    box.title = d.title;
    box.text = d.overwriteText.empty()
                   ? vktstring("\"%s\" already exists. Do you want to replace it?\nReplacing it will overwrite its "
                               "current contents.")
                   : d.overwriteText;
    if (const size_t at = box.text.find("%s"); at != vktstring::npos)
        box.text.replace(at, 2, getFileName(path));
    // The record is reused for a second child, so the chooser is reaped and its output and status
    // cleared first; nothing of it can then pass for the answer to the question.
    dialogs::release(d.child);
    d.child.output.clear();
    d.child.status = -1;
    dialogs::launch(d.child, dialogs::messageBoxCommand(box), true);
    // From here on pollFileDialog judges by the exit status, and the path is kept apart because
    // the output was cleared.
    d.confirming = true;
    d.confirmingPath = path;
    return d.child.pid > 0;
}

} // namespace

// Returns without waiting for the user; the path comes later through pollFileDialog. Without a
// manager, or when it refuses, no record is made.
void runFileDialog(const vktstring& title, const char* extension, const vktstring& defaultPath,
                   bool openFlag, void* context, const FileDialogRequest& request)
{
    if (!request.manager || !request.manager->canOpenDialog(title, extension, defaultPath, context))
        return;
    DialogProcess* d = makeRecord(openFlag ? kOpen : kSave, title, defaultPath);
    if (extension && *extension)
        d->filters.push_back(extension);
    start(d, request);
}

// The result is always empty, since the chooser has not been answered when this returns.
vktstring selectFile(const vktstring& title, const char* extension, const vktstring& defaultPath,
                     bool openFlag, void* context, const FileDialogRequest& request)
{
    runFileDialog(title, extension, defaultPath, openFlag, context, request);
    return {};
}

vktstring selectFile(const vktstring& title, const char* extension, const vktstring& defaultPath, bool openFlag,
                     void* context, const FileDialogRequest& request, const FileDialogTexts& texts)
{
    if (!request.manager || !request.manager->canOpenDialog(title, extension, defaultPath, context))
        return {};
    DialogProcess* d = makeRecord(openFlag ? kOpen : kSave, title, defaultPath);
    if (extension && *extension)
        d->filters.push_back(extension);
    // The pattern and the name for all files must be set before start, where zenityCommand reads
    // them; overwriteText is read later, in askReplace.
    d->typePattern = texts.typePattern;
    d->allFilesName = texts.allFiles;
    d->overwriteText = texts.overwrite;
    start(d, request);
    return {};
}

// True means the manager has the record, even if no dialog program was found or the launch failed.
bool runOpenFileDialog(const vktstring& title, const void* filterData, const vktstring& defaultPath,
                       void* context, const FileDialogRequest& request, bool multiple)
{
    if (!request.manager || !request.manager->canOpenDialog(title, filterData, defaultPath, context))
        return false;
    DialogProcess* d = makeRecord(kOpen, title, defaultPath);
    d->multiple = multiple;
    start(d, request);
    return true;
}

bool selectFileToOpen(const vktstring& title, const void* filterData, const vktstring& defaultPath,
                      void* context, const FileDialogRequest& request, bool multiple)
{
    return runOpenFileDialog(title, filterData, defaultPath, context, request, multiple);
}

vktstring selectFileOfTypes(const vktstring& title, const std::vector<vktstring>& types, const vktstring& defaultPath,
                            const FileDialogRequest& request, const FileDialogTexts& texts)
{
    if (!request.manager || !request.manager->canOpenDialog(title, &types, defaultPath, nullptr))
        return {};
    DialogProcess* d = makeRecord(kOpen, title, defaultPath);
    // overwriteText is not copied, because only a save can lead to the replace question.
    d->filters = types;
    d->typePattern = texts.typePattern;
    d->allFilesName = texts.allFiles;
    start(d, request);
    return {};
}

void runFolderDialog(const vktstring& title, const FileDialogRequest& request,
                     const vktstring& defaultPath, void* context)
{
    if (!request.manager || !request.manager->canOpenDialog(title, nullptr, defaultPath, context))
        return;
    // A folder record has no filters, so its path gets no extension.
    start(makeRecord(kFolder, title, defaultPath), request);
}

vktstring selectFolder(const vktstring& title, const FileDialogRequest& request,
                       const vktstring& defaultPath, void* context)
{
    runFolderDialog(title, request, defaultPath, context);
    return {};
}

// Returns 1 while a child runs and 0 once finished, when the record is deleted and the pointer
// must not be used again. Take paths only on 0: when the replace question starts, it already holds
// the unconfirmed path although 1 is returned.
int pollFileDialog(DialogProcess* dialog, std::vector<vktstring>& paths)
{
    if (!dialog) {
        paths.clear();
        return 0;
    }
    dialogs::drain(dialog->child);
    if (!dialogs::childEnded(dialog->child))
        return 1;
    dialogs::drain(dialog->child); // what it wrote just before ending
    if (dialog->confirming) {
        // Yes (0) replaces; No, a closed question or one that never ran keeps the file.
        paths.clear();
        if (dialog->child.status == 0)
            paths.push_back(dialog->confirmingPath);
    } else {
        paths = answerOf(*dialog);
        if (needsReplaceQuestion(*dialog, paths)) {
            if (askReplace(*dialog, paths.front()))
                return 1;
            // A question that cannot start counts as No, so no existing file is replaced unasked.
            logError("cannot ask before replacing ", dialog->confirmingPath, ": nothing is saved");
            paths.clear();
        }
    }
    dialogs::release(dialog->child);
    delete dialog;
    return 0;
}

// Drops the dialog without an answer, ending a child that still runs. Not for a record that
// pollFileDialog has already finished with 0.
void closeFileDialog(DialogProcess* dialog)
{
    if (!dialog)
        return;
    dialogs::release(dialog->child);
    delete dialog;
}
