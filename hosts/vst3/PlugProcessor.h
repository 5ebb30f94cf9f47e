// The instrument's VST3 audio processor ("Audio Module Class").
//
// It owns the engine-library client through a shared holder, creates the engine in
// initialize, forwards the host's audio settings, turns every process call into one
// engine process call (opcode 42, record version 2), reads and writes the component
// state, and tells the controller where its client is: "CastineHandle" carries a
// registry token, never an address (HolderRegistry.h).
//
// Threads: process runs on the host's audio thread and allocates nothing; every
// other operation runs on the host's main thread. The holder's edit parameter and
// bypass flag are atomics shared with the controller and getState.
//
// Files: PlugProcessor.cpp (lifecycle, settings, process), PlugProcessorState.cpp.
#pragma once

#include "AudioEffect.h"
#include "HolderRegistry.h"
#include "Vst3Product.h"

#include "EngineBoundary.h"

#include <atomic>
#include <cstdint>

namespace vst3module {

class PlugProcessor : public Steinberg::Vst::AudioEffect {
public:
    PlugProcessor();
    ~PlugProcessor() override;

    static Steinberg::FUnknown* createInstance(void*);

    // The engine callback the processor keeps registered only during start-up.
    static int32_t noopHostCallback(uint32_t, const void*, void*, int32_t, int32_t, int32_t, float, void*) { return 0; }

    Steinberg::tresult receiveText(const Steinberg::char8* text) override;
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;

private:
    tessiv::VEXAWrapper* client() const { return m_holder->wrapper; }
    void sendHandle();
    void logLine(const char* text, int level = 1);

    // Process steps. [audio thread]
    void applyContext(const Steinberg::Vst::ProcessContext& context, Steinberg::int32 frames);
    void collectParameterChanges(Steinberg::Vst::IParameterChanges* changes);
    void collectHostEvents(Steinberg::Vst::IEventList* events);
    void mergePending();
    // How a collected event goes on: straight into the pending arrays; counted, then
    // taken, carried or folded as the thinner plans a call over the room; or waiting
    // behind others.
    enum class Emit { Direct, Count, Keep, Wait };
    void emit(EngineEvent* pending, uint32_t& count, const EngineEvent& e, uint64_t stream);
    void thinPending(Steinberg::Vst::ProcessData& data);
    void clearEventList();
    static void zeroOutputs(Steinberg::Vst::ProcessData& data);

    // State. [main thread]
    Steinberg::tresult loadChunk(Steinberg::IBStream* stream, uint32_t length, int64_t bytesLeft);

    // Lines the audio thread could not write, written now. [main thread]
    void reportAudioProblems(bool finish = false) { m_holder->reportAudioProblems(finish); }

    std::shared_ptr<Vst3Holder> m_holder;
    uint64_t m_token = 0;

    // Events of the current call: parameter events in queue order and host events
    // in list order, each sorted stably by offset before they are merged.
    EngineEvent m_paramEvents[kMaxPendingEvents];
    uint32_t m_paramCount = 0;
    EngineEvent m_hostEvents[kMaxPendingEvents];
    uint32_t m_hostCount = 0;
    EngineEvent m_sortScratch[kMaxPendingEvents];
    // Both kinds merged by offset, before they take the list's room.
    EngineEvent m_merged[2 * kMaxPendingEvents];
    Emit m_emitMode = Emit::Direct;
    bool m_pendingFull = false;
    bool m_hostEventsSeen = false;
    EventThinner m_thinner;
    // What did not fit the room of earlier calls, in order, and the points folded.
    EventCarry m_carry;
    uint64_t m_folded = 0;
    EngineEventListRecord m_eventList{};

    uint64_t m_sampleRate = 44100;
    int64_t m_maxBlock = 2048;
    bool m_noteIdsInUse = true;
    // The mode of the last setupProcessing, and whether processing was switched off
    // since the engine last started afresh.
    std::atomic<bool> m_offline{false};
    std::atomic<bool> m_stopped{false};
    // Every processing state as a new instance's: on the main thread the engine is
    // suspended and resumed; on the audio thread its next block restarts, without waiting.
    void restartEngine(bool audioThread);
    // The restart puts every channel's bend and pedals (sustain, sostenuto) at rest;
    // the host's copies of those proxies go back to rest with the next process call
    // that can carry output changes. Bits 0 to 15: the channels' bend proxies; bit
    // 16: the first-channel one; 17 to 32: the channels' sustain; 33 to 48: their
    // sostenuto. [audio thread, except the request flag]
    void noteRest(uint32_t bit, bool atRest);
    void reportAtRest(Steinberg::Vst::IParameterChanges* changes, Steinberg::Vst::IParameterChanges* incoming);
    uint64_t m_awayFromRest = 0;
    std::atomic<bool> m_restarted{false};
    // Written by process (parameter 9000) and setState, read by getState.
    std::atomic<bool> m_bypassed{false};
};

} // namespace vst3module
