// Note handling, pedals, modulation and timer steps must not allocate once set up.
#include "AllocationCounter.h"
#include "Fakes.h"
#include "LayerManager.h"
#include "ModAction.h"
#include "QuantumManager.h"
#include "VoiceManager.h"

#include <gtest/gtest.h>

#include <memory>

using namespace QSB;

namespace {

// The part of the synth controller that joins voices, layers and automation.
class MiniController : public VoiceListener {
public:
    MiniController(VoiceManager& vm, LayerManager& lm, tessiv::QuantumManager& qm, ModAction& steps)
        : m_vm(vm), m_lm(lm), m_qm(qm), m_steps(steps)
    {
    }
    // Opens the gate and restarts the step voice before the layers hear of the note, and gives its
    // timer a wait of 0 so that it is due at once. The layers get the key of the note before this
    // one, which is why m_lastKey is written last.
    void voiceStarted(uint64_t part, uint64_t voice, uint8_t key, uint8_t velocity) override
    {
        m_steps.setGate(voice, true);
        m_steps.restartVoice(voice);
        m_qm.rescheduleTimer(m_steps.voice(voice), 0);
        m_velocity.publish(MIDI7Modulator::fromMidi(velocity));
        m_lm.layerVoiceStarted(part, voice, key, m_lastKey);
        m_lastKey = key;
    }
    // A take-over restarts the whole step action, so its timers are rescheduled together by tag
    // instead of one by one. The velocity is not published, and m_lastKey keeps the key of the
    // last started voice.
    void voiceTaken(uint64_t part, uint64_t voice, uint8_t key, uint8_t, bool retrigger) override
    {
        m_steps.restartAll();
        m_qm.rescheduleTag(m_steps.tag(), 0);
        m_lm.layerVoiceTaken(part, voice, key, m_vm.retriggerFlag(), retrigger, m_vm.keyChangeFlag());
    }
    // Runs the same shutdown as a kill, then frees the voice and clears its layer delays.
    // voiceKilled alone does not free the voice.
    void voiceReleased(uint64_t part, uint64_t voice, uint8_t key, uint8_t) override
    {
        voiceKilled(part, voice, key);
        m_vm.freeVoice(voice);
        m_lm.clearDelays(part, voice);
    }
    void voiceKilled(uint64_t part, uint64_t voice, uint8_t) override
    {
        m_steps.setGate(voice, false);
        m_lm.layerVoiceKilled(part, voice);
    }
    void voicePitchChanged(uint64_t part, uint64_t voice) override { m_lm.partVoicePitchChanged(part, voice); }
    void voiceAmplitudeChanged(uint64_t part, uint64_t voice) override { m_lm.partVoiceLevelChanged(part, voice); }

    MIDI7Modulator m_velocity;

private:
    VoiceManager& m_vm;
    LayerManager& m_lm;
    tessiv::QuantumManager& m_qm;
    ModAction& m_steps;
    // 128 lies just above the MIDI keys 0 to 127, so the first note has no real key before it.
    uint8_t m_lastKey = 128;
};

class Ticker : public tessiv::QuantumTimer {
public:
    explicit Ticker(int64_t interval) : m_interval(interval) {}
    int64_t onQuantum(double) override { return m_interval; }

private:
    int64_t m_interval;
};

} // namespace

