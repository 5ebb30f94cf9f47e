// The standalone's own log in its per-user data folder; its path is printed as log=.
#pragma once

#include <ProductDescriptor.h>

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cstdio>
#include <string>

inline void openStandaloneLog(ConsoleLogger& logger)
{
    const std::string folder = getUserDataFolder(kVendorShortName, "quorvella Daskell");
    if (folder.empty())
        return;
    const std::string logPath = folder + "/quorvella Daskell Standalone.log";
    logger.open(logPath);
    std::printf("log=%s\n", logPath.c_str());
}
