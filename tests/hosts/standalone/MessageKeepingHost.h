// An editor host that only keeps the messages the modules give it.
#pragma once

#include <EditorHost.h>

#include <string>
#include <vector>

namespace tessiv::test {

// Registers itself as the editor host for as long as it lives and keeps each shown message as
// "title: text" in call order. Destruction sets the host to null instead of putting an earlier one
// back, so two of these must not overlap.
struct MessageKeepingHost : EditorHost {
    std::vector<std::string> messages;
    MessageKeepingHost() { setEditorHost(this); }
    ~MessageKeepingHost() override { setEditorHost(nullptr); }
    EditorWindow* createWindow(int, int, int, int, const std::string&) override { return nullptr; }
    void watchFd(FDListener*, int) override {}
    void unwatchFd(FDListener*, int) override {}
    int addTimer(TimerListener*, unsigned) override { return -1; }
    bool removeTimer(TimerListener*, int) override { return false; }
    void setFileDialogManager(PFileDialogManager*) override {}
    void showMessage(const std::string& title, const std::string& text) override
    {
        messages.push_back(title + ": " + text);
    }
};

} // namespace tessiv::test
