// The effects a sample instrument's file declares, as three chains of units sorted
// by the bus each effect names: "midi" (event units run before the voices),
// "pre_mix_mono" (one channel in, one out) and everything else after the mix.
// The instrument runs the chains itself; this class creates, attaches, primes,
// feeds presets to and releases them.
//
// Units are owned here: close() destroys each one once, also an effect whose type
// repeated (such an effect plays in its chain but takes no part in resume, suspend,
// priming or presets, which go by type). [loading thread, under the slot's mutex]
#pragma once

#include "Processor.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tessiv::Vexa {

class SerialTarget;

// One effect as the file declares it.
struct InstrumentEffectDescription {
    std::string type;       // a plug-in identifier
    std::string bus;        // "midi", "pre_mix_mono" or any other text (post-mix)
    std::string parameters; // handed to the unit
    uint16_t paramOffset = 0;
};

class InstrumentEffects : public Unit {
public:
    struct Entry {
        std::map<int32_t, CustomData*> blocks; // type code -> the provider's block
        Processor* unit = nullptr;
        uint16_t paramOffset = 0;
    };

    InstrumentEffects() = default;
    ~InstrumentEffects() override;
    InstrumentEffects(const InstrumentEffects&) = delete;
    InstrumentEffects& operator=(const InstrumentEffects&) = delete;

    void setSettings(const EngineSettings* settings) override;
    void resume() override;
    void suspend() override;

    // Creates every effect it can (failures are logged and skipped); each unit's
    // current parameter values go into defaults.
    void init(const std::vector<InstrumentEffectDescription>& effects, ControllerValueMap& defaults,
              CustomDataProvider* provider);
    // Every entered unit processes the events once: empty output, the settings'
    // priming buffers, 0 frames.
    void primeEffects(const EngineEventList& events);
    // Pushes a preset target into the effect whose type equals the target's name;
    // the parameter events (offset by the effect's parameter offset) go to out.
    void setTarget(const SerialTarget& target, EngineEventList& out);
    void close();

    std::vector<Processor*> midiChain;
    std::vector<Processor*> monoPreMixChain;
    std::vector<Processor*> postMixChain;
    std::map<std::string, Entry> entries;

private:
    void destroyUnits();

    const EngineSettings* m_settings = nullptr;
    CustomDataProvider* m_provider = nullptr;
};

} // namespace tessiv::Vexa
