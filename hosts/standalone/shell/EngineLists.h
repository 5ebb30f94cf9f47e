// The engine host's list requests, asked as the shell always asks them: the count
// first, then a zero-filled array of that many entries.
#pragma once

#include <EngineManager.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tessiv {

// False with an empty list when the count is 0 or a request fails; `listed` is
// false only when the count came but the entries did not.
template <typename Entry>
bool listEngineEntries(int32_t request, int32_t direction, std::vector<Entry>& list, bool& listed)
{
    list.clear();
    listed = true;
    uint32_t count = 0;
    if (sendEngineOpcode(request, nullptr, &count, 0, direction, 0, 0.0f) != 0 || count == 0)
        return false;
    list.assign(count, Entry{});
    uint32_t filled = 0;
    if (sendEngineOpcode(request, list.data(), &filled, int32_t(count), direction, 0, 0.0f) != 0) {
        list.clear();
        listed = false;
        return false;
    }
    list.resize(std::min(filled, count));
    return true;
}

// Rates or buffer sizes of the current audio device; empty when there are none.
inline std::vector<int32_t> listEngineValues(int32_t request)
{
    std::vector<int32_t> values;
    bool listed = true;
    listEngineEntries(request, 0, values, listed);
    return values;
}

} // namespace tessiv
