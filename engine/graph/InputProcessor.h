// The "*Input" element of a graph: hands the graph's own input events and its first
// input channels to the elements linked after it.
#pragma once

#include "Processor.h"

namespace tessiv::Vexa {

class InputProcessor : public Processor {
public:
    // Set by the graph before every block; not owned.
    void setEventSource(const EngineEventList* events) { m_events = events; }
    void setAudioSource(float* const* audio) { m_audio = audio; }

    void getParameterEvents(EngineEventList&) override {}
    int initEx(int) override { return 1; }
    // Accepts any configuration; remembers how many outputs it may write.
    bool setIOChannels(const IOConfig* config) override;
    bool getIOChannels(IOConfig*) override { return false; }
    // Copies the source events to out and min(2, outputs) source channels to audio.
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    // Keeps nothing between blocks: silence in is silence out.
    bool resting() const override { return true; }
    bool alwaysResting() const override { return true; }
    void setSettings(const EngineSettings*) override {}
    void resume() override {}
    void suspend() override {}

private:
    const EngineEventList* m_events = nullptr;
    float* const* m_audio = nullptr;
    int m_outputs = 2;
};

} // namespace tessiv::Vexa
