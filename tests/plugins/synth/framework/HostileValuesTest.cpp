// Values a host or an edited block can send: nothing may hang, read outside its
// arrays or hand on a non-finite value.
#include "Fakes.h"
#include "LayerManager.h"
#include "ModAction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace QSB;

namespace {

// Comparisons with NaN are false, so a clamp written only as "below low" and "above high" lets it
// through; that is why it gets its own cases.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Converting a float to an integer type that cannot hold it is undefined in C++, so these values
// have to be limited before they reach a narrow integer field, not after.
const float kHostile[] = {kNaN, -1e9f, 1e9f, std::numeric_limits<float>::infinity()};

// Reads the source's value at each update and counts the non-finite ones. Touches do not count as
// updates.
class FiniteTap : public ModListener {
public:
    void update(Modulator* source, bool) override
    {
        ++updates;
        if (!std::isfinite(source->value()))
            ++nonFinite;
    }
    void touched(Modulator*, int, int) override {}
    uint64_t updates = 0;
    uint64_t nonFinite = 0;
};

// One automation slot with its block and the action that plays it. The action is given pointers to
// the other members, so it is declared last: members are destroyed in reverse order, and it goes
// before what it points to.
struct Rig {
    explicit Rig(int32_t blockType)
    {
        if (blockType == kStepBlockType) {
            block.assign(kStepBlockBytes, 0);
            resetStepBlock(block.data());
        } else {
            block.assign(kCurveBlockBytes, 0);
            resetCurveBlock(block.data());
        }
        slot.setup(0, nullptr);
    }
    // Kept apart from the constructor so that a test can first spoil the block or the slot. It has
    // to run before drive(), which uses the action.
    void build()
    {
        action = std::make_unique<ModAction>(9, block.data(), false, 0);
        action->setZone(&slot.zone(0));
        action->setSlot(&slot);
        action->setPart(0);
        action->setSyncProvider(&sync);
        action->setPitchProvider(&pitch);
        // One tap listens to all voices, so its counts are sums over them.
        for (size_t v = 0; v < action->voiceCount(); ++v)
            action->voice(v)->addListener(&tap);
    }
    // Two seconds at 48 kHz; false when the driving loop stalls.
    bool drive()
    {
        tessiv::QuantumManager m;
        m.setTimeScale(48000.0);
        action->setGate(0, true);
        action->restartAll();
        for (size_t v = 0; v < action->voiceCount(); ++v)
            m.addTimer(action->voice(v), action->tag());
        uint64_t calls = 0;
        while (m.now() < 96000) {
            // The gate closes after the first second, so the second half runs with the gate off.
            // The call repeats on each later pass, so closing a closed gate has to be harmless.
            if (m.now() > 48000)
                action->setGate(0, false);
            // The last step is cut to end exactly at 96000: with full steps, 187 calls reach 95744
            // and the next asks for 256.
            m.advance(std::min<uint64_t>(512, 96000 - m.now()));
            // Full steps need only 188 calls. The limit leaves ample room for an advance that
            // moves less than asked, yet still ends the loop when the clock stops moving.
            if (++calls > 2000000)
                return false;
        }
        return true;
    }

    std::vector<uint8_t> block;
    AutomSlot slot;
    fwtest::FixedSync sync;
    fwtest::FixedPitch pitch;
    FiniteTap tap;
    std::unique_ptr<ModAction> action;
};

} // namespace

TEST(HostileValues, SwingAndSpeedStayWherePlayingIsPossible)
{
    struct Case { uint32_t param; float value; float readBack; };
    // Finite values go to the nearest limit: swing stays within 0.95 either way, speed between
    // 0.25 and 8. NaN has no nearest limit and reads back as a neutral value, 0 for swing and 1
    // for speed.
    for (const Case& c : {Case{AutomSwing, 200, 0.95f}, Case{AutomSwing, -200, -0.95f}, Case{AutomSwing, kNaN, 0},
                          Case{AutomSpeed, 0, 0.25f}, Case{AutomSpeed, kNaN, 1}, Case{AutomSpeed, 1e9f, 8}}) {
        SCOPED_TRACE(::testing::Message() << "parameter " << c.param << " value " << c.value);
        for (int32_t type : {kStepBlockType, kCurveBlockType}) {
            Rig rig(type);
            rig.slot.setParameter(AutomPlayMode, 2);
            rig.slot.setParameter(c.param, c.value);
            EXPECT_EQ(rig.slot.parameter(c.param), c.readBack);
            rig.build();
            ASSERT_TRUE(rig.drive());
            // Without any update the check for non-finite values would pass while testing nothing.
            EXPECT_GT(rig.tap.updates, 0u);
            EXPECT_EQ(rig.tap.nonFinite, 0u);
            for (size_t v = 0; v < 9; ++v)
                EXPECT_TRUE(std::isfinite(rig.slot.zone(0).stepLength(v)));
        }
    }
}

