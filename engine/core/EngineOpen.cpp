// Opening: who the host is, the product folder, its description, the slots and
// effects it names, the controller handlers and the state to start from.
#include "Engine.h"

#include "HostCallbackManager.h"
#include "SampleBufferHeap.h"
#include "Streamer.h"

#include <BoundaryRecords.h>
#include <DatabaseManager.h>
#include <ESlotDetails.h>
#include <ISlotDetails.h>
#include <Setup.h>

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cstdio>
#include <cstring>

namespace tessiv::Vexa {

// Depends on describeHost running before the channel check in open(), so a refused open still logs
// which host asked. The flag and the text are both set anew here, whichever branch is taken.
void Engine::describeHost(const EngineOpenRecord& record)
{
    m_hostKind = record.hostKind;
    // The record carries the version in thousandths: 2114 becomes 2.114, and the suffix below
    // reads " v2.114".
    const double version = double(record.hostVersion) / 1000.0;
    m_hostFlag = false;
    // Null means a host kind the name table does not know. The text then becomes the notice below,
    // the flag stays false, and opening goes on.
    const char* name = castineHostKindName(m_hostKind);
    if (!name) {
        m_hostText = "* Wrapper Out of Date! *";
        return;
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " v%1.3f", version);
    m_hostText = vktstring("Castine ") + name + suffix;
    if ((m_hostKind == kHostVst3 || m_hostKind == kHostClap) && automationLevel == 0)
        m_hostFlag = true;
}

// The refusals all come before m_opened is set, in the order record, channel counts, folder,
// setup. Restoring a session comes last and its result is not looked at, so a state that does not
// load still leaves an open engine.
bool Engine::open(const EngineOpenRecord* record, const void* chunk, size_t chunkSize)
{
    const void* self = this;
    logInfo(self, " Engine::open() in");
    // A path of a single character, such as "/", is refused along with the empty one.
    if (!record || !record->productPath || std::strlen(record->productPath) < 2) {
        logError(self, " critical error, no conf or dataPath");
        messageDialog(key(), "Castine Engine", "critical error, no conf or dataPath", true);
        return false;
    }
    m_productFolder = record->productPath;
    m_openInputs = record->inputs;
    m_openOutputs = record->outputs;
    describeHost(*record);
    logInfo(self, " ", m_hostText, " Engine I/O : (", m_openInputs, ",", m_openOutputs, ")");

    // The frame adapter and the work-buffer tables serve 32 channels, and the output
    // conversion works on pairs: other counts cannot be played.
    if (m_openInputs < 0 || m_openInputs > kMaxEngineChannels || m_openOutputs < 0 ||
        m_openOutputs > kMaxEngineChannels || (m_openOutputs > 1 && (m_openOutputs & 1))) {
        logError(self, " Engine::open() refused, I/O : (", m_openInputs, ",", m_openOutputs, ")");
        return false;
    }

    // The tests run from left to right: the marker is looked at only for versions above 2114, 2114
    // itself excluded, and the path only once the marker matches.
    if (record->hostVersion > 2114 && record->marker == kWrapperMarker && record->wrapperPath)
        m_wrapperPath = record->wrapperPath;
    if (m_wrapperPath.empty())
        logInfo(self, " Unknown wrapper path");
    else
        logInfo(self, " Path: ", m_wrapperPath);

    // Tested ahead of the setup so that a missing folder gets its own message instead of the one
    // about an unreadable Product.xml.
    if (!folderExists(m_productFolder)) {
        logError(self, " Path passed to CASTINE is wrong, please reinstall: ", m_productFolder);
        messageDialog(key(), "Castine Engine",
                      "Can't find the requested product directory: \n" + m_productFolder +
                          "\nPlease reinstall the application",
                      true);
        return false;
    }
    // Shows its own messages on failure. From here on m_setup is set, which the user data folder
    // below relies on.
    if (!initFromSetup())
        return false;

    for (auto& cell : m_values)
        cell.store(0.0f, std::memory_order_relaxed);
    std::memset(m_settingsScratch, 0, sizeof m_settingsScratch);
    *m_statistics = EngineStatistics{};
    // The counts the audio path works with change only now; a refused open has touched just
    // m_openInputs and m_openOutputs.
    m_inputs = m_openInputs;
    m_outputs = m_openOutputs;
    // placeHostEvents() inserts the late events in front of the block's own in this list, so the
    // reserve has to cover both together.
    m_hostEvents.reserve(2 * kMaxEngineBlockEvents);
    // placeHostEvents() checks the late list against this same constant before each push;
    // reserving less would let the audio thread grow it.
    m_lateEvents.reserve(kMaxEngineBlockEvents);
    m_drainedEvents.reserve(AsyncMIDIShare::kCapacity);
    m_slotOutEvents.reserve(kBlockEventCapacity);
    m_heap = tessiv::SampleBufferHeap::instance();
    m_streamer = tessiv::Streamer::instance();
    m_opened = true;

    m_userDataFolder = getUserDataFolder(m_setup->getProperty("vendor"), m_setup->getProperty("product"));

    // A chunk with data and size rules out the default sessions, even when its size is refused
    // below. With only one of the two present, an error is logged and the defaults are tried; with
    // neither, they are tried without one.
    if (chunk && chunkSize != 0) {
        logInfo(self, " Engine::open() using passed chunk, loading");
        // The host passes the size as int32: a negative one arrives huge here.
        if (chunkSize > size_t(INT32_MAX))
            logError(self, " Engine::open() chunk size refused:", chunkSize);
        else
            setChunk(chunk, chunkSize);
    } else {
        // A host that hands over a chunk of no bytes means to restore something.
        if (chunk || chunkSize != 0)
            logError(self, " Engine::open() passed chunk refused: ", chunk ? "it is empty (0 bytes)" : "no data",
                     ", the default session is loaded instead");
        // An empty user data folder (unsafe names, no home) would make the first
        // candidate "/default.castinex" at the file-system root.
        const vktstring userDefault = m_userDataFolder.empty() ? vktstring() : m_userDataFolder + "/default.castinex";
        const vktstring productDefault = m_productFolder + "/default.castinex";
        const vktstring productChunk = m_productFolder + "/default.castine";
        // The first file that exists wins: the user's castinex, the product's castinex, then the
        // product's castine. Only existence decides, so a file that is found but fails to load
        // does not lead on to the next.
        if (!userDefault.empty() && fileExists(userDefault)) {
            logInfo(self, " Engine::open() found user default castinex, loading");
            load_session(userDefault, 0);
        } else if (fileExists(productDefault)) {
            logInfo(self, " Engine::open() found default castinex, loading");
            load_session(productDefault, 0);
        } else if (fileExists(productChunk)) {
            logInfo(self, " Engine::open() found default castine, loading");
            setChunkFile(productChunk);
        }
    }
    sessionKnownToHost();
    logInfo(self, " Engine::open() out");
    return true;
}

// On failure m_setup is null again. The product record is read before the preset database, which
// may need productId, and the slots are built from the setup's tables afterwards.
bool Engine::initFromSetup()
{
    const void* self = this;
    m_setup = std::make_unique<Setup>();
    const vktstring path = m_productFolder + "/Product.xml";
    if (!m_setup->open(path)) {
        logError(self, " Engine::initFromSetup load failed *", path, "*");
        messageDialog(key(), "Castine Engine: cannot open setup file below, please reinstall application", path, true);
        m_setup.reset();
        return false;
    }
    // Either kind alone is enough: a product with effects and no instrument slots still opens.
    if (m_setup->slotSetups.empty() && m_setup->effectSetups.empty()) {
        logError(self, " Engine::initFromSetup NO SLOT DEFINED!");
        messageDialog(key(), "Castine Engine Setup", "Setup.xml does not contain program slots!!", true);
        m_setup.reset();
        return false;
    }
    whitelistedBanks = m_setup->whitelistedBanks;
    blacklistedBanks = m_setup->blacklistedBanks;
    if (m_setup->productRecord) {
        productId = m_setup->productRecord->productId;
        productVersion = uint32_t(m_setup->productRecord->version);
        // strnlen stops at the end of the array, so a name that fills it without a closing zero is
        // still read within bounds.
        m_productName = vktstring(m_setup->productRecord->productName,
                                  strnlen(m_setup->productRecord->productName, sizeof m_setup->productRecord->productName));
    }

    if (m_setup->getProperty("usesPresetDatabase") == "1") {
        std::set<int32_t> ids;
        m_setup->getPresetDatabaseProducts(ids);
        if (DatabaseManager* db = DatabaseManager::instance()) {
            // The set {-1} replays the scanning operations, {5} syncs product 5, {5, 9} syncs both
            // in one call, and an empty set falls back to this product's own id.
            if (ids.size() == 1 && *ids.begin() == -1)
                db->replayScanningOperations();
            else if (ids.size() == 1)
                db->syncProduct(*ids.begin());
            else if (ids.size() > 1)
                db->syncProducts(std::vector<int32_t>(ids.begin(), ids.end()));
            else
                db->syncProduct(productId);
        }
    }

    // Read into a local first, so automationSlot keeps its value when the property is absent.
    int32_t slotProperty = 0;
    if (m_setup->getIntProperty("automationSlot", slotProperty))
        automationSlot = slotProperty;
    // Any other text, a missing property included, leaves the level as it was. render() treats an
    // instrument slot as current only at level 0.
    const vktstring level = m_setup->getProperty("automationLevel");
    if (level == "effect")
        automationLevel = 3;
    else if (level == "instrument")
        automationLevel = 0;

    createInstrumentSlots();
    createEffectSlots();

    // The event readers call through this table without a null test, so every controller needs a
    // handler, if only the empty one.
    for (auto& handler : m_controllerHandlers)
        handler = &Engine::emptyHandler;
    for (const auto& [source, alias] : m_setup->aliases) {
        const uint16_t index = didIndex(alias.destination);
        // The table is indexed by a 7-bit controller number, hence the limit of 127. For example,
        // source 91 aliased to category 2, index 1 gets auxSend1Handler.
        if (didCategory(alias.destination) == 2 && index <= 1 && source <= 127)
            m_controllerHandlers[source] = index == 0 ? &Engine::auxSend0Handler : &Engine::auxSend1Handler;
    }
    loadScala("01 - equal.scl", 60);
    return true;
}

// All slots exist, with index and engine set, before the first receives its defaults.
void Engine::createInstrumentSlots()
{
    const size_t count = m_setup->slotSetups.size();
    for (size_t i = 0; i < count; ++i) {
        auto* slot = new ISlotDetails();
        instrumentSlots.push_back(slot);
        slot->setIndex(uint16_t(i));
        slot->setEngineSettings(this);
    }
    size_t k = 0;
    // Slots are matched by position, not by id: setups with ids 3 and 7 go to slots 0 and 1.
    for (const auto& [id, entry] : m_setup->slotSetups) {
        (void)id;
        ISlotDetails* slot = instrumentSlots[k++];
        slot->engineSlotCount = count;
        slot->setDefaultPolyphony(uint32_t(entry.polyphony));
        slot->setDefaultMidiMode(uint32_t(entry.midiMode));
        // MIDI modes 1 and 2 get channel -1 whatever the setup says; in other modes its channel is
        // kept.
        slot->setDefaultChannel(entry.midiMode == 1 || entry.midiMode == 2 ? -1 : entry.channel);
    }
}

// Creates as many slots as there are effects, but fills them by bus number: with three effects,
// buses 0 to 2 find a slot and bus 3 is refused.
void Engine::createEffectSlots()
{
    const void* self = this;
    for (size_t i = 0; i < m_setup->effectSetups.size(); ++i)
        effectSlots.push_back(new ESlotDetails());
    const char* productName = m_setup->productRecord ? m_setup->productRecord->productName : nullptr;
    for (const auto& [order, entry] : m_setup->effectSetups) {
        (void)order;
        const uint64_t n = entry.bus;
        logInfo(self, " Engine Level effect:", entry.name, " bus:", int64_t(n));
        // The bus number selects the effect slot too: a bus with no slot of that
        // number cannot be served.
        if (n > 7 || n >= effectSlots.size()) {
            logError(self, " bus# too high!");
            // A refused effect is skipped and the open still succeeds.
            continue;
        }
        ESlotDetails* slot = effectSlots[n];
        slot->setIndex(uint16_t(n));
        slot->setEngineSettings(this);
        // A slot that fails to load is not entered in the aux table, so render() does not run it
        // from there.
        if (slot->loadFromSetup(entry, productName)) {
            m_auxBusTable[n] = slot;
            // One more than the highest bus in use, not a count: effects on buses 0 and 2 give 3.
            // The gap at bus 1 stays in range, which is why readers of the table test for null.
            m_auxPairs = std::max<size_t>(m_auxPairs, size_t(n) + 1);
        }
        slot->refreshAll.store(true, std::memory_order_relaxed);
    }
}

void Engine::emptyHandler(const HostMIDIEvent& event) { (void)event; }

void Engine::auxSend0Handler(const HostMIDIEvent& event) { auxSendHandler(event, 0); }

void Engine::auxSend1Handler(const HostMIDIEvent& event) { auxSendHandler(event, 1); }

// Runs while a block's events are collected, before the engine mutex is tried. The channel picks
// the instrument slot: status 0xB2 with data2 127 sets the send of slot 2 to 1.0, and data2 64
// gives about 0.504.
void Engine::auxSendHandler(const HostMIDIEvent& event, size_t send)
{
    const size_t slot = event.status & 0x0F;
    // A channel without a slot is ignored. parseHostEvents() hands over the raw event, so the
    // value is masked to 7 bits here to keep the send within 0 to 1.
    if (slot < instrumentSlots.size())
        instrumentSlots[slot]->setSetting(uint16_t(send), float(event.data2 & 0x7F) / 127.0f, m_audio.sampleRate);
}

} // namespace tessiv::Vexa
