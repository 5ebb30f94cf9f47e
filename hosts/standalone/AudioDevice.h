// The standalone's one live audio device: a PortAudio output stream whose callback
// drives the graph. The stream carries 2 × pair + 2 channels: the graph's left and
// right on the selected stereo pair and zeros below it; no capture side is opened,
// since nothing in the standalone reads input.
//
// Threads: the user-interface thread creates, starts and stops it under the device
// manager's play/stop lock; PortAudio's thread runs the callback. They meet at the
// start semaphore, so the device only counts as playing once audio flows.
#pragma once

#include "AudioStartFailure.h"
#include "DeviceLibraryMessages.h"
#include "Module.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessiv {

// The cause a PortAudio error code stands for.
AudioStartFailure startFailureOf(PaError code);

class Semaphore;
struct PortAudioTable;

class AudioDevice : public Module {
public:
    static constexpr uint32_t kDefaultStartTimeoutMs = 5000;

    AudioDevice(int32_t deviceId, int32_t inputs, int32_t outputs, int32_t kind);
    ~AudioDevice() override;

    void initialize() override;
    void setDSPInfo(DSPInfo* info) override;

    // Marks the entry taken; starts at once when the context already plays.
    void acquire();
    void release();
    bool onPlay();
    bool onStop();

    // The rates of the standard list that the device accepts, in that order.
    bool listAvailableSampleRates(std::vector<int32_t>& rates);
    bool listAvailableBufferSizes(std::vector<int32_t>& sizes);
    // False while no stream is open.
    bool getLatencyMs(double& ms);
    // False while playing or when the device has too few outputs for the pair.
    bool setOutputStereoPair(int32_t pair);
    int32_t getOutputStereoPair() const { return outputStereoPair; }

    int32_t getId() const { return deviceId; }
    int32_t getPaInputDevice() const { return paInputDevice; }
    int32_t getPaOutputDevice() const { return paOutputDevice; }
    Instance* getInstance() const { return dynamic_cast<Instance*>(context); }
    bool isPlaying() const { return playing; }
    // Why the last onPlay failed; None after a start.
    AudioStartFailure lastStartFailure() const { return startFailure; }
    const std::string& getName() const { return name; }
    // Channels the stream opens.
    uint32_t streamChannels() const { return 2 * uint32_t(outputStereoPair) + 2; }

    // How long onPlay waits for the first callback (tests shorten it).
    void setStartTimeoutMs(uint32_t ms) { startTimeoutMs = ms; }
    // Callbacks that asked for more frames than a block and were answered with silence.
    uint64_t oversizedCallbacks() const { return oversized.load(std::memory_order_relaxed); }
    // Callbacks so far: a count that stops while playing means the device stopped
    // asking for sound (unplugged, its sound server gone).
    uint64_t callbackCount() const { return callbacks.load(std::memory_order_relaxed); }

    static int paCallback(const void* input, void* output, unsigned long frames,
                          const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags, void* user);

private:
    void audioCallback(float** output, unsigned long frames);
    bool openAndStart(const PortAudioTable& pa);
    void fillParameters();
    void reportPaError(const char* function, PaError code);
    void allocateBuffers();

    Instance* instance = nullptr;
    bool playing = false;
    AudioStartFailure startFailure = AudioStartFailure::None;
    int32_t deviceId;
    int32_t kind;
    PaStream* stream = nullptr;
    PaStreamParameters outputParameters{};
    int32_t paInputDevice = -1;
    int32_t paOutputDevice = -1;
    int32_t outputStereoPair = 0;
    uint32_t numInputs;
    uint32_t numOutputs;
    float** outputBuffers = nullptr; // the graph's left and right
    std::atomic<bool> firstCallback{false};
    std::string name;
    std::unique_ptr<Semaphore> startSemaphore;
    uint32_t startTimeoutMs = kDefaultStartTimeoutMs;
    std::atomic<uint64_t> oversized{0};
    std::atomic<uint64_t> callbacks{0};
    std::optional<DeviceLibraryMessages> libraryMessages; // from opening a stream to closing it
};

} // namespace tessiv
