/*
 * Matches the raw 16-bit kind against the listed hosts and returns a string literal, which callers
 * must not free; test for null before printing it.
 */
#include "BoundaryRecords.h"

const char* castineHostKindName(uint16_t kind)
{
    switch (kind) {
    case kHostStandalone:
        return "Standalone";
    case kHostVst2:
        return "VST2.x plugin";
    case kHostVst3:
        return "VST3.x plugin";
    case kHostAu:
        return "AU plugin";
    case kHostAax:
        return "AAX plugin";
    case kHostNoLogTest:
        return "MSVC Test";
    case kHostClap:
        return "CLAP plugin";
    case kHostTvkTest:
        return "TVK Test";
    default:
        return nullptr;
    }
}
