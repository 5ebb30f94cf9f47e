/*
 * Attaches descriptor watches and repeating timers to GLib's default main context and passes their
 * events to listeners. One shared GLibRunLoop owns a heap record for each source, and the record's
 * address is the callback's data, so a record has to outlive its attached source. A watch ends
 * when its listener removes it or when its descriptor hangs up, and both ways go through
 * dropWatch. The free functions at the end are the entry points, and those for descriptors also
 * keep the application's poll in step.
 */
#include "RunLoop.h"

#include "Application.h"

#include <TVK/Log.h>

#include <algorithm>

namespace tessiv {

GLibRunLoop& GLibRunLoop::instance()
{
    static GLibRunLoop loop;
    return loop;
}

GLibRunLoop::GLibRunLoop() : m_context(g_main_context_ref(g_main_context_default())) {}

GLibRunLoop::~GLibRunLoop()
{
    for (auto& watch : m_watches) {
        g_source_unref(watch->source);
        g_io_channel_unref(watch->channel);
    }
    for (auto& timer : m_timers)
        g_source_unref(timer->source);
    g_main_context_unref(m_context);
}

bool GLibRunLoop::addFdWatch(int fd, FDListener* listener)
{
    auto record = std::make_unique<FdWatchRecord>();
    record->loop = this;
    record->listener = listener;
    record->channel = g_io_channel_unix_new(fd);
    record->source = g_io_create_watch(record->channel, GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP));
    // GLib stores one generic callback type, but a channel watch calls it with three arguments,
    // hence the cast back to GSourceFunc. The step through void* keeps compilers from warning
    // about the mismatch.
    g_source_set_callback(record->source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(&GLibRunLoop::onFdReady)),
                          record.get(), nullptr);
    g_source_attach(record->source, m_context);
    m_watches.push_back(std::move(record));
    return true;
}

void GLibRunLoop::dropWatch(FdWatchRecord* record)
{
    // The pointer is only compared with the owned records, not followed, so one whose record has
    // already been freed can be passed here.
    const auto it = std::find_if(m_watches.begin(), m_watches.end(),
                                 [record](const auto& w) { return w.get() == record; });
    if (it == m_watches.end())
        return;
    // Destroying the source detaches it from the context before the record is freed; otherwise a
    // later dispatch would follow a dangling pointer.
    g_source_destroy(record->source);
    g_source_unref(record->source);
    g_io_channel_unref(record->channel);
    m_watches.erase(it);
}

bool GLibRunLoop::removeFdWatch(int fd, FDListener* listener)
{
    // Listener and descriptor must both match, and only the first match goes: a pair added twice
    // needs two removals.
    const auto it = std::find_if(m_watches.begin(), m_watches.end(), [&](const auto& w) {
        return w->listener == listener && g_io_channel_unix_get_fd(w->channel) == fd;
    });
    if (it == m_watches.end())
        return false;
    dropWatch(it->get());
    return true;
}

gboolean GLibRunLoop::onFdReady(GIOChannel* channel, GIOCondition condition, gpointer data)
{
    auto* record = static_cast<FdWatchRecord*>(data);
    GLibRunLoop* loop = record->loop;
    // Loop and descriptor are copied out before the listener runs, since it may remove this watch
    // and free the record.
    const int fd = g_io_channel_unix_get_fd(channel);
    record->listener->onFdReady(fd);
    if ((condition & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) == 0)
        return TRUE;
    // A dead descriptor stays ready for ever: told once, it is watched no more.
    logWarning("run loop: descriptor ", fd, " hung up or failed; its watch and poll are removed");
    Application::instance().stopPollOf(fd);
    loop->dropWatch(record); // no-op when the listener already removed it
    return FALSE;
}

int GLibRunLoop::addTimer(unsigned intervalMs, TimerListener* listener)
{
    auto record = std::make_unique<TimerRecord>();
    record->listener = listener;
    record->source = g_timeout_source_new(intervalMs);
    g_source_set_callback(record->source, &GLibRunLoop::onTimerFired, record.get(), nullptr);
    record->id = int(g_source_attach(record->source, m_context));
    // Read before the move, which leaves record null.
    const int id = record->id;
    m_timers.push_back(std::move(record));
    return id;
}

bool GLibRunLoop::removeTimer(int timerId, TimerListener* listener)
{
    const auto it = std::find_if(m_timers.begin(), m_timers.end(),
                                 [&](const auto& t) { return t->listener == listener && t->id == timerId; });
    if (it == m_timers.end())
        return false;
    // The source is detached before its record is erased, as in dropWatch.
    g_source_destroy((*it)->source);
    g_source_unref((*it)->source);
    m_timers.erase(it);
    return true;
}

gboolean GLibRunLoop::onTimerFired(gpointer data)
{
    // The listener may remove this very timer: the record is not touched afterwards.
    auto* record = static_cast<TimerRecord*>(data);
    record->listener->onTimer(record->id);
    return TRUE;
}

void watchFd(FDListener* listener, int fd)
{
    GLibRunLoop::instance().addFdWatch(fd, listener);
    Application& app = Application::instance();
    if (fd != -1)
        app.setFdPoll(fd, listener);
    else
        app.stopPoll();
}

void unwatchFd(FDListener* listener, int fd)
{
    Application::instance().stopPoll();
    GLibRunLoop::instance().removeFdWatch(fd, listener);
}

int addRunLoopTimer(TimerListener* listener, unsigned intervalMs)
{
    return GLibRunLoop::instance().addTimer(intervalMs, listener);
}

bool removeRunLoopTimer(TimerListener* listener, int timerId)
{
    return GLibRunLoop::instance().removeTimer(timerId, listener);
}

void setFileDialogManager(PFileDialogManager* manager)
{
    // Without a delegate the manager is passed to nobody.
    if (DelegateAdapter* delegate = Application::instance().delegate())
        delegate->setFileDialogManager(manager);
}

} // namespace tessiv
