// One enabled MIDI device as a module: for an input it owns a MIDIDriver and turns
// the driver's ring into host MIDI events, one frame apart from the block's start.
#pragma once

#include "MIDIDriver.h"
#include "Module.h"

#include <memory>
#include <string>

namespace tessiv {

class MIDIDeviceModule : public Module {
public:
    MIDIDeviceModule(std::string factoryName, int32_t id, int32_t hasInput, int32_t hasOutput, int32_t deviceType,
                     std::string deviceName);
    ~MIDIDeviceModule() override;

    bool init(Context* c, DSPInfo* info) override;
    void setDSPInfo(DSPInfo* info) override;
    void start() override;
    // Logs how many messages a full ring refused since the last stop.
    void stop() override;
    // Marks the device manager's entry for the device taken, or gives it back.
    void acquire();
    void release();

    // Block thread, before the graph runs.
    void pollInput();
    // Block thread: appends at most maxEventsPerBlock() events; the rest wait. While
    // rendering offline the ring is emptied instead, so live input never arrives.
    void gatherEvents(HostMIDIEventList& events);

    int32_t getId() const { return m_id; }
    int32_t getDeviceType() const { return m_deviceType; }
    uint32_t maxEventsPerBlock() const { return m_maxEventsPerBlock; }
    MIDIDriver* driver() const { return m_driver.get(); }

private:
    void computeLimits();

    int32_t m_id;
    int32_t m_hasInput;
    int32_t m_hasOutput;
    std::string m_factoryName;
    std::string m_deviceName;
    int32_t m_deviceType;
    uint32_t m_maxEventsPerBlock = 64;
    std::unique_ptr<MIDIDriver> m_driver;
    bool m_reduceJitter = true;
    uint64_t m_refusedLogged = 0;
};

} // namespace tessiv
