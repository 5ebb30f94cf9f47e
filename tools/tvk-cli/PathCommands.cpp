#include "Commands.h"

#include <TVK/Paths.h>
#include <TVK/TimeUtil.h>

#include <cstdio>

// The system folder and the system-level configuration files of the engine
// library and of the instrument, one per line.
int cmdPaths(int, char**)
{
    std::printf("%s\n%s\n%s\n", getSystemFolder().c_str(), getSystemConfigPath("Tessiv/Castine").c_str(),
                getSystemConfigPath("Tessiv/Daskell").c_str());
    return 0;
}

int cmdLimits(int, char**)
{
    SetFileLimits();
    return 0;
}
