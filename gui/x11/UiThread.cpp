/*
 * Compares the calling thread with the owner; an atomic flag lets one mismatch per process be
 * logged.
 */
#include "UiThread.h"

#include <TVK/Log.h>

#include <atomic>

namespace tessiv {

bool onUiThread(std::thread::id owner)
{
    if (std::this_thread::get_id() == owner)
        return true;
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        logError("X11 call off the UI thread");
    return false;
}

} // namespace tessiv
