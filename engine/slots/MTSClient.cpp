/*
 * Stands between the slots and an MTS-ESP client library that may be absent. The first
 * registration loads the library, and each client records whether its later calls go there or fall
 * back to equal temperament. A process-wide atomic pointer selects the kit, null meaning the
 * built-in one. The kit is looked up again on each mtsClientKit call, so a client has to be
 * deregistered before another kit is installed, or it would be handed to a kit that did not create
 * it.
 */
#include "MTSClient.h"

#include <TVK/Log.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace tessiv::Vexa {

struct MTSClient {
    // Registered with the library; false for a client of the "no master" fallback.
    bool withLibrary = false;
};

namespace {

double equalTemperament(uint8_t note)
{
    return 440.0 * std::pow(2.0, (double(note & 0x7F) - 69.0) / 12.0);
}

// The client library's C entry points. The library counts registrations and keeps
// the master's table of 128 note frequencies in Hz.
struct LibraryEntries {
    void (*registerClient)() = nullptr;
    void (*deregisterClient)() = nullptr;
    bool (*hasMaster)() = nullptr;
    bool (*shouldFilterNote)(char note, char channel) = nullptr;
    const double* (*noteTuning)() = nullptr;
};

class LibraryKit final : public MTSClientKit {
public:
    explicit LibraryKit(std::vector<std::string> candidates) : m_candidates(std::move(candidates)) {}

    MTSClient* registerClient() override
    {
        // One thread loads while others registering at the same moment wait, so m_ready and
        // m_entries are settled before they are read below. A load that found no usable library is
        // not repeated.
        std::call_once(m_loaded, [this] { load(); });
        auto* client = new MTSClient;
        if (m_ready) {
            m_entries.registerClient();
            client->withLibrary = true;
        }
        return client;
    }

    void deregisterClient(MTSClient* client) override
    {
        // The flag keeps library registrations and deregistrations paired. A null client falls
        // through to delete, which ignores it.
        if (client && client->withLibrary)
            m_entries.deregisterClient();
        delete client;
    }

    double noteToFrequency(MTSClient* client, uint8_t note, int8_t) override
    {
        note &= 0x7F;
        if (client && client->withLibrary && m_entries.hasMaster()) {
            // Fetched on every call rather than kept, so the next query follows whatever table the
            // library then returns.
            const double* table = m_entries.noteTuning();
            // A master that sends nonsense for a note leaves that note in tune.
            if (table && std::isfinite(table[note]) && table[note] > 0.0)
                return table[note];
        }
        return equalTemperament(note);
    }

    double retuningInSemitones(MTSClient* client, uint8_t note, int8_t channel) override
    {
        // Both frequencies are positive and finite, so the logarithm is defined. A master's 880 Hz
        // for note 69 gives 12 * log2(2) = 12 semitones; without a master the ratio is 1 and the
        // result 0.
        return 12.0 * std::log2(noteToFrequency(client, note, channel) / equalTemperament(note));
    }

    bool shouldFilterNote(MTSClient* client, uint8_t note, int8_t channel) override
    {
        if (!client || !client->withLibrary || !m_entries.hasMaster())
            return false;
        return m_entries.shouldFilterNote(char(note & 0x7F), char(channel));
    }

private:
    void load()
    {
        std::string tried;
        for (const std::string& path : m_candidates) {
            void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                tried += (tried.empty() ? "" : ", ") + path;
                continue;
            }
            const char* missing = resolve(library);
            if (missing) {
                ::dlclose(library);
                logWarning("MTS-ESP client library ", path, " lacks ", missing, ": no master");
                // The first library that opens decides: later candidates are not tried when it
                // lacks an entry point.
                return;
            }
            m_handle = library;
            m_ready = true;
            logInfo("MTS-ESP client library ", path, " loaded");
            return;
        }
        logInfo("MTS-ESP client library not found (", tried, "): no master");
    }

    // Null when every entry point resolved, else the name of the first missing one.
    const char* resolve(void* library)
    {
        struct Entry {
            const char* name;
            void** slot;
        };
        // Filled as a local copy, so m_entries changes only once every name has resolved and never
        // holds a partial set.
        LibraryEntries found;
        const Entry entries[] = {
            {"MTS_RegisterClient", reinterpret_cast<void**>(&found.registerClient)},
            {"MTS_DeregisterClient", reinterpret_cast<void**>(&found.deregisterClient)},
            {"MTS_HasMaster", reinterpret_cast<void**>(&found.hasMaster)},
            {"MTS_ShouldFilterNote", reinterpret_cast<void**>(&found.shouldFilterNote)},
            {"MTS_GetNoteTuning", reinterpret_cast<void**>(&found.noteTuning)},
        };
        for (const Entry& entry : entries) {
            *entry.slot = ::dlsym(library, entry.name);
            if (!*entry.slot)
                return entry.name;
        }
        m_entries = found;
        return nullptr;
    }

    std::vector<std::string> m_candidates;
    std::once_flag m_loaded;
    void* m_handle = nullptr; // kept open for the life of the process
    bool m_ready = false;
    LibraryEntries m_entries;
};

std::atomic<MTSClientKit*> g_kit{nullptr};

MTSClientKit& builtInKit()
{
    // Never destroyed: slots may deregister their clients during process exit.
    static MTSClientKit* kit = makeMTSLibraryKit(mtsLibraryCandidates()).release();
    return *kit;
}

} // namespace

std::vector<std::string> mtsLibraryCandidates()
{
    // An empty variable counts as unset. The built-in kit takes this list once, when it is first
    // needed, so later changes to the environment do not reach it.
    if (const char* path = std::getenv("TESSIV_MTS_LIBRARY"); path && *path)
        return {path};
    return {"libMTS.so", "/usr/local/lib/libMTS.so"};
}

std::unique_ptr<MTSClientKit> makeMTSLibraryKit(std::vector<std::string> candidates)
{
    return std::make_unique<LibraryKit>(std::move(candidates));
}

MTSClientKit& mtsClientKit()
{
    MTSClientKit* kit = g_kit.load(std::memory_order_acquire);
    return kit ? *kit : builtInKit();
}

void setMTSClientKit(MTSClientKit* kit)
{
    // The pointer is not owned: the caller keeps the kit alive for as long as it is installed.
    g_kit.store(kit, std::memory_order_release);
}

} // namespace tessiv::Vexa
