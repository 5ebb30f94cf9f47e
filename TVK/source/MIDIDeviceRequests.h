// Outgoing MIDI requests of the device factory: copies of the records handed over,
// each owning a copy of its block, in a pending list of bounded length.
#pragma once

#include <TVK/MIDIDevice.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tessiv::MIDIDevice {

struct QueuedMIDIData {
    ExternalMIDIData record{};
    std::unique_ptr<uint8_t[]> bytes; // the copy's block; record.block points at it
};

// Copies the whole record and, when it points to a block, the block's bytes. False
// (an "E:" line, nothing copied) for a block of negative length or when memory runs out.
bool copyRequest(const ExternalMIDIData& data, QueuedMIDIData& copy);

// Not locked itself: the factory's request mutex guards it.
class RequestLists {
public:
    // Appends unless MAX_MIDI_QUEUE requests are pending; a refused request is counted,
    // and the first of a run of refusals is logged.
    bool push(QueuedMIDIData&& request);
    // Moves the pending requests to the working list.
    void takePending();

    size_t pendingCount() const { return m_pending.size(); }
    uint64_t refusedCount() const { return m_refused; }
    std::vector<QueuedMIDIData>& working() { return m_working; }

private:
    std::vector<QueuedMIDIData> m_pending;
    std::vector<QueuedMIDIData> m_working;
    uint64_t m_refused = 0;
    bool m_full = false;
};

} // namespace tessiv::MIDIDevice
