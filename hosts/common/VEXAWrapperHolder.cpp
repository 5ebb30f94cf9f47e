#include "VEXAWrapperHolder.h"

#include "EngineBoundary.h"
#include "VEXAWrapper.h"

#include <mutex>
#include <set>

namespace tessiv {

namespace {
// Addresses of the holders alive in this process, so a holder address that
// arrives in a host message can be checked before it is used.
std::mutex& liveMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::set<const VEXAWrapperHolder*>& liveHolders()
{
    static std::set<const VEXAWrapperHolder*> holders;
    return holders;
}
} // namespace

VEXAWrapperHolder::VEXAWrapperHolder()
{
    std::lock_guard<std::mutex> lock(liveMutex());
    liveHolders().insert(this);
}

VEXAWrapperHolder::~VEXAWrapperHolder()
{
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        liveHolders().erase(this);
    }
    delete timeInfo;
    timeInfo = nullptr;
    delete wrapper;
    wrapper = nullptr;
}

bool VEXAWrapperHolder::isLive(const VEXAWrapperHolder* holder)
{
    std::lock_guard<std::mutex> lock(liveMutex());
    return liveHolders().count(holder) != 0;
}

} // namespace tessiv
