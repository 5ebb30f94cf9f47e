// The instrument slot in the session ("Slot" element) and its presets.
//
// Recall order matters for what the listener hears: the sends fade out first and
// the calling thread waits while the audio thread, which only tries the slot mutex,
// plays that fade; then the whole recall runs under the mutex and the sends fade in
// to their recalled levels. Settings that setSetting would apply under the mutex
// are applied here through applySetting without taking it again.
#include "ISlotDetails.h"

#include "HostCallbackManager.h"
#include "KeyboardStats.h"

#include <BankManager.h>
#include <Preset.h>
#include <ProgramRequest.h>
#include <SerialTarget.h>
#include <SessionValue.h>

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <tinyxml.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace tessiv::Vexa {

namespace {

// The fades around a recall, and the least time the audio thread gets to play the
// fade-out before the recall takes the mutex.
constexpr double kRecallFadeOutSeconds = 0.05;
constexpr double kRecallFadeInSeconds = 0.1;
constexpr double kRecallWaitSeconds = 0.1;

int32_t toInt(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return int32_t(-2147483647 - 1);
    return int32_t(value);
}

int32_t samplesFor(double seconds, double sampleRate)
{
    const double n = std::floor(seconds * sampleRate + 0.5);
    if (!(n >= 1.0))
        return 0;
    return n > 2147483647.0 ? 2147483647 : int32_t(n);
}

void addValueChild(TiXmlElement* parent, const char* name, unsigned id, float value)
{
    auto* child = new TiXmlElement(name);
    child->SetAttribute("id", std::to_string(id));
    child->SetAttribute("value", formatSessionValue(value));
    parent->LinkEndChild(child);
}

} // namespace

bool ISlotDetails::serialize(TiXmlNode* parent, int flags)
{
    if (!parent)
        return false;
    // A save during a load of another thread waits for it, so the session gets the
    // new program; the loading thread itself, or a load that never ends, is refused.
    if (!waitWhileBusy()) {
        logError("ISlotDetails::serialize mutex re-entrancy prevention");
        return false;
    }
    if (!mutex->lock())
        return false;
    const ProgramWrapper& program = programState.program;
    bool known = !program.name.empty();
    if (known && program.bankId != -1) {
        BankManager* catalogue = BankManager::instance();
        known = catalogue && catalogue->getBank(program.bankId);
    }
    if (!known) {
        mutex->unlock();
        return false;
    }
    const bool compact = (flags & 1) != 0;
    // A setting an editor or host left past the float range or at NaN is written as a
    // load would hold it: a session holds numbers only.
    auto setting = [&](uint16_t n) {
        const float value = settingValue(n);
        return std::isfinite(value) ? value : float(heldToRange(value, sessionRange(n)));
    };
    auto intText = [&](uint16_t n) { return std::to_string(toInt(setting(n))); };

    auto* element = new TiXmlElement("Slot");
    element->SetAttribute("id", std::to_string(unsigned(index)));
    element->SetAttribute("name", program.name);
    element->SetAttribute("bankId", std::to_string(program.bankId));
    element->SetAttribute("version", std::to_string(uint32_t(program.version)));
    element->SetAttribute("channel", intText(SettingChannel));
    if (!compact || toInt(setting(SettingMidiMode)) == 3)
        element->SetAttribute("midi_mode", intText(SettingMidiMode));
    element->SetAttribute("poly", intText(SettingPolyphony));
    element->SetAttribute("tuning", formatSessionValue(setting(SettingTuning)));
    element->SetAttribute("pb_range", formatSessionValue(setting(SettingPitchBendRange)));
    element->SetAttribute("ptrans", intText(SettingPitchTranspose));
    element->SetAttribute("mtrans", intText(SettingMidiTranspose));
    element->SetAttribute("moctave", intText(SettingMidiOctave));
    element->SetAttribute("veltrack", formatSessionValue(setting(SettingVelocityTracking)));
    element->SetAttribute("monoregate", formatSessionValue(setting(SettingMonoRetrigger)));
    element->SetAttribute("monorevel", formatSessionValue(setting(SettingMonoReleaseVelocity)));
    element->SetAttribute("fixedroot", formatSessionValue(setting(SettingFixedRoot)));
    if (setting(SettingTimbreShift) != 0.0f)
        element->SetAttribute("timbreshift", formatSessionValue(setting(SettingTimbreShift)));
    element->SetAttribute("mute", intText(SettingMute));
    const uint8_t keyswitch = keyboardInfo[keyboard::kCurrentKeyswitch];
    if (processor && keyswitch != keyboard::kNoKeyswitch)
        element->SetAttribute("sw_last", std::to_string(int(keyswitch)));
    parent->LinkEndChild(element);

    for (uint16_t j = 0; j < 8; ++j)
        if (setting(j) > 0.0f)
            addValueChild(element, "Aux", j, setting(j));
    const uint16_t mains = compact ? 1 : 16;
    for (uint16_t j = 0; j < mains; ++j)
        addValueChild(element, "Main", j, setting(uint16_t(SettingFirstMainSend + j)));
    if (!compact)
        for (uint16_t i = 0; i < 32; ++i)
            addValueChild(element, "Setting", i, setting(uint16_t(SettingFirstProgram + i)));
    std::map<uint16_t, float> changed;
    collectParameterValues(changed, 0, 0, uint16_t(kSlotParameterCount));
    const bool workOnly = (flags & kSerializeWorkOnly) != 0;
    for (const auto& [id, value] : changed)
        if (!workOnly || !parameterInfos[id].setByInstrument())
            addValueChild(element, "Param", id, value);
    CustomDataProvider::serialize(element, compact);
    mutex->unlock();
    return true;
}

bool ISlotDetails::deserialize(const TiXmlElement* element)
{
    if (!element)
        return false;
    const char* nameText = element->Attribute("name");
    if (!nameText || !*nameText) {
        logError("islot:", index, " ISlotDetails::deserialize no name!");
        return false;
    }
    // Every value the element gives is read by the one strict reader and held to the
    // range of its setting, one line naming each value held or replaced.
    const std::string slotName = "slot " + std::to_string(index) + " ";
    ProgramRequest request;
    request.name = nameText;
    request.bankId = -1;
    readSessionAttribute(slotName + "bankId", *element, "bankId", integerRange<int32_t>(-1), request.bankId);
    uint32_t version = 0;
    readSessionAttribute(slotName + "version", *element, "version", integerRange<uint32_t>(0), version);
    request.version = int32_t(version);

    ProgramWrapper wrapper;
    if (!findRecallProgram(request, "Instrument", wrapper))
        return false;

    const double sampleRate = engineSettings ? engineSettings->sampleRate : 44100.0;
    const int32_t fadeOut = samplesFor(kRecallFadeOutSeconds, sampleRate);
    for (size_t k = 0; k < kSlotSendCount; ++k)
        requestSend(k, 0.0f, fadeOut);
    if (processor && active.load()) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kRecallWaitSeconds);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    beginBusy();
    if (!mutex->lock()) {
        endBusy();
        return false;
    }
    stopFolderWatcher();

    programState.keptKeyswitchName.clear();
    programState.restoreKeyswitch = 255;
    // A negative key switch is none.
    int32_t keyswitch = -1;
    if (readSessionAttribute(slotName + "sw_last", *element, "sw_last", SessionRange{-1.0, 255.0, -1.0},
                             keyswitch) &&
        keyswitch >= 0)
        programState.restoreKeyswitch = uint8_t(keyswitch);
    readParamElements(element, programState.restoredValues, "Param", 0);

    std::map<uint16_t, double> values;
    for (uint16_t j = 0; j < 8; ++j)
        values[j] = 0.0;
    readParamElements(element, values, "Aux", 0);
    for (const auto& [id, value] : values)
        if (id < 8)
            storeSetting(id, heldSetting(id, "Aux " + std::to_string(id), value));
    values.clear();
    readParamElements(element, values, "Main", 0);
    for (const auto& [id, value] : values)
        if (id < 16) {
            const auto number = uint16_t(SettingFirstMainSend + id);
            storeSetting(number, heldSetting(number, "Main " + std::to_string(id), value));
        }
    values.clear();
    readParamElements(element, values, "Setting", 0);
    for (const auto& [id, value] : values)
        if (id < 32) {
            const auto number = uint16_t(SettingFirstProgram + id);
            storeSetting(number, heldSetting(number, "Setting " + std::to_string(id), value));
        }

    // The slot's blocks are what this element names; the others start over as the
    // program's units register them, as on a fresh engine.
    removeAllClients();
    resetAllBlocks();
    for (const TiXmlElement* child = element->FirstChildElement("Target"); child;
         child = child->NextSiblingElement("Target")) {
        SerialTarget target("default", "default");
        if (target.deserialize(child))
            applyPresetTarget(target);
    }

    // A text that is no number counts as absent: the setting takes what it takes
    // without one.
    auto read = [&](const char* name, uint16_t number, ValueKind kind, double absent, double& out) {
        const char* text = element->Attribute(name);
        if (!text)
            return false;
        SessionRange range = sessionRange(number);
        range.fallback = absent;
        out = readSessionValue(slotName + name, text, range, kind);
        return true;
    };
    double channel = double(index);
    read("channel", SettingChannel, ValueKind::Integer, double(index), channel);
    storeSetting(SettingChannel, float(channel));
    auto apply = [this](uint16_t number, double value) { applySetting(number, float(value), 44100.0, false); };
    double mode = 1.0;
    if (read("midi_mode", SettingMidiMode, ValueKind::Integer, 1.0, mode))
        apply(SettingMidiMode, mode);
    else if (toInt(settingValue(SettingMidiMode)) == 3)
        apply(SettingMidiMode, 1);
    // Without one the slot takes the usual count, within the engine's maximum; none at
    // all would leave the slot silent.
    const SessionRange polyphony = sessionRange(SettingPolyphony);
    double poly = polyphony.hi < 128.0 ? polyphony.hi : 128.0;
    read("poly", SettingPolyphony, ValueKind::Integer, poly, poly);
    apply(SettingPolyphony, poly);
    auto applyRead = [&](const char* name, uint16_t number, ValueKind kind, double absent) {
        double value = absent;
        read(name, number, kind, absent, value);
        apply(number, value);
    };
    applyRead("veltrack", SettingVelocityTracking, ValueKind::Real, 1.0);
    applyRead("monoregate", SettingMonoRetrigger, ValueKind::Real, 0.0);
    applyRead("monorevel", SettingMonoReleaseVelocity, ValueKind::Real, 0.0);
    applyRead("fixedroot", SettingFixedRoot, ValueKind::Real, 36.0);
    applyRead("timbreshift", SettingTimbreShift, ValueKind::Real, 0.0);
    // Without these the slot keeps its own.
    double real = 0.0;
    if (read("pb_range", SettingPitchBendRange, ValueKind::Real, settingValue(SettingPitchBendRange), real))
        apply(SettingPitchBendRange, real);
    if (read("tuning", SettingTuning, ValueKind::Real, settingValue(SettingTuning), real))
        apply(SettingTuning, real);
    // "transpose" is the older name of "ptrans".
    double transpose = 0.0;
    read("transpose", SettingPitchTranspose, ValueKind::Integer, 0.0, transpose);
    read("ptrans", SettingPitchTranspose, ValueKind::Integer, transpose, transpose);
    apply(SettingPitchTranspose, transpose);
    applyRead("mtrans", SettingMidiTranspose, ValueKind::Integer, 0.0);
    applyRead("moctave", SettingMidiOctave, ValueKind::Integer, 0.0);

    // The element holds every value that differs from the program's defaults, so
    // none of the current program's values carries over (the units refill these).
    programState.defaultValues.clear();
    std::string errorText;
    // The blocks filled above belong to the program about to start: its units restore them.
    const bool result = setProgramInternal(wrapper, errorText, request.version, true);
    if (!errorText.empty()) {
        const vktstring title = engineSlotCount > 1 ? "islot " + std::to_string(index) + " :" : "";
        messageDialog(engineSettings, title, errorText, false);
        logError("islot:", index, " deserialize error:", errorText);
    }

    // A muted or soloed-away slot stays silent; its levels are kept for later. A slot
    // that has not played yet has nothing to fade from: its first sound must not
    // depend on how many blocks the host ran before it.
    const int32_t fadeIn = m_mixed.load(std::memory_order_relaxed) ? samplesFor(kRecallFadeInSeconds, sampleRate)
                                                                   : kSendInit;
    const bool audible = sendsAudible();
    for (size_t k = 0; k < kSlotSendCount; ++k)
        requestSend(k, audible ? settingValue(uint16_t(k)) : 0.0f, fadeIn);

    stateChanged();
    startFolderWatcher();
    mutex->unlock();
    endBusy();
    return result;
}

