/*
 * Folds controllers and routed modulators into one signal: start picks the combine mode and
 * attaches the controller map, process updates the sum.
 */
#include "SFZLayerVAR.h"

#include "SFZCurves.h"

namespace tessiv::Vexa {

SFZLayerVAR::SFZLayerVAR()
{
    kind = kSFZKindVariable;
    sum.minimum = -999999999.0;
    sum.maximum = 999999999.0;
}

void SFZLayerVAR::addModulation(int32_t target, const SFZModRoute& route, SFZIntMod* source)
{
    if (target == 0)
        sum.addIntMod(route, source);
}

void SFZLayerVAR::start()
{
    if (!def)
        return;
    sum.mode = def->combine == VEXA_COMBINE_ADD ? VEXA_COMBINE_ADD : VEXA_COMBINE_MULT;
    // The base is neutral for its mode, 0 when adding and 1 when multiplying, so the sources alone
    // shape the result.
    sum.base = sum.mode == VEXA_COMBINE_ADD ? 0.0 : 1.0;
    if (!def->cc.empty())
        sum.addExtMods(def->cc);
    else
        sum.value = sum.base;
    value = process(0);
}

float SFZLayerVAR::process(int32_t count)
{
    sum.update(count);
    return float(sum.value);
}

void SFZLayerVAR::reset()
{
    sum.releaseMods();
    def = nullptr;
}

} // namespace tessiv::Vexa
