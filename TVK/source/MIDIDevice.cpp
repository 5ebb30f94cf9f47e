#include <TVK/MIDIDevice.h>

#include "MIDIDeviceRequests.h"
#include "PortMidiTable.h"

#include <TVK/ALSAMessages.h>
#include <TVK/Log.h>
#include <TVK/TimeUtil.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace tessiv::MIDIDevice {

namespace {
constexpr int32_t kFactoryPriorityPercent = 80;
// Events per read, and PortMidi's own buffer for each stream.
constexpr int32_t kEventBufferSize = 4096;
constexpr int kDiePollMs = 10;
// How often the thread reads an open input: a millisecond adds no latency one hears.
constexpr int kInputReadMs = 1;

// A number PortMidi's int cannot hold must not wrap around onto another device.
PmDeviceID toDeviceId(int64_t number, bool& valid)
{
    valid = number >= INT_MIN && number <= INT_MAX;
    return valid ? static_cast<PmDeviceID>(number) : pmNoDevice;
}

// Runs the body with the lock held; a lock that cannot be taken does not stop it.
template <typename Body>
void withLock(Mutex& mutex, Body body)
{
    const bool locked = mutex.lock();
    body();
    if (locked)
        mutex.unlock();
}

template <typename T>
void addOnce(Mutex& mutex, std::vector<T*>& list, T* item)
{
    withLock(mutex, [&] {
        if (std::find(list.begin(), list.end(), item) == list.end())
            list.push_back(item);
    });
}

template <typename T>
void removeFirst(Mutex& mutex, std::vector<T*>& list, T* item)
{
    withLock(mutex, [&] {
        const auto it = std::find(list.begin(), list.end(), item);
        if (it != list.end())
            list.erase(it);
    });
}
} // namespace

struct Factory::InputBuffer {
    PmEvent events[kEventBufferSize]{};
    // Events [next, count) were read but not yet delivered.
    int32_t next = 0;
    int32_t count = 0;
};

struct Factory::DeviceInput {
    int64_t number = -1;
    void* stream = nullptr;
    std::vector<Listener*> listeners;
    InputBuffer buffer;
};

Factory::Factory()
    : ThreadDetached(false, nullptr)
    , m_pm(currentPortMidi())
    , m_requests(std::make_unique<RequestLists>())
    , m_input(std::make_unique<InputBuffer>())
{
    logInfo("MIDIDevice::Factory()");
    setPriority(kFactoryPriorityPercent);
    m_started = start();
}

// Streams were closed by the thread before it let die() return.
Factory::~Factory() = default;

void Factory::closeDeviceInputsLocked()
{
    for (const auto& input : m_deviceInputs) {
        if (input->stream && m_pm.close(input->stream) != pmNoError)
            std::printf("Pm_Close %d on %lld\n", 0, static_cast<long long>(input->number));
        // Their listeners' notes must not hang: the thread tells them the end.
        if (m_readsInput.load())
            for (Listener* listener : input->listeners)
                if (std::find(m_endingListeners.begin(), m_endingListeners.end(), listener) == m_endingListeners.end())
                    m_endingListeners.push_back(listener);
    }
    m_deviceInputs.clear();
    countDeviceWorkLocked();
}

void Factory::countDeviceWorkLocked() { m_deviceWork.store(m_deviceInputs.size() + m_endingListeners.size()); }

void* Factory::openInputStream(int64_t deviceNumber)
{
    bool valid = false;
    const PmDeviceID id = toDeviceId(deviceNumber, valid);
    PortMidiStream* stream = nullptr;
    const PmError result =
        valid ? m_pm.openInput(&stream, id, nullptr, kEventBufferSize, nullptr, nullptr) : pmInvalidDeviceId;
    std::printf("Pm_OpenInput on %lld: %d\n", static_cast<long long>(deviceNumber), result);
    return result == pmNoError ? stream : nullptr;
}

bool Factory::openDeviceInput(int64_t deviceNumber, Listener* listener)
{
    bool opened = false;
    withLock(m_requestMutex, [&] {
        withLock(m_streamMutex, [&] {
            for (const auto& input : m_deviceInputs) {
                if (input->number == deviceNumber) {
                    if (listener && std::find(input->listeners.begin(), input->listeners.end(), listener) ==
                                        input->listeners.end())
                        input->listeners.push_back(listener);
                    opened = true;
                    return;
                }
            }
            void* stream = openInputStream(deviceNumber);
            if (!stream)
                return;
            auto input = std::make_unique<DeviceInput>();
            input->number = deviceNumber;
            input->stream = stream;
            if (listener)
                input->listeners.push_back(listener);
            m_deviceInputs.push_back(std::move(input));
            countDeviceWorkLocked();
            opened = true;
        });
    });
    if (opened && m_readsInput.load())
        wakeThread();
    return opened;
}

