// What the instrument module needs of the shell to host the engine's editor: a
// window, descriptor watches and repeating timers on the main loop, and the hand-over
// of its file-dialog role. The shell installs its implementation before the
// instrument is added; without one the editor is not shown. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class PFileDialogManager;

namespace tessiv {

class FDListener {
public:
    virtual ~FDListener() = default;
    virtual void onFdReady(int fd) = 0;
};

class TimerListener {
public:
    virtual ~TimerListener() = default;
    virtual void onTimer(int timerId) = 0;
};

// The shell's window that holds the editor; it stays the shell's.
class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    virtual void show() = 0;
    virtual uint64_t getXid() = 0;
    virtual void placeEmbeddedChild() = 0;
    virtual void setContentSize(int width, int height) = 0;
};

class EditorHost {
public:
    virtual ~EditorHost() = default;
    virtual EditorWindow* createWindow(int x, int y, int width, int height, const std::string& title) = 0;
    virtual void watchFd(FDListener* listener, int fd) = 0;
    virtual void unwatchFd(FDListener* listener, int fd) = 0;
    virtual int addTimer(TimerListener* listener, unsigned intervalMs) = 0;
    virtual bool removeTimer(TimerListener* listener, int timerId) = 0;
    virtual void setFileDialogManager(PFileDialogManager* manager) = 0;
    // A message for the user that stays until read; without a shell of its own it
    // goes to the dialog program's box.
    virtual void showMessage(const std::string& title, const std::string& text);
};

void setEditorHost(EditorHost* host);
EditorHost* editorHost();

// The modules' one way to the user: the host's messages, else the dialog program's
// detached box. Main thread only.
void tellUser(const std::string& title, const std::string& text);

} // namespace tessiv