TEST(HostileValues, ModulatedSpeedIsClampedToo)
{
    Rig rig(kStepBlockType);
    // This value enters through the zone's listener callback and not through the slot's
    // setParameter, so the same limits have to hold on that path too: 0 becomes 0.25 and NaN
    // becomes 1.
    rig.slot.zone(0).actionValue(3, AutomSpeed, true, 0.0f);
    EXPECT_EQ(rig.slot.zone(0).speed(3), 0.25f);
    rig.slot.zone(0).actionValue(3, AutomSpeed, true, kNaN);
    EXPECT_EQ(rig.slot.zone(0).speed(3), 1.0f);
}

TEST(HostileValues, EditedCurveBlocksCannotReachOutsideThePoints)
{
    struct Case { uint32_t count; float duration, level, shape; };
    const float inf = std::numeric_limits<float>::infinity();
    // The cases mix stored counts from 0 to 5000 with durations, levels and shapes that are zero,
    // huge, infinite or NaN.
    for (const Case& c : {Case{0, 0.5f, 0.5f, 1}, Case{5000, 0.01f, 0.9f, -3}, Case{6, 0.2f, 0.7f, kNaN},
                          Case{6, kNaN, kNaN, 1e30f}, Case{7, inf, -inf, -inf}, Case{256, 0, 0.5f, 0}}) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " shape " << c.shape);
        Rig rig(kCurveBlockType);
        // Fills all points, also those past the stored count, so a read beyond the count meets the
        // case's values as well. Even points keep level 0.1 and odd ones take the case's level.
        for (uint32_t i = 0; i < kCurveMaxPoints; ++i)
            writeCurvePoint(rig.block.data(), i, {c.duration, i % 2 ? c.level : 0.1f, c.shape, uint8_t(i % 2 ? 10 : 11)});
        setCurvePointCount(rig.block.data(), c.count);
        rig.slot.setParameter(AutomPlayMode, 1);
        rig.slot.setParameter(AutomLoopIn, 1);
        // Loop end 300 lies past the stored count in every case except 5000.
        rig.slot.setParameter(AutomLoopOut, 300);
        rig.build();
        ASSERT_TRUE(rig.drive());
        EXPECT_EQ(rig.tap.nonFinite, 0u);
        // Point 3 is read for every count, 0 included. The shape must come back finite and within
        // 50 either way, even where NaN, an infinity or 1e30 was written.
        CurvePoint p = curvePoint(rig.block.data(), 3);
        EXPECT_TRUE(std::isfinite(p.shape) && std::fabs(p.shape) <= 50.0f);
    }
}

TEST(HostileValues, EveryIntegerSlotFieldTakesAnyHostValue)
{
    const uint32_t params[] = {AutomFrame, AutomPlayMode, AutomSyncMode, AutomStepCount, AutomSpeed, AutomNumerator,
                               AutomDenominator, AutomLoopIn, AutomLoopOut, AutomDelay, AutomTrigger, AutomRamp,
                               AutomSwing};
    for (float hostile : kHostile) {
        for (int32_t type : {kStepBlockType, kCurveBlockType}) {
            SCOPED_TRACE(::testing::Message() << "value " << hostile << " block " << type);
            Rig rig(type);
            for (uint32_t p : params)
                rig.slot.setParameter(p, hostile);
            // A second loop, so that each field is read only after all of them have taken the
            // hostile value.
            for (uint32_t p : params)
                EXPECT_TRUE(std::isfinite(rig.slot.parameter(p))) << p;
            // Holds for -1e9 and NaN too: a slot never ends up with zero steps.
            EXPECT_GE(rig.slot.stepCount(), 1u);
            rig.build();
            ASSERT_TRUE(rig.drive());
            EXPECT_EQ(rig.tap.nonFinite, 0u);
        }
    }
}

namespace {

class CountingLayers : public fwtest::RecordingLayerListener {};

} // namespace

