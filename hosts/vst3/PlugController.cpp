/*
 * Stands between the host and the engine for parameters, units, note expression and the editor.
 * The processor's message brings a token in notify; attachHolder then registers hostCallback with
 * the engine and, once the host asks for a count or units, builds the parameter list. Engine
 * requests come in through hostCallback: values from the audio thread are only queued in atomics,
 * and the others act at once on the host or the view. applyPendingValues moves the queue into the
 * parameter list on later calls, and m_valuesUntold remembers that the host has yet to hear of it.
 * The callback must be removed while m_token still leads to the engine, so each path that changes
 * the token calls removeCallback first.
 */
#include "PlugController.h"

#include "CastineVST3Editor.h"
#include "StateStream.h"
#include "Vst3Text.h"

#include "VEXAWrapper.h"

#include <TVK/ParameterInfo.h>

#include <pluginterfaces/base/ustring.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3module {

namespace {

constexpr int32 kTitlesAndValuesChanged = kParamTitlesChanged | kParamValuesChanged; // 20

// Hosts that show units; matched as prefixes of the host's name.
const std::set<std::string>& hostNames()
{
    static std::once_flag once;
    static std::set<std::string> names;
    std::call_once(once, [] { names = {"PreSonus VST3 Host", "Tessiv Tovrane"}; });
    return names;
}

// Queued values cross threads as bit patterns. memcpy keeps every bit and avoids reading one type
// through a pointer to another; 1.0f travels as 3F800000.
float bitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
uint32_t floatToBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

} // namespace

PlugController::PlugController()
{
    // Relaxed stores are enough here, since no other thread can know the object before its
    // callback is registered.
    for (uint32_t i = 0; i < kParameterCount; ++i) {
        m_pendingBits[i].store(0, std::memory_order_relaxed);
        m_pendingSet[i].store(false, std::memory_order_relaxed);
    }
}

PlugController::~PlugController()
{
    removeCallback();
}

FUnknown* PlugController::createInstance(void*)
{
    auto* controller = new (std::nothrow) PlugController();
    return controller ? static_cast<IEditController*>(controller) : nullptr;
}

tresult PLUGIN_API PlugController::initialize(FUnknown* context)
{
    const tresult result = EditController::initialize(context);
    FUnknownPtr<IHostApplication> app(context);
    if (app) {
        String128 name{};
        if (app->getName(name) != kResultOk || !utf16ToUtf8(name, 128, m_hostName))
            m_hostName.clear();
        m_unitsMode = false;
        // The name must begin with the whole entry: a host name with a version after it matches,
        // while one shorter than the entry does not, because compare then sees fewer characters.
        for (const std::string& entry : hostNames())
            if (m_hostName.compare(0, entry.size(), entry) == 0)
                m_unitsMode = true;
    }
    return result;
}

// The engine must not call into a controller that is going away.
void PlugController::removeCallback()
{
    // When the holder no longer resolves there is no engine to unregister from, and only the flag
    // is dropped. That lets a later attachHolder register again with another engine.
    if (m_callbackRegistered) {
        if (HolderRef h = holder(); h && h->wrapper)
            h->wrapper->removeHostCallback(&PlugController::hostCallback, this);
    }
    m_callbackRegistered = false;
}

tresult PLUGIN_API PlugController::terminate()
{
    // Must come before the token is zeroed, since the engine is reached through it.
    removeCallback();
    m_token = 0;
    return EditController::terminate();
}

tresult PLUGIN_API PlugController::connect(IConnectionPoint* other)
{
    EditController::connect(other);
    // If the answer to this message arrives through notify during the call, the callback is
    // registered by then and the attach below is skipped. That attach registers only and leaves
    // the parameter list unbuilt.
    sendTextMessage("CastineController");
    if (!m_callbackRegistered)
        attachHolder(false);
    return kResultOk;
}

tresult PLUGIN_API PlugController::disconnect(IConnectionPoint* other)
{
    HolderRef h = holder();
    if (!h || !h->wrapper)
        return kResultFalse;
    removeCallback();
    m_token = 0;
    return EditController::disconnect(other);
}

