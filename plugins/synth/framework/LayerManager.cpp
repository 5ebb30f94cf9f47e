/*
 * Turns part voice events, parameter changes and modulation results into note, pitch and level
 * calls on a listener, for each layer of the owned patch. Settings live in the patch's layers,
 * while gates, glides, delays and modulated values live in m_layers; targetValue picks between the
 * two. setPatch has to come before init, because init builds actions only for layers that exist
 * and picks a record by their step count. A periodic call to onQuantum then moves delays and
 * glides forward and tells its caller how long to wait for the next one.
 */
#include "LayerManager.h"
#include "HostValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace QSB {

namespace {

float toRange(float value, float lo, float hi, float def)
{
    if (std::isnan(value))
        return def;
    return value < lo ? lo : (value > hi ? hi : value);
}

} // namespace

PatchBase::~PatchBase()
{
    for (size_t i = kLayerSlots; i-- > 0;) {
        delete layers[i];
        layers[i] = nullptr;
    }
}

// Pitch and level go out before the note-on, so the note begins with its own values and not with
// those of the voice's previous note.
void LayerListener::layerVoiceStart(uint64_t voice, uint64_t layer, uint8_t key)
{
    layerPitchChanged(voice, layer);
    layerLevelChanged(voice, layer);
    layerNoteOn(voice, layer, key);
}

LayerManager::~LayerManager() { delete m_patch; }

void LayerManager::setPatch(PatchBase* patch)
{
    // Without this test, setting the current patch again would delete it and keep a dangling
    // pointer. A new patch is owned from here on; m_layers is not rebuilt, so init has to follow.
    if (patch == m_patch)
        return;
    delete m_patch;
    m_patch = patch;
}

LayerBase* LayerManager::layer(uint64_t L) const
{
    if (L >= kLayerCount || !m_patch)
        return nullptr;
    return m_patch->layers[L];
}

// Folds a voice the layer doesn't have into slot 0: with a voice count of 1, voice 5 shares the
// state of voice 0. The layer must not be null.
uint64_t LayerManager::voiceSlot(const LayerBase* l, uint64_t voice) const
{
    return voice < l->voiceCount && voice < kMaxVoices ? voice : 0;
}

uint32_t LayerManager::maskFor(uint64_t L) const
{
    return m_listener ? m_listener->targetMask(L) : LayerListener::TargetAll;
}

// Reads the modulated value once init has built actions for the target, and the patch's setting
// otherwise. voice indexes the array directly, so callers must pass the result of voiceSlot.
float LayerManager::targetValue(uint64_t L, Target t, uint64_t voice) const
{
    const LayerState& st = m_layers[L];
    if (!st.actions[t].empty())
        return st.current[t][voice];
    const LayerBase* l = layer(L);
    if (!l)
        return 0.0f;
    switch (t) {
    case TDetune: return l->detune;
    case TTranspose: return l->transpose;
    case TFixedFreq: return l->fixedFrequency;
    case TAmp: return l->amplitude;
    case TAmpSteps: return l->ampSteps;
    default: return 0.0f;
    }
}

void LayerManager::setTargetBase(uint64_t L, Target t, float value)
{
    for (auto& a : m_layers[L].actions[t])
        a.setBase(value);
}

// The map is the union of the key ranges of all active layers. A range with keyLow above keyHigh
// adds nothing, and k < 128 guards the array against a larger keyHigh.
void LayerManager::rebuildKeyMap()
{
    std::memset(m_keyMap, 0, sizeof(m_keyMap));
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        const LayerBase* l = layer(L);
        if (!l || !l->active)
            continue;
        for (int k = l->keyLow; k <= l->keyHigh && k < 128; ++k)
            m_keyMap[k] = 1;
    }
    if (m_listener)
        m_listener->keyMapChanged(m_keyMap);
}

