/*
 * Links one device stream of the MIDI service to a fixed ring: poll() makes the service deliver,
 * receiveShortMessage() stores and popMessage() unpacks.
 */
#include "MIDIDriver.h"

using tessiv::MIDIDevice::Factory;

MIDIDriver::MIDIDriver(int32_t deviceId) : m_deviceId(deviceId)
{
    // A device that cannot be opened leaves the driver silent.
    if (Factory* service = Factory::instance())
        service->openDeviceInput(deviceId, this);
}

MIDIDriver::~MIDIDriver()
{
    // Uses existing() so that teardown does not create a service just to close an input.
    if (Factory* service = Factory::existing())
        service->closeDeviceInput(m_deviceId, this);
}

void MIDIDriver::receiveShortMessage(uint32_t message)
{
    const int32_t next = (m_writeIndex + 1) % kRingSize;
    // One cell stays empty so that equal indices can only mean an empty ring: with read at 0 and
    // write at 4095, next is 0 and the message is refused.
    if (next == m_readIndex) {
        m_refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_ring[m_writeIndex] = static_cast<int32_t>(message);
    m_writeIndex = next;
}

void MIDIDriver::poll()
{
    // Never builds the service on the block thread.
    if (Factory* service = Factory::existing())
        service->pollInput();
}

bool MIDIDriver::popMessage(HostMIDIEvent* event)
{
    if (m_readIndex == m_writeIndex)
        return false;
    const uint32_t message = static_cast<uint32_t>(m_ring[m_readIndex]);
    m_readIndex = (m_readIndex + 1) % kRingSize;
    // The status sits in the lowest byte: 0x7F3C90 gives status 0x90, data1 0x3C and data2 0x7F.
    event->status = static_cast<uint8_t>(message & 0xFF);
    event->data1 = static_cast<uint8_t>((message >> 8) & 0x7F);
    event->data2 = static_cast<uint8_t>((message >> 16) & 0x7F);
    event->unused = 0;
    event->annex = 0.0f;
    return true;
}

void MIDIDriver::reset()
{
    // Drops unread messages; the refused count is kept.
    m_writeIndex = 0;
    m_readIndex = 0;
}

bool MIDIDriver::send(const uint8_t*, int32_t) { return false; }