tresult PLUGIN_API PlugController::notify(IMessage* message)
{
    if (message == nullptr)
        return kInvalidArgument;
    const char* id = message->getMessageID();
    IAttributeList* attributes = message->getAttributes();
    int64 value = 0;
    if (id == nullptr || std::strcmp(id, "CastineHandle") != 0 || attributes == nullptr ||
        attributes->getInt("No", value) != kResultOk)
        return kResultFalse;
    // The token has 64 random bits but travels as a signed integer. The cast restores the pattern,
    // so a token with its top bit set arrives negative and still resolves: -1 stands for
    // FFFFFFFFFFFFFFFF.
    const auto token = static_cast<uint64_t>(value);
    if (!resolveHolder(token))
        return kResultFalse;
    // The callback is taken from the old engine while m_token still names it. The same token sent
    // again changes nothing here, and attachHolder then skips what is already done.
    if (token != m_token) {
        removeCallback();
        m_token = token;
    }
    // The list is built now only if the host has already been given a count without it; otherwise
    // building waits until the host asks for the count or the units.
    attachHolder(m_countAnswered);
    return kResultFalse;
}

// Safe to repeat: each of its two steps, registering and building, is guarded by its own flag.
// Without a holder or engine it does nothing, and a later call tries again.
void PlugController::attachHolder(bool buildNow)
{
    HolderRef h = holder();
    if (!h || !h->wrapper)
        return;
    tessiv::VEXAWrapper* client = h->wrapper;
    if (!m_callbackRegistered) {
        const std::string line = "doTheRealInit in " + m_hostName;
        client->logMessage(line.c_str(), 1);
        client->registerHostCallback(&PlugController::hostCallback, this, kControllerCallbackKinds);
        m_callbackRegistered = true;
    }
    if (buildNow && !m_parametersBuilt) {
        buildParameters(client);
        // A host that already read a count learns that the list changed.
        if (m_countAnswered && componentHandler)
            componentHandler->restartComponent(kTitlesAndValuesChanged);
    }
}

tresult PLUGIN_API PlugController::setComponentState(IBStream* state)
{
    if (state == nullptr)
        return kResultFalse;
    // The processor has loaded the state into the engine by now; the bypass parameter
    // follows what it took of the state, nothing when it refused it. Without a
    // processor to ask, the header's word is all there is.
    HolderRef h = holder();
    // With no holder the cast gives null and the result is kNoState, so the header's word decides.
    const auto* own = dynamic_cast<const Vst3Holder*>(h.get());
    const int32_t taken = own ? own->stateBypass.load(std::memory_order_relaxed) : Vst3Holder::kNoState;
    if (taken == Vst3Holder::kRefusedState)
        return kResultFalse;
    const StateHeader header = readStateHeader(state);
    if (taken >= 0 || header.hasBypass) {
        // The engine's word wins over the header's: 1 gives 1.0 even where the header says
        // otherwise, and kNoState (-2) falls through to the header. The member keeps the value for
        // getParamNormalized, as the call below has no parameter to set until the list is built.
        m_bypassValue = (taken >= 0 ? taken > 0 : header.bypassed) ? 1.0 : 0.0;
        setParamNormalized(kBypassId, m_bypassValue);
    }
    if (m_parametersBuilt && h && h->wrapper) {
        // Values queued before the load are used up first; left in the queue, they would later
        // overwrite what the refresh reads from the new state.
        applyPendingValues();
        bool titles = false;
        // refreshParameters has to stand on the left of the || because it also does the refreshing
        // and sets titles; on the right, a true m_valuesUntold would skip it. The restart below
        // tells the host of both, so the flag is cleared.
        const bool values = refreshParameters(h->wrapper, titles) || m_valuesUntold;
        m_valuesUntold = false;
        if (componentHandler && (values || titles))
            componentHandler->restartComponent((values ? kParamValuesChanged : 0) | (titles ? kParamTitlesChanged : 0));
    }
    return kResultOk;
}