void LayerManager::setParameter(uint64_t L, uint32_t id, float value)
{
    LayerBase* l = layer(L);
    if (!l)
        return;
    LayerState& st = m_layers[L];
    switch (id) {
    case IdActive: {
        bool on = value > 0.0f;
        // Switching off ends the sound while the layer still counts as active. All gated levels
        // are brought down before the first note-off, and each gate is closed before its level
        // call. Switching on starts no note; that waits for the next layerVoiceStarted.
        if (l->active && !on && m_listener) {
            for (uint64_t v = 0; v < l->voiceCount; ++v) {
                if (l->flags & LayerBase::FlagGatedLevel) {
                    st.gate[v] = 0.0f;
                    m_listener->layerLevelChanged(v, L);
                }
            }
            for (uint64_t v = 0; v < l->voiceCount; ++v)
                m_listener->layerNoteOff(v, L);
        }
        l->active = on ? 1 : 0;
        if (m_listener)
            m_listener->layerActiveChanged(L, on);
        rebuildKeyMap();
        break;
    }
    case IdMonoRetrigger:
        l->monoRetrigger = value > 0.0f ? 1 : 0;
        break;
    case IdKeyLow:
    case IdKeyHigh: {
        uint8_t key = static_cast<uint8_t>(toField(value, 0, 127, id == IdKeyLow ? 0 : 127));
        (id == IdKeyLow ? l->keyLow : l->keyHigh) = key;
        rebuildKeyMap();
        break;
    }
    case IdDelayStart:
        l->delayStart = toRange(value, 0.0f, 100.0f, 0.0f);
        // Drops waiting notes. onQuantum skips a layer without delay, so they would stay pending
        // and sound once a delay was set again.
        if (l->delayStart == 0.0f)
            st.delay.fill(DelayState());
        break;
    case IdTranspose:
    case IdDetune:
    case IdFixedFreq: {
        Target t;
        if (id == IdTranspose) {
            l->transpose = static_cast<int8_t>(toField(value, -128, 127, 0));
            t = TTranspose;
        } else if (id == IdDetune) {
            l->detune = static_cast<int8_t>(toField(value, -128, 127, 0));
            t = TDetune;
        } else {
            l->fixedFrequency = value > 0.0f ? 1 : 0;
            t = TFixedFreq;
        }
        // The base is the stored field, not the raw value, so a transpose of 2.7 reaches the
        // actions as 2.
        setTargetBase(L, t, id == IdFixedFreq ? static_cast<float>(l->fixedFrequency)
                                              : static_cast<float>(id == IdTranspose ? l->transpose : l->detune));
        if (m_listener)
            for (uint64_t v = 0; v < l->voiceCount; ++v)
                m_listener->layerPitchChanged(v, L);
        break;
    }
    case IdAmp:
    case IdAmpSteps: {
        Target t;
        float base;
        uint32_t bit;
        if (id == IdAmp) {
            l->amplitude = toRange(value, 0.0f, 1.0f, 1.0f);
            base = l->amplitude;
            t = TAmp;
            bit = LayerListener::TargetAmp;
        } else {
            // stepCount serves as a bit mask here: with 15, a value of 20 becomes 20 & 15 = 4. NaN
            // gives all steps.
            l->ampSteps = static_cast<uint8_t>(toField(value, 0, 255, l->stepCount) & l->stepCount);
            base = l->ampSteps;
            t = TAmpSteps;
            bit = LayerListener::TargetAmpSteps;
        }
        if (maskFor(L) & bit)
            setTargetBase(L, t, base);
        if (m_listener)
            for (uint64_t v = 0; v < l->voiceCount; ++v)
                m_listener->layerLevelChanged(v, L);
        break;
    }
    case IdFreeValue:
        l->freeValue = value;
        break;
    case IdGlideAmount:
        l->glideAmount = toRange(value, 0.0f, 100.0f, 0.0f);
        // At amount 0 onQuantum no longer moves the offsets, but layerPitchCents still adds them.
        // Resetting the state keeps a glide under way from leaving the voice detuned.
        if (l->glideAmount == 0.0f)
            st.glide.fill(GlideState());
        break;
    case IdGlideMode:
        l->glideMode = toField(value, 0, 1, 0);
        break;
    case IdVoiceCount:
        l->voiceCount = static_cast<uint8_t>(toField(value, 0, kMaxVoices, 1));
        break;
    default:
        break;
    }
}

// The last argument 0 marks a direct change; actionValue passes 1 for a modulated one. The call
// goes out even when the patch has no such layer.
void LayerManager::setParameterAndNotify(uint64_t L, uint32_t id, float value)
{
    setParameter(L, id, value);
    if (m_listener)
        m_listener->parameterTouched(L, id, 0);
}

