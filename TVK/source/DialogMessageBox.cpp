// Message boxes through zenity or kdialog; the child's exit status is the answer.
#include "DialogProcess.h"

#include <TVK/Log.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

using Kind = MessageBoxProcess::Kind;

std::vector<std::string> zenityCommand(const MessageBoxProcess& box)
{
    std::vector<std::string> argv{box.child.path.empty() ? dialogs::programPath(dialogs::kZenity) : box.child.path};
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
    std::vector<std::string> argv{box.child.path.empty() ? dialogs::programPath(dialogs::kKdialog) : box.child.path};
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

void printCommand(const std::vector<std::string>& argv)
{
    for (const std::string& a : argv) {
        std::fputs(a.c_str(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

// The command line is printed when the box is asked for, unless it was printed
// already when the box joined a queue.
void launchBox(MessageBoxProcess& box)
{
    if (box.child.program == dialogs::kNoProgram) {
        printNoProgram(box);
        return; // the answer stays -1: nobody was asked
    }
    const std::vector<std::string> argv = dialogs::messageBoxCommand(box);
    if (!box.printed)
        printCommand(argv);
    box.printed = true;
    dialogs::launch(box.child, argv, true);
}

MessageBoxProcess* makeBox(Kind kind, const vktstring& title, const vktstring& text)
{
    auto* box = new MessageBoxProcess(kind, title, text);
    box->child.program = dialogs::chooseProgram();
    // Launched now or later by the poller: either way with the environment and the
    // program of now.
    box->child.environment = dialogs::childEnvironment();
    if (box->child.program != dialogs::kNoProgram)
        box->child.path = dialogs::programPath(box->child.program);
    return box;
}

// The Info boxes shown without a manager: nobody polls them, so a thread of their own
// does while one runs or waits, and ends when none is left. The queue goes with the
// binary that holds it (the process's end, or a host unloading a module): the box
// shown then is ended and the poller joined first, so no thread runs this code once
// it is unmapped and nothing it made is left behind.
class DetachedBoxes {
public:
    static DetachedBoxes& instance()
    {
        static DetachedBoxes boxes;
        return boxes;
    }

    ~DetachedBoxes()
    {
        bool join = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            delete m_queue.takeRunning();
            join = m_pollerProcess == ::getpid();
            m_pollerProcess = 0;
        }
        if (join)
            pthread_join(m_poller, nullptr);
    }

    void add(MessageBoxProcess* box)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Without a dialog program the box is a printed line: it holds no screen to wait for.
        if (m_closed || box->child.program == dialogs::kNoProgram) {
            if (!m_closed)
                launchBox(*box);
            closeMessageBox(box);
            return;
        }
        if (!m_queue.idle() || m_queue.waiting() != 0) {
            // Said now, in the order asked, though shown in turn.
            printCommand(dialogs::messageBoxCommand(*box));
            box->printed = true;
        }
        m_queue.show(box, {});
        // A forked child has the record of the parent's poller but not its thread.
        if (m_pollerProcess == ::getpid())
            return;
        if (pthread_create(&m_poller, nullptr, &DetachedBoxes::poll, this) == 0)
            m_pollerProcess = ::getpid();
    }

    size_t pending()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queue.waiting() + (m_queue.idle() ? 0 : 1);
    }

private:
    DetachedBoxes() = default;

    static void* poll(void* self)
    {
        static_cast<DetachedBoxes*>(self)->pollUntilEmpty();
        return nullptr;
    }

    void pollUntilEmpty()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_closed)
                    return; // joined by the queue's end
                if (!m_queue.poll()) {
                    // Done on its own: nobody joins it, and the next box starts another.
                    pthread_detach(pthread_self());
                    m_pollerProcess = 0;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::mutex m_mutex;
    PopupQueue m_queue;
    pthread_t m_poller{};
    // The process whose poller m_poller runs; 0 none.
    pid_t m_pollerProcess = 0;
    bool m_closed = false;
};

int askBox(Kind kind, const PopupRequest* request, const vktstring& title, const vktstring& text,
           void* context)
{
    if (!request || !request->manager)
        return 0;
    MessageBoxProcess* box = makeBox(kind, title, text);
    if (!request->manager->canOpenPopup(title, text, context)) {
        // Shown in turn when the manager keeps it, never over the running one.
        if (!request->manager->queuePopup(box, request->completion)) {
            logInfo("Dialog: a box its owner did not keep: ", title, ": ", box->text);
            closeMessageBox(box);
        }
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
        DetachedBoxes::instance().add(box);
        return;
    }
    if (!request->manager)
        return;
    MessageBoxProcess* box = makeBox(MessageBoxProcess::kInfo, title, text);
    if (!request->manager->canOpenPopup(title, text, nullptr)) {
        if (!request->manager->queuePopup(box, request->completion)) {
            logInfo("Dialog: a box its owner did not keep: ", title, ": ", box->text);
            closeMessageBox(box);
        }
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

MessageBoxProcess::~MessageBoxProcess() { dialogs::release(child); }

void MessageBoxProcess::launch() { launchBox(*this); }

bool MessageBoxProcess::finished(int& answer)
{
    dialogs::drain(child); // boxes print little, but a full pipe would stall them
    child.output.clear();
    if (!dialogs::childEnded(child))
        return false;
    answer = child.status;
    return true;
}

PopupBox* MessageBoxProcess::countBox(const vktstring& countText) const
{
    auto* box = new MessageBoxProcess(kInfo, title, countText);
    box->child.program = child.program;
    box->child.environment = child.environment;
    box->child.path = child.path;
    box->detached = detached;
    return box;
}

int pollMessageBox(MessageBoxProcess* box, int& answer)
{
    if (!box) {
        answer = -1;
        return 0;
    }
    if (!box->finished(answer))
        return 1;
    delete box;
    return 0;
}

void launchMessageBox(MessageBoxProcess* box)
{
    if (box)
        box->launch();
}

bool sameMessageBox(const MessageBoxProcess* a, const MessageBoxProcess* b) { return a && b && a->sameAs(*b); }

void closeMessageBox(MessageBoxProcess* box) { delete box; }

size_t pendingDetachedBoxes() { return DetachedBoxes::instance().pending(); }

vktstring boundedBoxText(const vktstring& text)
{
    if (text.size() <= kMostBoxText)
        return text;
    const vktstring ending = "\n\u2026 (the rest is in the log)";
    size_t cut = kMostBoxText - ending.size();
    // Never inside a UTF-8 sequence; at a line's end when one is near.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    const size_t line = text.rfind('\n', cut);
    if (line != vktstring::npos && line >= cut / 2)
        cut = line;
    logInfo("Dialog: a message of ", text.size(), " bytes is cut to ", cut, " for its box; it reads: ",
            text.substr(0, 4 * kMostBoxText));
    return text.substr(0, cut) + ending;
}

vktstring moreMessagesText(size_t count)
{
    return std::to_string(count) + (count == 1 ? " more message" : " more messages") +
           " came while these were shown; the log holds them.";
}

PopupBox::PopupBox(std::int32_t kind, const vktstring& title, const vktstring& text)
    : kind(kind), title(title), text(boundedBoxText(text))
{
}

bool PopupBox::sameAs(const PopupBox& other) const
{
    return kind == other.kind && title == other.title && text == other.text;
}

PopupQueue::~PopupQueue()
{
    delete m_running;
    for (auto& entry : m_waiting)
        delete entry.first;
    delete m_lastUncounted;
}

void PopupQueue::setRunning(PopupBox* box, const MessageBoxCompletion& completion)
{
    m_running = box;
    m_completion = completion;
}

void PopupQueue::setRunning(MessageBoxProcess* box, const MessageBoxCompletion& completion)
{
    setRunning(static_cast<PopupBox*>(box), completion);
}

PopupBox* PopupQueue::takeRunning()
{
    PopupBox* box = m_running;
    m_running = nullptr;
    m_completion = nullptr;
    return box;
}

void PopupQueue::offer(PopupBox* box, const MessageBoxCompletion& completion)
{
    if (!box)
        return;
    for (const auto& entry : m_waiting)
        if (!completion && !entry.second && entry.first->sameAs(*box)) {
            delete box;
            return;
        }
    if (m_waiting.size() >= kMostWaiting) {
        // The log has every box's text already; the screen gets the count.
        logInfo("Dialog: more boxes wait than are kept: ", box->title, ": ", box->text);
        ++m_overflow;
        delete m_lastUncounted;
        m_lastUncounted = box;
        return;
    }
    m_waiting.emplace_back(box, completion);
}

void PopupQueue::offer(MessageBoxProcess* box, const MessageBoxCompletion& completion)
{
    offer(static_cast<PopupBox*>(box), completion);
}

void PopupQueue::show(PopupBox* box, const MessageBoxCompletion& completion)
{
    if (!box)
        return;
    if (m_running || !m_waiting.empty()) {
        offer(box, completion);
        return;
    }
    setRunning(box, completion);
    box->launch();
}

void PopupQueue::startNext()
{
    if (m_running)
        return;
    if (!m_waiting.empty()) {
        auto [box, completion] = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        setRunning(box, completion);
        box->launch();
        return;
    }
    if (m_overflow == 0)
        return;
    PopupBox* box = m_lastUncounted->countBox(moreMessagesText(m_overflow));
    delete m_lastUncounted;
    m_lastUncounted = nullptr;
    m_overflow = 0;
    setRunning(box, {});
    box->launch();
}

bool PopupQueue::poll()
{
    if (m_running) {
        int answer = 0;
        if (!m_running->finished(answer))
            return true;
        // Gone before the completion may start another.
        MessageBoxCompletion completion = std::move(m_completion);
        delete m_running;
        m_running = nullptr;
        m_completion = nullptr;
        if (completion)
            completion(answer);
    }
    startNext();
    return m_running != nullptr || !m_waiting.empty();
}
