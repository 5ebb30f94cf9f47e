// A dialog manager for tests, in the part of an editor frame: holds one file dialog
// and one message box, polls them every 10 ms and calls their completions.
#pragma once

#include <TVK/Dialogs.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessiv::test {

class StandInDialogManager : public PFileDialogManager, public PopupModalDialogManager {
public:
    bool refuse = false;
    int canOpenCalls = 0;
    vktstring askedTitle;
    void* askedContext = nullptr;

    bool canOpenDialog(const vktstring& title, const void*, const vktstring&, void* context) override
    {
        ++canOpenCalls;
        askedTitle = title;
        askedContext = context;
        return !refuse && !m_dialog;
    }
    void setRunningDialog(DialogProcess* dialog, const FileDialogCompletion& completion) override
    {
        m_dialog = dialog;
        m_fileDone = completion;
    }
    void dialogFinished() override
    {
        m_dialog = nullptr;
        m_fileDone = nullptr;
    }

    bool canOpenPopup(const vktstring& title, const vktstring&, void* context) override
    {
        ++canOpenCalls;
        askedTitle = title;
        askedContext = context;
        return !refuse && !m_box;
    }
    void setRunningPopup(MessageBoxProcess* box, const MessageBoxCompletion& completion) override
    {
        m_box = box;
        m_boxDone = completion;
    }
    void popupFinished() override
    {
        m_box = nullptr;
        m_boxDone = nullptr;
    }

    bool busy() const { return m_dialog || m_box; }

    // What an owner that goes without waiting does: ends whatever still runs; no
    // completion is called.
    void closeRunning()
    {
        closeFileDialog(m_dialog);
        closeMessageBox(m_box);
        dialogFinished();
        popupFinished();
    }

    // One timer tick.
    void pollOnce()
    {
        if (m_dialog) {
            std::vector<vktstring> paths;
            if (pollFileDialog(m_dialog, paths) == 0) {
                FileDialogCompletion done = std::move(m_fileDone);
                dialogFinished();
                if (done)
                    done(paths);
            }
        }
        if (m_box) {
            int answer = 0;
            if (pollMessageBox(m_box, answer) == 0) {
                MessageBoxCompletion done = std::move(m_boxDone);
                popupFinished();
                if (done)
                    done(answer);
            }
        }
    }

    // Ticks every 10 ms until nothing runs; false when something still runs at
    // the deadline (a child that never ends).
    bool pollUntilDone(std::chrono::seconds deadline = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            pollOnce();
            if (!busy())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    DialogProcess* m_dialog = nullptr;
    FileDialogCompletion m_fileDone;
    MessageBoxProcess* m_box = nullptr;
    MessageBoxCompletion m_boxDone;
};

struct ChildProcess {
    int pid = 0;
    char state = '?'; // 'Z' for a zombie
};

// This process's children, zombies included, from /proc.
inline std::vector<ChildProcess> childProcesses()
{
    std::vector<ChildProcess> children;
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    while (dirent* entry = readdir(proc)) {
        const std::string stat = std::string("/proc/") + entry->d_name + "/stat";
        FILE* f = std::fopen(stat.c_str(), "r");
        if (!f)
            continue;
        char line[1024] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        // "pid (comm) state ppid ..."; comm may hold blanks and parentheses.
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        ChildProcess child;
        int ppid = 0;
        if (close && std::sscanf(close + 1, " %c %d", &child.state, &ppid) == 2 && ppid == getpid()) {
            child.pid = std::atoi(entry->d_name);
            children.push_back(child);
        }
    }
    closedir(proc);
    return children;
}

inline int zombieCount()
{
    int zombies = 0;
    for (const ChildProcess& c : childProcesses())
        zombies += c.state == 'Z';
    return zombies;
}

} // namespace tessiv::test