float LayerManager::getParameter(uint64_t L, uint32_t id)
{
    const LayerBase* l = layer(L);
    if (!l) {
        switch (id) {
        case IdAmp: return 1.0f;
        case IdAmpSteps: return 15.0f;
        case IdKeyHigh: return 127.0f;
        default: return 0.0f;
        }
    }
    switch (id) {
    case IdActive: return l->active;
    case IdMonoRetrigger: return l->monoRetrigger;
    case IdKeyLow: return l->keyLow;
    case IdKeyHigh: return l->keyHigh;
    case IdDelayStart: return l->delayStart;
    case IdTranspose: return l->transpose;
    case IdDetune: return l->detune;
    case IdAmp: return l->amplitude;
    case IdFixedFreq: return l->fixedFrequency;
    case IdFreeValue: return l->freeValue;
    case IdGlideAmount: return l->glideAmount;
    case IdGlideMode: return static_cast<float>(l->glideMode);
    case IdVoiceCount: return l->voiceCount;
    case IdAmpSteps: return l->ampSteps;
    default: return 0.0f;
    }
}

// An entry's position is L * kParamsPerLayer + id. Entries without a case, or whose target the
// listener's mask leaves out, get that number as index but no name.
void LayerManager::describeParameters(std::vector<ParameterInfo>& list)
{
    list.clear();
    list.resize(kLayerCount * kParamsPerLayer);
    const GenericParam* generic = GenericParam::instance();
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        const uint32_t mask = maskFor(L);
        const LayerBase* l = layer(L);
        const bool voiced = l && l->voiceCount != 0;
        const uint8_t targetFlags = voiced ? 19 : 3;
        for (size_t k = 0; k < kParamsPerLayer; ++k) {
            ParameterInfo& r = list[L * kParamsPerLayer + k];
            const char* item = nullptr;
            switch (k) {
            case IdActive:
            case IdMonoRetrigger:
            case IdFixedFreq:
                item = k == IdActive ? "Active" : (k == IdMonoRetrigger ? "Mono Retrig" : "Fixed Freq");
                r.type = ParameterInfo::TypeBool;
                r.displayMode = ParameterInfo::DisplayOnOffZero;
                break;
            case IdDelayStart:
            case IdGlideAmount:
                item = k == IdDelayStart ? "Delay Start" : "Glide Amount";
                r.type = ParameterInfo::TypeInt;
                r.minValue = 0.0f;
                r.maxValue = 100.0f;
                break;
            case IdTranspose:
                if (mask & LayerListener::TargetTranspose) {
                    // Copying the record overwrites the whole entry, which is why flags, index and
                    // name are set afterwards.
                    r = generic->record(GenericParam::Transpose);
                    r.flags = static_cast<uint8_t>(r.flags | targetFlags);
                    item = "Transpose";
                }
                break;
            case IdDetune:
                if (mask & LayerListener::TargetDetune) {
                    r = generic->record(GenericParam::Detune);
                    r.flags = static_cast<uint8_t>(r.flags | targetFlags);
                    item = "Detune";
                }
                break;
            case IdAmp:
                if (mask & LayerListener::TargetAmp) {
                    r = generic->record(GenericParam::Amplitude);
                    r.flags = targetFlags;
                    item = "Amp";
                }
                break;
            case IdAmpSteps:
                if (mask & LayerListener::TargetAmpSteps) {
                    bool four = !l || l->stepCount == 15;
                    r = generic->record(four ? GenericParam::Amplitude4 : GenericParam::Amplitude7);
                    r.flags = targetFlags;
                    item = "Amp (steps)";
                }
                break;
            default:
                break;
            }
            if (k == IdActive || k == IdMonoRetrigger || k == IdDelayStart || k == IdFixedFreq || k == IdGlideAmount) {
                r.flags = static_cast<uint8_t>(r.flags | 3);
                r.auxByte = static_cast<uint8_t>(r.auxByte | 1);
                if (k == IdFixedFreq)
                    r.auxWord = static_cast<uint16_t>(r.auxWord | 0x81);
            }
            r.index = static_cast<uint16_t>(L * kParamsPerLayer + k);
            if (item) {
                char name[48];
                // The prefix is four characters long, as in "L01 ", and findTarget skips exactly
                // that many.
                std::snprintf(name, sizeof(name), "L%02zu %s", static_cast<size_t>(L + 1), item);
                r.setName(name);
            }
        }
    }
}

