#include "RestWake.h"

namespace tessiv::Vexa {

std::atomic<uint32_t>& restWakes()
{
    static std::atomic<uint32_t> count{0};
    return count;
}

} // namespace tessiv::Vexa
