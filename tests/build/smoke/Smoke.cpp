// Opens a log of its own, writes one line and closes it.
#include <TVK/Log.h>

#include <fstream>

extern "C" __attribute__((visibility("default"))) int tessivSmokeLog(const char* path, const char* text)
{
    std::ofstream file(path);
    if (!file)
        return 1;
    g_pluginStream = &file;
    logInfo("smoke: ", text);
    g_pluginStream = nullptr;
    return 0;
}
