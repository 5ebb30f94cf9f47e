// The MTS-ESP client kit as the slot tuning sees it: register a client, ask it for
// a note's frequency, retuning and filtering, deregister it.
//
// No MTS-ESP library ships on this platform, so the built-in kit always behaves as a
// client with no master connected: twelve-tone equal temperament with A = 440 Hz, a
// retuning of 0 and no filtering. Tests install a scripted kit with setMTSClientKit.
#pragma once

#include <cstdint>

namespace tessiv::Vexa {

struct MTSClient; // opaque handle of one registered client

class MTSClientKit {
public:
    virtual ~MTSClientKit() = default;
    // Always yields a client.
    virtual MTSClient* registerClient() = 0;
    // Frees the client.
    virtual void deregisterClient(MTSClient* client) = 0;
    // channel -1 = no channel. [any thread; no lock, no allocation]
    virtual double noteToFrequency(MTSClient* client, uint8_t note, int8_t channel) = 0;
    virtual double retuningInSemitones(MTSClient* client, uint8_t note, int8_t channel) = 0;
    virtual bool shouldFilterNote(MTSClient* client, uint8_t note, int8_t channel) = 0;
};

// The process-wide kit: the installed one, else the built-in "no master" kit.
MTSClientKit& mtsClientKit();
// Installs a kit (null restores the built-in one). Only while no client is registered.
void setMTSClientKit(MTSClientKit* kit);

} // namespace tessiv::Vexa
