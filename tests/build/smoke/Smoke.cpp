// Opens a log of its own, writes one line and closes it, as every deliverable does.
#include <TVK/Log.h>

extern "C" __attribute__((visibility("default"))) int tessivSmokeLog(const char* path, const char* text)
{
    auto* logger = new ConsoleLogger;
    const bool opened = logger->open(path);
    logInfo("smoke: ", text);
    delete logger;
    return opened ? 0 : 1;
}