int32 PLUGIN_API PlugController::getParameterCount()
{
    sendTextMessage("PlugController");
    applyPendingValues();
    attachHolder(true);
    // Remembers that the host got a count without the engine's parameters. When the token arrives
    // later, notify builds the list at once and attachHolder makes the host read it again.
    if (!m_parametersBuilt)
        m_countAnswered = true;
    return parameters.getParameterCount();
}

tresult PLUGIN_API PlugController::getParameterInfo(int32 index, Vst::ParameterInfo& info)
{
    return EditController::getParameterInfo(index, info);
}

ParamValue PLUGIN_API PlugController::getParamNormalized(ParamID id)
{
    applyPendingValues();
    // Ids from kBypassId up are answered from the controller's own list, lower ones by the engine.
    if (id >= kBypassId) {
        Parameter* parameter = parameters.getParameter(id);
        if (parameter)
            return parameter->getNormalized();
        // The state may arrive before the list is built.
        return id == kBypassId ? m_bypassValue : 0.0;
    }
    HolderRef h = holder();
    if (!h || !h->wrapper)
        return 0.0;
    // A host that reads the parameter back from within performEdit gets exactly the value it is
    // being sent.
    if (static_cast<int32_t>(id) == m_editParamId)
        return m_editValue;
    bool changed = false;
    return h->wrapper->getParameter(id, true, changed);
}

IPlugView* PLUGIN_API PlugController::createView(FIDString name)
{
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0)
        return nullptr;
    HolderRef h = holder();
    if (!h || !h->wrapper)
        return nullptr;
    // Hosts must not get a view that can show nothing.
    if (!h->wrapper->hasView() && !h->wrapper->createView()) {
        // The flag is static, so the line is written once for the loaded module and not once for
        // each controller or attempt.
        static std::once_flag logged;
        std::call_once(logged, [&] { h->wrapper->logMessage("The engine offers no editor", 2); });
        return nullptr;
    }
    auto* editor = new CastineVST3Editor(this, m_token);
    m_editor = editor;
    return editor;
}

void PlugController::editorDestroyed(EditorView* editor)
{
    // If a second view was made before the first was destroyed, m_editor already points at the
    // second and must survive the end of the first.
    if (editor == m_editor)
        m_editor = nullptr;
}

tresult PLUGIN_API PlugController::getMidiControllerAssignment(int32, int16 channel, CtrlNumber number, ParamID& id)
{
    if (number == kAfterTouch) {
        id = kChannelPressureBase + channel;
        return kResultTrue;
    }
    if (number == kPitchBend) {
        id = kPitchBendBase + channel;
        return kResultTrue;
    }
    if (number >= 0 && number < 128) {
        // Each channel takes a block of 128 ids: controller 7 on channel 2 becomes kControllerBase
        // + 2 * 128 + 7, that is base + 263. Aftertouch and pitch bend are numbered from 128 up,
        // so they are handled before this test and have blocks of their own.
        id = kControllerBase + channel * 128 + number;
        return kResultTrue;
    }
    return kResultFalse;
}

tresult PLUGIN_API PlugController::getPhysicalUIMapping(int32 busIndex, int16 channel, PhysicalUIMapList&)
{
    return (busIndex == 0 && channel == 0) ? kResultTrue : kResultFalse;
}

int32 PLUGIN_API PlugController::getNoteExpressionCount(int32 busIndex, int16 channel)
{
    // The count must agree with the rows in getNoteExpressionInfo.
    return (busIndex == 0 && channel == 0) ? 8 : 0;
}

