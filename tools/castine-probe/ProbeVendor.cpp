#include "ProbeCommon.h"

namespace probe {

int runVendor(int argc, char** argv, int first, const char* self)
{
    (void)argc, (void)argv, (void)first, (void)self;
    std::fprintf(stderr, "castine-probe: vendor is not available\n");
    return 1;
}

} // namespace probe
