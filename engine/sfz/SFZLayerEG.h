// A voice envelope: a chain of curve segments walked sample-accurately, with
// sustain, release and fast release (cut) states. Segments come from the
// instrument's pool and go back to it when the voice ends.
#pragma once

#include "CurveSegment.h"
#include "SFZModulation.h"

#include <cstddef>
#include <vector>

namespace tessiv::Vexa {

class SFZMIDIManager;

// An envelope's segment: the curve plus its controller-modulated time and level.
struct EGSegment : CurveSegment {
    double total = 0.0; // length in samples fixed at start, rescaled by retime
    const SFZCCModMap* timeMods = nullptr;
    const SFZCCModMap* levelMods = nullptr;

    // Lengths are always whole groups of four.
    bool startModulated(SFZMIDIManager* ctx, double& out, SFZDynamic& timeDyn, double startLevel);
    // Follows a changed modulated time while running, keeping the elapsed fraction.
    void retime(SFZMIDIManager* ctx, double& lvl, SFZDynamic& timeDyn);

private:
    void finishNow(double& lvl);
};

// The pool envelopes take their segments from.
class SegmentStack {
public:
    virtual ~SegmentStack() = default;
    virtual EGSegment* pop() = 0;
    virtual void push(EGSegment* segment) = 0;
    virtual size_t available() const = 0;
};

// A fixed pool of segments in one vector, for tools and tests.
class SegmentVectorPool : public SegmentStack {
public:
    explicit SegmentVectorPool(size_t count);
    EGSegment* pop() override;
    void push(EGSegment* segment) override { m_free.push_back(segment); }
    size_t available() const override { return m_free.size(); }

private:
    std::vector<EGSegment> m_store;
    std::vector<EGSegment*> m_free;
};

// The region's fast-release segment (off_time, off_shape, off_curve).
struct SFZEGOff {
    double time = 0.006;
    float shape = -10.3616f;
    uint8_t curve = kCurveExp10;
};

class SFZLayerEGStateListener {
public:
    virtual void setState(int32_t s) = 0;
    virtual ~SFZLayerEGStateListener() = default;
};

class SFZLayerEG : public SFZIntMod, public SFZLayerEGStateListener {
public:
    enum State : int32_t { Running = 0, Sustaining = 1, Releasing = 2, FastRelease = 3, Finished = 4 };
    // Callers of process pass at most this many samples (kSFZEnvelopeScratch).
    static constexpr int32_t kMaxBlock = 4096;
    static constexpr size_t kMaxPointSegments = 255;

    SFZLayerEG();

    void render(float* out, int32_t count) override;
    void reset() override;
    const SFZModRoutes* targets() const override;
    float process(int32_t count) override;
    // Never goes back: 2 starts the release, 3 the off segment from the current level.
    void setState(int32_t s) override;

    void setContext(SFZMIDIManager* context);
    void setDefinition(const SFZEGDef* definition) { def = definition; }
    // False (and finished, with no segment taken) when the pool cannot supply them all.
    bool buildADSR(const SFZEGOff& off, SegmentStack& pool);
    bool buildPoints(const SFZEGOff& off, SegmentStack& pool);

    int32_t state = Running;
    std::vector<EGSegment*> segments;
    const SFZEGDef* def = nullptr;
    SFZMIDIManager* ctx = nullptr;
    uint8_t current = 0;
    uint8_t sustainIndex = 0;
    uint8_t releaseIndex = 0;
    uint8_t endIndex = 0;
    double level = 0.0;
    SFZDynamic timeDyn;

private:
    EGSegment* append(SegmentStack& pool, float time, float target, float curve, uint8_t type,
                      const SFZCCModMap* timeMods, const SFZCCModMap* levelMods);
    void appendOff(const SFZEGOff& off, SegmentStack& pool);
    bool refuse(SegmentStack& pool, size_t needed);
    void finish(float* out, int32_t count);
};

} // namespace tessiv::Vexa
