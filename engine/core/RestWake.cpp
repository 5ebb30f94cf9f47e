/*
 * Every caller gets the same counter, which starts at zero.
 */
#include "RestWake.h"

namespace tessiv::Vexa {

[[gnu::hot]] std::atomic<uint32_t>& restWakes()
{
    static std::atomic<uint32_t> count{0};
    return count;
}

} // namespace tessiv::Vexa
