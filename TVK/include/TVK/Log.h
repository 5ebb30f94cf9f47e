// The process-wide support log.
//
// One ConsoleLogger at a time owns the open file and points g_pluginStream at it.
// Every log call tests the pointer first, so with no log open nothing is composed
// or written. Lines are written whole under one process-wide lock.
#pragma once

#include <atomic>
#include <ostream>
#include <sstream>
#include <string>

// Null while no log is open. Atomic because any thread may test it while the
// owning component opens or closes the log.
extern std::atomic<std::ostream*> g_pluginStream;

namespace tvklog {
// Writes "<tag>:<cpu>:<thread>:<clock>:<text>\n" and flushes, under the log lock.
// Re-tests g_pluginStream under the lock, so a line racing the close is dropped.
void writeLine(char tag, const std::string& text);

template <typename... Args>
inline void compose(char tag, const Args&... args)
{
    if (!g_pluginStream.load(std::memory_order_acquire))
        return;
    std::ostringstream text;
    (text << ... << args);
    writeLine(tag, text.str());
}
} // namespace tvklog

template <typename... Args>
inline void logInfo(const Args&... args) { tvklog::compose('I', args...); }

template <typename... Args>
inline void logWarning(const Args&... args) { tvklog::compose('W', args...); }

template <typename... Args>
inline void logError(const Args&... args) { tvklog::compose('E', args...); }
