/*
 * Plays the graph through one PortAudio output stream. setDSPInfo and initialize supply the block
 * settings, the two channel buffers and the start semaphore; onPlay then opens and starts a
 * stream, and returns once the first callback has posted that semaphore or the start has failed.
 * In each callback the graph fills the two buffers, which are copied onto the selected stereo
 * pair, and the device manager gets the frame count and CPU load. The stream settings are rebuilt
 * before each start, so a new pair or new DSP info reaches PortAudio with the next onPlay. onStop
 * closes the stream and ends the routing of library messages.
 */
#include "AudioDevice.h"

#include "DeviceLibraryMessages.h"
#include "DeviceManager.h"
#include "GraphManager.h"
#include "PortAudioTable.h"

#include <TVK/Alloc.h>
#include <TVK/Log.h>
#include <TVK/Mutex.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace tessiv {

namespace {

const std::string kDashes(79, '-');

} // namespace

// Reduces PortAudio codes to the causes the user interface can name; a code without a cause of its
// own, such as paSampleFormatNotSupported, becomes Other.
AudioStartFailure startFailureOf(PaError code)
{
    switch (code) {
    case paNoError: return AudioStartFailure::None;
    case paInvalidDevice: return AudioStartFailure::NoDevice;
    // ALSA answers a device another program holds open (EBUSY) with this.
    case paDeviceUnavailable: return AudioStartFailure::DeviceBusy;
    case paInvalidSampleRate: return AudioStartFailure::RateRefused;
    default: return AudioStartFailure::Other;
    }
}

AudioDevice::AudioDevice(int32_t id, int32_t inputs, int32_t outputs, int32_t deviceKind)
    : deviceId(id), kind(deviceKind), numInputs(uint32_t(inputs)), numOutputs(uint32_t(outputs))
{
    audioInputs = numInputs;
    audioOutputs = numOutputs;
    // Without a record the name stays empty and both PortAudio ids stay -1.
    if (const AudioDeviceRecord* record = DeviceManager::instance()->getAudioDeviceRecord(id)) {
        paInputDevice = record->paInputDevice;
        paOutputDevice = record->paOutputDevice;
        name = record->name;
    }
    logInfo(name, " id:", id, " ins:", inputs, " outs:", outputs, " allocated!");
    logInfo(name, " ctor out");
}

AudioDevice::~AudioDevice()
{
    // The stream must be closed before the buffers are freed, because its callback writes into
    // them until then.
    if (playing)
        onStop();
    free_2d(outputBuffers);
    // The manager may already be going away; it frees the records itself then.
    if (DeviceManager* manager = DeviceManager::existing())
        manager->releaseAudioDevice(getInstance(), deviceId);
}

void AudioDevice::allocateBuffers()
{
    // Runs from both initialize and setDSPInfo, so the buffers follow the current block size and
    // the old pair is freed first. Without outputs or DSP info they stay null, and onPlay then
    // refuses to start.
    free_2d(outputBuffers);
    outputBuffers = nullptr;
    if (numOutputs != 0 && dspInfo != nullptr)
        outputBuffers = alloc_2d(2, dspInfo->blockSize);
}

void AudioDevice::initialize()
{
    // The callback hands this cached pointer to the manager, which spares a dynamic_cast for each
    // block.
    instance = getInstance();
    logInfo(name, "::initialize in");
    allocateBuffers();
    startSemaphore = std::make_unique<Semaphore>("AudioDevice", 0, 1);
    logInfo(name, "::initialize out");
}

void AudioDevice::setDSPInfo(DSPInfo* info)
{
    dspInfo = info;
    allocateBuffers();
    fillParameters();
}

void AudioDevice::fillParameters()
{
    outputParameters = PaStreamParameters{};
    // A device without outputs keeps an empty record, which PortAudio refuses.
    if (numOutputs == 0 || dspInfo == nullptr)
        return;
    outputParameters.device = paOutputDevice;
    outputParameters.channelCount = int(streamChannels());
    outputParameters.sampleFormat = paFloat32 | paNonInterleaved;
    outputParameters.suggestedLatency = dspInfo->blockDuration;
    outputParameters.hostApiSpecificStreamInfo = nullptr;
}

void AudioDevice::reportPaError(const char* function, PaError code)
{
    const char* text = portAudio().getErrorText(code);
    logInfo(kDashes);
    logError(name);
    logError(function, ": Error number: ", code, " message: ", text != nullptr ? text : "");
    logInfo(kDashes);
}

