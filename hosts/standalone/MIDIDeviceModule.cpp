/*
 * Wraps one MIDI device as a module that the graph can start, poll and stop. init() creates the
 * driver, start() hands it the context, and in each block pollInput() must run before
 * gatherEvents() so that fresh messages are in the ring. Without a driver, polling and gathering
 * do nothing.
 */
#include "MIDIDeviceModule.h"

#include "DeviceManager.h"

#include <TVK/Log.h>

#include <algorithm>
#include <exception>

namespace tessiv {

MIDIDeviceModule::MIDIDeviceModule(std::string factoryName, int32_t id, int32_t hasInput, int32_t hasOutput,
                                   int32_t deviceType, std::string deviceName)
    : m_id(id), m_hasInput(hasInput), m_hasOutput(hasOutput), m_factoryName(std::move(factoryName)),
      m_deviceName(std::move(deviceName)), m_deviceType(deviceType)
{
    // Logs the member, because the deviceName parameter has already been moved from.
    logInfo("MIDIDevice: ", " id:", id, " ins:", hasInput, " outs:", hasOutput, " name:", m_deviceName,
            " allocated!");
}

MIDIDeviceModule::~MIDIDeviceModule()
{
    // The driver closes its device input before the manager's entry is given back.
    m_driver.reset();
    // Never builds a device manager on the way out; and a module the entry does not
    // know leaves another module's entry alone.
    DeviceManager* manager = DeviceManager::existing();
    const MIDIDeviceRecord* record = manager != nullptr ? manager->findMidiDevice(m_id) : nullptr;
    if (record != nullptr && (record->module == this || record->module == nullptr))
        manager->releaseMidiDevice(m_id);
}

void MIDIDeviceModule::acquire()
{
    DeviceManager::instance()->acquireMidiDevice(m_id);
    logInfo("MIDIDevice: ", m_factoryName, " is acquired");
}

void MIDIDeviceModule::release()
{
    DeviceManager::instance()->releaseMidiDevice(m_id);
    logInfo("MIDIDevice: ", m_factoryName, " is released");
}

void MIDIDeviceModule::computeLimits()
{
    if (dspInfo == nullptr)
        return;
    // 1042 messages a second, never fewer than 64 a block.
    const double blocksPerSecond = dspInfo->sampleRate / dspInfo->blockSize;
    // At 48000 Hz, blocks of 480 frames come 100 times a second, which gives 10 messages and is
    // raised to 64; blocks of 4800 come 10 times and give 104.
    m_maxEventsPerBlock = std::max<uint32_t>(64, static_cast<uint32_t>(1042.0 / blocksPerSecond));
    m_reduceJitter = dspInfo->blockDuration >= 0.012;
}

bool MIDIDeviceModule::init(Context* c, DSPInfo* info)
{
    context = c;
    dspInfo = info;
    try {
        // Only an exception makes init() fail. A device that cannot be opened leaves a silent
        // driver and still answers true.
        m_driver = std::make_unique<MIDIDriver>(m_id);
        computeLimits();
    } catch (const std::exception& e) {
        logError("MIDIDevice::init()", e.what());
        m_driver.reset();
        return false;
    } catch (...) {
        logError("ERROR: init Of MIDIDevice ", m_deviceName);
        m_driver.reset();
        return false;
    }
    logInfo("MIDI Dev:", m_id, " init reduceJitter:", m_reduceJitter ? 1 : 0);
    return true;
}

void MIDIDeviceModule::setDSPInfo(DSPInfo* info)
{
    dspInfo = info;
    // This may change maxEventsPerBlock(), so the graph has to size its event lists afterwards.
    computeLimits();
    logInfo("MIDI Dev:", m_id, " setDSPInfo reduceJitter:", m_reduceJitter ? 1 : 0);
}

void MIDIDeviceModule::start()
{
    logInfo("MIDIDevice::start()");
    try {
        if (m_driver)
            m_driver->setContext(context);
    } catch (...) {
        logError("MidiDevice: ", m_factoryName, " unknown exception in start");
    }
}

void MIDIDeviceModule::stop()
{
    logInfo("MIDIDevice::stop()");
    if (!m_driver)
        return;
    m_driver->stop();
    const uint64_t refused = m_driver->refusedCount();
    // The driver's count is a running total, so only the increase is reported: 10 logged before
    // and 15 now gives 5.
    if (refused != m_refusedLogged) {
        logWarning("MIDIDevice: ", m_factoryName, " ring full, ", refused - m_refusedLogged, " messages refused");
        m_refusedLogged = refused;
    }
}

void MIDIDeviceModule::pollInput()
{
    if (m_driver)
        m_driver->poll();
}

void MIDIDeviceModule::gatherEvents(HostMIDIEventList& events)
{
    if (m_hasInput != 1 || !m_driver)
        return;
    // After the reset the first popMessage() finds an empty ring and the loop ends without adding
    // an event.
    if (dspInfo != nullptr && dspInfo->offline)
        m_driver->reset();
    const uint32_t lastFrame = dspInfo != nullptr && dspInfo->blockSize > 0 ? dspInfo->blockSize - 1 : 0;
    HostMIDIEvent event;
    for (uint32_t i = 0; i < m_maxEventsPerBlock; ++i) {
        event = HostMIDIEvent();
        if (!m_driver->popMessage(&event))
            break;
        // Three waiting messages get frames 0, 1 and 2. Once the index passes the end of the
        // block, the remaining events share its last frame and stay in arrival order.
        event.frame = std::min(i, lastFrame);
        events.push_back(event);
    }
}

} // namespace tessiv
