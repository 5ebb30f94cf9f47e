// STAND-IN until T4
// The audio device as far as the device manager and the factories need it: it
// reserves its table entry and follows play and stop, but opens no stream.
#pragma once

#include "Module.h"

#include <cstdint>
#include <string>

namespace tessiv {

class AudioDevice : public Module {
public:
    AudioDevice(int32_t deviceId, int32_t inputs, int32_t outputs, int32_t kind);
    ~AudioDevice() override;

    // Marks the entry taken; starts at once when the context already plays.
    void acquire();
    void release();
    bool onPlay();
    bool onStop();

    int32_t getId() const { return m_deviceId; }
    int32_t getPaInputDevice() const { return m_paInputDevice; }
    int32_t getPaOutputDevice() const { return m_paOutputDevice; }
    Instance* getInstance() const;
    bool isPlaying() const { return m_playing; }

private:
    bool m_playing = false;
    int32_t m_deviceId;
    int32_t m_kind;
    int32_t m_paInputDevice = -1;
    int32_t m_paOutputDevice = -1;
    std::string m_name;
};

} // namespace tessiv