TEST(NoAllocation, NotesPedalsModulationAndTimerSteps)
{
    tessiv::QuantumManager qm(32);
    qm.setTimeScale(49716.0);
    fwtest::FixedSync sync;
    fwtest::FixedPitch pitch;
    fwtest::RecordingLayerListener layerListener;
    layerListener.recording = false;

    std::vector<uint8_t> stepBlock(kStepBlockBytes), curveBlock(kCurveBlockBytes);
    resetStepBlock(stepBlock.data());
    resetCurveBlock(curveBlock.data());
    for (size_t i = 0; i < kStepDataCount; ++i)
        stepBlock[kStepDataOffset + i] = static_cast<uint8_t>(i % 97);
    AutomSlot slots[2];
    slots[0].setup(0, nullptr);
    slots[1].setup(1, nullptr);
    slots[0].setParameter(AutomDenominator, 64);
    slots[0].setParameter(AutomPlayMode, 1);
    slots[0].setParameter(AutomSwing, 30);
    slots[1].setParameter(AutomDenominator, 64);
    // Nine voices for the steps, one per synth voice linked below, and a single curve voice shared
    // by all nine detune links.
    ModAction steps(9, stepBlock.data(), false, 0);
    ModAction curve(1, curveBlock.data(), true, 1);
    for (auto* a : {&steps, &curve}) {
        AutomSlot& slot = a == &steps ? slots[0] : slots[1];
        a->setZone(&slot.zone(0));
        a->setSlot(&slot);
        a->setPart(0);
        a->setSyncProvider(&sync);
        a->setPitchProvider(&pitch);
        a->setVoicesActive(true);
    }

    LayerManager lm;
    auto* patch = new PatchBase;
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        patch->layers[L] = new LayerBase(L);
        patch->layers[L]->voiceCount = 9;
        patch->layers[L]->active = 1;
        patch->layers[L]->glideAmount = 60;
        patch->layers[L]->delayStart = L == 3 ? 4.0f : 0.0f;
        patch->layers[L]->flags = LayerBase::FlagGatedLevel;
    }
    lm.setPatch(patch);
    lm.init(&layerListener, 1);

    VoiceManager vm;
    MiniController ctrl(vm, lm, qm, steps);
    vm.init(&ctrl, 4);

    // Links: steps drive every layer-1 voice's level, the envelope the voice detune,
    // velocity the voice amplitude.
    auto& ampSteps = *lm.findTarget("L02 AMP (STEPS)", nullptr);
    for (uint64_t v = 0; v < 9; ++v) {
        ModLink l;
        l.source = steps.voice(v);
        l.amount = 0.1f;
        ampSteps[v].addLink(l);
        ModLink e;
        e.source = curve.voice(0);
        e.amount = 0.5f;
        (*vm.findTarget("VOICE DETUNE"))[v].addLink(e);
        ModLink vel;
        vel.source = &ctrl.m_velocity;
        vel.amount = 0.5f;
        (*vm.findTarget("VOICE AMPLITUDE"))[v].addLink(vel);
    }

    // Owning pointers keep each timer's address fixed while the vector grows. The intervals run
    // from 37 to 246 frames in steps of 11, so the timers keep falling due at different moments.
    std::vector<std::unique_ptr<Ticker>> tickers;
    for (int i = 0; i < 20; ++i)
        tickers.push_back(std::make_unique<Ticker>(37 + 11 * i));
    tessiv::OpkTremoloEvent tremolo;
    qm.addTimer(&lm, kLayerTimerTag);
    qm.addTimer(&tremolo, kTremoloTimerTag);
    for (auto& t : tickers)
        qm.addTimer(t.get(), 1000);
    for (size_t v = 0; v < 9; ++v)
        qm.addTimer(steps.voice(v), steps.tag());
    qm.addTimer(curve.voice(0), curve.tag());
    // Layers, tremolo, 20 tickers, nine step voices and one curve voice make 32 entries, exactly
    // the 32 given to the manager; one more timer here trips this check.
    ASSERT_LE(qm.entryCount(), 32u);

    // The counter sees allocations at all.
    tessiv::test::AllocationCounter allocations;
    // The volatile pointer keeps the compiler from dropping the new and delete pair, which it may
    // otherwise do, leaving the count at 0.
    int* volatile probe = new int(1);
    delete probe;
    ASSERT_EQ(allocations.count(), 1u);

    allocations.reset();
    uint64_t rendered = 0;
    for (int i = 0; i < 10000; ++i) {
        int key = 36 + (i * 7) % 48;
        vm.noteOn(key, 1 + i % 127, -1, VoiceManager::ModePlain);
        if (i % 13 == 0)
            vm.controlChange(64, (i / 13) % 2 == 0);
        if (i % 29 == 0)
            vm.controlChange(66, (i / 29) % 2 == 0);
        // Releases the key played four passes earlier, in two passes of three: i = 5 gives 36 + 7
        // = 43, the key of i = 1. For i below 4 the C++ remainder is negative, so 48 is added to
        // stay in range: i = 1 gives 36 - 21 + 48 = 63.
        if (i % 3 != 0)
            vm.noteOff(36 + ((i - 4) * 7) % 48 + (i < 4 ? 48 : 0), 64, -1, VoiceManager::ModePlain);
        if (i % 500 == 0)
            vm.setPitchBend14(i % 128, (i / 128) % 128);
        uint64_t remaining = 64;
        // One call may grant fewer frames than asked, or none, when a timer falls due, so the
        // calls go on until all 64 frames are used up.
        while (remaining > 0) {
            uint64_t n = qm.advance(remaining);
            remaining -= n;
            rendered += n;
        }
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(rendered, 640000u);

    for (auto* a : {&steps, &curve})
        for (size_t v = 0; v < a->voiceCount(); ++v)
            qm.removeTimer(a->voice(v));
    lm.clearTargets();
    // ctrl is destroyed before vm, and its velocity modulator is the source of links held in vm,
    // so these are dropped while both still exist.
    vm.clearTargets();
}
