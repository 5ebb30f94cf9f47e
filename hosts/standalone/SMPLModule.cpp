#include "SMPLModule.h"

#include <ProductDescriptor.h>
#include <VEXAWrapper.h>

#include <TVK/Config.h>
#include <TVK/Dialogs.h>
#include <TVK/Log.h>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace tessiv {

namespace {
constexpr const char* kProductName = "quorvella Daskell";
constexpr const char* kLoadFailurePrefix = "Can't load engine from : ";
constexpr const char* kDlerrorMark = " dlerror():";
} // namespace

SMPLModule::SMPLModule()
    : m_client(std::make_unique<VEXAWrapper>(kHostKind, kHostVersion, 0)),
      m_eventBlock(std::make_unique<EngineEventBlock>()),
      m_carry(new HostMIDIEvent[kMaxBlockEvents]),
      m_configDomain(std::string(kVendorShortName) + "/" + kProductName)
{
    m_client->setPlainStartup(true);
}

SMPLModule::~SMPLModule()
{
    logDropped();
    m_client.reset();
}

bool SMPLModule::hasEngine() const { return m_client->hasEngine(); }

bool SMPLModule::init(Context* c, DSPInfo* info)
{
    context = c;
    dspInfo = info;
    m_baseDir.clear();
    logInfo("SMPLModule::init()");
    if (m_client->hasEngine()) {
        setDSPInfo(info);
        return true;
    }

    vktstring text;
    if (!getConfigString(m_configDomain, "base_dir", text, CONFIG_SYSTEM)) {
        logError("Can't get base_dir from registry");
        return false;
    }
    m_baseDir = text;
    text.clear();
    if (!getConfigString(std::string(kVendorShortName) + "/Castine", "path", text, CONFIG_SYSTEM)) {
        logError("Can't get engine ", "path", " from registry");
        return false;
    }
    m_libraryPath = text;

    const double rate = info ? info->sampleRate : 44100.0;
    const int32_t block = info ? static_cast<int32_t>(info->blockSize) : 512;
    std::string error;
    if (m_client->loadEngine(rate, block, 0, 2, error, m_libraryPath.c_str(), m_baseDir, nullptr))
        return true;

    if (error.rfind(kLoadFailurePrefix, 0) == 0) {
        const size_t mark = error.find(kDlerrorMark);
        const std::string loaderText = mark == std::string::npos ? "" : error.substr(mark + std::strlen(kDlerrorMark));
        std::cerr << kLoadFailurePrefix << m_libraryPath << "\n" << "dlerror():" << loaderText << std::endl;
        logError(error);
        showInfoMessageBox(nullptr, std::string(kVendorFullName) + " " + kProductName,
                           "Cannot find Castine engine component, please re-install");
    }
    return false;
}

void SMPLModule::setDSPInfo(DSPInfo* info)
{
    dspInfo = info;
    if (info != nullptr)
        m_client->setRateAndBlock(info->sampleRate, static_cast<int32_t>(info->blockSize));
}

void SMPLModule::start() { m_client->resumeOnly(dspInfo != nullptr && dspInfo->offline); }

void SMPLModule::stop()
{
    m_client->suspend();
    logDropped();
}

bool SMPLModule::saveChunk(void** data, uint32_t* size)
{
    if (data == nullptr || size == nullptr)
        return false;
    const void* bytes = nullptr;
    const uint32_t length = m_client->getChunk(&bytes);
    if (length == 0)
        return false;
    *data = const_cast<void*>(bytes);
    *size = length;
    return true;
}

bool SMPLModule::loadChunk(const void* data, uint32_t size)
{
    return m_client->hasEngine() && m_client->setChunk(data, size) == 0;
}

bool SMPLModule::importFile(const std::string& path) { return m_client->importFile(path.c_str()); }

void SMPLModule::processEvents(const HostMIDIEventList& events, float** inputs, float** outputs, uint32_t frames,
                               bool accumulate)
{
    (void)inputs, (void)accumulate;
    EngineEventBlock& block = *m_eventBlock;
    // Carried events first: they are older than anything of this block.
    uint32_t count = m_carryCount;
    std::copy_n(m_carry.get(), count, block.events);
    m_carryCount = 0;
    const size_t room = kMaxBlockEvents - count;
    const size_t taken = std::min(events.size(), room);
    std::copy_n(events.begin(), taken, block.events + count);
    count += static_cast<uint32_t>(taken);
    block.count = count;

    // A note-off lost here would hang its note: keep one block's worth for the next.
    const size_t rest = events.size() - taken;
    const size_t carried = std::min<size_t>(rest, kMaxBlockEvents);
    for (size_t i = 0; i < carried; ++i) {
        m_carry[i] = events[taken + i];
        m_carry[i].frame = 0;
    }
    m_carryCount = static_cast<uint32_t>(carried);
    if (carried > 0)
        m_carriedTotal.fetch_add(carried, std::memory_order_relaxed);
    if (rest > carried)
        m_dropped.fetch_add(rest - carried, std::memory_order_relaxed);
    m_sent.fetch_add(count, std::memory_order_relaxed);

    m_client->processArgs(outputs, &block, static_cast<int32_t>(frames));
}

void SMPLModule::logDropped()
{
    const uint64_t dropped = m_dropped.load(std::memory_order_relaxed);
    if (dropped != m_droppedLogged) {
        logWarning("SMPLModule: ", dropped - m_droppedLogged, " MIDI events dropped, more than two blocks' worth");
        m_droppedLogged = dropped;
    }
}

} // namespace tessiv
