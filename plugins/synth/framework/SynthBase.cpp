/*
 * Connects modulation sources to parameters and keeps the sources fed while notes play.
 * addModRoute finds a row's destination, partsForMask picks the parts, and buildLinks attaches
 * sources from resolveSource or from a step action that it creates on demand. At run time, note
 * and channel messages publish new values into the same modulator objects that the links point to,
 * and triggerAutomation restarts step voices and moves their timers in the quantum manager. Links
 * and timers hold plain pointers, so clearModulation has to detach them before it deletes the
 * actions.
 */
#include "SynthBase.h"

#include "SharedBlocks.h"

#include <TVK/Strings.h>

#include <cstring>

namespace QSB {

// Looks a parameter up by name and returns a pointer into m_parameters, or null with *index at
// 0xFFFF. Only the stored names are put in upper case, so the caller must pass upper-case text:
// "Volume" would never match. Of duplicate names the first wins.
ParameterInfo* SynthParams::findParameter(uint64_t length, const char* text, uint16_t* index)
{
    if (index)
        *index = 0xFFFF;
    if (!text)
        return nullptr;
    // The length is taken from the caller, so the text needs no terminator.
    const std::string wanted(text, static_cast<size_t>(length));
    std::string upper;
    for (size_t i = 0; i < m_parameters.size(); ++i) {
        const char* name = m_parameters[i].name;
        if (!name)
            continue;
        toUpperCase(std::string(name), upper);
        if (upper == wanted) {
            if (index)
                *index = static_cast<uint16_t>(i);
            return &m_parameters[i];
        }
    }
    return nullptr;
}

SynthPart::SynthPart() = default;

// The part owns the actions that buildLinks creates and the CC modulators that resolveSource
// creates; both arrays may hold null entries, which delete accepts.
SynthPart::~SynthPart()
{
    for (auto*& a : modActions) {
        delete a;
        a = nullptr;
    }
    for (auto*& m : ccModulators) {
        delete m;
        m = nullptr;
    }
}

SynthBase::SynthBase() = default;

// Actions and sources go without touching each other (no listener is called while
// the product that owns the listeners is half destroyed).
SynthBase::~SynthBase() = default;

void SynthBase::customDataChanged(const char*) {}

// Asked only for parameters flagged kParamNoModulation. The base refuses them, so a subclass has
// to override this to let single rows through.
bool SynthBase::canModulate(const ModMatrixRow&) { return false; }

// Hook that addModRoute calls just before it builds links: (0, 0, parameter index) for a
// parameter, (1, slot, type) for a step destination.
void SynthBase::onModRoute(int, uint64_t, uint64_t) {}

// A row's STEPn source picks a buffer by its position in this list, not by the index stored with
// it, so the order of these calls matters.
void SynthBase::addStepBuffer(uint8_t* block, uint64_t index) { m_stepBuffers.push_back({block, index, false}); }

void SynthBase::addCurveBuffer(uint8_t* block, uint64_t index) { m_curveBuffers.push_back({block, index, false}); }

// Has to run before an action is deleted, because the manager keeps unowned pointers to its voices
// and would call into freed memory at their next step.
void SynthBase::removeActionTimers(ModAction* action)
{
    if (!m_quantumManager || !action)
        return;
    for (size_t v = 0; v < action->voiceCount(); ++v)
        m_quantumManager->removeTimer(action->voice(v));
}

// Registers at most count voices, all under the action's tag, so that rescheduleTag can move them
// together. addTimer may run a voice's first step at once, so the action must be fully set up by
// then.
void SynthBase::addActionTimers(ModAction* action, uint64_t count)
{
    if (!m_quantumManager || !action)
        return;
    for (size_t v = 0; v < action->voiceCount() && v < count; ++v)
        m_quantumManager->addTimer(action->voice(v), action->tag());
}

// Returns to a state without routes. The links are cleared first, since those made for step
// sources point at voices of the actions deleted further down. CC modulators are only switched off
// and stay allocated, which lets resolveSource reuse them along with the value they hold.
void SynthBase::clearModulation()
{
    clearActionLists(m_parameterActionLists);
    for (auto& part : m_parts) {
        for (auto* cc : part.ccModulators)
            if (cc)
                cc->setActive(false);
        for (size_t v = 0; v < kMaxVoices; ++v) {
            part.polyAlternate[v].setActive(false);
            part.polyKeyTrack[v].setActive(false);
            part.polyKey[v].setActive(false);
            part.polyVelocity[v].setActive(false);
            part.polyRandom[v].setActive(false);
            part.polyAftertouch[v].setActive(false);
            for (auto& row : part.expression)
                row[v].setActive(false);
        }
        Modulator* mono[] = {&part.monoAlternate, &part.monoKeyTrack, &part.monoVelocity, &part.monoKey,
                             &part.monoRandom,    &part.channelPressure, &part.program, &part.bend,
                             &part.bendPos,       &part.bendNeg};
        for (auto* m : mono)
            m->setActive(false);
    }
    for (auto& slot : m_automSlots)
        slot.clearLinks();
    for (auto& b : m_stepBuffers)
        b.used = false;
    for (auto& b : m_curveBuffers)
        b.used = false;
    for (auto& part : m_parts) {
        for (auto*& action : part.modActions) {
            if (!action)
                continue;
            removeActionTimers(action);
            delete action;
            action = nullptr;
        }
    }
    for (size_t z = 0; z < kZoneCount; ++z) {
        for (size_t v = 0; v < kZoneSources; ++v) {
            m_mpeBend[z][v].setActive(false);
            m_mpePressure[z][v].setActive(false);
            m_mpeTimbre[z][v].setActive(false);
        }
    }
}

// Opens the gate of each active slot's action and then restarts it according to the slot's trigger
// mode. The gate opens in every mode, even when nothing restarts.
void SynthBase::triggerAutomation(uint64_t p, uint64_t voice)
{
    if (!m_quantumManager || p >= kPartCount)
        return;
    SynthPart& part = m_parts[p];
    for (uint64_t i = 0; i < kAutomSlotCount; ++i) {
        ModAction* action = part.modActions[i];
        if (!action || !m_automSlots[i].isActive())
            continue;
        action->setGate(voice, true);
        int32_t mode = m_automSlots[i].triggerMode();
        // Mode 1 restarts only on the first key: with one key held it becomes 2, with three held
        // it becomes -1, which matches no case and lets the steps run on. The new key must
        // therefore already be counted in heldKeyCount.
        if (mode == 1)
            mode = heldKeyCount(p) == 1 ? 2 : -1;
        // A restarted voice takes its first step now, before the key goes down, so that
        // what the chip takes only at a key (a drum's pitch) hears the step too; its
        // timer then waits for the step's length, as after any step.
        const double rate = m_quantumManager->timeScale();
        switch (mode) {
        case 0:
            action->restartVoice(voice);
            // An action with a single voice serves the whole part, so any note restarts its voice
            // 0. onQuantum returns the frames until the next step, which become the timer's new
            // wait.
            if (ModActionVoice* v = action->voice(action->voiceCount() > 1 ? voice : 0))
                m_quantumManager->rescheduleTimer(v, v->onQuantum(rate));
            break;
        case 2:
            action->restartAll();
            for (uint64_t k = 0; k < action->voiceCount(); ++k)
                if (ModActionVoice* v = action->voice(k))
                    m_quantumManager->rescheduleTimer(v, v->onQuantum(rate));
            break;
        case 3: {
            // No step runs here: the action works out one delay, and every timer with the slot's
            // tag is moved to it, so the voices step together.
            const int64_t delay = action->syncedRestart(voice, m_quantumManager->timeScale());
            m_quantumManager->rescheduleTag(modActionTag(p, i), delay);
            break;
        }
        default:
            break;
        }
    }
}

// Closes gates but moves no timer, so it works without a quantum manager. For a part-wide action
// activeVoiceCount must already read 0 at this call; a voice still counted keeps the gate open.
void SynthBase::releaseAutomation(uint64_t p, uint64_t voice)
{
    if (p >= kPartCount)
        return;
    SynthPart& part = m_parts[p];
    for (uint64_t i = 0; i < kAutomSlotCount; ++i) {
        ModAction* action = part.modActions[i];
        if (!action || !m_automSlots[i].isActive())
            continue;
        // A part-wide action keeps its gate while any voice of the part still sounds.
        if (action->voiceCount() > 1 || activeVoiceCount(p) == 0)
            action->setGate(voice, false);
    }
}

// Each note updates both the per-voice and the part-wide modulators, because resolveSource may
// have linked a route to either kind.
void SynthBase::publishNoteModulators(uint64_t p, uint64_t voice, uint8_t key, uint8_t velocity)
{
    if (p >= kPartCount)
        return;
    SynthPart& part = m_parts[p];
    // Voice numbers wrap, so voice kMaxVoices uses the entries of voice 0.
    const uint64_t v = voice % kMaxVoices;
    // Flipped once per note and shared by both alternate sources, so they agree, and successive
    // notes of a part get different values, whichever voices play them.
    part.alternate ^= 1;
    const float alt = part.alternate ? 1.0f : 0.0f;
    const float vel = MIDI7Modulator::fromMidi(velocity);
    part.polyAlternate[v].publish(alt);
    part.polyKeyTrack[v].publish(part.polyKeyTrack[v].valueForKey(key));
    part.polyVelocity[v].publish(vel);
    part.polyKey[v].publish(static_cast<float>(key));
    part.polyRandom[v].trigger();
    part.monoAlternate.publish(alt);
    part.monoKeyTrack.publish(part.monoKeyTrack.valueForKey(key));
    part.monoVelocity.publish(vel);
    part.monoKey.publish(static_cast<float>(key));
    part.monoRandom.trigger();
}

// The automation goes first, so the steps it runs at once happen before this note's key, velocity
// and random values are published.
void SynthBase::startNoteModulators(uint64_t p, uint64_t voice, uint8_t key, uint8_t velocity)
{
    triggerAutomation(p, voice);
    publishNoteModulators(p, voice, key, velocity);
}

void SynthBase::updateChannelModulators(uint64_t p, uint8_t status, uint8_t d1, uint8_t d2)
{
    if (p >= kPartCount)
        return;
    SynthPart& part = m_parts[p];
    d1 &= 0x7F;
    d2 &= 0x7F;
    switch (status & 0xF0) {
    case 0xC0:
        part.program.publish(static_cast<float>(d1));
        break;
    case 0xD0:
        part.channelPressure.publish(MIDI7Modulator::fromMidi(d1));
        break;
    case 0xE0: {
        // The second data byte holds the upper seven bits: a centred wheel sends 0 and 64, which
        // gives 64 * 128 + 0 = 8192. The one bend value then feeds all three bend sources, so they
        // stay consistent.
        const float v = PitchBendModulator::fromBend14(d2 * 128 + d1);
        part.bend.publish(v);
        part.bendPos.publish(PitchBendPosModulator::fromBend(v));
        part.bendNeg.publish(PitchBendNegModulator::fromBend(v));
        break;
    }
    default:
        break;
    }
}

// Translates a parameter's mask into a set of parts, one bit per part. Modes 1 and 2 ignore the
// mask and always give part 0, modes 3 and 4 read its bits as parts, and an unknown mode gives no
// part, so a route there builds no links.
uint32_t SynthBase::partsForMask(uint32_t mask) const
{
    switch (m_midiMode) {
    case 1:
    case 2:
        return 1;
    case 3:
    case 4:
        return mask & ((1u << kPartCount) - 1);
    case 5: {
        // Bits name MPE layers; only seven layers exist, higher bits mean nothing.
        uint32_t parts = 0;
        // With mask 0b101, layer 0 in zone 0 and layer 2 in zone 1, the result is 0b11; layers
        // that share a zone set the same bit once.
        for (uint64_t layer = 0; layer < kLayerCount; ++layer)
            if (mask & (1u << layer))
                parts |= 1u << (static_cast<uint64_t>(m_layerZone[layer]) % kPartCount);
        return parts;
    }
    default:
        return 0;
    }
}

// Fills out with kMaxVoices unowned pointers for the source named k. An unknown name returns false
// and leaves out untouched, which buildLinks uses to go on and try a step source. p is not checked
// here and must be below kPartCount.
bool SynthBase::resolveSource(const std::string& k, uint64_t p, bool perVoice, Modulator** out)
{
    SynthPart& part = m_parts[p];
    auto fill = [out](Modulator* m) {
        for (size_t i = 0; i < kMaxVoices; ++i)
            out[i] = m;
    };
    // Gives voice i its own modulator, or every voice the same fallback when the destination is
    // not per voice. POLYAFT has no part-wide twin and falls back to voice 0.
    auto perVoiceOr = [&](auto* array, Modulator* fallback) {
        for (size_t i = 0; i < kMaxVoices; ++i)
            out[i] = perVoice ? static_cast<Modulator*>(&array[i]) : fallback;
    };
    if (k == "PB") fill(&part.bend);
    else if (k == "PB_POS") fill(&part.bendPos);
    else if (k == "PB_NEG") fill(&part.bendNeg);
    else if (k == "CP") fill(&part.channelPressure);
    else if (k == "PC") fill(&part.program);
    else if (k == "POLYAFT") perVoiceOr(part.polyAftertouch, &part.polyAftertouch[0]);
    else if (k == "POLYALT") perVoiceOr(part.polyAlternate, &part.monoAlternate);
    else if (k == "MONOALT") fill(&part.monoAlternate);
    else if (k == "POLYKT") perVoiceOr(part.polyKeyTrack, &part.monoKeyTrack);
    else if (k == "MONOKT") fill(&part.monoKeyTrack);
    else if (k == "POLYKEY") perVoiceOr(part.polyKey, &part.monoKey);
    else if (k == "MONOKEY") fill(&part.monoKey);
    else if (k == "POLYVEL") perVoiceOr(part.polyVelocity, &part.monoVelocity);
    else if (k == "MONOVEL") fill(&part.monoVelocity);
    else if (k == "POLYRAND") perVoiceOr(part.polyRandom, &part.monoRandom);
    else if (k == "MONORAND") fill(&part.monoRandom);
    else if (k.compare(0, 4, "EXP_") == 0) {
        // The order of the names is the row index into part.expression, so the two must change
        // together.
        static const char* const kRows[SynthPart::kExpressionRows] = {
            "EXP_VOLUME", "EXP_PAN", "EXP_TUNING", "EXP_VIBRATO",
            "EXP_EXPRESSION", "EXP_BRIGHTNESS", "EXP_PRESSURE", "EXP_EXTRA"};
        size_t row = 0;
        while (row < SynthPart::kExpressionRows && k != kRows[row])
            ++row;
        // Note expressions exist per voice only.
        if (row == SynthPart::kExpressionRows || !perVoice)
            return false;
        for (size_t i = 0; i < kMaxVoices; ++i)
            out[i] = &part.expression[row][i];
    } else if (k.compare(0, 2, "CC") == 0) {
        const uint64_t n = leadingNumber(k, 2) % 128;
        // Created at the first route that uses the controller and then shared by later ones. An
        // existing modulator with a nonzero value is made active again, since clearModulation may
        // have switched it off while the controller kept its position.
        MIDI7Modulator*& cc = part.ccModulators[n];
        if (!cc)
            cc = new MIDI7Modulator();
        else if (cc->value() != 0.0f)
            cc->setActive(true);
        fill(cc);
    } else if (p < kZoneCount && (k == "MPE_PB" || k == "MPE_CP" || k == "MPE_CC74")) {
        for (size_t i = 0; i < kMaxVoices; ++i) {
            const size_t v = perVoice ? i : 0;
            out[i] = k == "MPE_PB" ? static_cast<Modulator*>(&m_mpeBend[p][v])
                   : k == "MPE_CP" ? static_cast<Modulator*>(&m_mpePressure[p][v])
                                   : static_cast<Modulator*>(&m_mpeTimbre[p][v]);
        }
    } else {
        return false;
    }
    return true;
}

// Attaches one matrix row to a destination's actions for part p. The first action's description
// decides for the whole list: with the per-voice flag and at least two actions each one gets a
// link, otherwise only actions[0] does.
void SynthBase::buildLinks(const ModMatrixRow& row, uint64_t p, std::vector<ParameterAction>& actions)
{
    if (actions.empty() || p >= kPartCount)
        return;
    const ParameterInfo* desc = actions[0].description();
    const uint32_t flags = desc ? paramFlagWord(*desc) : 0;
    const float destMinimum = desc ? desc->minValue : 0.0f;
    const bool perVoice = actions.size() >= 2 && (flags & kParamPerVoice);
    const size_t count = perVoice ? actions.size() : 1;

    Modulator* sources[kMaxVoices] = {};
    Modulator* controls[kMaxVoices] = {};
    // A control name that cannot be resolved does not cancel the row; its links are made with a
    // null control.
    if (!row.control.empty() && !resolveSource(row.control, p, perVoice, controls))
        for (auto*& c : controls)
            c = nullptr;

    auto link = [&](Modulator* source, Modulator* control, bool scale) {
        ModLink l;
        l.source = source;
        l.control = control;
        l.offset = row.offset;
        l.amount = row.amount;
        l.minimum = row.minimum;
        l.maximum = row.maximum;
        l.sourceFunction = row.sourceFunction;
        l.controlFunction = row.controlFunction;
        l.part = p;
        l.scale = scale;
        return l;
    };

    if (resolveSource(row.source, p, perVoice, sources)) {
        // The list may be longer than the source array, so the index wraps instead of reading past
        // its end.
        for (size_t i = 0; i < count; ++i) {
            actions[i].setMath(row.math);
            actions[i].addLink(link(sources[i % kMaxVoices], controls[i % kMaxVoices], false));
        }
        return;
    }
    if (row.source.size() <= 4 || row.source.compare(0, 4, "STEP") != 0)
        return;
    const uint64_t n = leadingNumber(row.source, 4);
    // The part keeps one action per automation slot, so a buffer beyond the slots has none.
    if (n >= m_stepBuffers.size() || n >= kAutomSlotCount || !m_stepBuffers[n].block)
        return;
    m_stepBuffers[n].used = true;
    // Later rows with the same step source share the part's action, so the voice count and the
    // sign of the destination's minimum come from the first row. The voices are not registered as
    // timers here; that is left to addActionTimers.
    ModAction*& action = m_parts[p].modActions[n];
    if (!action) {
        action = new ModAction(count, m_stepBuffers[n].block, destMinimum < 0.0f, n);
        action->setPart(static_cast<int64_t>(p));
        action->setSlot(&m_automSlots[n]);
        action->setZone(&m_automSlots[n].zone(p));
        action->setSyncProvider(m_syncProvider);
        action->setPitchProvider(this);
    }
    if (action->voiceCount() == 0)
        return;
    // Steps drawn over a wider span than the destination's would mostly stand past its
    // ends (0..127 on a 0..7 feedback): they are mapped onto its range instead.
    const float stepSpan = stepMaximum(m_stepBuffers[n].block) - stepMinimum(m_stepBuffers[n].block);
    // Only a wider span forces scaling: steps over 0..127 are mapped onto a 0..7 destination, but
    // on a 0..127 one 127 > 127 is false and they pass unscaled unless kParamScaleStep is set.
    const bool spans = (flags & kParamScaleStep) || (desc && stepSpan > desc->maxValue - desc->minValue);
    for (size_t i = 0; i < count; ++i) {
        ModActionVoice* voice = action->voice(i);
        const bool scale = spans && dynamic_cast<StepActionVoice*>(voice) && row.math != MathAccumulate;
        actions[i].setMath(row.math);
        actions[i].addLink(link(voice, controls[i % kMaxVoices], scale));
    }
}

// Tries the destination as a parameter first and as a step destination second. True means that the
// name was accepted, not that a link exists: the mask may select no part, or no slot may have the
// parameter.
bool SynthBase::addModRoute(const ModMatrixRow& row)
{
    uint16_t index = 0xFFFF;
    ParameterInfo* param = findParameter(row.destination.size(), row.destination.c_str(), &index);
    if (param) {
        const uint32_t flags = paramFlagWord(*param);
        bool allowed = true;
        if (flags & kParamNoModulation)
            allowed = canModulate(row);
        if (allowed) {
            onModRoute(0, 0, index);
            // With kParamZoneMask the row can only narrow the parameter's own mask: 0b0110 and a
            // trigger mask of 0b0011 leave 0b0010.
            uint32_t mask = param->auxIndex;
            if (flags & kParamZoneMask)
                mask &= row.triggerZoneMask;
            const uint32_t parts = partsForMask(mask);
            if (index < m_parameterActionLists.size()) {
                auto& actions = m_parameterActionLists[index];
                for (uint64_t p = 0; p < kPartCount; ++p)
                    if (parts & (1u << p))
                        buildLinks(row, p, actions);
            }
            return true;
        }
    }
    if (row.destination.compare(0, 4, "STEP") == 0) {
        for (uint64_t s = 0; s < kAutomSlotCount; ++s) {
            for (uint64_t p = 0; p < kPartCount; ++p) {
                // Each slot and part with a matching, non-empty list gets the row, so one row can
                // drive the same step parameter in several slots.
                std::vector<ParameterAction>* actions = m_automSlots[s].findZoneParameter(p, row.destination.c_str());
                if (!actions || actions->empty())
                    continue;
                onModRoute(1, s, (*actions)[0].type());
                buildLinks(row, p, *actions);
            }
        }
        return true;
    }
    return false;
}

} // namespace QSB