// Takes upper-case names such as "L03 DETUNE": 3 gives layer 2, and the text from the fifth
// character on must match exactly. The length test keeps name + 4 inside the string. The list is
// empty when init found no such layer; on failure layerOut is left alone.
std::vector<ParameterAction>* LayerManager::findTarget(const char* name, uint64_t* layerOut)
{
    if (!name || std::strlen(name) < 4 || name[0] != 'L')
        return nullptr;
    int number = 0;
    if (std::sscanf(name + 1, "%2d", &number) != 1 || number < 1 || number > static_cast<int>(kLayerCount))
        return nullptr;
    uint64_t L = static_cast<uint64_t>(number - 1);
    const char* target = name + 4;
    const uint32_t mask = maskFor(L);
    struct { const char* text; uint32_t bit; Target t; } const table[] = {
        {"AMP (STEPS)", LayerListener::TargetAmpSteps, TAmpSteps},
        {"AMP", LayerListener::TargetAmp, TAmp},
        {"DETUNE", LayerListener::TargetDetune, TDetune},
        {"TRANSPOSE", LayerListener::TargetTranspose, TTranspose},
        {"FIXED FREQ", LayerListener::TargetFixedFreq, TFixedFreq},
    };
    for (const auto& entry : table) {
        if (std::strcmp(target, entry.text) == 0 && (mask & entry.bit)) {
            if (layerOut)
                *layerOut = L;
            return &m_layers[L].actions[entry.t];
        }
    }
    return nullptr;
}

void LayerManager::init(LayerListener* listener, uint32_t modeFlags)
{
    m_listener = listener;
    m_modeFlags = modeFlags;
    m_targetMask = 0;
    for (uint64_t L = 0; L < kLayerCount; ++L)
        m_targetMask |= maskFor(L);

    const GenericParam* generic = GenericParam::instance();
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        LayerState& st = m_layers[L];
        st.gate.fill(0.0f);
        st.glide.fill(GlideState());
        st.delay.fill(DelayState());
        // An emptied list is also a signal: targetValue then reads the patch, which is what
        // targets outside the mask need.
        for (auto& list : st.actions)
            list.clear();
        const LayerBase* l = layer(L);
        if (!l)
            continue;
        const uint32_t mask = maskFor(L);
        struct { uint32_t bit; Target t; uint16_t type; const ParameterInfo* info; } const bindings[] = {
            {LayerListener::TargetDetune, TDetune, 6, &generic->record(GenericParam::Detune)},
            {LayerListener::TargetTranspose, TTranspose, 5, &generic->record(GenericParam::Transpose)},
            {LayerListener::TargetFixedFreq, TFixedFreq, 8, &generic->record(GenericParam::FixedFreq)},
            {LayerListener::TargetAmp, TAmp, 7, &generic->record(GenericParam::Amplitude)},
            {LayerListener::TargetAmpSteps, TAmpSteps, 14,
             &generic->record(l->stepCount == 15 ? GenericParam::Amplitude4 : GenericParam::Amplitude7)},
        };
        for (const auto& b : bindings) {
            if (!(mask & b.bit))
                continue;
            // Every voice slot gets its action now; the layer's voice count may grow later.
            st.actions[b.t].resize(kMaxVoices);
            // Packs layer and voice into one id, which actionValue takes apart again: layer 2,
            // voice 3 is 2 * 256 + 3 = 515. The type numbers in the table must match the cases
            // there.
            for (uint64_t v = 0; v < kMaxVoices; ++v)
                st.actions[b.t][v].bind(256 * L + v, b.type, b.info, this);
        }
    }
}

void LayerManager::clearTargets()
{
    for (auto& st : m_layers) {
        for (auto& list : st.actions)
            clearActionList(list);
        // With both marks cleared, layerGain of an active gated layer is back to gate times
        // amplitude.
        st.voiceSourceDriven = 0;
        st.sourceDriven = 0;
    }
}

// Decides for each layer of the part whether the note is left out, waits or starts at once. State
// goes to the folded slot, while the listener gets the voice number as passed in.
void LayerManager::layerVoiceStarted(uint64_t part, uint64_t v, uint8_t key, uint8_t previousKey)
{
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        LayerBase* l = layer(L);
        if (!follows(l, part))
            continue;
        LayerState& st = m_layers[L];
        uint64_t s = voiceSlot(l, v);
        if (!l->active || key < l->keyLow || key > l->keyHigh) {
            // A voice reused for a key outside the range would otherwise keep the open gate of its
            // earlier note.
            if (l->flags & LayerBase::FlagGatedLevel) {
                st.gate[s] = 0.0f;
                if (m_listener)
                    m_listener->layerLevelChanged(v, L);
            }
        } else if (l->delayStart > 0.0f) {
            // onQuantum counts in seconds, so delayStart is in hundredths: 50 waits 0.5 s, about
            // 120 ticks. The key is kept for the late start.
            st.delay[s] = {l->delayStart * 0.01f, 1, key};
            st.glide[s].lastKey = previousKey;
        } else {
            st.gate[s] = 1.0f;
            if (m_listener)
                m_listener->layerVoiceStart(v, L, key);
            st.glide[s].lastKey = previousKey;
        }
    }
}