void AudioDevice::acquire()
{
    DeviceManager* manager = DeviceManager::instance();
    manager->acquireAudioDevice(deviceId);
    logInfo(name, " is now acquired");
    if (manager->isPlaying(getInstance(), false))
        onPlay();
    else
        playing = false;
}

void AudioDevice::release()
{
    DeviceManager::instance()->releaseAudioDevice(getInstance(), deviceId);
    logInfo(name, " is now released");
    if (playing)
        onStop();
}

bool AudioDevice::onPlay()
{
    logInfo(name, ", has received Play command...");
    // Other stands for the exits that set no cause themselves: the missing set-up below, and an
    // exception or a start timeout in openAndStart. A PortAudio error code replaces it, and a
    // successful start sets None.
    startFailure = AudioStartFailure::Other;
    if (dspInfo == nullptr || outputBuffers == nullptr || !startSemaphore) {
        logError(name, "::onPlay() not initialised");
        return false;
    }
    const PortAudioTable& pa = portAudio();
    // Opening the stream probes the device again, and an underrun while it runs makes ALSA
    // print from the stream's thread: both go to the log until the stream is closed.
    libraryMessages.emplace();
    const bool opened = openAndStart(pa);
    if (!opened)
        libraryMessages.reset();
    else
        startFailure = AudioStartFailure::None;
    return opened;
}

bool AudioDevice::openAndStart(const PortAudioTable& pa)
{
    // Rebuilt at each start, so a pair selected since the last stream takes effect and the format
    // check tests the same settings that are opened below.
    fillParameters();
    const PaError supported = pa.isFormatSupported(nullptr, &outputParameters, dspInfo->sampleRate);
    if (supported != paFormatIsSupported) {
        reportPaError("Pa_IsFormatSupported", supported);
        startFailure = startFailureOf(supported);
        return false;
    }
    std::srand(unsigned(std::time(nullptr)));
    // Must be true before the stream starts: the callback posts the semaphore only while it sees
    // this flag, and without a post the wait below runs into its timeout.
    firstCallback.store(true, std::memory_order_release);
    while (startSemaphore->tryWait()) {
    } // a post left by an earlier stream must not count
    try {
        const PaError opened = pa.openStream(&stream, nullptr, &outputParameters, dspInfo->sampleRate,
                                             dspInfo->blockSize, paDitherOff, &AudioDevice::paCallback, this);
        if (opened != paNoError) {
            // getLatencyMs and onStop take a null stream to mean that nothing is open, so the
            // failures from here on clear it.
            stream = nullptr;
            reportPaError("Pa_OpenStream", opened);
            startFailure = startFailureOf(opened);
            return false;
        }
    } catch (...) {
        stream = nullptr;
        logError("Unknown Exception calling Pa_OpenStream");
        return false;
    }
    const PaError started = pa.startStream(stream);
    if (started != paNoError) {
        pa.closeStream(stream);
        stream = nullptr;
        reportPaError("Pa_StartStream", started);
        startFailure = startFailureOf(started);
        return false;
    }
    logInfo(name, "::onPlay() Pa_StartStream then waiting on stream start");
    // playing becomes true only past this wait. On a timeout, closing the stream ends its
    // callbacks, and startFailure keeps the Other that onPlay set.
    if (!startSemaphore->waitFor(startTimeoutMs)) {
        logError("playReq TIMEOUT!!");
        pa.closeStream(stream);
        stream = nullptr;
        logError(name, ", has refused to start Playing");
        return false;
    }
    // Said here, not by the callback: the stream's thread writes nothing.
    logInfo(name, " in its first callback");
    logInfo(name, "::onPlay() stream started!");
    playing = true;
    logInfo(name, ", has started Playing");
    return true;
}

bool AudioDevice::onStop()
{
    if (!playing) {
        logError(name, "::onStop() Logic error");
        return false;
    }
    if (stream != nullptr) {
        // Closing a running stream ends it; the callback is not called afterwards.
        const PaError closed = portAudio().closeStream(stream);
        // A failed close is only logged: the handle is dropped all the same, and onStop still
        // returns true.
        if (closed != paNoError)
            reportPaError("Pa_CloseStream", closed);
        logInfo(name, " has Stopped!");
        stream = nullptr;
    } else {
        logError(name, "::onStop() no _stream??");
    }
    libraryMessages.reset();
    playing = false;
    return true;
}

