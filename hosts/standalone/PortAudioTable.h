// The PortAudio calls the standalone's audio side makes, reached through one table
// so that tests can put a scripted PortAudio in place of the library.
#pragma once

#include <portaudio.h>

namespace tessiv {

struct PortAudioTable {
    PaError (*initialize)();
    PaError (*terminate)();
    const char* (*getVersionText)();
    const char* (*getErrorText)(PaError code);
    PaDeviceIndex (*getDeviceCount)();
    const PaDeviceInfo* (*getDeviceInfo)(PaDeviceIndex device);
    const PaHostApiInfo* (*getHostApiInfo)(PaHostApiIndex hostApi);
    PaError (*isFormatSupported)(const PaStreamParameters* input, const PaStreamParameters* output,
                                 double sampleRate);
    PaError (*openStream)(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                          double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                          PaStreamCallback* callback, void* userData);
    PaError (*startStream)(PaStream* stream);
    PaError (*closeStream)(PaStream* stream);
    const PaStreamInfo* (*getStreamInfo)(PaStream* stream);
    double (*getStreamCpuLoad)(PaStream* stream);
};

// The library's own functions.
const PortAudioTable& systemPortAudio();

// The table every call goes through from now on.
const PortAudioTable& portAudio();

// Replaces the table; null restores the library's. Only while no stream is open.
void setPortAudioTable(const PortAudioTable* table);

} // namespace tessiv
