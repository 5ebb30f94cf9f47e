/*
 * Routes incoming MIDI to a voice manager chosen by the MIDI mode, and turns the managers' voice
 * callbacks into modulator values, automation triggers and layer updates. Channel routes,
 * layer-to-part assignments and the last key of a part are shared state: the layout methods write
 * them, and the MIDI workers and frequency code read them. The modulation matrix is kept as text
 * and relinked from scratch, so a change of mode must lay out parts first and rebuild links
 * afterwards. Automation timers follow the slot's on state and the part's voice count.
 */
#include "SynthController.h"

#include "SharedBlocks.h"

#include <TVK/Strings.h>

#include <algorithm>
#include <cstring>

namespace QSB {

// The parser is handed this object as its listener, so completed parameter numbers come back
// through rpn(). The listener base is already constructed when the member is initialized.
SynthController::SynthController() : m_rpnParser(this) {}

SynthController::~SynthController() = default;

// ---- Queries ----

int32_t SynthController::heldKeyCount(uint64_t part)
{
    // A negative count from the manager is reported as zero. An out-of-range part reads manager 0,
    // because voiceManager() falls back to it.
    const int32_t n = voiceManager(part).heldKeyCount();
    return n < 0 ? 0 : n;
}

uint64_t SynthController::voiceCount(uint64_t part) { return voiceManager(part).voiceCount(); }

uint64_t SynthController::activeVoiceCount(uint64_t part) { return voiceManager(part).activeVoices(); }

float SynthController::voiceFrequency(uint64_t part, uint64_t voice)
{
    return voiceManager(part).voiceFrequency(voice);
}

// ---- MIDI ----

void SynthController::midiMessage(uint8_t status, uint8_t d1, uint8_t d2)
{
    // Modes 1 and 2 ignore the channel and never consult the route table. Modes 3 and 4 look the
    // channel up, and a route with part -1 drops the message. Any mode without a case, 0 included,
    // drops everything.
    switch (m_midiMode) {
    case 1:
    case 2:
        handlePartMidi(0, status, d1, d2);
        break;
    case 3:
    case 4: {
        const ChannelRoute& r = m_channelRoutes[status & 0x0F];
        if (r.part >= 0 && r.part < static_cast<int64_t>(kPartCount))
            handlePartMidi(static_cast<uint64_t>(r.part), status, d1, d2);
        break;
    }
    case 5:
        handleMpeMidi(status, d1, d2);
        break;
    default:
        break;
    }
}

void SynthController::handlePartMidi(uint64_t part, uint8_t status, uint8_t d1, uint8_t d2)
{
    if (part >= kPartCount)
        return;
    // Data bytes are cut to seven bits because d1 indexes the 128 controller sources below.
    d1 &= 0x7F;
    d2 &= 0x7F;
    VoiceManager& vm = m_voiceManagers[part];
    switch (status & 0xF0) {
    case 0x80:
        vm.noteOff(d1, d2, -1, VoiceManager::ModePlain);
        break;
    case 0x90:
        // A note-on with velocity 0 is a note-off in MIDI, so it must not start a voice.
        if (d2 == 0)
            vm.noteOff(d1, 0, -1, VoiceManager::ModePlain);
        else
            vm.noteOn(d1, d2, -1, VoiceManager::ModePlain);
        break;
    case 0xA0:
        polyAftertouch(part, d1, d2);
        break;
    case 0xB0:
        // The hook runs before the parser and the modulators see the controller, so a product's
        // override acts ahead of any effect the same message has here.
        controllerHook(part, d1, d2);
        m_rpnParser.feed(status & 0x0F, d1, d2);
        // The source for a controller exists only once a matrix row has asked for it, hence the
        // null test.
        if (MIDI7Modulator* cc = m_parts[part].ccModulators[d1])
            cc->publish(MIDI7Modulator::fromMidi(d2));
        vm.controlChange(d1, d2 != 0);
        break;
    case 0xC0:
        updateChannelModulators(part, status, d1, d2);
        programChanged(part, d1);
        break;
    case 0xD0:
        updateChannelModulators(part, status, d1, d2);
        break;
    case 0xE0:
        updateChannelModulators(part, status, d1, d2);
        // The bend drives two things: the modulation sources, updated above, and the pitch of the
        // manager's voices. The 14-bit value has d2 as its high part, so d1 = 0 and d2 = 64 give
        // 64 * 128 + 0 = 8192, the centre.
        vm.setPitchBend(PitchBendModulator::fromBend14(d2 * 128 + d1));
        break;
    case 0xF0:
        systemMessage(status, d1);
        break;
    default:
        break;
    }
}

void SynthController::polyAftertouch(uint64_t part, uint8_t key, uint8_t value)
{
    if (part >= kPartCount)
        return;
    // Pressure is addressed by key but the sources are indexed by voice. A key without a voice
    // gives a negative index, and its pressure is dropped rather than kept for later.
    const int64_t voice = m_voiceManagers[part].findVoice(key & 0x7F);
    if (voice < 0)
        return;
    m_parts[part].polyAftertouch[voice].publish(MIDI7Modulator::fromMidi(value & 0x7F));
}

void SynthController::handleMpeMidi(uint8_t status, uint8_t d1, uint8_t d2)
{
    const uint8_t ch = status & 0x0F;
    const uint8_t kind = status & 0xF0;
    d1 &= 0x7F;
    d2 &= 0x7F;
    // The parser is fed before the route is tested, so a zone configuration message on channel 0
    // or 15 is still heard when that channel has no route yet.
    if (kind == 0xB0)
        m_rpnParser.feed(ch, d1, d2);
    const ChannelRoute& r = m_channelRoutes[ch];
    if (r.part < 0 || r.part >= static_cast<int64_t>(kZoneCount))
        return;
    const uint64_t part = static_cast<uint64_t>(r.part);
    VoiceManager& vm = m_voiceManagers[part];
    // Master messages act on the whole part, while member messages act on the one voice their
    // channel slot holds.
    const bool master = r.isMaster != 0;
    // A channel that lost its master flag but kept its part is neither master nor member.
    const bool member = !master && r.memberSlot >= 0;
    // For a master, memberSlot is -1 and the mask makes it 15. That value is never used, because
    // each branch below that touches a slot is reached by members only.
    const int slot = static_cast<int>(r.memberSlot & 0x0F);
    if (kind == 0xF0) {
        systemMessage(status, d1);
        return;
    }
    if (!master && !member)
        return;
    switch (kind) {
    case 0xB0:
        controllerHook(part, d1, d2);
        if (master) {
            if (MIDI7Modulator* cc = m_parts[part].ccModulators[d1])
                cc->publish(MIDI7Modulator::fromMidi(d2));
            vm.controlChange(d1, d2 != 0);
        } else if (d1 == 74) {
            VoiceManager::ChannelSlot& cs = vm.channel(slot);
            // While the channel has no voice, the value waits in the slot and is published when
            // the next note starts. Pressure and bend follow the same scheme.
            if (cs.voice < 0)
                cs.timbre = d2;
            else
                m_mpeTimbre[part][cs.voice % kZoneSources].publish(MIDI7Modulator::fromMidi(d2));
        }
        break;
    case 0x90:
        if (d2 != 0) {
            if (!member)
                break;
            // The slot is read after noteOn, since cs.voice must name the new note's voice. Bend,
            // timbre and pressure sent ahead of the note are then applied to it; without this the
            // voice would keep the values of the note that used it before.
            vm.noteOn(d1, d2, slot, VoiceManager::ModeMpe);
            VoiceManager::ChannelSlot& cs = vm.channel(slot);
            vm.setChannelBend(slot, cs.bend);
            if (cs.voice >= 0) {
                const uint64_t v = static_cast<uint64_t>(cs.voice) % kZoneSources;
                m_mpeTimbre[part][v].publish(MIDI7Modulator::fromMidi(cs.timbre));
                m_mpePressure[part][v].publish(MIDI7Modulator::fromMidi(cs.pressure));
            }
            break;
        }
        // Velocity 0 continues into the note-off case, as in handlePartMidi().
        [[fallthrough]];
    case 0x80:
        if (!member)
            break;
        vm.noteOff(d1, d2, slot, VoiceManager::ModeMpe);
        // Detaching the channel makes later bend, timbre and pressure wait for the next note
        // instead of reaching the released voice. It has to follow noteOff, which is still given
        // the slot.
        vm.channel(slot).voice = -1;
        break;
    case 0xE0: {
        const float v = PitchBendModulator::fromBend14(d2 * 128 + d1);
        if (master) {
            updateChannelModulators(part, status, d1, d2);
            vm.setPitchBend(v);
        } else if (vm.channel(slot).voice < 0) {
            vm.channel(slot).bend = v;
        } else {
            vm.setChannelBend(slot, v);
        }
        break;
    }
    case 0xD0:
        if (master) {
            updateChannelModulators(part, status, d1, d2);
        } else {
            VoiceManager::ChannelSlot& cs = vm.channel(slot);
            if (cs.voice < 0)
                cs.pressure = d1;
            else
                m_mpePressure[part][cs.voice % kZoneSources].publish(MIDI7Modulator::fromMidi(d1));
        }
        break;
    case 0xC0:
        if (master) {
            updateChannelModulators(part, status, d1, d2);
            programChanged(part, d1);
        }
        break;
    default:
        break;
    }
}

int SynthController::allNotesOff()
{
    for (auto& vm : m_voiceManagers)
        vm.allNotesOff();
    return 1;
}

void SynthController::followVoiceManager(uint64_t layer, uint64_t vm)
{
    // The layer's part decides which manager computeLayerFrequency() and scaleByVoiceAmplitude()
    // read, so it must change together with the layout.
    if (LayerBase* l = m_layerManager.layer(layer))
        l->part = vm;
}

void SynthController::layoutZone(uint64_t z, uint64_t n)
{
    // The previous member count is saved before it is overwritten, because the old member routes
    // have to be cleared before the new ones are written. Going from 5 to 3 members in the lower
    // zone clears channel indices 1 to 5 and then fills 1 to 3, leaving 4 and 5 ignored.
    const uint64_t m = std::min<uint64_t>(m_zoneMembers[z & 1], 15);
    m_zoneMembers[z & 1] = n;
    n = std::min<uint64_t>(n, 15);
    // Lower zone: master 1, members upward from 2; upper zone: master 16, members downward.
    const bool lower = (z & 1) == 0;
    // Indices here are zero-based, so the masters are 0 and 15. The upper zone's member i sits at
    // 14 - i: three members take 14, 13 and 12.
    const size_t masterCh = lower ? 0 : 15;
    auto memberCh = [lower](uint64_t i) { return lower ? 1 + i : 14 - i; };
    if (n > 0)
        m_channelRoutes[masterCh] = {lower ? 0 : 1, -1, 1};
    else
        m_channelRoutes[masterCh].isMaster = 0;
    // Where two zones claim the same channel, the later call wins. With 15 lower members laid out
    // first and 5 upper ones after, the upper zone takes index 15 as master and 10 to 14 as
    // members, which leaves the lower zone 1 to 9.
    for (uint64_t i = 0; i < m; ++i)
        m_channelRoutes[memberCh(i)] = ChannelRoute();
    for (uint64_t i = 0; i < n; ++i)
        m_channelRoutes[memberCh(i)] = {lower ? 0 : 1, static_cast<int64_t>(i), 0};
}

void SynthController::restartVoices()
{
    for (auto& vm : m_voiceManagers)
        vm.restart();
    for (auto& n : m_partLastNote)
        n = PartLastNote();
    for (auto& part : m_parts)
        part.alternate = 0;
    m_layerManager.restartVoices();
    // A zeroed cache makes the next computeLayerFrequency() report a change even if the pitch is
    // the same as before the restart, since only frequencies above zero reach the comparison.
    for (auto& voice : m_layerFrequency)
        for (float& f : voice)
            f = 0.0f;
}

void SynthController::layoutMidiMode()
{
    for (auto& vm : m_voiceManagers)
        vm.reset();
    for (auto& n : m_partLastNote)
        n.lastKey = 128;
    for (auto& part : m_parts)
        part.alternate = 0;
    // Routes start out as ignored, so the mode cases fill in just the channels they use. Modes 1
    // and 2 leave the table empty because midiMessage() does not read it there.
    for (auto& r : m_channelRoutes)
        r = ChannelRoute();
    switch (m_midiMode) {
    case 1:
    case 2:
        // All layers listen to manager 0, so one note sounds on every layer.
        for (uint64_t i = 0; i < kPartCount; ++i) {
            m_voiceManagers[i].setPartIndex(0);
            followVoiceManager(i, 0);
        }
        break;
    case 3:
    case 4:
        // Channel, part, manager and layer share one index here. Channels from kPartCount upwards
        // stay ignored.
        for (uint64_t i = 0; i < kPartCount; ++i) {
            m_channelRoutes[i].part = static_cast<int64_t>(i);
            m_voiceManagers[i].setPartIndex(i);
            followVoiceManager(i, i);
        }
        break;
    case 5:
        m_voiceManagers[0].setPartIndex(0);
        // Two managers serve the two zones, and the low bit of a layer's zone setting picks the
        // one it follows.
        m_voiceManagers[1].setPartIndex(1);
        for (uint64_t i = 0; i < kLayerCount; ++i)
            followVoiceManager(i, static_cast<uint64_t>(m_layerZone[i]) & 1);
        layoutZone(0, m_storedZoneMembers[0]);
        layoutZone(1, m_storedZoneMembers[1]);
        break;
    default:
        break;
    }
}

void SynthController::setMidiMode(int32_t mode)
{
    const bool changed = mode != m_midiMode;
    m_midiMode = mode;
    // The layout runs even when the mode is unchanged, so setting the same mode again still resets
    // voices and routes. The matrix is rebuilt only on a real change, and after the layout,
    // because addModRoute() reads the mode and the managers' part indices.
    layoutMidiMode();
    if (changed)
        rebuildModMatrix();
}

void SynthController::applyMpeLayout()
{
    // Applies changed zone settings without the voice reset that layoutMidiMode() performs. In
    // other modes the settings just stay stored until mode 5 is laid out.
    if (m_midiMode != 5)
        return;
    for (uint64_t i = 0; i < kLayerCount; ++i)
        followVoiceManager(i, static_cast<uint64_t>(m_layerZone[i]) & 1);
    layoutZone(0, m_storedZoneMembers[0]);
    layoutZone(1, m_storedZoneMembers[1]);
}

void SynthController::rpn(uint64_t channel, uint16_t number, uint8_t msb, uint8_t)
{
    // Only the two possible master channels are heard; index 0 addresses the lower zone and 15 the
    // upper.
    if (channel != 0 && channel != 15)
        return;
    const uint64_t zone = channel == 0 ? 0 : 1;
    if (number == 0) {
        if (m_zoneMembers[0] == 0 && m_zoneMembers[1] == 0)
            return;
        // The coarse byte is taken as semitones and scaled by 100, so 48 becomes 4800; the fine
        // byte is ignored.
        m_voiceManagers[zone].setNoteBendRange(static_cast<float>(msb) * 100.0f);
    } else if (number == 6) {
        const uint64_t n = std::min<uint64_t>(msb, 15);
        // The count is stored as well as applied, so a later layoutMidiMode() or applyMpeLayout()
        // restores it instead of the former setting.
        m_storedZoneMembers[zone] = n;
        layoutZone(zone, n);
    }
}

// ---- Note expressions ----

VoiceManager* SynthController::expressionTarget(uint64_t part)
{
    // Note expressions are split by part in mode 3 alone; the other modes send them to manager 0.
    // A null result means the part is out of range, and callers drop the event.
    if (m_midiMode == 3)
        return part < kPartCount ? &m_voiceManagers[part] : nullptr;
    return &m_voiceManagers[0];
}

void SynthController::noteOnExpression(uint64_t part, int32_t noteId, uint8_t key, float velocity, float tuning)
{
    VoiceManager* vm = expressionTarget(part);
    if (!vm)
        return;
    vm->noteOnExpression(key & 0x7F, noteId, velocity);
    // An initial tuning goes in as expression kind 2, after the note-on so that the note id is
    // already known to the manager. Zero tuning is skipped.
    if (tuning != 0.0f)
        vm->setNoteExpression(2, noteId, tuning);
}

void SynthController::noteOffExpression(uint64_t part, int32_t noteId, uint8_t key)
{
    if (VoiceManager* vm = expressionTarget(part))
        vm->noteOffExpression(key & 0x7F, noteId, 0.0f);
}

void SynthController::perNoteControl(uint64_t part, int32_t noteId, uint16_t number)
{
    if (VoiceManager* vm = expressionTarget(part))
        vm->perNoteControl(number, noteId, 0.0f);
}

void SynthController::noteExpression(uint64_t part, int32_t noteId, int32_t kind, float value)
{
    VoiceManager* vm = expressionTarget(part);
    if (!vm || kind < 0 || kind >= static_cast<int32_t>(SynthPart::kExpressionRows))
        return;
    const int64_t voice = vm->setNoteExpression(kind, noteId, value);
    if (voice < 0)
        return;
    // This must pick the same part as expressionTarget(). In mode 3 the index is already known to
    // be in range, since a bad part returned a null manager above.
    const uint64_t p = m_midiMode == 3 ? part : 0;
    m_parts[p].expression[kind][static_cast<uint64_t>(voice) % kMaxVoices].publish(value);
}

void SynthController::dataBlockChanged(void*, uint64_t, uint64_t) {}

// ---- Voice callbacks ----

void SynthController::voiceStarted(uint64_t part, uint64_t voice, uint8_t key, uint8_t velocity)
{
    if (part >= kPartCount)
        return;
    // A count of 1 means the new voice sounds alone, so there is no note to glide from. Starting
    // key 67 alone passes 67 as both key and last key; with 60 still sounding from the previous
    // start, it passes 67 and 60.
    if (m_voiceManagers[part].activeVoices() == 1) {
        m_layerManager.resetGlide(part);
        m_partLastNote[part].lastKey = key;
    }
    triggerAutomation(part, voice);
    publishNoteModulators(part, voice, key, velocity);
    m_layerManager.layerVoiceStarted(part, voice, key, m_partLastNote[part].lastKey);
    // Stored only after the layers have been given the previous key.
    m_partLastNote[part].lastKey = key;
}

void SynthController::voiceTaken(uint64_t part, uint64_t voice, uint8_t key, uint8_t velocity, bool retrigger)
{
    if (part >= kPartCount)
        return;
    VoiceManager& vm = m_voiceManagers[part];
    // Automation restarts only if the set-up flag permits it, the caller asks for a retrigger and
    // the manager's own flag is set. Key and velocity sources are refreshed regardless, because
    // the voice now plays another note.
    if (!(m_controlFlags & NoRestartOnTakeOver) && retrigger && vm.retriggerFlag())
        triggerAutomation(part, voice);
    publishNoteModulators(part, voice, key, velocity);
    m_layerManager.layerVoiceTaken(part, voice, key, vm.retriggerFlag(), retrigger, vm.keyChangeFlag());
}

void SynthController::voiceKilled(uint64_t part, uint64_t voice, uint8_t)
{
    if (part >= kPartCount)
        return;
    releaseAutomation(part, voice);
    m_layerManager.layerVoiceKilled(part, voice);
}

void SynthController::voiceReleased(uint64_t part, uint64_t voice, uint8_t key, uint8_t)
{
    if (part >= kPartCount)
        return;
    // A release does everything a kill does, including a product's override of voiceKilled(), and
    // then returns the voice to the manager and drops its pending layer delays.
    voiceKilled(part, voice, key);
    m_voiceManagers[part].freeVoice(voice);
    m_layerManager.clearDelays(part, voice);
}

void SynthController::voicePitchChanged(uint64_t part, uint64_t voice)
{
    m_layerManager.partVoicePitchChanged(part, voice);
}

void SynthController::voiceAmplitudeChanged(uint64_t part, uint64_t voice)
{
    m_layerManager.partVoiceLevelChanged(part, voice);
}

// ---- Master settings ----

void SynthController::setBendRange(float cents)
{
    for (auto& vm : m_voiceManagers)
        vm.setBendRange(cents);
}

void SynthController::setMasterTune(float cents)
{
    for (auto& vm : m_voiceManagers)
        vm.setTuneOffset(cents);
}

void SynthController::setVoiceCountAll(uint64_t n)
{
    // Goes through setVoiceCount() so that the product hook runs and automation timers are
    // adjusted for each part.
    for (uint64_t p = 0; p < kPartCount; ++p)
        setVoiceCount(p, n);
}

void SynthController::setMonoRetrigger(bool on)
{
    for (auto& vm : m_voiceManagers)
        vm.setMonoRetrigger(on);
}

void SynthController::setMonoKeyChange(bool on)
{
    for (auto& vm : m_voiceManagers)
        vm.setMonoKeyChange(on);
}

void SynthController::setVelocitySensitivity(float s)
{
    for (auto& vm : m_voiceManagers)
        vm.setVelocitySensitivity(s);
}

void SynthController::setTuningSource(NoteTuningSource* source)
{
    for (auto& vm : m_voiceManagers)
        vm.setTuningSource(source);
}

// ---- Pitch, level, voice counts ----

bool SynthController::computeLayerFrequency(uint64_t voice, uint64_t layer, float* out)
{
    const LayerBase* l = m_layerManager.layer(layer);
    if (!l || voice >= kMaxVoices)
        return false;
    const VoiceManager& vm = voiceManager(l->part);
    float f = vm.voiceFrequency(voice);
    // Fixed-frequency layers ignore the played key but still pass through applyPitch() below.
    if (m_layerManager.usesFixedFrequency(layer, voice))
        f = vm.keyFrequency(m_fixedKey);
    // Written as a negated comparison so that NaN is rejected along with zero and negative values.
    if (!(f > 0.0f))
        return false;
    f = m_layerManager.applyPitch(layer, voice, f);
    // The result tells whether the frequency changed, not whether *out is valid. A first call at
    // 440 writes 440 and returns true; a second one writes 440 again and returns false, so the
    // caller can skip the chip update.
    if (out)
        *out = f;
    float& cached = m_layerFrequency[voice][layer];
    if (f == cached)
        return false;
    cached = f;
    return true;
}

int SynthController::scaleByVoiceAmplitude(uint64_t voice, uint64_t layer, float* value)
{
    const LayerBase* l = m_layerManager.layer(layer);
    // An unknown layer uses the amplitude from manager 0.
    if (value)
        *value *= voiceManager(l ? l->part : 0).voiceAmplitude(voice);
    return 1;
}

void SynthController::setVoiceCount(uint64_t part, uint64_t n)
{
    if (part >= kPartCount)
        return;
    VoiceManager& vm = m_voiceManagers[part];
    const uint64_t old = vm.voiceCount();
    vm.setVoiceCount(n);
    // The count is read back so that the timers match what the manager actually holds, not the
    // number requested.
    const uint64_t now = vm.voiceCount();
    voiceCountChanged(part);
    if (n == old || !m_quantumManager)
        return;
    for (uint64_t i = 0; i < kAutomSlotCount; ++i) {
        ModAction* action = m_parts[part].modActions[i];
        if (!action || !m_automSlots[i].isActive())
            continue;
        // Old timers are removed before new ones are added, otherwise voices present in both
        // counts would be timed twice. Slots that are off are skipped; setAutomSlotActive() adds
        // their timers when they are switched on.
        removeActionTimers(action);
        addActionTimers(action, now);
    }
}

// ---- Automation slots ----

void SynthController::setAutomSlotActive(uint64_t slot, bool on)
{
    if (slot >= kAutomSlotCount)
        return;
    AutomSlot& s = m_automSlots[slot];
    // Repeating the current state must do nothing, because a second "on" would add the timers
    // again.
    if (s.isActive() == on)
        return;
    for (uint64_t p = 0; p < kPartCount; ++p) {
        ModAction* action = m_parts[p].modActions[slot];
        if (!action || !m_quantumManager)
            continue;
        action->setVoicesActive(on);
        if (!on)
            removeActionTimers(action);
        else
            addActionTimers(action, action->voiceCount());
    }
    s.setActive(on);
}

void SynthController::setAutomSlotParameter(uint64_t slot, uint32_t number, float value)
{
    if (slot >= kAutomSlotCount)
        return;
    // The low 16 bits select the parameter, and 0 there is the on/off switch. Thus 0x20005 sets
    // parameter 5, while 0x20000 switches the slot, on for any value above zero.
    if ((number & 0xFFFF) != 0)
        m_automSlots[slot].setParameter(number & 0xFFFF, value);
    else
        setAutomSlotActive(slot, value > 0.0f);
}

void SynthController::setAutomSlotParameterAndNotify(uint64_t slot, uint32_t number, float value)
{
    setAutomSlotParameter(slot, number, value);
    if (m_automSlotListener)
        m_automSlotListener->automSlotChanged(slot, number, false, value);
}

float SynthController::automSlotParameter(uint64_t slot, uint32_t number)
{
    return slot < kAutomSlotCount ? m_automSlots[slot].parameter(number) : 0.0f;
}

void SynthController::collectAutomSlots(std::vector<ParameterInfo>& list) const
{
    for (const auto& s : m_automSlots)
        s.collectExposed(list);
}

void SynthController::collectVoiceManagers(std::vector<ParameterInfo>& list) const
{
    // Only manager 0 is asked, so the list holds one set of voice descriptors rather than one per
    // part.
    m_voiceManagers[0].collectDescriptors(list);
}

// ---- Set-up and modulation ----

int SynthController::setUp(ParameterActionListener* parameterListener, LayerListener* layerListener,
                           AutomSlotListener* automSlotListener, uint32_t flags)
{
    // Rebinding replaces actions that sources may still list: unlink everything first
    // and build the stored matrix again at the end, so no source keeps a dead action.
    const bool relink = !m_modMatrixText.empty();
    clearModulation();
    m_controlFlags = flags;
    buildParameterActions(m_parameters, m_parameterActionLists, parameterListener, m_automSlots,
                          automSlotListener);
    m_automSlotListener = automSlotListener;
    m_layerManager.init(layerListener, flags);
    // Comes after the layer manager's init because the layout writes the part of each layer.
    layoutMidiMode();
    if (m_quantumManager) {
        // Set-up runs more than once; the clock must still tick once per step.
        m_quantumManager->removeTimer(&m_layerManager);
        m_quantumManager->addTimer(&m_layerManager, kLayerTimerTag);
    }
    if (relink)
        rebuildModMatrix();
    return 1;
}

void SynthController::clearModulation()
{
    // Links end on layer targets, voice targets and the synth's own parameters, so all three are
    // cleared; the base class knows nothing of the first two.
    m_layerManager.clearTargets();
    for (auto& vm : m_voiceManagers)
        vm.clearTargets();
    SynthBase::clearModulation();
}

void SynthController::setCustomData(const char* text, uint32_t id)
{
    // The stored text is emptied before the hook runs, so customDataChanged() must use its
    // argument, not modMatrixText(). Null or empty text leaves the matrix cleared and the previous
    // id in place.
    m_modMatrixText.clear();
    customDataChanged(text);
    if (text && *text) {
        m_modMatrixText = text;
        m_modMatrixTextId = id;
    }
    rebuildModMatrix();
    // A step block is the editor's drawing: a link that goes away leaves it as drawn, so
    // that the next link to it plays the same steps.
    for (auto& b : m_curveBuffers) {
        if (!b.block)
            continue;
        uint32_t flags;
        // Copied with memcpy because the block is a plain byte pointer, which promises no
        // alignment for a 32-bit read.
        std::memcpy(&flags, b.block + kBlockFlagsOffset, sizeof(flags));
        if (flags & 0x01)
            resetCurveBlock(b.block);
    }
}

void SynthController::rebuildModMatrix()
{
    clearModulation();
    if (m_modMatrixText.empty())
        return;
    std::vector<std::string> lines;
    splitLines(m_modMatrixText, lines, true);
    ModMatrixRow row;
    // A line that does not parse is skipped and the remaining rows are still linked.
    for (const auto& line : lines)
        if (parseModMatrixRow(line, row))
            addModRoute(row);
    // Slots that are already on get their voices and timers set here, after all rows are linked.
    // setAutomSlotActive() cannot do it, as it returns early when the state does not change.
    for (uint64_t p = 0; p < kPartCount; ++p) {
        for (uint64_t s = 0; s < kAutomSlotCount; ++s) {
            ModAction* action = m_parts[p].modActions[s];
            if (!action || !m_automSlots[s].isActive())
                continue;
            action->setVoicesActive(true);
            addActionTimers(action, action->voiceCount());
        }
    }
}

bool SynthController::addModRoute(const ModMatrixRow& row)
{
    // Destinations are tried in order: synth parameters and step blocks in the base class, then
    // names starting with VOICE, then layer targets. A name that matches none of them is ignored
    // and still returns true.
    if (SynthBase::addModRoute(row))
        return true;
    const std::string& dest = row.destination;
    if (dest.compare(0, 5, "VOICE") == 0) {
        // In modes 1 and 2 only manager 0 receives notes, so links on the others would have no
        // effect.
        const uint64_t managers = (m_midiMode == 1 || m_midiMode == 2) ? 1 : kPartCount;
        for (uint64_t i = 0; i < managers; ++i) {
            std::vector<ParameterAction>* actions = m_voiceManagers[i].findTarget(dest.c_str());
            if (actions && !actions->empty())
                buildLinks(row, m_voiceManagers[i].partIndex(), *actions);
        }
        return true;
    }
    uint64_t layer = 0;
    std::vector<ParameterAction>* actions = m_layerManager.findTarget(dest.c_str(), &layer);
    if (!actions || actions->empty())
        return true;
    onModRoute(3, layer, (*actions)[0].type());
    // The part chosen here supplies the modulation sources, so it has to agree with the manager
    // the layer follows: part 0, the layer's own index, or its zone.
    switch (m_midiMode) {
    case 1:
    case 2:
        buildLinks(row, 0, *actions);
        break;
    case 3:
    case 4:
        buildLinks(row, layer, *actions);
        break;
    case 5:
        buildLinks(row, static_cast<uint64_t>(m_layerZone[layer % kLayerCount]) & 1, *actions);
        break;
    default:
        break;
    }
    return true;
}

} // namespace QSB
