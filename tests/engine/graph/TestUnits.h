// In-process units registered under plug-in identifiers, so graphs can be driven
// through the registry path without plug-in files.
#pragma once

#include "Plugin.h"

#include <cstdint>
#include <vector>

namespace tessiv::test {

// "test.gain": two parameters (left and right gain, default 1.0), applied at once.
class GainUnit : public Vexa::ProcessorPlugin {
public:
    void getParameterEvents(EngineEventList& out) override;
    int initEx(int) override { return 1; }
    bool setIOChannels(const Vexa::IOConfig* io) override { return io->inputs == 2 && io->outputs == 2; }
    bool getIOChannels(Vexa::IOConfig* io) override;
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo*) override;
    void setSettings(const EngineSettings*) override {}
    void resume() override {}
    void suspend() override {}

    float gains[2] = {1.0f, 1.0f};
};

// "test.latency": reports latency 64 and maxLatency 256 and delays its audio by 64.
class LatencyUnit : public Vexa::ProcessorPlugin {
public:
    static constexpr int kOwnDelay = 64;
    static LatencyUnit* last; // the most recently made instance

    LatencyUnit() { last = this; }
    ~LatencyUnit() override;
    void getParameterEvents(EngineEventList&) override {}
    int initEx(int) override { return 1; }
    bool setIOChannels(const Vexa::IOConfig*) override { return true; }
    bool getIOChannels(Vexa::IOConfig*) override { return false; }
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo*) override;
    void getLatency(uint64_t& latency, uint64_t& maxLatency) override;
    void setSettings(const EngineSettings*) override {}
    void resume() override;
    void suspend() override { resume(); }

    void announceLatency(uint64_t samples);
    void announceMaxLatency(uint64_t samples);

    uint64_t reportedLatency = 64;
    uint64_t reportedMax = 256;

private:
    float m_ring[2][kOwnDelay] = {};
    int m_pos = 0;
};

// "test.recorder": copies its input events to its output and keeps every event it saw.
class EventRecorder : public Vexa::ProcessorPlugin {
public:
    static EventRecorder* last;
    EventRecorder() { last = this; }
    ~EventRecorder() override;
    void getParameterEvents(EngineEventList&) override {}
    int initEx(int) override { return 1; }
    bool setIOChannels(const Vexa::IOConfig*) override { return true; }
    bool getIOChannels(Vexa::IOConfig*) override { return false; }
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo*) override;
    void setSettings(const EngineSettings*) override {}
    void resume() override {}
    void suspend() override {}

    std::vector<EngineEvent> seen;
    int audioBlocks = 0;
};

// Registers the three units with the plug-in registry (idempotent).
void registerTestUnits();

} // namespace tessiv::test