tresult PLUGIN_API PlugController::getNoteExpressionInfo(int32 busIndex, int16 channel, int32 index,
                                                         NoteExpressionTypeInfo& info)
{
    if (busIndex != 0 || channel != 0)
        return kResultFalse;
    std::memset(&info, 0, sizeof(info));
    info.typeId = static_cast<NoteExpressionTypeID>(index);
    info.unitId = -1;
    info.valueDesc.maximum = 1.0;
    struct Row {
        NoteExpressionTypeID type;
        const char* title;
        const char* shortTitle;
        const char* units;
        double defaultValue, minimum, maximum;
        int32 flags;
    };
    // The type ids are not the row numbers throughout: the last two lie in the range for custom
    // types. Tuning is limited to 0.3 to 0.7, which at 240 semitones for the full range is -48 to
    // +48.
    static const Row rows[] = {
        {0, "Volume", "Vol", "dB", 1.0, 0.0, 1.0, 0},
        {1, "Pan", "Pan", "", 0.5, 0.0, 1.0, NoteExpressionTypeInfo::kIsBipolar},
        {2, "Tuning", "Tun", "", 0.5, 0.3, 0.7, NoteExpressionTypeInfo::kIsBipolar},
        {3, "Vibrato", "Vib", "", 0.0, 0.0, 1.0, 0},
        {4, "Expression", "Exp", "", 0.0, 0.0, 1.0, 0},
        {5, "Brightness", "Bri", "", 0.0, 0.0, 1.0, 0},
        {100000, "Pressure", "Prs", "", 0.0, 0.0, 1.0, 0},
        {100001, "Extra", "Ext", "", 0.0, 0.0, 1.0, 0},
    };
    if (index >= 0 && index < 8) {
        const Row& r = rows[index];
        info.typeId = r.type;
        widenBytes(r.title, info.title, 128);
        widenBytes(r.shortTitle, info.shortTitle, 128);
        widenBytes(r.units, info.units, 128);
        info.valueDesc.defaultValue = r.defaultValue;
        info.valueDesc.minimum = r.minimum;
        info.valueDesc.maximum = r.maximum;
        info.flags = r.flags;
    }
    return kResultOk;
}

tresult PLUGIN_API PlugController::getNoteExpressionStringByValue(int32 busIndex, int16 channel,
                                                                  NoteExpressionTypeID id, NoteExpressionValue value,
                                                                  String128 string)
{
    if (busIndex != 0 || channel != 0)
        return kResultFalse;
    // Percent by default, so 0.25 shows as 25.00. Pan is centred on 0.5 and spans -100 to 100, so
    // 0.25 shows as -50.00; tuning spans 240 semitones, so 0.7 shows as 48.00.
    double shown = value * 100.0;
    if (id == kPanTypeID)
        shown = (value - 0.5) * 200.0;
    else if (id == kTuningTypeID)
        shown = (value - 0.5) * 240.0;
    char text[16];
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(static_cast<float>(shown)));
    widenBytes(text, string, 128);
    return kResultOk;
}

tresult PLUGIN_API PlugController::getNoteExpressionValueByString(int32 busIndex, int16 channel,
                                                                  NoteExpressionTypeID id, const TChar* string,
                                                                  NoteExpressionValue& value)
{
    if (busIndex != 0 || channel != 0)
        return kResultFalse;
    // Inverts the scaling of getNoteExpressionStringByValue: -48 for tuning gives -48 / 240 + 0.5
    // = 0.3. A null string counts as 0, which is the centre for pan and tuning.
    double number = 0.0;
    if (string != nullptr)
        UString(const_cast<TChar*>(string), 128).scanFloat(number);
    if (id == kPanTypeID)
        value = number / 200.0 + 0.5;
    else if (id == kTuningTypeID)
        value = number / 240.0 + 0.5;
    else
        value = number / 100.0;
    return kResultOk;
}

int32 PLUGIN_API PlugController::getUnitCount()
{
    attachHolder(true);
    // One more than the list, for the root unit that getUnitInfo answers itself at index 0. With
    // three units in the list the valid indexes are 0 to 3, and index 1 is the list's first.
    return static_cast<int32>(m_unitList.size()) + 1;
}

tresult PLUGIN_API PlugController::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    attachHolder(true);
    if (unitIndex == 0) {
        info.id = kRootUnitId;
        info.parentUnitId = kNoParentUnitId;
        widenBytes("Root Unit", info.name, 128);
        info.programListId = kNoProgramListId;
        return kResultOk;
    }
    if (unitIndex < 0 || unitIndex > static_cast<int32>(m_unitList.size()))
        return kResultFalse;
    auto it = m_unitList.begin();
    std::advance(it, unitIndex - 1);
    info = it->second;
    return kResultOk;
}

