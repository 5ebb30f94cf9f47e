/*
 * Queues outgoing MIDI data in two stages: copyRequest detaches a record from the caller's memory,
 * push parks it under a cap, and takePending hands the batch on and frees the pending slots.
 */
#include "MIDIDeviceRequests.h"

#include <TVK/Log.h>

#include <cstring>
#include <new>
#include <utility>

namespace tessiv::MIDIDevice {

bool copyRequest(const ExternalMIDIData& data, QueuedMIDIData& copy)
{
    copy.record = data;
    copy.bytes.reset();
    if (!data.block)
        return true;
    const int64_t length = data.length;
    if (length < 0) {
        logError("MIDIDevice::Factory::pushToFirstOpened - block of length ", length, " refused");
        return false;
    }
    // One byte more than asked so that an empty block still gets its own array.
    uint8_t* bytes = new (std::nothrow) uint8_t[static_cast<size_t>(length) + 1];
    if (!bytes) {
        logError("MIDIDevice::Factory::pushToFirstOpened - no memory for a block of ", length, " bytes");
        return false;
    }
    std::memcpy(bytes, data.block, static_cast<size_t>(length));
    copy.bytes.reset(bytes);
    // Moving the request moves only the unique_ptr, not the array, so this pointer stays valid
    // through push and takePending.
    copy.record.block = bytes;
    return true;
}

bool RequestLists::push(QueuedMIDIData&& request)
{
    if (m_pending.size() >= MAX_MIDI_QUEUE) {
        ++m_refused;
        if (!m_full)
            logError("MIDIDevice::Factory - pending list full (", MAX_MIDI_QUEUE, "), MIDI data dropped");
        // Three refusals in a row add three to the count but log once; takePending clears the
        // flag.
        m_full = true;
        return false;
    }
    m_pending.push_back(std::move(request));
    return true;
}

void RequestLists::takePending()
{
    // Appended behind whatever the working list still holds, so arrival order is kept.
    for (QueuedMIDIData& request : m_pending)
        m_working.push_back(std::move(request));
    m_pending.clear();
    m_full = false;
}

} // namespace tessiv::MIDIDevice
