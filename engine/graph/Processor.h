// The interface of every unit in an instrument or effect graph: built-in units,
// engine plug-in instances, SFZ instruments and graphs themselves.
//
// Unit carries the engine-wide life cycle and is a virtual base, so a unit reached
// through several paths still has one set of life-cycle operations. Every call on a
// unit happens under its slot's mutex: process on the audio thread (try-locked),
// the rest on the user-interface thread. Units take no locks of their own.
#pragma once

#include "BoundaryRecords.h"
#include "ControllerValueMap.h"
#include "CustomData.h"
#include "EngineEvent.h"
#include "EngineSettings.h"
#include "HostTimeInfo.h"

#include <TVK/ParameterInfo.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tessiv::Vexa {

class Preset;
class Processor;

// What one block's event list holds without growing: the call's room and the user
// interface's events beside it. Every list a unit is handed or fills on the audio
// thread is reserved this far when its slot or graph is built.
constexpr size_t kBlockEventCapacity = kMaxCallEvents + 1024;

// A slot's parameter table as handed to its graph: count, values, descriptors.
struct SlotParameterRef {
    uint16_t count = 0;
    float* values = nullptr;
    ParameterInfo* infos = nullptr;
};

// Audio channel counts of an element; the graph sets the last two bytes to 1.
struct IOConfig {
    uint8_t inputs = 2;
    uint8_t outputs = 2;
    uint8_t reserved0 = 1;
    uint8_t reserved1 = 1;
};

// Result flags of process, ORed over all units of a block.
enum ProcessFlag : uint32_t {
    ProcessWroteAudio = 0x03,
    ProcessConsumedController = 0x04,
    ProcessEmittedControllers = 0x08,
    ProcessStateChanged = 0x20,
};

class Unit {
public:
    virtual ~Unit() = default;
    // Attach the engine's settings; called again whenever they change. May be null.
    virtual void setSettings(const EngineSettings* settings) = 0;
    // Playing starts / stops; both clear running state.
    virtual void resume() = 0;
    virtual void suspend() = 0;
};

class ProcessorLatencyChangeListener {
public:
    virtual ~ProcessorLatencyChangeListener() = default;
    virtual void latencyChanged(Processor* unit, uint64_t samples) = 0;
    virtual void maxLatencyChanged(Processor* unit, uint64_t samples) = 0;
};

class Processor : public CustomDataClient, public virtual Unit {
public:
    // One controller event per parameter, numbered from the parameter offset.
    virtual void getParameterEvents(EngineEventList& out) = 0;
    // 1 is success; anything else is an error code the graph logs.
    virtual int initEx(int mode) = 0;
    // A process call without events would change nothing and write silence, as the
    // last one left it. False unless the unit knows. [audio thread]
    virtual bool resting() const { return false; }
    // resting() is true whatever the unit was given: a graph need not ask it.
    virtual bool alwaysResting() const { return false; }
    virtual bool setIOChannels(const IOConfig* config) = 0;
    virtual bool getIOChannels(IOConfig* config) = 0;
    virtual void setParameterOffset(uint16_t offset) { parameterOffset = offset; }
    virtual uint16_t getParameterOffset() { return parameterOffset; }
    // Whether a preset target of that name reaches one of its units (a graph's element
    // whose name begins the target); a single unit holds none.
    virtual bool hasTargetUnit(const std::string& targetName) const
    {
        (void)targetName;
        return false;
    }
    virtual bool getParameterRange(const std::string& elementName, uint16_t& first, uint16_t& last)
    {
        (void)elementName;
        first = 0;
        last = 0xFFFF;
        return true;
    }
    virtual void applyPreset(CustomDataProvider* provider, const Preset& preset, EngineEventList& out)
    {
        (void)provider, (void)preset, (void)out;
    }
    // In place on audio[0..channels); frames may be 0 and audio null to hand over
    // events only. Never more frames than the settings' padded block size.
    virtual uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                             const HostTimeInfo* transport) = 0;
    // latency: the delay added now; maxLatency: the constant delay reported to the host.
    virtual void getLatency(uint64_t& latency, uint64_t& maxLatency)
    {
        latency = 0;
        maxLatency = 0;
    }

    void addLatencyListener(ProcessorLatencyChangeListener* listener)
    {
        if (std::find(latencyListeners.begin(), latencyListeners.end(), listener) == latencyListeners.end())
            latencyListeners.push_back(listener);
    }
    void removeLatencyListener(ProcessorLatencyChangeListener* listener)
    {
        latencyListeners.erase(std::remove(latencyListeners.begin(), latencyListeners.end(), listener),
                               latencyListeners.end());
    }

    uint16_t parameterOffset = 0;
    std::vector<ProcessorLatencyChangeListener*> latencyListeners; // not owned
    CustomDataProvider* customDataProvider = nullptr;             // not owned
};

} // namespace tessiv::Vexa
