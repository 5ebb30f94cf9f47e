// The process-wide owner of the computer's MIDI ports.
//
// The factory lists the input and output devices PortMidi offers, keeps at most one
// input and one output open, hands what the open input delivers to registered
// listeners, and runs a thread that takes outgoing MIDI queued by other threads.
// Queued requests are taken and dropped: nothing is sent to the output.
//
// Threads: device lists, opening and closing belong to the user-interface thread.
// pollInput may run on an audio thread: it only tries the stream lock and the listener
// lock, skips the poll when the streams are being replaced, and keeps events it could
// not deliver for the next poll. die() must be called from another thread than the
// factory's; afterwards the thread deletes the factory, so the caller forgets the
// singleton and never touches the object again.
#pragma once

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/Strings.h>
#include <TVK/ThreadDetached.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tessiv::MIDIDevice {

struct PortMidiTable;
class RequestLists;

// Longest pending list of outgoing requests; later ones are refused and counted.
constexpr size_t MAX_MIDI_QUEUE = 4096;

// The MIDI record of the engine plug-in interface. Packed, 44 bytes.
#pragma pack(push, 1)
struct ExternalMIDIData {
    int32_t layoutTag;     // 2123 in the records the engine builds
    int32_t reserved0;
    int32_t kind;          // kShortMessage or kDataBlock
    int32_t reserved1;
    int64_t length;        // 4 for a short message, else the block's length in bytes
    int64_t reserved2;
    uint8_t* block;        // the MIDI bytes of a block; null for a short message
    uint32_t shortMessage; // packed as PortMidi packs it; 0 for a block

    static constexpr int32_t kLayoutTag = 2123;
    static constexpr int32_t kShortMessage = 0;
    static constexpr int32_t kDataBlock = 1;
};
#pragma pack(pop)
static_assert(sizeof(ExternalMIDIData) == 44);
static_assert(offsetof(ExternalMIDIData, kind) == 8);
static_assert(offsetof(ExternalMIDIData, length) == 16);
static_assert(offsetof(ExternalMIDIData, block) == 32);
static_assert(offsetof(ExternalMIDIData, shortMessage) == 40);

class Listener {
public:
    // Status in bits 0-7, first data byte in bits 8-15, second in bits 16-23.
    virtual void receiveShortMessage(uint32_t message) = 0;
    // Never called by the factory.
    virtual void receiveHook() = 0;
    virtual void receiveDataBlock(const uint8_t* start, size_t length) = 0;
    // The input the factory's thread read is closed or replaced (readInputOnThread):
    // called on that thread, after the input's last message.
    virtual void inputEnded() {}
    virtual void firstSelectionNotice() {}
    virtual void secondSelectionNotice() {}
    virtual ~Listener() = default;
};

class FactoryListener {
public:
    virtual void firstFactoryNotice() = 0;
    virtual void secondFactoryNotice() = 0;
    virtual void thirdFactoryNotice() = 0;
    virtual void fourthFactoryNotice() = 0;
    virtual ~FactoryListener() = default;
};

// Device name to PortMidi device number, in name order.
using DeviceList = std::map<vktstring, int64_t>;

class Factory : public Singleton<Factory>, public ThreadDetached {
public:
    Factory();
    ~Factory() override;

    // False when PortMidi cannot start; the lists then stay as they were.
    bool enumerateDevices();
    // Closes both streams, restarts PortMidi and lists the devices afresh, so no
    // vanished name keeps a number that now belongs to another device.
    bool rescanDevices();

    // Closes the direction's open device first; true when the new one is open.
    bool openInput(int64_t deviceNumber);
    bool openOutput(int64_t deviceNumber);
    bool closeInput();
    bool closeOutput();
    // Inputs that stay apart: each device number gets a stream of its own, beside
    // the single input above, and what it reads reaches only the listeners given
    // with it. Opening a number already open adds the listener; the stream closes
    // with its last listener. False when the stream cannot be opened. Once
    // readInputOnThread was called the factory's thread reads them (pollInput leaves
    // them), and a listener taken off one hears inputEnded() on that thread, before
    // anything another input brings it.
    bool openDeviceInput(int64_t deviceNumber, Listener* listener);
    void closeDeviceInput(int64_t deviceNumber, Listener* listener);
    // Takes the listener off every separate input without telling it the end: once
    // this returns the factory never calls it again.
    void forgetListener(Listener* listener);
    // False when nothing of that direction is open or its number is in no list entry.
    bool getOpenedInput(int64_t& deviceNumber, vktstring& name);
    bool getOpenedOutput(int64_t& deviceNumber, vktstring& name);
    // The first listed input (in name order) that PortMidi reports open through a
    // stream this factory did not open: the input a host that reads MIDI through its
    // own copy of the service listens to. False when there is none.
    bool getHostOpenedInput(int64_t& deviceNumber, vktstring& name);

    // Read in place by the device menus on the user-interface thread.
    const DeviceList& inputDevices() const { return m_inputDevices; }
    const DeviceList& outputDevices() const { return m_outputDevices; }

