/*
 * Routes PortAudio calls through an atomically swapped pointer to a table of functions, at first
 * the library's own. Only the pointer is stored, so a replacement table must stay alive while it
 * is current.
 */
#include "PortAudioTable.h"

#include <atomic>

namespace tessiv {

namespace {

// Filled by position: the order has to match the struct's members.
const PortAudioTable kSystem = {&Pa_Initialize,     &Pa_Terminate,      &Pa_GetVersionText, &Pa_GetErrorText,
                                &Pa_GetDeviceCount, &Pa_GetDeviceInfo,  &Pa_GetHostApiInfo, &Pa_IsFormatSupported,
                                &Pa_OpenStream,     &Pa_StartStream,    &Pa_CloseStream,    &Pa_GetStreamInfo,
                                &Pa_GetStreamCpuLoad};

// Read by the audio callback thread (cpu load), so swapped atomically.
std::atomic<const PortAudioTable*> g_current{&kSystem};

} // namespace

const PortAudioTable& systemPortAudio() { return kSystem; }

const PortAudioTable& portAudio() { return *g_current.load(std::memory_order_acquire); }

void setPortAudioTable(const PortAudioTable* table)
{
    g_current.store(table != nullptr ? table : &kSystem, std::memory_order_release);
}

} // namespace tessiv