bool ISlotDetails::hasTargetUnit(const std::string& targetName)
{
    if (!mutex->lock())
        return false;
    const bool found = processor && processor->hasTargetUnit(targetName);
    mutex->unlock();
    return found;
}

bool ISlotDetails::loadPresetData(const Preset& preset)
{
    if (!mutex->lock())
        return false;
    bool accepted = true;
    for (const auto& [name, target] : preset.targets)
        accepted = applyPresetTarget(target) && accepted;
    if (processor) {
        EngineEventList events;
        processor->applyPreset(this, preset, events);
        copyControllerValues(parameterValues, kSlotParameterCount, events, 0);
    }
    stateChanged();
    mutex->unlock();
    return accepted;
}

bool ISlotDetails::savePreset(const PresetRequest& request)
{
    if (!mutex->lock())
        return false;
    SerialTarget target(request.targetName, request.targetType);
    if (processor && active.load()) {
        std::map<uint16_t, float> values;
        if (request.paramLo != 0 && request.paramHi != 0xFFFF) {
            const uint32_t end = std::min<uint32_t>(uint32_t(request.paramHi) + 1, kSlotParameterCount);
            collectParameterValues(values, request.behaviour, request.paramLo, uint16_t(end));
        } else {
            uint16_t first = 0;
            uint16_t last = uint16_t(kSlotParameterCount);
            if (processor->getParameterRange(request.targetName, first, last)) {
                collectParameterValues(values, request.behaviour, first, last);
            } else {
                CustomDataKey key;
                // A name that is no key (the parser logs it) must not make a block.
                if (!key.parse(request.targetName)) {
                    mutex->unlock();
                    return false;
                }
                CustomData* block = CustomDataProvider::getCustomData(nullptr, key);
                if (block->flags & CDToBeSaved) {
                    target.addCustomData(block);
                } else {
                    char flags[32];
                    std::snprintf(flags, sizeof flags, "flags %08X", block->flags);
                    logError("ISlotDetails::savePreset  flag error:", flags);
                }
            }
        }
        for (const auto& [id, value] : values)
            target.values[id] = value;
    }
    Preset preset(request);
    preset.targets[request.targetName] = target;
    const int32_t productId = engineSettings ? engineSettings->productId : -1;
    const bool ok = preset.save(request.path, productId);
    mutex->unlock();
    return ok;
}

} // namespace tessiv::Vexa
