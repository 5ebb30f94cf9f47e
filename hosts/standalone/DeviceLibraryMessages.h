// PortAudio probes ALSA and JACK (its JACK host API links the JACK client library and
// tries to reach a server); both print their own failures to the terminal. While a
// DeviceLibraryMessages lives, those lines go to the log instead.
#pragma once

#include <TVK/ALSAMessages.h>

namespace tessiv {

// Scopes may nest; when the last ends, the JACK printers that were there before come
// back, unless a JACK client (PortAudio's, on a running server) set its own meanwhile.
// [any thread]
class DeviceLibraryMessages {
public:
    DeviceLibraryMessages();
    ~DeviceLibraryMessages();
    DeviceLibraryMessages(const DeviceLibraryMessages&) = delete;
    DeviceLibraryMessages& operator=(const DeviceLibraryMessages&) = delete;

private:
    ALSAMessagesToLog m_alsa;
};

} // namespace tessiv