void Factory::closeDeviceInput(int64_t deviceNumber, Listener* listener)
{
    withLock(m_streamMutex, [&] {
        for (auto it = m_deviceInputs.begin(); it != m_deviceInputs.end(); ++it) {
            DeviceInput& input = **it;
            if (input.number != deviceNumber)
                continue;
            const auto found = std::find(input.listeners.begin(), input.listeners.end(), listener);
            if (found != input.listeners.end()) {
                input.listeners.erase(found);
                if (m_readsInput.load() &&
                    std::find(m_endingListeners.begin(), m_endingListeners.end(), listener) == m_endingListeners.end())
                    m_endingListeners.push_back(listener);
            }
            if (input.listeners.empty()) {
                if (input.stream && m_pm.close(input.stream) != pmNoError)
                    std::printf("Pm_Close %d on %lld\n", 0, static_cast<long long>(deviceNumber));
                m_deviceInputs.erase(it);
            }
            break;
        }
        countDeviceWorkLocked();
    });
    if (m_readsInput.load())
        wakeThread();
}

void Factory::forgetListener(Listener* listener)
{
    withLock(m_streamMutex, [&] {
        for (auto it = m_deviceInputs.begin(); it != m_deviceInputs.end();) {
            DeviceInput& input = **it;
            input.listeners.erase(std::remove(input.listeners.begin(), input.listeners.end(), listener),
                                  input.listeners.end());
            if (input.listeners.empty()) {
                if (input.stream && m_pm.close(input.stream) != pmNoError)
                    std::printf("Pm_Close %d on %lld\n", 0, static_cast<long long>(input.number));
                it = m_deviceInputs.erase(it);
            } else {
                ++it;
            }
        }
        m_endingListeners.erase(std::remove(m_endingListeners.begin(), m_endingListeners.end(), listener),
                                m_endingListeners.end());
        countDeviceWorkLocked();
    });
}

bool Factory::initializeQuietly()
{
    const ALSAMessagesToLog alsa; // PortMidi opens the ALSA sequencer, which may be missing
    return m_pm.initialize() == pmNoError;
}

bool Factory::enumerateDevices()
{
    bool started = false;
    withLock(m_requestMutex, [&] {
        started = initializeQuietly();
        if (started)
            enumerateLocked();
    });
    return started;
}

void Factory::enumerateLocked()
{
    // Asked for as PortMidi's own clients do; the answers are not used.
    m_pm.getDefaultInputDeviceID();
    m_pm.getDefaultOutputDeviceID();
    const int count = m_pm.countDevices();
    for (int id = 0; id < count; ++id) {
        const PmDeviceInfo* info = m_pm.getDeviceInfo(id);
        if (!info || !info->name)
            continue;
        // A later device of the same name takes the entry over.
        if (info->input)
            m_inputDevices[info->name] = id;
        if (info->output)
            m_outputDevices[info->name] = id;
    }
}

bool Factory::rescanDevices()
{
    bool started = false;
    withLock(m_requestMutex, [&] {
        // PortMidi forgets its streams when it stops, and its numbers may change:
        // close what is open and let no stale entry survive.
        withLock(m_streamMutex, [&] {
            closeOutputLocked();
            closeInputLocked();
            closeDeviceInputsLocked();
            m_pm.terminate();
        });
        m_inputDevices.clear();
        m_outputDevices.clear();
        started = initializeQuietly();
        if (started)
            enumerateLocked();
    });
    return started;
}

void Factory::closeInputLocked()
{
    if (m_inputStream && m_inputNumber.load() != -1) {
        if (m_pm.close(m_inputStream) != pmNoError)
            std::printf("Pm_Close %d on %lld\n", 0, static_cast<long long>(m_inputNumber.load()));
    }
    m_inputStream = nullptr;
    m_inputNumber.store(-1);
    // Events still kept came from the stream that is gone.
    m_input->next = 0;
    m_input->count = 0;
}