    // Reads the open input and hands each event to the listeners. Never waits.
    void pollInput();
    // From now on the factory's own thread reads the input opened by openInput and the
    // separate inputs while any is open (and sleeps while none is), so that their
    // listeners hear them where no host reads them; pollInput then leaves them to the
    // thread. It reads every millisecond while messages come, and every
    // kQuietReadMs once none has come for a second, so a quiet device costs little.
    void readInputOnThread();
    static constexpr int kQuietReadMs = 8;
    // Queues a copy of the record (and its block) for the factory thread.
    void pushToFirstOpened(const ExternalMIDIData& data);
    // Requests refused because the pending list was full.
    uint64_t refusedRequestCount();

    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    void addDeviceSelectionListener(Listener* listener);
    void removeDeviceSelectionListener(Listener* listener);
    void addFactoryListener(FactoryListener* listener);
    void removeFactoryListener(FactoryListener* listener);

    void dispatchShortMessage(uint32_t message);
    void dispatchDataBlock(const uint8_t* start, size_t length);
    void notifyFirstSelectionNotice();
    void notifySecondSelectionNotice();
    void notifyFirstFactoryNotice();
    void notifySecondFactoryNotice();
    void notifyThirdFactoryNotice();
    void notifyFourthFactoryNotice();

    // Sets *completion to 0, stops the thread (which closes both devices and stops
    // PortMidi), and returns once *completion is 1.
    void die(std::atomic<int32_t>* completion);

    void* entry() override;
    void onExit() override;

private:
    struct InputBuffer;
    struct DeviceInput;

    // Pm_Initialize with ALSA's own messages sent to the log.
    bool initializeQuietly();
    void enumerateLocked();
    bool pendingEmptyAndRunning();
    // Whether the thread reads the input now.
    bool inputToRead() const { return m_readsInput.load() && m_inputNumber.load() != -1; }
    // Whether the listeners are still to hear that the input read last has ended.
    bool inputEndToTell() const { return m_readNumber != -1 && m_readNumber != m_inputNumber.load(); }
    void tellInputEnded();
    bool tellListeners(uint32_t message);
    // Each answers whether a message was handed on.
    bool pollMainInput();
    bool pollDeviceInputsOnThread();
    // The thread has separate inputs to read or ends to tell.
    bool deviceWork() const { return m_readsInput.load() && m_deviceWork.load() > 0; }
    void countDeviceWorkLocked();
    void wakeThread();
    // Both need the stream lock held.
    void closeInputLocked();
    void closeOutputLocked();
    void closeDeviceInputsLocked();
    // Opens the device's input stream (printing PortMidi's answer); null on failure.
    void* openInputStream(int64_t deviceNumber);
    // Reads the stream when nothing is left over and hands events on while
    // deliver accepts them; what it refuses stays for the next poll.
    template <typename Deliver>
    bool drainInput(void* stream, InputBuffer& in, Deliver deliver);
    void closeAndTerminate();
    bool getOpened(const DeviceList& list, const std::atomic<int64_t>& number, int64_t& deviceNumber,
                   vktstring& name);
    template <typename Call>
    void forEachListener(Mutex& mutex, std::vector<Listener*>& list, Call call);
    template <typename Call>
    void forEachFactoryListener(Call call);

    const PortMidiTable& m_pm;

    // The pending and the working list of outgoing requests.
    std::unique_ptr<RequestLists> m_requests;
    Mutex m_requestMutex{"MIDIDevice::FactoryReqs"};
    // Its own mutex orders a waiting thread against queuing and die(): the thread tests
    // its state and starts to wait under it; wakers signal under it.
    Condition m_wake{"MIDIDevice::Factory"};
    std::atomic<int32_t> m_die{0};
    std::atomic<std::atomic<int32_t>*> m_completion{nullptr};

    DeviceList m_inputDevices;
    DeviceList m_outputDevices;

    std::vector<Listener*> m_listeners;
    Mutex m_listenerMutex{"MIDIDevice::Listeners"};
    std::vector<Listener*> m_selectionListeners;
    Mutex m_selectionMutex{"MIDIDevice::DeviceSelectionListeners"};
    std::vector<FactoryListener*> m_factoryListeners;
    Mutex m_factoryListenerMutex{"MIDIDevice::FactoryListeners"};

    // The numbers are read without the stream lock (queuing tests for an open output).
    std::atomic<int64_t> m_outputNumber{-1};
    std::atomic<int64_t> m_inputNumber{-1};
    std::atomic<bool> m_readsInput{false};
    // The input the thread last read; the thread's alone.
    int64_t m_readNumber = -1;
    // Streams are replaced under this lock; pollInput only tries it.
    Mutex m_streamMutex{"MIDIDevice::Streams"};
    void* m_outputStream = nullptr;
    void* m_inputStream = nullptr;
    // Events read but not yet delivered, kept for the next poll (under m_streamMutex).
    std::unique_ptr<InputBuffer> m_input;
    // The separate inputs, changed and read under m_streamMutex.
    std::vector<std::unique_ptr<DeviceInput>> m_deviceInputs;
    // Listeners taken off a separate input that the thread is still to tell, under
    // m_streamMutex; with the inputs, counted for the thread's wait.
    std::vector<Listener*> m_endingListeners;
    std::atomic<size_t> m_deviceWork{0};
    // The thread's alone: when it last handed a message on.
    double m_lastHeard = -1e9;
    bool m_started = false;
};

} // namespace tessiv::MIDIDevice
