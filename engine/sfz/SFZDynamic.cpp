/*
 * Works out a modulated value from a base, live controllers and internal modulators whose depth
 * may itself follow controllers. Actions come from the context's pools and are linked into their
 * owner's list; those for controllers are also registered as listeners. controllerChanged sets a
 * new value or starts a ramp, update advances the ramps and folds everything together, and
 * releaseMods hands the actions back.
 */
#include "SFZMIDIManager.h"
#include "SFZModulation.h"

#include <TVK/Log.h>

#include <cmath>

namespace tessiv::Vexa {

namespace {
double combine(double acc, double v, int32_t mode) { return mode == 0 ? acc + v : acc * v; }

// Attaches one pool action per live source of the map, in ascending controller
// order, each starting at its current (unquantised) value folded into target.
void attachLive(SFZMIDIManager& ctx, const SFZCCModMap& map, SFZExtModList& list, double& target, int32_t mode,
                const char* exhausted)
{
    for (const auto& [controller, entry] : map) {
        // Both callers run applyStaticSources on the map first, so static sources get no action
        // here.
        if (sourceFlags(controller) & SourceStatic)
            continue;
        SFZExtModAction* a = ctx.takeExtAction();
        // Sources attached before the pool ran out stay attached and keep working.
        if (!a) {
            logError(exhausted);
            return;
        }
        list.append(a);
        a->controller = uint16_t(controller & 0x7FF);
        a->ctx = &ctx;
        // Points into the map itself, so the map must outlive the action.
        a->entry = &entry;
        ctx.addListener(a->controller, a);
        a->value = sourceValue(ctx, entry, a->controller) * entry.depth;
        a->remaining = 0;
        a->step = 0.0;
        target = combine(target, a->value, mode);
    }
}

void detachAll(SFZMIDIManager& ctx, SFZExtModList& list)
{
    while (SFZExtModAction* a = list.head) {
        list.remove(a);
        // Unregistered before it returns to the pool, so no controller change reaches an action
        // that has no owner.
        ctx.removeListener(a->controller, a);
        ctx.giveExtAction(a);
    }
}
} // namespace

void SFZExtModAction::controllerChanged()
{
    if (!ctx || !entry)
        return;
    double v = sourceValue(*ctx, *entry, controller) * entry->depth;
    // Rounds down to a multiple of the step: with 0.25, 0.6 becomes 0.5 and -0.6 becomes -0.75.
    if (entry->step > 0.0f)
        v = std::floor(v / entry->step) * entry->step;
    if (entry->smooth != 0.0f) {
        // Starts from where a running ramp stands.
        remaining = rampLength(entry->smooth, ctx->renderAudio.sampleRate);
        // Going from 0.2 to 1.0 over 400 samples gives 0.002 per sample.
        step = (v - value) / remaining;
    } else {
        remaining = 0;
        value = v;
    }
}

void SFZIntModAction::addExtMods(const SFZModRoute& route, SFZIntMod* src, int32_t dynamicMode)
{
    source = src;
    mode = dynamicMode;
    baseDepth = depth = route.depth;
    if (route.depthCC.empty() || !ctx)
        return;
    applyStaticSources(*ctx, route.depthCC, baseDepth, mode != 0);
    // baseDepth stays free of live sources, because update folds them in afresh from it each time.
    depth = baseDepth;
    attachLive(*ctx, route.depthCC, extMods, depth, mode, "SFZIntModAction::addExtMods NO MORE EMA's!");
}

void SFZIntModAction::releaseExtMods()
{
    if (ctx)
        detachAll(*ctx, extMods);
}

double SFZDynamic::sampleRate() const { return ctx ? ctx->renderAudio.sampleRate : 0.0; }

void SFZDynamic::addExtMods(const SFZCCModMap& map)
{
    if (!ctx) {
        value = base;
        return;
    }
    applyStaticSources(*ctx, map, base, mode != 0);
    value = base;
    attachLive(*ctx, map, extMods, value, mode, "SFZDynamic::addExtMods NO MORE EMA's!");
}

void SFZDynamic::addIntMod(const SFZModRoute& route, SFZIntMod* src)
{
    SFZIntModAction* a = ctx ? ctx->takeIntAction() : nullptr;
    if (!a)
        return;
    a->addExtMods(route, src, mode);
    intMods.append(a);
}

void SFZDynamic::releaseMods()
{
    base = value = previous = 0.0;
    if (!ctx)
        return;
    detachAll(*ctx, extMods);
    while (SFZIntModAction* a = intMods.head) {
        intMods.remove(a);
        // The depth sources go back first, while the action still belongs to this owner.
        a->releaseExtMods();
        ctx->giveIntAction(a);
    }
}

void SFZDynamic::update(int32_t samples)
{
    previous = value;
    // Starting from base keeps contributions from piling up across calls. In mode 0, base 1, a
    // controller at 0.5 and a modulator at 0.25 with depth 2 give 1 + 0.5 + 0.5 = 2.
    double acc = base;
    if (mode == 0 || mode == 1) {
        for (SFZExtModAction* a = extMods.head; a; a = a->ownerNext) {
            a->advance(samples);
            acc = combine(acc, a->value, mode);
        }
        for (SFZIntModAction* m = intMods.head; m; m = m->ownerNext) {
            double d = m->baseDepth;
            for (SFZExtModAction* a = m->extMods.head; a; a = a->ownerNext) {
                a->advance(samples);
                d = combine(d, a->value, m->mode);
            }
            m->depth = d;
            acc = combine(acc, d * (m->source ? m->source->value : 0.0f), mode);
        }
    }
    // Limits apply to the final sum or product, so partial results may pass them on the way.
    value = acc > maximum ? maximum : (acc < minimum ? minimum : acc);
}

} // namespace tessiv::Vexa
