// The compensation delay behind a unit that reports latency. One power-of-two ring
// per channel; the write position moves backward, so the value at
// (writeIndex + delay) & mask was written `delay` frames ago. In live mode the
// audio passes undelayed and the rings are cleared before the next delayed block.
#pragma once

#include "Processor.h"

#include <cstddef>
#include <cstdint>

namespace tessiv::Vexa {

class DelayLine : public Processor {
public:
    // Largest ring; longer compensation is refused by the element wrapper.
    static constexpr size_t kMaxSize = size_t(1) << 20;

    explicit DelayLine(uint8_t channelCount);
    ~DelayLine() override;

    void getParameterEvents(EngineEventList&) override {}
    int initEx(int mode) override;
    bool setIOChannels(const IOConfig*) override { return true; }
    bool getIOChannels(IOConfig* config) override;
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void setSettings(const EngineSettings* settings) override;
    void resume() override { reset(); }
    void suspend() override { reset(); }

    // Rings of the smallest power of two above d (never above kMaxSize), zeroed.
    void allocate(size_t d);
    // Grows the rings when d does not fit and the cap allows.
    void ensureCapacity(size_t d);
    void setDelay(size_t d) { delay = d; }
    void reset();

    uint8_t channels = 0;
    float** lines = nullptr;
    size_t capacity = 0;
    size_t delay = 0;
    size_t writeIndex = 0;
    size_t mask = 0;
    size_t size = 0;
    const int32_t* liveMode = nullptr;
    bool clearPending = false;

private:
    float* m_storage = nullptr;
};

} // namespace tessiv::Vexa
