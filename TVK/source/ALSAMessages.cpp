/*
 * Sends the ALSA library's messages to the log for as long as at least one ALSAMessagesToLog
 * object lives, with one mutex guarding the object count and the saved earlier handler.
 */
#include <TVK/ALSAMessages.h>

#include <TVK/Log.h>

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace tessiv {

namespace {
std::mutex g_mutex;
int g_depth = 0;
snd_lib_error_handler_t g_before = nullptr;

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// The line ALSA's own printer would write, "ALSA lib file:line:(function) text[: error]".
void toLog(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    // A longer message is cut to 1023 bytes and still ends in a zero.
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), orEmpty(fmt), args);
    va_end(args);
    if (err != 0)
        logInfo("ALSA lib ", orEmpty(file), ":", line, ":(", orEmpty(function), ") ", text, ": ", snd_strerror(err));
    else
        logInfo("ALSA lib ", orEmpty(file), ":", line, ":(", orEmpty(function), ") ", text);
}
} // namespace

ALSAMessagesToLog::ALSAMessagesToLog()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Only the first object saves and installs; a nested one doing so would store toLog itself as
    // the handler to restore.
    if (g_depth++ == 0) {
        g_before = snd_lib_error;
        snd_lib_error_set_handler(&toLog);
    }
}

ALSAMessagesToLog::~ALSAMessagesToLog()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    // A printer someone else set meanwhile stays.
    if (--g_depth == 0 && snd_lib_error == &toLog)
        snd_lib_error_set_handler(g_before);
}

} // namespace tessiv
