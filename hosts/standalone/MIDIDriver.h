// One MIDI input of the standalone: a listener of the core MIDI service on its own
// device stream, keeping what arrives in a fixed ring until the block thread takes
// it out. Writer (poll) and reader (popMessage) are the same block thread, so the
// ring needs no lock; nothing on that path allocates.
#pragma once

#include "Module.h"

#include <TVK/MIDIDevice.h>

#include <atomic>
#include <cstdint>

class MIDIDriver : public tessiv::MIDIDevice::Listener, public virtual tessiv::Contextual {
public:
    static constexpr int32_t kRingSize = 4096;

    explicit MIDIDriver(int32_t deviceId);
    ~MIDIDriver() override;
    MIDIDriver(const MIDIDriver&) = delete;
    MIDIDriver& operator=(const MIDIDriver&) = delete;

    // A full ring (4095 unread) refuses the message and counts it, rather than
    // overwriting what was not read yet.
    void receiveShortMessage(uint32_t message) override;
    void receiveHook() override {}
    void receiveDataBlock(const uint8_t*, size_t) override {}

    // Has the service read the device now; its messages come back through
    // receiveShortMessage on this thread.
    void poll();
    // False, with the event untouched, when the ring is empty; else status as
    // received, both data bytes cut to seven bits, source and value 0. The frame
    // offset is the caller's.
    bool popMessage(HostMIDIEvent* event);
    void reset();
    // No MIDI output through a driver.
    bool send(const uint8_t* bytes, int32_t frameOffset);
    void stop() {}

    int32_t deviceId() const { return m_deviceId; }
    uint64_t refusedCount() const { return m_refused.load(std::memory_order_relaxed); }

private:
    int32_t m_ring[kRingSize] = {};
    int32_t m_writeIndex = 0;
    int32_t m_readIndex = 0;
    int32_t m_deviceId;
    std::atomic<uint64_t> m_refused{0};
};
