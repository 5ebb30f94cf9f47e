/*
 * Sends the JACK client library's messages to the log while at least one DeviceLibraryMessages
 * exists. The first one saves JACK's current printers and installs jackToLog, the last one puts
 * them back, and a depth count under one mutex tells which is which.
 */
#include "DeviceLibraryMessages.h"

#include <TVK/Log.h>

#include <jack/jack.h>

#include <mutex>

namespace tessiv {

namespace {
using JACKPrinter = void (*)(const char*);

std::mutex g_mutex;
int g_depth = 0;
JACKPrinter g_errorBefore = nullptr;
JACKPrinter g_infoBefore = nullptr;

void jackToLog(const char* text) { logInfo("JACK: ", text != nullptr ? text : ""); }
} // namespace

DeviceLibraryMessages::DeviceLibraryMessages()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Saving only at depth 0 keeps a nested scope from storing jackToLog itself as the earlier
    // printer.
    if (g_depth++ == 0) {
        g_errorBefore = jack_error_callback;
        g_infoBefore = jack_info_callback;
        jack_set_error_function(&jackToLog);
        jack_set_info_function(&jackToLog);
    }
}

DeviceLibraryMessages::~DeviceLibraryMessages()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_depth != 0)
        return;
    if (jack_error_callback == &jackToLog)
        jack_set_error_function(g_errorBefore);
    if (jack_info_callback == &jackToLog)
        jack_set_info_function(g_infoBefore);
}

} // namespace tessiv
