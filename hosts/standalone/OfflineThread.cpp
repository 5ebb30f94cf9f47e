// STAND-IN until T4
#include "OfflineThread.h"

#include <TVK/Log.h>

namespace tessiv {

OfflineThread::OfflineThread() { logInfo("OfflineThread created"); }

int32_t OfflineThread::start(Instance* instance)
{
    m_instance = instance;
    m_running = true;
    logInfo("OfflineThread::start");
    return 1;
}

int32_t OfflineThread::stop()
{
    m_running = false;
    logInfo("OfflineThread::stop");
    return 1;
}

void OfflineThread::kill()
{
    logInfo("OfflineThread::kill");
    delete this;
}

} // namespace tessiv
