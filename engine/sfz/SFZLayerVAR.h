// A voice variable: one signal combined from controllers and routed modulators,
// which several targets can then share.
#pragma once

#include "SFZLayerLFO.h"

namespace tessiv::Vexa {

class SFZLayerVAR : public SFZIntMod, public SFZIntModulated {
public:
    SFZLayerVAR();

    void start() override;
    void reset() override;
    const SFZModRoutes* targets() const override { return def ? &def->targets : nullptr; }
    float process(int32_t count) override;
    // Only target 0 (the sum) exists.
    void addModulation(int32_t target, const SFZModRoute& route, SFZIntMod* source) override;

    void setContext(SFZMIDIManager* context) { sum.setModContext(context); }
    void setDefinition(const SFZVARDef* definition) { def = definition; }

    const SFZVARDef* def = nullptr;
    SFZDynamic sum;
};

} // namespace tessiv::Vexa