TEST(HostileValues, LayerVoiceCountChangesWhileNotesSound)
{
    CountingLayers listener;
    listener.recording = false;
    LayerManager lm;
    auto* patch = new PatchBase;
    for (uint64_t L = 0; L < kLayerCount; ++L) {
        patch->layers[L] = new LayerBase(L);
        patch->layers[L]->voiceCount = 9;
        patch->layers[L]->active = 1;
        patch->layers[L]->glideAmount = 80;
        patch->layers[L]->delayStart = 5;
        // Glide, delayed start and gated level are all switched on, so the voices carry state of
        // each kind when the count changes.
        patch->layers[L]->flags = LayerBase::FlagGatedLevel;
    }
    lm.setPatch(patch);
    lm.init(&listener, 1);
    for (uint64_t v = 0; v < 9; ++v)
        lm.layerVoiceStarted(0, v, static_cast<uint8_t>(60 + v), 59);
    // Shrinks the layers to one voice after nine have started, which leaves voices 1 to 8 beyond
    // the count.
    for (uint64_t L = 0; L < kLayerCount; ++L)
        lm.setParameter(L, LayerManager::IdVoiceCount, 1);
    // Voices beyond the count still go through take-over, tick, kill and query. The target list is
    // indexed up to 8 as well, so it has to keep nine entries while the count is 1.
    for (uint64_t v = 0; v < 9; ++v) {
        lm.layerVoiceTaken(0, v, static_cast<uint8_t>(70 + v), true, true, true);
        lm.onQuantum(48000.0);
        (*lm.findTarget("L02 AMP", nullptr))[v].setBase(0.5f);
        lm.layerVoiceKilled(0, v);
        lm.clearDelays(0, v);
        EXPECT_TRUE(std::isfinite(lm.layerGain(1, v)));
        EXPECT_TRUE(std::isfinite(lm.applyPitch(1, v, 440.0f)));
    }
    // Growing back to nine must leave voices 1 to 8 usable again at once.
    for (uint64_t L = 0; L < kLayerCount; ++L)
        lm.setParameter(L, LayerManager::IdVoiceCount, 9);
    for (uint64_t v = 0; v < 9; ++v) {
        lm.layerVoiceTaken(0, v, static_cast<uint8_t>(50 + v), true, true, true);
        lm.onQuantum(48000.0);
        EXPECT_TRUE(std::isfinite(lm.layerPitchCents(3, v)));
    }
}

TEST(HostileValues, EveryLayerFieldTakesAnyHostValue)
{
    for (float hostile : kHostile) {
        SCOPED_TRACE(hostile);
        fwtest::RecordingLayerListener listener;
        listener.recording = false;
        LayerManager lm;
        auto* patch = new PatchBase;
        for (uint64_t L = 0; L < kLayerCount; ++L)
            patch->layers[L] = new LayerBase(L);
        lm.setPatch(patch);
        lm.init(&listener, 0);
        for (uint32_t id = 0; id < 16; ++id)
            lm.setParameter(2, id, hostile);
        // The loop above also wrote the active flag, so it is set again; the notes below are meant
        // to reach a layer that is on.
        lm.setParameter(2, LayerManager::IdActive, 1);
        for (uint32_t id = 0; id < 16; ++id)
            if (id != LayerManager::IdFreeValue) { // kept as given for the product; never used here
                EXPECT_TRUE(std::isfinite(lm.getParameter(2, id))) << id;
            }
        const LayerBase& l = *lm.layer(2);
        EXPECT_LE(l.voiceCount, 9);
        EXPECT_LE(l.keyLow, 127);
        EXPECT_LE(l.keyHigh, 127);
        EXPECT_TRUE(l.glideMode == 0 || l.glideMode == 1);
        // Voice 8 is the highest index of nine, and it is used whatever voice count the hostile
        // value left behind.
        lm.layerVoiceStarted(0, 8, 64, 60);
        lm.layerVoiceTaken(0, 8, 65, true, true, true);
        // At 240 ticks per second this is 1.25 seconds, which gives glide and delay time to move
        // before the values are checked.
        for (int i = 0; i < 300; ++i)
            lm.onQuantum(48000.0);
        for (uint64_t v = 0; v < 9; ++v) {
            EXPECT_TRUE(std::isfinite(lm.layerPitchCents(2, v)));
            EXPECT_TRUE(std::isfinite(lm.layerLevel(2, v)));
        }
    }
}
