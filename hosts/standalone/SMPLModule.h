// The standalone's client of the engine library: the instrument module of slot 0.
// It binds the library through the hosts' shared client (standalone start-up),
// creates one engine and turns the module operations into engine opcodes.
// Editor hosting belongs to the shell; until it exists the editor operations
// answer false.
#pragma once

#include "Module.h"

#include <atomic>
#include <memory>
#include <string>

namespace tessiv {

class VEXAWrapper;

class SMPLModule : public Module {
public:
    static constexpr uint16_t kHostKind = 0xFA90;
    static constexpr uint16_t kHostVersion = 2124;

    SMPLModule();
    ~SMPLModule() override;

    // False, with no engine, when the configuration, the library or the engine is
    // missing; the log, standard error and a message box say which.
    bool init(Context* c, DSPInfo* info) override;
    void setDSPInfo(DSPInfo* info) override;
    void start() override;
    void stop() override;
    // The bytes stay the engine's until the next chunk request.
    bool saveChunk(void** data, uint32_t* size) override;
    bool loadChunk(const void* data, uint32_t size) override;
    // At most 1024 events reach the engine per block; the rest wait for the next
    // block at offset 0. [block thread, no allocation]
    void processEvents(const HostMIDIEventList& events, float** inputs, float** outputs, uint32_t frames,
                       bool accumulate) override;
    bool importFile(const std::string& path);

    bool hasEngine() const;
    uint64_t eventsSent() const { return m_sent.load(std::memory_order_relaxed); }
    uint64_t eventsCarried() const { return m_carriedTotal.load(std::memory_order_relaxed); }
    uint64_t eventsDropped() const { return m_dropped.load(std::memory_order_relaxed); }
    const std::string& libraryPath() const { return m_libraryPath; }

private:
    void logDropped();

    std::unique_ptr<VEXAWrapper> m_client;
    std::unique_ptr<EngineEventBlock> m_eventBlock;
    // Events that did not fit into the last block, already moved to offset 0.
    std::unique_ptr<HostMIDIEvent[]> m_carry;
    uint32_t m_carryCount = 0;
    std::string m_libraryPath;
    std::string m_baseDir;
    std::string m_configDomain;
    std::atomic<uint64_t> m_sent{0};
    std::atomic<uint64_t> m_carriedTotal{0};
    std::atomic<uint64_t> m_dropped{0};
    uint64_t m_droppedLogged = 0;
};

} // namespace tessiv