void LayerManager::layerVoiceTaken(uint64_t part, uint64_t v, uint8_t key, bool retrigger, bool taken, bool keyChange)
{
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        LayerBase* l = layer(L);
        if (!follows(l, part) || (l->flags & LayerBase::FlagIgnoreVoiceEvents) || !l->active ||
            key < l->keyLow || key > l->keyHigh)
            continue;
        GlideState& g = m_layers[L].glide[voiceSlot(l, v)];
        // The glide starts from the pitch reached so far, not from the last key. From key 60 to 64
        // with no offset: (60 - 64) * 100 = -400 cents. Interrupted at -200 and sent on to 67: (64
        // - 2 - 67) * 100 = -500.
        if (l->glideAmount > 0.0f && g.lastKey != kNoKey) {
            g.mode = l->glideMode;
            g.offsetCents = ((static_cast<float>(g.lastKey) + g.offsetCents / 100.0f) - static_cast<float>(key)) * 100.0f;
            g.lastKey = key;
        } else if (l->glideAmount > 0.0f) {
            // No earlier key to glide from.
            g.offsetCents = 0.0f;
            g.lastKey = key;
        } else {
            // Forgetting the key keeps a glide that is switched on later from starting at an old
            // note.
            g.offsetCents = 0.0f;
            g.lastKey = kNoKey;
        }
        if (!m_listener)
            continue;
        m_listener->layerPitchChanged(v, L);
        if (!taken)
            continue;
        const bool restart = retrigger || l->monoRetrigger;
        // With bit 0 set, a restart replaces the key change, as the note-on carries the key;
        // otherwise both calls can go out for one event.
        if (m_modeFlags & 1) {
            if (restart) {
                m_listener->layerLevelChanged(v, L);
                m_listener->layerNoteOn(v, L, key);
            } else if (keyChange) {
                m_listener->layerKeyChanged(v, L);
            }
        } else {
            if (restart)
                m_listener->layerRetriggered(v, L, key);
            if (keyChange)
                m_listener->layerKeyChanged(v, L);
        }
    }
}

// A voice beyond the layer's count is skipped here, not folded into slot 0 as on start. Inactive
// layers are included. The gate closes before the note-off, and clearing the delay keeps a note
// that was still waiting from starting after its end.
void LayerManager::layerVoiceKilled(uint64_t part, uint64_t v)
{
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        LayerBase* l = layer(L);
        if (!follows(l, part) || v >= l->voiceCount)
            continue;
        LayerState& st = m_layers[L];
        if (l->flags & LayerBase::FlagGatedLevel) {
            st.gate[v] = 0.0f;
            if (m_listener)
                m_listener->layerLevelChanged(v, L);
        }
        if (m_listener)
            m_listener->layerNoteOff(v, L);
        st.delay[v] = DelayState();
    }
}

// Cancels a waiting start without sending a note-off or touching the gate.
void LayerManager::clearDelays(uint64_t part, uint64_t v)
{
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        LayerBase* l = layer(L);
        if (follows(l, part) && v < l->voiceCount)
            m_layers[L].delay[v] = DelayState();
    }
}

void LayerManager::partVoiceLevelChanged(uint64_t part, uint64_t v)
{
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        LayerBase* l = layer(L);
        if (follows(l, part) && !(l->flags & LayerBase::FlagIgnoreVoiceEvents) && m_listener)
            m_listener->layerLevelChanged(v, L);
    }
}

void LayerManager::partVoicePitchChanged(uint64_t part, uint64_t v)
{
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        LayerBase* l = layer(L);
        if (follows(l, part) && !(l->flags & LayerBase::FlagIgnoreVoiceEvents) && m_listener)
            m_listener->layerPitchChanged(v, L);
    }
}

