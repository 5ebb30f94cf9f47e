/*
 * Defines the shared work counts and switches of counting builds.
 */
#include "convolution/WorkCounter.h"

#ifdef KESTROVAN_COUNT_WORK
namespace kestrovan::convolution::work {
Counts g_counts[2];
int g_channel = 0;
bool g_headProducts = false;
} // namespace kestrovan::convolution::work
#endif