void Factory::closeOutputLocked()
{
    if (m_outputStream && m_outputNumber.load() != -1) {
        if (m_pm.close(m_outputStream) != pmNoError)
            std::printf("Pm_Close %d on %lld\n", 0, static_cast<long long>(m_outputNumber.load()));
    }
    m_outputStream = nullptr;
    m_outputNumber.store(-1);
}

bool Factory::openInput(int64_t deviceNumber)
{
    bool opened = false;
    withLock(m_requestMutex, [&] {
        withLock(m_streamMutex, [&] {
            closeInputLocked();
            if (void* stream = openInputStream(deviceNumber)) {
                m_inputStream = stream;
                m_inputNumber.store(deviceNumber);
                opened = true;
            }
        });
    });
    // A thread that reads the input starts to.
    if (opened && m_readsInput.load())
        wakeThread();
    return opened;
}

bool Factory::openOutput(int64_t deviceNumber)
{
    PmError result = pmNoError;
    bool opened = false;
    withLock(m_requestMutex, [&] {
        withLock(m_streamMutex, [&] {
            closeOutputLocked();
            bool valid = false;
            const PmDeviceID id = toDeviceId(deviceNumber, valid);
            PortMidiStream* stream = nullptr;
            result = valid ? m_pm.openOutput(&stream, id, nullptr, kEventBufferSize, nullptr, nullptr, 0)
                           : pmInvalidDeviceId;
            if (result == pmNoError && stream) {
                m_outputStream = stream;
                m_outputNumber.store(deviceNumber);
                opened = true;
            }
        });
    });
    std::printf("Pm_OpenOutput returned%d\n", result);
    return opened;
}

bool Factory::closeInput()
{
    withLock(m_streamMutex, [&] { closeInputLocked(); });
    // The thread tells its listeners the input has ended.
    if (m_readsInput.load())
        wakeThread();
    return true;
}

bool Factory::closeOutput()
{
    withLock(m_streamMutex, [&] { closeOutputLocked(); });
    return true;
}

bool Factory::getOpened(const DeviceList& list, const std::atomic<int64_t>& number, int64_t& deviceNumber,
                        vktstring& name)
{
    const int64_t open = number.load();
    if (open == -1)
        return false;
    deviceNumber = open;
    bool found = false;
    withLock(m_requestMutex, [&] {
        for (const auto& [deviceName, id] : list) {
            if (id == open) {
                name = deviceName;
                found = true;
                break;
            }
        }
    });
    return found;
}

bool Factory::getOpenedInput(int64_t& deviceNumber, vktstring& name)
{
    return getOpened(m_inputDevices, m_inputNumber, deviceNumber, name);
}

bool Factory::getOpenedOutput(int64_t& deviceNumber, vktstring& name)
{
    return getOpened(m_outputDevices, m_outputNumber, deviceNumber, name);
}

bool Factory::getHostOpenedInput(int64_t& deviceNumber, vktstring& name)
{
    std::vector<int64_t> own;
    withLock(m_streamMutex, [&] {
        own.push_back(m_inputNumber.load());
        for (const auto& input : m_deviceInputs)
            own.push_back(input->number);
    });
    bool found = false;
    withLock(m_requestMutex, [&] {
        for (const auto& [deviceName, id] : m_inputDevices) {
            if (std::find(own.begin(), own.end(), id) != own.end())
                continue;
            const PmDeviceInfo* info = m_pm.getDeviceInfo(PmDeviceID(id));
            if (info != nullptr && info->input && info->opened) {
                deviceNumber = id;
                name = deviceName;
                found = true;
                break;
            }
        }
    });
    return found;
}

void Factory::pollInput()
{
    // Busy means a stream is being replaced: this poll is skipped, PortMidi keeps the
    // events. Nothing here waits, allocates or logs.
    if (!m_streamMutex.tryLock())
        return;
    // The factory's thread alone reads the input once it was asked to.
    if (!m_readsInput.load())
        drainInput(m_inputStream, *m_input, [&](uint32_t message) { return tellListeners(message); });
    // Their listeners change only under the stream lock, held here.
    if (!m_readsInput.load())
        for (const auto& input : m_deviceInputs) {
            drainInput(input->stream, input->buffer, [&](uint32_t message) {
                for (Listener* listener : input->listeners)
                    listener->receiveShortMessage(message);
                return true;
            });
        }
    m_streamMutex.unlock();
}

