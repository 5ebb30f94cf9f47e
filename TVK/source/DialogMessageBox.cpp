// Message boxes through zenity or kdialog; the child's exit status is the answer.
#include "DialogProcess.h"

#include <cstdio>
#include <mutex>

namespace {

using Kind = MessageBoxProcess::Kind;

std::vector<std::string> zenityCommand(const MessageBoxProcess& box)
{
    std::vector<std::string> argv{dialogs::programPath(dialogs::kZenity)};
    switch (box.kind) {
    case MessageBoxProcess::kYesNo:
        argv.insert(argv.end(), {"--question", "--ok-label=Yes", "--cancel-label=No"});
        break;
    case MessageBoxProcess::kOkCancel:
        argv.push_back("--question");
        break;
    case MessageBoxProcess::kError:
        argv.push_back("--error");
        break;
    default:
        argv.push_back("--info");
        break;
    }
    argv.insert(argv.end(), {"--modal", "--no-markup", "--text=" + box.text});
    if (!box.title.empty())
        argv.push_back("--title=" + box.title);
    if (box.detached)
        argv.push_back("--timeout=5");
    return argv;
}

// kdialog takes the text as the value of the kind's option; it exits 0 for
// Yes/OK like zenity.
std::vector<std::string> kdialogCommand(const MessageBoxProcess& box)
{
    std::vector<std::string> argv{dialogs::programPath(dialogs::kKdialog)};
    switch (box.kind) {
    case MessageBoxProcess::kYesNo:
        argv.insert(argv.end(), {"--yesno", box.text});
        break;
    case MessageBoxProcess::kOkCancel:
        argv.insert(argv.end(), {"--yesno", box.text, "--yes-label", "OK", "--no-label", "Cancel"});
        break;
    case MessageBoxProcess::kError:
        argv.insert(argv.end(), {"--error", box.text});
        break;
    default:
        argv.insert(argv.end(), {"--msgbox", box.text});
        break;
    }
    if (!box.title.empty())
        argv.insert(argv.end(), {"--title", box.title});
    return argv;
}

void printNoProgram(const MessageBoxProcess& box)
{
    std::fputs(noDialogProgramText(), stdout);
    std::fputc('\n', stdout);
    const char* tag = "Tessiv Info:";
    FILE* out = stdout;
    if (box.kind == MessageBoxProcess::kYesNo)
        tag = "Tessiv YesNo:";
    else if (box.kind == MessageBoxProcess::kOkCancel)
        tag = "Tessiv OkCancel:";
    else if (box.kind == MessageBoxProcess::kError) {
        tag = "Tessiv Error:";
        out = stderr;
    }
    std::fprintf(out, "%s%s:%s\n", tag, box.title.c_str(), box.text.c_str());
    std::fflush(stdout);
    std::fflush(out);
}

void launchBox(MessageBoxProcess& box)
{
    if (box.child.program == dialogs::kNoProgram) {
        printNoProgram(box);
        return; // the answer stays -1: nobody was asked
    }
    const std::vector<std::string> argv = dialogs::messageBoxCommand(box);
    for (const std::string& a : argv) {
        std::fputs(a.c_str(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    dialogs::launch(box.child, argv, true);
}

MessageBoxProcess* makeBox(Kind kind, const vktstring& title, const vktstring& text)
{
    auto* box = new MessageBoxProcess;
    box->child.program = dialogs::chooseProgram();
    box->title = title;
    box->text = text;
    box->kind = kind;
    return box;
}

// The one Info box shown without a manager; nobody polls it, so it is ended when
// the next one comes and at process exit.
class DetachedBox {
public:
    ~DetachedBox() { replace(nullptr); }

    void replace(MessageBoxProcess* box)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        closeMessageBox(m_box);
        m_box = box;
        if (m_box)
            launchBox(*m_box);
    }

private:
    std::mutex m_mutex;
    MessageBoxProcess* m_box = nullptr;
};

DetachedBox& detachedBox()
{
    static DetachedBox box;
    return box;
}

int askBox(Kind kind, const PopupRequest* request, const vktstring& title, const vktstring& text,
           void* context)
{
    if (!request || !request->manager)
        return 0;
    MessageBoxProcess* box = makeBox(kind, title, text);
    if (!request->manager->canOpenPopup(title, text, context)) {
        // Shown in turn when the manager keeps it, never over the running one.
        if (!request->manager->queuePopup(box, request->completion))
            closeMessageBox(box);
        return 1;
    }
    request->manager->setRunningPopup(box, request->completion);
    launchBox(*box);
    return 1;
}

} // namespace

std::vector<std::string> dialogs::messageBoxCommand(const MessageBoxProcess& box)
{
    return box.child.program == dialogs::kZenity ? zenityCommand(box) : kdialogCommand(box);
}

void showInfoMessageBox(const PopupRequest* request, const vktstring& title, const vktstring& text)
{
    if (!request) {
        MessageBoxProcess* box = makeBox(MessageBoxProcess::kInfo, title, text);
        box->detached = true;
        detachedBox().replace(box);
        return;
    }
    if (!request->manager)
        return;
    MessageBoxProcess* box = makeBox(MessageBoxProcess::kInfo, title, text);
    if (!request->manager->canOpenPopup(title, text, nullptr)) {
        if (!request->manager->queuePopup(box, request->completion))
            closeMessageBox(box);
        return;
    }
    request->manager->setRunningPopup(box, request->completion);
    launchBox(*box);
}

int askYesNoBox(const PopupRequest* request, const vktstring& title, const vktstring& text, void* context)
{
    return askBox(MessageBoxProcess::kYesNo, request, title, text, context);
}

int askOkCancelBox(const PopupRequest* request, const vktstring& title, const vktstring& text,
                   void* context)
{
    return askBox(MessageBoxProcess::kOkCancel, request, title, text, context);
}

int pollMessageBox(MessageBoxProcess* box, int& answer)
{
    if (!box) {
        answer = -1;
        return 0;
    }
    dialogs::drain(box->child); // boxes print little, but a full pipe would stall them
    box->child.output.clear();
    if (!dialogs::childEnded(box->child))
        return 1;
    answer = box->child.status;
    dialogs::release(box->child);
    delete box;
    return 0;
}

void launchMessageBox(MessageBoxProcess* box)
{
    if (box)
        launchBox(*box);
}

bool sameMessageBox(const MessageBoxProcess* a, const MessageBoxProcess* b)
{
    return a && b && a->kind == b->kind && a->title == b->title && a->text == b->text;
}

void closeMessageBox(MessageBoxProcess* box)
{
    if (!box)
        return;
    dialogs::release(box->child);
    delete box;
}