int32 PLUGIN_API PlugController::getProgramListCount()
{
    return 16;
}

tresult PLUGIN_API PlugController::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    // The cast turns a negative index into a very large one, so a single comparison rejects both
    // ends.
    if (static_cast<uint32_t>(listIndex) >= 16)
        return kResultFalse;
    info.id = listIndex;
    char name[32];
    std::snprintf(name, sizeof(name), "ProgramList %d", listIndex);
    widenBytes(name, info.name, 128);
    info.programCount = 128;
    return kResultOk;
}

tresult PLUGIN_API PlugController::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    if (static_cast<uint32_t>(listId) >= 16)
        return kResultFalse;
    char text[32];
    std::snprintf(text, sizeof(text), "Program %d", programIndex);
    widenBytes(text, name, 128);
    return kResultOk;
}

// --- Engine requests -------------------------------------------------------------

int32_t PlugController::hostCallback(uint32_t code, const void* p, void*, int32_t c, int32_t d, int32_t e, float f,
                                     void* context)
{
    // The context is the controller given at registration. The meaning of c and d depends on the
    // code: width and height for 0x2006, id and milliseconds for 0x200E, while the edit codes
    // carry the parameter in d. The result is 0 for a code that is known and 2 for one that is
    // not.
    auto* self = static_cast<PlugController*>(context);
    if (self == nullptr)
        return 2;
    // Origin 1 arrives on the audio thread: nothing else may run there.
    if (code == 0x2003 && e == 1) {
        self->onValueChanged(static_cast<const ::ParameterInfo*>(p), c, d, e, f);
        return 0;
    }
    // Slot changes (0x2005) may come from the audio thread too; these two never do.
    switch (code) {
    case 0x2002:
        self->applyPendingValues();
        self->onProgramsChanged();
        return 0;
    case 0x2003:
        // Older queued values go into the list and are told first. Drained after this change, a
        // queued value for the same parameter would put the old value back.
        self->applyPendingValues();
        self->tellUntoldValues();
        self->onValueChanged(static_cast<const ::ParameterInfo*>(p), c, d, e, f);
        return 0;
    case 0x2004:
        // Latency is no part of the session: the host restarts, nothing is dirty.
        if (self->componentHandler)
            self->componentHandler->restartComponent(kLatencyChanged);
        return 0;
    case 0x2005:
        return 0;
    case 0x2006:
        // The editor asks for the size it already has when it opens: only a new size
        // changes the view state the session keeps.
        if (self->m_editor && self->m_editor->resizeTo(c, d))
            self->setDirty(true);
        return 0;
    case 0x2007:
        self->onEditBegin(d);
        return 0;
    case 0x2008:
        self->onEditEnd(d);
        return 0;
    case 0x200C:
        if (self->m_editor)
            self->m_editor->registerFd(c);
        return 0;
    case 0x200D:
        if (self->m_editor)
            self->m_editor->unregisterFd();
        return 0;
    case 0x200E:
        if (self->m_editor)
            self->m_editor->addTimer(c, d);
        return 0;
    case 0x200F:
        if (self->m_editor)
            self->m_editor->removeTimer(c);
        return 0;
    default:
        return 2;
    }
}

void PlugController::closeGesture(bool tellHost)
{
    if (m_editParamId < 0)
        return;
    // The holder's mark is cleared before endEdit, but m_editParamId only after it, so a read from
    // within endEdit is still answered from m_editValue.
    if (HolderRef h = holder())
        h->holderEditParam.store(-1, std::memory_order_relaxed);
    if (tellHost)
        endEdit(static_cast<ParamID>(m_editParamId));
    m_editParamId = -1;
}