// Covers all voices of the part's layers and makes no listener call, so the change takes effect
// when the pitch is next read.
void LayerManager::resetGlide(uint64_t part)
{
    for (uint64_t L = 0; L < kLayerCount; ++L)
        if (follows(layer(L), part))
            m_layers[L].glide.fill(GlideState());
}

// Resets silently: no level, pitch or note-off call goes out. Actions and driven marks stay.
// Zeroing the carry drops the leftover fraction of the old timing.
void LayerManager::restartVoices()
{
    for (LayerState& st : m_layers) {
        st.gate.fill(0.0f);
        st.glide.fill(GlideState());
        st.delay.fill(DelayState());
    }
    m_timerCarry = 0.0;
}

// Sets the key the next layerVoiceTaken glides from. The offset is kept, so it counts towards the
// starting pitch.
void LayerManager::setGlideKey(uint64_t part, uint64_t v, uint64_t L, uint8_t key)
{
    LayerBase* l = layer(L);
    if (follows(l, part) && v < l->voiceCount)
        m_layers[L].glide[v].lastKey = key;
}

// Transpose is in semitones, the other two parts in cents: transpose 2, detune 5 and a glide
// offset of -400 make -195.
float LayerManager::layerPitchCents(uint64_t L, uint64_t v) const
{
    const LayerBase* l = layer(L);
    if (!l)
        return 0.0f;
    uint64_t s = voiceSlot(l, v);
    return 100.0f * targetValue(L, TTranspose, s) + targetValue(L, TDetune, s) + m_layers[L].glide[s].offsetCents;
}

float LayerManager::applyPitch(uint64_t L, uint64_t v, float frequency) const
{
    float cents = layerPitchCents(L, v);
    // Zero cents returns the frequency bit for bit and saves the power call; 1200 cents double it.
    return cents == 0.0f ? frequency : frequency * std::pow(2.0f, cents * kCentToOctave);
}

bool LayerManager::usesFixedFrequency(uint64_t L, uint64_t v) const
{
    const LayerBase* l = layer(L);
    if (!l)
        return false;
    if (!m_layers[L].actions[TFixedFreq].empty())
        return targetValue(L, TFixedFreq, voiceSlot(l, v)) != 0.0f; // NaN counts as set
    return l->fixedFrequency != 0;
}

// Gives the level as steps below full: 0 at the top and negative under it. With 15 steps, a step
// value of 12 and amplitude 0.5 it is -(15 - 12) - (15 - 7.5) = -10.5. The two shortfalls add up,
// so both at zero give -30. Gate and active flag play no part.
float LayerManager::layerLevel(uint64_t L, uint64_t v) const
{
    const LayerBase* l = layer(L);
    if (!l)
        return 0.0f;
    uint64_t s = voiceSlot(l, v);
    float S = l->stepCount;
    return 0.0f - (S - targetValue(L, TAmpSteps, s)) - (S - targetValue(L, TAmp, s) * S);
}

// For a gated layer the marks choose the formula. With nothing driven, the result is gate times
// amplitude and the step value is ignored. With only sourceDriven set, the target values multiply
// that product. With voiceSourceDriven set, the gate is left out and the target values alone
// count, as they do for an ungated layer.
float LayerManager::layerGain(uint64_t L, uint64_t v) const
{
    const LayerBase* l = layer(L);
    if (!l)
        return 0.0f;
    const LayerState& st = m_layers[L];
    uint64_t s = voiceSlot(l, v);
    float g = 1.0f;
    if (l->flags & LayerBase::FlagGatedLevel) {
        if (!l->active)
            return 0.0f;
        if (!st.voiceSourceDriven) {
            g = st.gate[s] * l->amplitude;
            if (!st.sourceDriven)
                return g;
        }
    }
    float S = l->stepCount ? static_cast<float>(l->stepCount) : 1.0f;
    return g * (targetValue(L, TAmpSteps, s) / S) * targetValue(L, TAmp, s);
}

// Marks only build up: a call with on = 0 clears nothing, and clearTargets resets them. Types 7
// and 14 are the two level targets.
void LayerManager::actionTouched(uint64_t id, uint16_t type, int on, int fromVoiceSource)
{
    if (type != 7 && type != 14)
        return;
    uint64_t L = (id / 256) % 256;
    if (L >= kLayerCount)
        return;
    uint8_t& mark = fromVoiceSource ? m_layers[L].voiceSourceDriven : m_layers[L].sourceDriven;
    mark = static_cast<uint8_t>(mark | (on ? 1 : 0));
}

