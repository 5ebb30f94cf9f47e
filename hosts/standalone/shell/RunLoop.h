// Descriptor watches and repeating timers on the GLib main loop that GTK runs, for
// the engine's editor. Main thread only.
#pragma once

#include <EditorHost.h>

#include <glib.h>

#include <memory>
#include <vector>

class PFileDialogManager;

namespace tessiv {

class GLibRunLoop {
public:
    static GLibRunLoop& instance();
    ~GLibRunLoop();

    bool addFdWatch(int fd, FDListener* listener);
    // True when a watch of this listener on this descriptor was removed.
    bool removeFdWatch(int fd, FDListener* listener);
    int addTimer(unsigned intervalMs, TimerListener* listener);
    bool removeTimer(int timerId, TimerListener* listener);

    size_t watchCount() const { return m_watches.size(); }
    size_t timerCount() const { return m_timers.size(); }

private:
    GLibRunLoop();
    struct FdWatchRecord {
        GLibRunLoop* loop;
        FDListener* listener;
        GSource* source;
        GIOChannel* channel;
    };
    struct TimerRecord {
        TimerListener* listener;
        GSource* source;
        int id;
    };
    static gboolean onFdReady(GIOChannel* channel, GIOCondition condition, gpointer data);
    static gboolean onTimerFired(gpointer data);
    void dropWatch(FdWatchRecord* record);

    GMainContext* m_context;
    std::vector<std::unique_ptr<FdWatchRecord>> m_watches;
    std::vector<std::unique_ptr<TimerRecord>> m_timers;
};

// Watches the descriptor and records it for the application's 25 ms poll.
void watchFd(FDListener* listener, int fd);
// Stops the poll, then removes this listener's watch of the descriptor.
void unwatchFd(FDListener* listener, int fd);
int addRunLoopTimer(TimerListener* listener, unsigned intervalMs);
bool removeRunLoopTimer(TimerListener* listener, int timerId);
void setFileDialogManager(PFileDialogManager* manager);

} // namespace tessiv
