#include "HolderRegistry.h"

#include "VEXAWrapper.h"

#include <map>
#include <mutex>
#include <random>
#include <string>

#include <TVK/TimeUtil.h>

namespace vst3module {

void Vst3Holder::reportAudioProblems(bool finish)
{
    if (!eventOverflows.untold() || wrapper == nullptr)
        return;
    // The looks come from the main thread and the host's UI thread (and a host may
    // stop processing on its audio thread): one looks, the others go on.
    std::unique_lock<std::mutex> lock(m_reportMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    std::string line;
    if (finish ? eventOverflows.finish(line, "Too many events!")
               : eventOverflows.look(getSteadyClockSeconds(), line, "Too many events!"))
        wrapper->logMessage(line.c_str(), 2);
}

namespace {
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::map<uint64_t, HolderRef>& registry()
{
    static std::map<uint64_t, HolderRef> entries;
    return entries;
}
} // namespace

uint64_t registerHolder(const HolderRef& holder)
{
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(registryMutex());
    uint64_t token = 0;
    do {
        token = generator();
    } while (token == 0 || registry().count(token) != 0);
    registry()[token] = holder;
    return token;
}

void unregisterHolder(uint64_t token)
{
    HolderRef released;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(token);
        if (it == registry().end())
            return;
        released = std::move(it->second);
        registry().erase(it);
    }
    // The holder (and with it the engine) may go here, outside the lock.
}

HolderRef resolveHolder(uint64_t token)
{
    if (token == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(token);
    return it != registry().end() ? it->second : nullptr;
}

} // namespace vst3module
