// The MTS-ESP client kit as the slot tuning sees it: register a client, ask it for
// a note's frequency, retuning and filtering, deregister it.
//
// The built-in kit loads the MTS-ESP client library at the first registration and
// follows its master; without the library (or with one that lacks an entry point)
// it behaves as a client with no master connected: twelve-tone equal temperament
// with A = 440 Hz, a retuning of 0 and no filtering. Tests install a scripted kit
// with setMTSClientKit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// The process-wide kit: the installed one, else the built-in library kit.
MTSClientKit& mtsClientKit();
// Installs a kit (null restores the built-in one). Only while no client is registered.
void setMTSClientKit(MTSClientKit* kit);

// Where the client library is looked for: the path in TESSIV_MTS_LIBRARY alone when
// that is set, else "libMTS.so" through the loader's search and then
// /usr/local/lib/libMTS.so, where MTS-ESP installs it.
std::vector<std::string> mtsLibraryCandidates();
// A kit backed by the first candidate that loads; it loads at its first registration
// and logs once what it found.
std::unique_ptr<MTSClientKit> makeMTSLibraryKit(std::vector<std::string> candidates);

} // namespace tessiv::Vexa
