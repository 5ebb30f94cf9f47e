/*
 * Carries work the slots share: marking a slot busy and waiting for that to end, applying presets,
 * translating between host and internal parameter numbers, and looking up programs to recall. A
 * preset read from a file and one built in memory both end in loadPresetData. Parameter maps take
 * two steps: buildHostParameterMap fills staged tables, then publishParameterTables copies them
 * with the descriptors into one object and publishes its pointer. The translation methods read
 * through hostTables, not the staged tables, so the build has to come before the publish.
 */
#include "SlotBase.h"

#include "CustomData.h"

#include "HostCallbackManager.h"

#include <BankManager.h>
#include <Preset.h>
#include <ProgramRequest.h>

#include <TVK/Log.h>

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tessiv::Vexa {

namespace {

std::atomic<double> s_serializeWaitSeconds{5.0};

// The preset file version written into one-target presets.
constexpr int kPresetVersion = 2124;

} // namespace

std::string formatSessionValue(float value)
{
    const double v = value;
    char text[40];
    // The range test comes before the cast because converting an out-of-range double to int is
    // undefined. 3.0 becomes 3, while 0.1f, widened to double, becomes 0.1000000014901161.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 2147483648.0)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
    else
        std::snprintf(text, sizeof text, "%.16g", v);
    return text;
}

void SlotBase::setSerializeWaitSeconds(double seconds) { s_serializeWaitSeconds.store(seconds); }

void SlotBase::beginBusy()
{
    // The owner is stored before the flag, so a thread that sees busy set can already compare
    // itself with the owner; endBusy undoes the two in reverse.
    m_busyThread.store(std::this_thread::get_id());
    busy.store(1);
}

void SlotBase::endBusy()
{
    busy.store(0);
    m_busyThread.store(std::thread::id());
}

bool SlotBase::waitWhileBusy()
{
    if (!busy.load())
        return true;
    // The thread that marked the slot busy would be waiting for itself until the deadline, so it
    // gets false at once.
    if (m_busyThread.load() == std::this_thread::get_id())
        return false;
    // A negative limit counts as 0, and a slot still busy then fails at the first check. The
    // steady clock keeps system time changes from altering the wait.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(std::max(0.0, s_serializeWaitSeconds.load()));
    while (busy.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool SlotBase::loadPreset(const PresetRequest& request)
{
    // Reading and applying the preset are one read: every line of both is counted.
    DocumentLines lines("preset file " + request.path);
    Preset preset(request);
    if (!preset.open(request.path) || preset.loadFailed())
        return false;
    return loadPresetData(preset);
}

// The preset is built as a document and parsed in memory: no file in a shared
// folder, and the DOM escapes the type and the path alike.
bool SlotBase::loadFile(const std::string& type, const std::string& filePath)
{
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    // LinkEndChild hands each new node to its parent, which frees it along with the document, so
    // nothing here is deleted.
    auto* root = new TiXmlElement("Preset");
    root->SetAttribute("version", kPresetVersion);
    document.LinkEndChild(root);
    auto* target = new TiXmlElement("Target");
    target->SetAttribute("type", type);
    root->LinkEndChild(target);
    auto* data = new TiXmlElement("CustomData");
    char htype[16];
    std::snprintf(htype, sizeof htype, "%X", static_cast<unsigned>(FILEREF_TYPE));
    data->SetAttribute("htype", htype);
    data->SetAttribute("adata", filePath);
    target->LinkEndChild(data);
    TiXmlPrinter printer;
    document.Accept(&printer);

    PresetRequest request;
    request.targetType = type;
    request.targetName = type;
    Preset preset(request);
    return preset.openText(printer.CStr()) && !preset.loadFailed() && loadPresetData(preset);
}

SlotBase::~SlotBase()
{
    // The slot owns its mutex, so no thread may hold it or wait on it by now.
    delete mutex;
}

bool SlotBase::mapHost(const HostParameterTables* tables, uint16_t host, uint16_t count, uint16_t& internal)
{
    internal = kUnmapped;
    // Without a table the numbers map to themselves: with a count of 10, host 9 gives 9 and host
    // 10 is refused. Every refusal leaves internal at kUnmapped.
    if (!tables || tables->hostToInternal.empty()) {
        if (host < count) {
            internal = host;
            return true;
        }
        return false;
    }
    if (host >= tables->hostToInternal.size())
        return false;
    const uint16_t entry = tables->hostToInternal[host];
    if (entry == kUnmapped || entry >= count)
        return false;
    internal = entry;
    return true;
}

bool SlotBase::hostToInternalParameter(uint16_t host, uint16_t& internal) const
{
    return mapHost(hostTables(), host, m_parameterCount, internal);
}

bool SlotBase::internalToHostParameter(uint16_t internalIndex, uint16_t& host) const
{
    const HostParameterTables* tables = hostTables();
    if (!tables || tables->internalToHost.empty()) {
        host = internalIndex;
        return true;
    }
    if (internalIndex >= tables->internalToHost.size()) {
        host = kUnmapped;
        return false;
    }
    host = tables->internalToHost[internalIndex];
    return host != kUnmapped;
}

void SlotBase::buildHostParameterMap(const std::map<uint16_t, uint16_t>& hostParams, uint16_t count)
{
    m_stagedHostToInternal.clear();
    m_stagedInternalToHost.clear();
    // Both staged tables stay empty, which the translation methods take as numbers mapping to
    // themselves.
    if (hostParams.empty())
        return;
    m_stagedHostToInternal.assign(count, kUnmapped);
    m_stagedInternalToHost.assign(count, kUnmapped);
    for (const auto& [host, internal] : hostParams) {
        // A program file is not validated elsewhere: refuse what lies outside the tables.
        if (host >= count || internal >= count) {
            logWarning("SlotBase::buildHostParameterMap skipped host:", host, " index:", internal, " count:", count);
            continue;
        }
        m_stagedHostToInternal[host] = internal;
        // With a count of 4, host 3 and index 1 set entry 3 of the first table to 1 and entry 1 of
        // the second to 3. If two hosts share an index, the higher host stays here, as std::map
        // iterates in ascending order.
        m_stagedInternalToHost[internal] = host;
    }
}

namespace {

bool sameText(const char* a, const char* b)
{
    // Two nulls match through the pointer test; a null and a text do not, and strcmp is never
    // given a null.
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

// Equal for every reader: the plain fields and the three texts.
bool sameDescriptor(const ParameterInfo& a, const ParameterInfo& b)
{
    const char* texts[6] = {a.name, b.name, a.valueList, b.valueList, a.format, b.format};
    return a.tag == b.tag && a.type == b.type && a.displayMode == b.displayMode && a.flags == b.flags &&
           a.auxByte == b.auxByte && a.auxWord == b.auxWord && a.minValue == b.minValue &&
           a.maxValue == b.maxValue && a.defaultValue == b.defaultValue && a.factor == b.factor &&
           a.index == b.index && a.auxIndex == b.auxIndex && a.offset == b.offset && sameText(texts[0], texts[1]) &&
           sameText(texts[2], texts[3]) && sameText(texts[4], texts[5]);
}

} // namespace

void SlotBase::publishParameterTables(const ParameterInfo* infos, uint16_t count)
{
    // Reloading the same program publishes nothing new: retired copies are kept for the
    // slot's life, so repeated reloads of an edited file must not pile them up.
    if (const HostParameterTables* current = hostTables()) {
        bool same = current->hostToInternal == m_stagedHostToInternal &&
                    current->internalToHost == m_stagedInternalToHost && current->infos.size() == count;
        for (uint16_t i = 0; same && i < count; ++i)
            same = sameDescriptor(current->infos[i], infos[i]);
        if (same)
            return;
    }
    auto tables = std::make_unique<HostParameterTables>();
    tables->hostToInternal = m_stagedHostToInternal;
    tables->internalToHost = m_stagedInternalToHost;
    tables->infos.assign(infos, infos + count);
    // Stored with release order after the tables are filled, so a reader that loads the pointer
    // with acquire sees them complete. m_allTables then owns the object and keeps earlier ones
    // alive for readers still holding them.
    m_published.store(tables.get(), std::memory_order_release);
    m_allTables.push_back(std::move(tables));
}

// Checks silently: true for a program whose exportFlag is set or whose bank is the product's own.
// findRecallProgram applies the same test but reports a refusal.
bool SlotBase::recallProgramAvailable(const ProgramRequest& request, int32_t productId)
{
    ProgramWrapper wrapper;
    BankManager* catalogue = BankManager::instance();
    return catalogue && catalogue->getProgramWrapper(request, wrapper) &&
           (wrapper.program.exportFlag != 0 || request.bankId == productId);
}

// The wrapper can be filled even when the result is false, since the lookup comes before the
// availability test, so use it only after true.
bool SlotBase::findRecallProgram(const ProgramRequest& request, const char* title, ProgramWrapper& wrapper)
{
    std::string text;
    BankManager* catalogue = BankManager::instance();
    if (!catalogue || !catalogue->getProgramWrapper(request, wrapper)) {
        text = request.name;
        if (request.bankId != -1)
            text += " from bank:" + std::to_string(request.bankId);
        text += " was not found!";
    } else {
        const int32_t productId = engineSettings ? engineSettings->productId : -1;
        if (wrapper.program.exportFlag != 0 || request.bankId == productId)
            return true;
        text = "Is not available in this context (" + request.name + " bank:" + std::to_string(request.bankId) + ")";
    }
    logWarning(text);
    messageDialog(engineSettings, title, text, false);
    stateChanged();
    return false;
}

} // namespace tessiv::Vexa