void LayerManager::actionValue(uint64_t id, uint16_t type, bool modulated, float value)
{
    uint64_t L = (id / 256) % 256;
    uint64_t v = id % 256;
    if (L >= kLayerCount || v >= kMaxVoices)
        return;
    Target t;
    switch (type) {
    case 5: t = TTranspose; break;
    case 6: t = TDetune; break;
    case 8: t = TFixedFreq; break;
    case 7: t = TAmp; break;
    case 14: t = TAmpSteps; break;
    default: return;
    }
    if (modulated && m_listener)
        m_listener->parameterTouched(L, type, 1);
    // Stored before the level or pitch call below, so a listener that reads back through
    // layerLevel or layerPitchCents gets the new value. During parameterTouched above, the old one
    // is still in place.
    m_layers[L].current[t][v] = value;
    if (!m_listener)
        return;
    if (t == TAmp || t == TAmpSteps)
        m_listener->layerLevelChanged(v, L);
    else
        m_listener->layerPitchChanged(v, L);
}

// One call is one tick of the layer clock: it advances every layer and returns the number of
// frames to wait. Without a patch there is nothing to advance, and it returns kNever.
int64_t LayerManager::onQuantum(double rate)
{
    if (!m_patch)
        return kNever;
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        LayerBase* l = layer(L);
        if (!l)
            continue;
        LayerState& st = m_layers[L];
        const uint64_t count = l->voiceCount < kMaxVoices ? l->voiceCount : kMaxVoices;
        if (l->delayStart > 0.0f && count > 0) {
            for (uint64_t v = 0; v < count; ++v) {
                DelayState& d = st.delay[v];
                if (!d.pending)
                    continue;
                // The start falls on the tick after the countdown ends. A delay of 0.01 s goes to
                // 0.0058, 0.0017 and -0.0025, and the fourth tick starts the note.
                if (d.remaining > 0.0f) {
                    d.remaining -= kLayerTickSecondsF;
                } else {
                    d.remaining = 0.0f;
                    d.pending = 0;
                    st.gate[v] = 1.0f;
                    if (m_listener)
                        m_listener->layerVoiceStart(v, L, d.key);
                }
            }
        }
        if (l->glideAmount > 0.0f && count > 0) {
            for (uint64_t v = 0; v < count; ++v) {
                GlideState& g = st.glide[v];
                // Offsets within one cent snap to zero in the else branch, which gives the
                // shrinking mode below a clear end.
                if (g.offsetCents > 1.0f || g.offsetCents < -1.0f) {
                    if (g.mode == 0) {
                        // The factor is 0.987 at amount 100 and smaller below that, so the offset
                        // shrinks on every tick. Amount 50 gives 0.494: -400 cents become about
                        // -197.5, then -97.5.
                        g.offsetCents *= l->glideAmount * kGlideFactor;
                    } else if (g.mode == 1) {
                        // Moves by a fixed step: amount 51 gives 50 cents per tick, so -400 cents
                        // take eight ticks. Even amount 100 still moves 1 cent. Each result is cut
                        // at zero so that it can't swing past the target.
                        float step = 101.0f - l->glideAmount;
                        if (g.offsetCents > 0.0f)
                            g.offsetCents = g.offsetCents - step < 0.0f ? 0.0f : g.offsetCents - step;
                        else
                            g.offsetCents = g.offsetCents + step > 0.0f ? 0.0f : g.offsetCents + step;
                    }
                } else {
                    g.offsetCents = 0.0f;
                }
                if (m_listener)
                    m_listener->layerPitchChanged(v, L);
            }
        }
    }
    // The negated comparison also catches NaN. An unusable rate asks for a call after one frame
    // and leaves the carry alone.
    if (!(rate > 0.0) || !std::isfinite(rate))
        return 1;
    // Whole frames are returned and the rounding error is carried over, so the clock doesn't
    // drift. At a rate of 44100 a tick is about 183.75 frames: returning 184 leaves -0.25, and the
    // calls go 184, 184, 183, 184, together 735 = 4 * 183.75.
    double exact = rate * kLayerTickSeconds + m_timerCarry;
    double next = std::floor(exact + 0.5);
    // Keeps the value within what int64_t can hold, since casting a larger double is undefined.
    if (next > 9.0e15)
        next = 9.0e15;
    m_timerCarry = exact - next;
    return static_cast<int64_t>(next);
}

} // namespace QSB