bool AudioDevice::listAvailableSampleRates(std::vector<int32_t>& rates)
{
    logInfo("listAvailableSampleRates() in");
    // The probes use the channel count of the selected pair, so a rate is listed only if the
    // device takes it with that many channels. Accepted rates are appended to what the caller
    // passed in, and the result is true even if none was added.
    fillParameters();
    std::vector<int32_t> standard;
    listStandardSampleRates(standard);
    const DeviceLibraryMessages quiet;
    for (const int32_t rate : standard)
        if (portAudio().isFormatSupported(nullptr, &outputParameters, double(rate)) == paFormatIsSupported)
            rates.push_back(rate);
    logInfo("listAvailableSampleRates() out");
    return true;
}

bool AudioDevice::listAvailableBufferSizes(std::vector<int32_t>& sizes)
{
    for (const int32_t size : {128, 256, 512, 1024, 2048, 4096})
        sizes.push_back(size);
    return true;
}

bool AudioDevice::getLatencyMs(double& ms)
{
    if (stream == nullptr)
        return false;
    const PaStreamInfo* info = portAudio().getStreamInfo(stream);
    if (info == nullptr)
        return false;
    // PortAudio gives the latency in seconds: 0.0107 becomes 10.7 ms.
    ms = 1000.0 * info->outputLatency;
    return true;
}

bool AudioDevice::setOutputStereoPair(int32_t pair)
{
    // Pairs count from 0 and need outputs up to their right channel: with 6 outputs, pair 2 needs
    // 2 * 2 + 2 = 6 and is taken, while pair 3 needs 8 and is refused. The pair is fixed while
    // playing because the callback derives its channel count from it; a higher pair would make it
    // write past the channels the stream was opened with.
    if (playing || pair < 0 || 2u * uint32_t(pair) + 2u > numOutputs)
        return false;
    outputStereoPair = pair;
    return true;
}

int AudioDevice::paCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                            PaStreamCallbackFlags, void* user)
{
    // paNonInterleaved makes output an array of one pointer per channel, hence the cast to
    // float**. user is the device that openAndStart passed to openStream.
    static_cast<AudioDevice*>(user)->audioCallback(static_cast<float**>(output), frames);
    return paContinue;
}

void AudioDevice::audioCallback(float** output, unsigned long frames)
{
    // The stream's thread: whatever logs below queues its line.
    tvklog::AudioThreadScope audioThread;
    callbacks.fetch_add(1, std::memory_order_relaxed);
    // The start waits for the first call; while it holds the semaphore's mutex, the
    // next call tells it.
    if (firstCallback.load(std::memory_order_acquire) && startSemaphore->tryPost())
        firstCallback.store(false, std::memory_order_release);
    const uint32_t channels = streamChannels();
    const size_t bytes = size_t(frames) * sizeof(float);
    // The buffers hold one block; a larger request is answered with silence.
    if (dspInfo == nullptr || outputBuffers == nullptr || frames > dspInfo->blockSize) {
        oversized.fetch_add(1, std::memory_order_relaxed);
        for (uint32_t c = 0; c < channels; ++c)
            std::memset(output[c], 0, bytes);
        return;
    }
    // Cleared before the graph runs, so the block is silent when no graph exists.
    std::memset(outputBuffers[0], 0, bytes);
    std::memset(outputBuffers[1], 0, bytes);
    if (GraphManager* graph = GraphManager::existing())
        graph->process(outputBuffers, uint32_t(frames));
    // Index of the pair's left channel: with pair 1 the stream has 4 channels and left is 2, so
    // channels 0 and 1 are silenced and 2 and 3 carry the graph.
    const uint32_t left = channels - 2;
    for (uint32_t c = 0; c < left; ++c)
        std::memset(output[c], 0, bytes);
    std::memcpy(output[left], outputBuffers[0], bytes);
    std::memcpy(output[left + 1], outputBuffers[1], bytes);
    if (DeviceManager* manager = DeviceManager::existing()) {
        manager->addProcessedFrames(instance);
        // stream is already set at this point, since openAndStart stores it before startStream
        // lets callbacks begin.
        manager->setCpuLoad(instance, float(portAudio().getStreamCpuLoad(stream)));
    }
}

} // namespace tessiv