bool Factory::pollDeviceInputsOnThread()
{
    bool heard = false;
    withLock(m_streamMutex, [&] {
        // The end of an input a listener left comes before what its next input brings.
        for (Listener* listener : m_endingListeners)
            listener->inputEnded();
        m_endingListeners.clear();
        for (const auto& input : m_deviceInputs) {
            heard = drainInput(input->stream, input->buffer, [&](uint32_t message) {
                        for (Listener* listener : input->listeners)
                            listener->receiveShortMessage(message);
                        return true;
                    }) ||
                    heard;
        }
        countDeviceWorkLocked();
    });
    return heard;
}

// False while a fan-out of another thread holds the lock: the message is read again
// on the next round.
bool Factory::tellListeners(uint32_t message)
{
    if (!m_listenerMutex.tryLock())
        return false;
    for (Listener* listener : m_listeners)
        listener->receiveShortMessage(message);
    m_listenerMutex.unlock();
    return true;
}

void Factory::tellInputEnded()
{
    // Tried again on the next round while a fan-out of another thread holds the lock.
    if (!m_listenerMutex.tryLock())
        return;
    for (Listener* listener : m_listeners)
        listener->inputEnded();
    m_listenerMutex.unlock();
    m_readNumber = -1;
}

bool Factory::pollMainInput()
{
    if (!m_streamMutex.tryLock())
        return false;
    // Another input since the last read: its listeners hear the end of the old first.
    if (inputEndToTell()) {
        m_streamMutex.unlock();
        return false;
    }
    m_readNumber = m_inputNumber.load();
    const bool heard = drainInput(m_inputStream, *m_input, [&](uint32_t message) { return tellListeners(message); });
    m_streamMutex.unlock();
    return heard;
}

void Factory::readInputOnThread()
{
    m_readsInput.store(true);
    wakeThread();
}

void Factory::wakeThread()
{
    m_wake.lock();
    m_wake.signal();
    m_wake.unlock();
}

template <typename Deliver>
bool Factory::drainInput(void* stream, InputBuffer& in, Deliver deliver)
{
    if (!stream)
        return false;
    if (in.next >= in.count) {
        const int read = m_pm.read(stream, in.events, kEventBufferSize);
        in.next = 0;
        in.count = read > 0 ? std::min(read, kEventBufferSize) : 0;
    }
    const int32_t first = in.next;
    while (in.next < in.count && deliver(static_cast<uint32_t>(in.events[in.next].message)))
        ++in.next;
    return in.next > first;
}

void Factory::pushToFirstOpened(const ExternalMIDIData& data)
{
    if (m_outputNumber.load() == -1)
        return;
    if (m_die.load()) {
        logError("WorkerThread::addToRequestQueue when dying???");
        return;
    }
    QueuedMIDIData copy;
    if (!copyRequest(data, copy))
        return;
    withLock(m_requestMutex, [&] { m_requests->push(std::move(copy)); });
    wakeThread();
}

uint64_t Factory::refusedRequestCount()
{
    uint64_t refused = 0;
    withLock(m_requestMutex, [&] { refused = m_requests->refusedCount(); });
    return refused;
}

void Factory::addListener(Listener* listener) { addOnce(m_listenerMutex, m_listeners, listener); }
void Factory::removeListener(Listener* listener) { removeFirst(m_listenerMutex, m_listeners, listener); }

void Factory::addDeviceSelectionListener(Listener* listener)
{
    addOnce(m_selectionMutex, m_selectionListeners, listener);
}

void Factory::removeDeviceSelectionListener(Listener* listener)
{
    removeFirst(m_selectionMutex, m_selectionListeners, listener);
}

void Factory::addFactoryListener(FactoryListener* listener)
{
    addOnce(m_factoryListenerMutex, m_factoryListeners, listener);
}

void Factory::removeFactoryListener(FactoryListener* listener)
{
    removeFirst(m_factoryListenerMutex, m_factoryListeners, listener);
}

template <typename Call>
void Factory::forEachListener(Mutex& mutex, std::vector<Listener*>& list, Call call)
{
    withLock(mutex, [&] {
        for (Listener* listener : list)
            call(*listener);
    });
}

template <typename Call>
void Factory::forEachFactoryListener(Call call)
{
    withLock(m_factoryListenerMutex, [&] {
        for (FactoryListener* listener : m_factoryListeners)
            call(*listener);
    });
}

void Factory::dispatchShortMessage(uint32_t message)
{
    forEachListener(m_listenerMutex, m_listeners, [&](Listener& l) { l.receiveShortMessage(message); });
}

void Factory::dispatchDataBlock(const uint8_t* start, size_t length)
{
    forEachListener(m_listenerMutex, m_listeners, [&](Listener& l) { l.receiveDataBlock(start, length); });
}

