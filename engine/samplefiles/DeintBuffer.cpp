/*
 * Keeps one zeroed block of 4-byte elements that is reused while it is large enough; a larger
 * request frees it before allocating anew, so neither its contents nor earlier data() pointers
 * survive growth.
 */
#include "DeintBuffer.h"

#include <TVK/Config.h>
#include <TVK/Log.h>

#include <pthread.h>

namespace tessiv {

bool DeintBuffer::prepare(uint64_t count)
{
    if (m_data && m_capacity >= count)
        return true;
    m_ownerThread = static_cast<uint64_t>(pthread_self());
    if (m_data) {
        if (m_logGrowth)
            logInfo("Increasing DeintBuffer on thread ", m_ownerThread, " buffsize from : ", m_capacity, " to: ",
                    count);
        release();
    }
    m_data = static_cast<uint32_t*>(memAllocZeroed(count * 4));
    m_capacity = m_data ? count : 0;
    return m_data != nullptr;
}

void DeintBuffer::release()
{
    memFree(m_data);
    m_data = nullptr;
    m_capacity = 0;
}

} // namespace tessiv
