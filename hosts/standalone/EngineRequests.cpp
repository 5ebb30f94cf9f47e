// STAND-IN until T4
#include "EngineRequests.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<RecordedEngineRequest> g_requests;

} // namespace

int32_t sendEngineOpcode(int32_t opcode, void*, void*, int32_t value, int32_t index, int32_t extra, float)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_requests.push_back({opcode, value, index, extra});
    return 0;
}

std::vector<RecordedEngineRequest> takeRecordedEngineRequests()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<RecordedEngineRequest> taken;
    // Swapping under the lock empties the shared list and hands over its contents in one step, so
    // a request recorded meanwhile lands in the next take.
    taken.swap(g_requests);
    return taken;
}