// A listener that keeps the empty default body is called all the same: to no effect.
void Factory::notifyFirstSelectionNotice()
{
    forEachListener(m_selectionMutex, m_selectionListeners, [](Listener& l) { l.firstSelectionNotice(); });
}

void Factory::notifySecondSelectionNotice()
{
    forEachListener(m_selectionMutex, m_selectionListeners, [](Listener& l) { l.secondSelectionNotice(); });
}

void Factory::notifyFirstFactoryNotice()
{
    forEachFactoryListener([](FactoryListener& l) { l.firstFactoryNotice(); });
}

void Factory::notifySecondFactoryNotice()
{
    forEachFactoryListener([](FactoryListener& l) { l.secondFactoryNotice(); });
}

void Factory::notifyThirdFactoryNotice()
{
    forEachFactoryListener([](FactoryListener& l) { l.thirdFactoryNotice(); });
}

void Factory::notifyFourthFactoryNotice()
{
    forEachFactoryListener([](FactoryListener& l) { l.fourthFactoryNotice(); });
}

bool Factory::pendingEmptyAndRunning()
{
    bool idle = false;
    withLock(m_requestMutex, [&] { idle = m_requests->pendingCount() == 0 && !m_die.load(); });
    return idle;
}

// The dying thread's last work on PortMidi. It stops PortMidi before die() may return,
// so a library restart that follows at once starts it afresh.
void Factory::closeAndTerminate()
{
    size_t dropped = 0;
    withLock(m_requestMutex, [&] {
        m_requests->takePending();
        dropped = m_requests->working().size();
    });
    logInfo("MIDIDeviceFactory::Entry die set, clearing all requests NOW:", dropped);
    withLock(m_requestMutex, [&] {
        withLock(m_streamMutex, [&] {
            closeOutputLocked();
            closeInputLocked();
            closeDeviceInputsLocked();
            m_pm.terminate();
        });
        m_requests->working().clear();
    });
    logInfo("WorkerThread::Entry die set done!");
}

void* Factory::entry()
{
    logInfo("MIDIFactory::entry() in");
    while (!m_die.load()) {
        // Testing for work and starting to wait are one step against queuing and die().
        m_wake.lock();
        while (pendingEmptyAndRunning() && !inputToRead() && !inputEndToTell() && !deviceWork())
            m_wake.waitLocked();
        m_wake.unlock();

        withLock(m_requestMutex, [&] { m_requests->takePending(); });
        // Queued output is taken and dropped; nothing is sent.
        m_requests->working().clear();
        // Notes still held on an input that went must not hang.
        if (inputEndToTell())
            tellInputEnded();
        const bool reading = inputToRead() || deviceWork();
        bool heard = false;
        if (inputToRead())
            heard = pollMainInput();
        if (deviceWork())
            heard = pollDeviceInputsOnThread() || heard;
        if (reading || inputEndToTell()) {
            // Quick while a musician plays; a device quiet for a second is read less
            // often, where a wake a millisecond cost a hundredth of a core.
            const double now = getSteadyClockSeconds();
            if (heard)
                m_lastHeard = now;
            sleepMilliseconds(now - m_lastHeard < 1.0 || inputEndToTell() ? kInputReadMs : kQuietReadMs);
        }
    }

    closeAndTerminate();
    // Wait for die() to let go of the wake condition before the object can go away.
    m_wake.lock();
    m_wake.unlock();
    m_completion.load()->store(1);
    return nullptr;
}

void Factory::onExit() { logInfo("MIDIDevice::Factory()::onExit()"); }

void Factory::die(std::atomic<int32_t>* completion)
{
    logInfo("MIDIDevice::Factory()::die() in");
    completion->store(0);
    const bool threadRunning = m_started;
    // Held until the signal is sent: the thread cannot finish (and delete this object)
    // before it has taken this mutex once more.
    m_wake.lock();
    m_completion.store(completion);
    m_die.store(1);
    m_wake.signal();
    m_wake.unlock();

    if (!threadRunning) {
        // No thread to do it: close, stop PortMidi and let go of the object here.
        closeAndTerminate();
        completion->store(1);
        delete this;
    }
    // From here on the object belongs to the dying thread: only the caller's word is read.
    while (completion->load() == 0)
        sleepMilliseconds(kDiePollMs);
    logInfo("MIDIDevice::Factory()::die() out");
}

} // namespace tessiv::MIDIDevice
