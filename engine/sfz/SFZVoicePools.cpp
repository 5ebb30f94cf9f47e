/*
 * Owns fixed arrays of layers, envelopes, segments, LFOs, variables and filters, and lends them to
 * voices through free lists. resetPools fills those lists, then setupSharedModulators takes out
 * the modulators that voices share. startLayer builds a voice: it takes a layer, attaches effects
 * and modulators, connects the routes, builds the amplitude envelope and starts the layer last.
 * releaseLayer gives everything back except the shared modulators, which stay out until the next
 * resetPools. Each layer also has a slot in one session block, where its playback record lives.
 */
#include "SFZVoicePools.h"

#include "SFZFile.h"
#include "SFZLayerEffect.h"
#include "SFZMIDIManager.h"

#include <TVK/Log.h>

#include <algorithm>
#include <cstring>

namespace tessiv::Vexa {

namespace {
// Envelopes numbered below this are built from their points; those from here on are built as ADSR.
constexpr uint16_t kFirstNonPointEG = 4096;

SFZEGOff offOf(const SFZRegion& r) { return SFZEGOff{r.off_time, r.off_shape, r.off_curve}; }

// Scopes 0 and 2 restart with each note. Scope 1 restarts only while the context counts no keys
// down, so without a context it does not restart.
bool restartsWithNote(uint16_t scope, const SFZMIDIManager* ctx)
{
    return scope == 0 || scope == 2 || (scope == 1 && ctx && ctx->keysDown == 0);
}
} // namespace

// The table must hold 1024 floats. Each value is divided by divisor and held for 1024 / count
// entries: values 0, 50, 100, -100 with divisor 100 give four runs of 256 entries at 0, 0.5, 1 and
// -1. A count outside 1 to 1024 or above available, or null values, leaves the table as it was;
// divisor 0 counts as 1.
void fillUserWavetable(float* table, const int32_t* values, uint32_t count, uint32_t available, int32_t divisor)
{
    if (count < 1 || count > 1024 || count > available || !values)
        return;
    const float d = float(divisor == 0 ? 1 : divisor);
    const uint32_t run = 1024 / count;
    for (uint32_t i = 0; i < count; ++i) {
        const float v = float(values[i]) / d;
        std::fill(table + i * run, table + (i + 1) * run, v);
    }
}

// Only allocates; nothing can be taken from the free lists until resetPools has filled them.
SFZVoicePools::SFZVoicePools()
    : m_layers(new SFZLayer[kLayers]), m_envelopes(new SFZLayerEG[kEnvelopes]),
      m_segments(new EGSegment[kSegments]), m_lfos(new SFZLayerLFO[kLFOs]),
      m_variables(new SFZLayerVAR[kVariables]), m_filters(new SFZLayerFilter[kFilters])
{
    for (size_t i = 0; i < kSegments; ++i)
        m_segments[i].type = kCurveLinear;
    allocateVoiceSessions(kDefaultSessionSize);
}

SFZVoicePools::~SFZVoicePools()
{
    // Controller listeners point into the pools: detach them while the context lives.
    for (size_t i = 0; i < kLayers; ++i)
        if (!m_layers[i].free())
            releaseLayer(&m_layers[i]);
}

// Returns null once all segments are lent out, so users must check the result.
EGSegment* SFZVoicePools::pop()
{
    if (EGSegment* s = freeSegments.pop())
        return s;
    logError("SFZInstrument::popSegment OUT!");
    return nullptr;
}

void SFZVoicePools::push(EGSegment* segment)
{
    if (segment)
        freeSegments.push(segment);
}

// The block only grows: false means the present one is already large enough and nothing changed.
bool SFZVoicePools::allocateVoiceSessions(uint32_t size)
{
    if (m_sessionSize >= size)
        return false;
    // A session must hold the whole playback record.
    const size_t bytes = std::max<size_t>(size, sizeof(SFZSourceState));
    // Rounds up to a multiple of 16 so that slots keep a common spacing: 2050 bytes become 2064.
    const size_t stride = (bytes + 15) & ~size_t(15);
    // Both allocations come before any voice is rebound, so if one throws, the old block stays in
    // use. The new block starts zeroed.
    std::unique_ptr<uint8_t[]> block(new uint8_t[stride * kLayers]());
    std::vector<SFZSourceState*> sessions(kLayers);
    for (size_t i = 0; i < kLayers; ++i)
        sessions[i] = reinterpret_cast<SFZSourceState*>(block.get() + i * stride);
    // Voices never point into a freed block: they are rebound to the new one.
    for (size_t i = 0; i < kLayers; ++i)
        if (m_layers[i].state)
            m_layers[i].bind(m_layers[i].ctx, sessions[i], size);
    // This frees the old block, so the rebinding above has to come first.
    m_sessionBlock = std::move(block);
    m_sessions = std::move(sessions);
    m_sessionSize = size;
    return true;
}

SFZSourceState* SFZVoicePools::session(size_t layer) const { return layer < m_sessions.size() ? m_sessions[layer] : nullptr; }

void SFZVoicePools::bindLayers(SFZMIDIManager* ctx)
{
    for (size_t i = 0; i < kLayers; ++i)
        m_layers[i].bind(ctx, m_sessions[i], m_sessionSize);
}

void SFZVoicePools::returnSegments(SFZLayerEG& eg)
{
    for (EGSegment* s : eg.segments)
        push(s);
    eg.segments.clear();
}

// Takes everything back whoever holds it, which also empties the shared tables;
// setupSharedModulators has to run again afterwards.
void SFZVoicePools::resetPools(SFZMIDIManager* ctx)
{
    m_ctx = ctx;
    sharedEnvelopes.clear();
    sharedLFOs.clear();
    globalModulators.clear();

    freeLayers.clear();
    for (size_t i = 0; i < kLayers; ++i) {
        SFZLayer& l = m_layers[i];
        // The modulators are not returned one by one, since the loops below push each pool's whole
        // array again.
        l.mods.clear();
        l.reset();
        returnSegments(l.ampEG);
        l.ampEG.reset();
        l.ampEG.state = SFZLayerEG::Running;
        l.bind(ctx, m_sessions[i], m_sessionSize);
        freeLayers.push(&l);
    }
    freeEnvelopes.clear();
    for (size_t i = 0; i < kEnvelopes; ++i) {
        SFZLayerEG& e = m_envelopes[i];
        returnSegments(e);
        e.reset();
        e.setContext(ctx);
        e.kind = kSFZKindEnvelope;
        e.notPerVoice = e.pendingStart = 0;
        freeEnvelopes.push(&e);
    }
    // The loops above pushed the segments that were in use. Clearing after them and then pushing
    // the whole array puts each segment on the list exactly once.
    freeSegments.clear();
    for (size_t i = 0; i < kSegments; ++i)
        freeSegments.push(&m_segments[i]);
    freeLFOs.clear();
    for (size_t i = 0; i < kLFOs; ++i) {
        m_lfos[i].reset();
        m_lfos[i].setContext(ctx);
        m_lfos[i].kind = kSFZKindLFO;
        m_lfos[i].notPerVoice = m_lfos[i].pendingStart = 0;
        freeLFOs.push(&m_lfos[i]);
    }
    freeVariables.clear();
    for (size_t i = 0; i < kVariables; ++i) {
        m_variables[i].reset();
        m_variables[i].setContext(ctx);
        m_variables[i].kind = kSFZKindVariable;
        freeVariables.push(&m_variables[i]);
    }
    freeFilters.clear();
    for (size_t i = 0; i < kFilters; ++i) {
        m_filters[i].release();
        m_filters[i].bindContext(ctx);
        freeFilters.push(&m_filters[i]);
    }
}

bool SFZVoicePools::buildEnvelope(SFZLayerEG& eg, const SFZRegion& r, bool fromPoints)
{
    // A shared envelope that restarts still holds the segments of its last build; they go back
    // before new ones are taken.
    returnSegments(eg);
    return fromPoints ? eg.buildPoints(offOf(r), *this) : eg.buildADSR(offOf(r), *this);
}

// When a pool runs dry, the remaining definitions of that kind get no shared modulator, and the
// setup functions then skip them for each voice.
void SFZVoicePools::setupSharedModulators(const SFZFile* file)
{
    if (!file)
        return;
    for (const auto& [n, def] : file->globalLFOs) {
        SFZLayerLFO* lfo = freeLFOs.pop();
        if (!lfo)
            break;
        lfo->kind = n;
        lfo->notPerVoice = 1;
        lfo->setDefinition(&def);
        sharedLFOs[n] = lfo;
        globalModulators[n] = lfo;
    }
    for (const auto& [n, def] : file->globalEnvelopes) {
        SFZLayerEG* eg = freeEnvelopes.pop();
        if (!eg)
            break;
        eg->kind = n;
        // This flag makes releaseLayer leave the modulator alone when one of its voices ends.
        eg->notPerVoice = 1;
        eg->setDefinition(&def);
        sharedEnvelopes[n] = eg;
        globalModulators[n] = eg;
    }
}

bool SFZVoicePools::isShared(const SFZIntMod* m) const { return m->notPerVoice != 0; }

void SFZVoicePools::setupEG(const SFZRegion& r, SFZLayer& layer)
{
    for (const auto& [n, def] : r.egs) {
        if (def.targets.empty())
            continue;
        // Envelopes, LFOs and variables fill the same list, so many envelopes leave less room for
        // the other two.
        if (layer.mods.size() >= size_t(kSFZLayerMods)) {
            logError("setupEG TOO MANY MODS FOR this layer!!");
            return;
        }
        if (n < kFirstNonPointEG && def.points.empty())
            continue;
        SFZLayerEG* eg = nullptr;
        if (def.scope == 0) {
            eg = freeEnvelopes.pop();
            if (!eg)
                continue;
            // The number goes in the upper 16 bits and the type in the lower: envelope 5 gives
            // 0x00050000 | kSFZKindEnvelope. returnModulator picks the pool by the lower half.
            eg->kind = int32_t(uint32_t(n) << 16 | uint32_t(kSFZKindEnvelope));
            eg->state = SFZLayerEG::Running;
            eg->setDefinition(&def);
            layer.listeners.push_back(eg);
            buildEnvelope(*eg, r, n < kFirstNonPointEG);
        } else {
            const auto it = sharedEnvelopes.find(n);
            if (it == sharedEnvelopes.end())
                continue;
            eg = it->second;
            // Without a restart, the voice joins the shared envelope wherever it currently stands.
            if (restartsWithNote(def.scope, m_ctx)) {
                eg->state = SFZLayerEG::Running;
                buildEnvelope(*eg, r, n < kFirstNonPointEG);
            }
        }
        layer.mods.push_back(eg);
    }
}

void SFZVoicePools::setupLFO(const SFZRegion& r, SFZLayer& layer)
{
    for (const auto& [n, def] : r.lfos) {
        if (def.targets.empty())
            continue;
        if (layer.mods.size() >= size_t(kSFZLayerMods)) {
            logError("setupLFO TOO MANY MODS FOR this layer!!");
            return;
        }
        SFZLayerLFO* lfo = nullptr;
        if (def.scope == 0) {
            lfo = freeLFOs.pop();
            if (!lfo)
                return;
            lfo->kind = int32_t(uint32_t(n) << 16 | uint32_t(kSFZKindLFO));
            lfo->setDefinition(&def);
        } else {
            const auto it = sharedLFOs.find(n);
            if (it == sharedLFOs.end())
                continue;
            lfo = it->second;
        }
        layer.mods.push_back(lfo);
        // Only marked here; startLayer calls start() once all routes are connected.
        if (restartsWithNote(def.scope, m_ctx))
            lfo->pendingStart = 1;
    }
}

void SFZVoicePools::setupVAR(const SFZRegion& r, SFZLayer& layer)
{
    for (const auto& [n, def] : r.vars) {
        // Checked before anything else so that the pop below cannot return null.
        if (freeVariables.empty())
            return;
        if (def.targets.empty())
            continue;
        if (layer.mods.size() >= size_t(kSFZLayerMods)) {
            logError("setupVAR TOO MANY MODS FOR this layer!!");
            return;
        }
        SFZLayerVAR* var = freeVariables.pop();
        var->kind = int32_t(uint32_t(n) << 16 | uint32_t(kSFZKindVariable));
        var->setDefinition(&def);
        layer.mods.push_back(var);
        var->start();
    }
}

// A route code holds the kind in bits 0 to 7, a parameter in bits 8 to 15 and an index in bits 16
// to 31. 0x00020301 is kind 1, parameter 3, index 2: parameter 3 of filter slot 2. Kinds without a
// case are ignored.
void SFZVoicePools::connectModulator(SFZLayer& layer, SFZIntMod* m)
{
    const SFZModRoutes* routes = m->targets();
    if (!routes)
        return;
    for (const auto& [code, route] : *routes) {
        const uint32_t kind = code & 0xFF, param = (code >> 8) & 0xFF;
        const uint32_t index = (code >> 16) & 0xFFFF;
        switch (kind) {
        case 0: {
            // Indices past the voice's targets are dropped, never wrapped.
            const uint32_t target = param + index;
            if (target < uint32_t(kSFZLayerTargets))
                layer.addModulation(int32_t(target), route, m);
            break;
        }
        case 1:
            // A slot is null when its unit is disabled or the filter pool ran dry; the route is
            // then dropped.
            if (index < uint32_t(kSFZLayerFilters) && layer.filters[index])
                layer.filters[index]->addModulation(int32_t(param), route, m);
            break;
        case 3:
        case 4: {
            const uint32_t wanted = index << 16 | (kind == 3 ? kSFZKindLFO : kSFZKindVariable);
            // Searches the voice's own list, so the modulator aimed at must already be in it; if
            // it is not, the route has no effect.
            for (SFZIntMod* other : layer.mods)
                if (uint32_t(other->kind) == wanted) {
                    if (auto* target = dynamic_cast<SFZIntModulated*>(other))
                        target->addModulation(int32_t(param), route, m);
                    break;
                }
            break;
        }
        default:
            break;
        }
    }
}

// Returns null when no layer is free or the amplitude envelope cannot be built. Running out of
// filters or modulators does not stop the voice; it starts without them.
SFZLayer* SFZVoicePools::startLayer(const SFZRegion& r, uint8_t k, int32_t noteId, double extraCents, uint8_t engineByte)
{
    SFZLayer* l = freeLayers.pop();
    if (!l)
        return nullptr;
    SFZLayer& layer = *l;
    if (r.decim != 0.0f || r.bitred != 0.0f || !r.decimCC.empty() || !r.bitredCC.empty())
        layer.effects.emplace_back(&sfzLayerBRD, &layer.dynTargets[TargetDecim]);

    const float velocity = m_ctx ? m_ctx->controller(131) : 0.0f;
    for (int32_t i = 0; i < kSFZLayerFilters && !freeFilters.empty(); ++i) {
        // Slots 0 to 2 are the EQ bands and later ones the filters, so slot 4 is r.filter[1].
        const SFZFilterDef& unit = i < 3 ? r.eq[size_t(i)] : r.filter[size_t(i - 3)];
        if (!unit.enabled)
            continue;
        SFZLayerFilter* f = freeFilters.pop();
        f->setParams(&unit);
        f->velocity = velocity;
        layer.effects.emplace_back(f, nullptr);
        layer.filters[size_t(i)] = f;
    }
    if (r.source && r.source->channelCount() > 1 && (r.width != 1.0f || !r.widthCC.empty()))
        layer.effects.emplace_back(&sfzLayerWidth, &layer.dynTargets[TargetWidth]);

    if (!r.egs.empty() || !r.lfos.empty() || !r.vars.empty()) {
        setupEG(r, layer);
        setupLFO(r, layer);
        setupVAR(r, layer);
        // Runs after all three setups because a route may aim at an LFO or variable that is added
        // later than its source.
        for (SFZIntMod* m : layer.mods)
            connectModulator(layer, m);
        for (SFZIntMod* m : layer.mods)
            if (m->pendingStart)
                m->start();
    }

    layer.ampEG.setDefinition(&r.ampeg);
    layer.ampEG.state = SFZLayerEG::Running;
    if (!buildEnvelope(layer.ampEG, r, !r.ampeg.points.empty())) {
        // Without its amplitude envelope the voice would never end: it is not started.
        releaseLayer(l);
        return nullptr;
    }

    for (auto& [effect, target] : layer.effects)
        effect->setup(r, k, target);
    // Comes last, when effects, routes and envelope are all in place.
    layer.start(&r, k, engineByte, noteId, extraCents);
    return l;
}

// For modulators of a single voice only: a shared one carries its bare number as kind, which does
// not name a pool. kind is read after reset(), so reset() must leave it unchanged.
void SFZVoicePools::returnModulator(SFZIntMod* m)
{
    m->reset();
    const uint32_t kind = uint32_t(m->kind) & 0xFFFF;
    if (kind == uint32_t(kSFZKindEnvelope)) {
        auto* eg = static_cast<SFZLayerEG*>(m);
        returnSegments(*eg);
        freeEnvelopes.push(eg);
    } else if (kind == uint32_t(kSFZKindLFO)) {
        freeLFOs.push(static_cast<SFZLayerLFO*>(m));
    } else if (kind == uint32_t(kSFZKindVariable)) {
        freeVariables.push(static_cast<SFZLayerVAR*>(m));
    }
}

// Also undoes a half-built voice when startLayer fails, so it has to cope with empty filter slots
// and a short modulator list.
void SFZVoicePools::releaseLayer(SFZLayer* layer)
{
    if (!layer)
        return;
    for (SFZIntMod* m : layer->mods)
        if (!isShared(m))
            returnModulator(m);
    layer->mods.clear();
    for (SFZLayerFilter* f : layer->filters)
        if (f) {
            f->release();
            freeFilters.push(f);
        }
    // The loops above read the layer's modulators and filters, so the layer is reset only after
    // them.
    layer->reset();
    returnSegments(layer->ampEG);
    layer->ampEG.reset();
    freeLayers.push(layer);
}

} // namespace tessiv::Vexa
