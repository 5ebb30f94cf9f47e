// What ALSA prints on its own while devices are probed ("ALSA lib ... cannot find
// card '0'", an unknown PCM) goes to the log instead of the terminal.
#pragma once

namespace tessiv {

// While one lives, ALSA's error printer writes each message as one log line (with no
// log open, nowhere). Scopes may nest and overlap across threads; when the last ends,
// the printer that was there before comes back, as a host process may keep its own
// and this code may be unloaded. [any thread]
class ALSAMessagesToLog {
public:
    ALSAMessagesToLog();
    ~ALSAMessagesToLog();
    ALSAMessagesToLog(const ALSAMessagesToLog&) = delete;
    ALSAMessagesToLog& operator=(const ALSAMessagesToLog&) = delete;
};

} // namespace tessiv
