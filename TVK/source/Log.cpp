#include <TVK/Log.h>

#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <ctime>
#include <mutex>

std::atomic<std::ostream*> g_pluginStream{nullptr};

namespace tvklog {
namespace {
std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

void writeLine(char tag, const std::string& text)
{
    const auto cpu = static_cast<uint16_t>(sched_getcpu());
    const auto thread = static_cast<uint64_t>(pthread_self());
    const long clockNow = static_cast<long>(clock());
    std::lock_guard<std::mutex> lock(logMutex());
    std::ostream* out = g_pluginStream.load(std::memory_order_acquire);
    if (!out)
        return;
    *out << tag << ':' << cpu << ':' << thread << ':' << clockNow << ':' << text << '\n';
    out->flush();
}
} // namespace tvklog