void PlugController::onValueChanged(const ::ParameterInfo* info, int32_t c, int32_t id, int32_t origin, float value)
{
    if (c != 0)
        return;
    if (info != nullptr)
        info->pack01(value);
    if (origin == 1) {
        // Lands on the UI thread later; the host hears nothing of it.
        if (id >= 0 && static_cast<uint32_t>(id) < kParameterCount) {
            // The order matters: bits, then the parameter's flag, then the common flag. The
            // release stores pair with the acquire exchanges in applyPendingValues, so a reader
            // that sees a flag also sees the bits behind it. A second change before the queue is
            // drained replaces the first, and only the latest value is applied.
            m_pendingBits[id].store(floatToBits(value), std::memory_order_relaxed);
            m_pendingSet[id].store(true, std::memory_order_release);
            m_anyPending.store(true, std::memory_order_release);
        }
        return;
    }
    HolderRef h = holder();
    // A value without an open gesture opens one, after closing that of another parameter, so the
    // host sees performEdit only between beginEdit and endEdit. The gesture ends with the value,
    // and a later onEditEnd for the same id then does nothing.
    if (id != m_editParamId) {
        closeGesture(true);
        if (h)
            h->holderEditParam.store(id, std::memory_order_relaxed);
        beginEdit(static_cast<ParamID>(id));
        m_editParamId = id;
    }
    if (Parameter* parameter = parameters.getParameter(static_cast<ParamID>(id)))
        parameter->setNormalized(value);
    m_editValue = value;
    performEdit(static_cast<ParamID>(id), value);
    if (h)
        h->holderEditParam.store(-1, std::memory_order_relaxed);
    endEdit(static_cast<ParamID>(id));
    m_editParamId = -1;
}

void PlugController::onEditBegin(int32_t id)
{
    if (id == m_editParamId)
        return;
    closeGesture(true);
    if (HolderRef h = holder())
        h->holderEditParam.store(id, std::memory_order_relaxed);
    beginEdit(static_cast<ParamID>(id));
    m_editParamId = id;
}

void PlugController::onEditEnd(int32_t id)
{
    // With no gesture open m_editParamId is -1, which an id of -1 would match; the second test
    // rules that out.
    if (id != m_editParamId || id < 0)
        return;
    closeGesture(true);
}

void PlugController::onProgramsChanged()
{
    closeGesture(true);
    HolderRef h = holder();
    if (!h || !h->wrapper)
        return;
    // The engine reports only loads the host has not heard of: the session changed.
    // The host re-reads titles only when one changed.
    bool titles = false;
    const bool values = refreshParameters(h->wrapper, titles) || m_valuesUntold;
    m_valuesUntold = false;
    if (componentHandler && (values || titles))
        componentHandler->restartComponent((values ? kParamValuesChanged : 0) | (titles ? kParamTitlesChanged : 0));
    // The session counts as changed even when the refresh found no different value or title.
    setDirty(true);
}

void PlugController::applyPendingValues()
{
    // The static_cast requires every holder entered in the registry to be a Vst3Holder.
    if (HolderRef h = holder())
        static_cast<Vst3Holder*>(h.get())->reportAudioProblems();
    // The common flag is cleared before the scan. A value queued during the scan sets it again and
    // is found by the next call; clearing it afterwards could leave that value waiting until
    // another change.
    if (!m_anyPending.exchange(false, std::memory_order_acquire))
        return;
    for (uint32_t i = 0; i < kParameterCount; ++i) {
        if (!m_pendingSet[i].exchange(false, std::memory_order_acquire))
            continue;
        const float value = bitsToFloat(m_pendingBits[i].load(std::memory_order_relaxed));
        if (Parameter* parameter = parameters.getParameter(i)) {
            // Compared as float, the type the value was queued in, so that a repeated value does
            // not make the host read everything again. The host is not told here, because this
            // also runs inside the host's own reads.
            if (static_cast<float>(parameter->getNormalized()) != value)
                m_valuesUntold = true;
            parameter->setNormalized(value);
        }
    }
}

void PlugController::tellUntoldValues()
{
    if (!m_valuesUntold)
        return;
    // Cleared before the call, since the host may read parameters from within it and
    // applyPendingValues may then set the flag anew.
    m_valuesUntold = false;
    if (componentHandler)
        componentHandler->restartComponent(kParamValuesChanged);
}

} // namespace vst3module
