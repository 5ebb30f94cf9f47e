// The sample instrument's effect chains, driven directly with in-process units:
// creation and sorting by bus, custom data, priming, presets and release.
#include "InstrumentEffects.h"

#include "Factory.h"
#include "MidiUnits.h"
#include "SerialTarget.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// A controller map from a brace list.
ControllerValueMap valueMap(std::initializer_list<std::pair<const uint16_t, float>> entries)
{
    ControllerValueMap m;
    m.insert(entries.begin(), entries.end());
    return m;
}

constexpr int32_t kProbeChunk = 0x1234;

// Records what the chains do to it; counts live instances so leaks and double
// deletes show.
class ProbeUnit : public ProcessorPlugin {
public:
    // Reset in SetUp and checked in TearDown, so each test accounts for the units it made, failed
    // ones included.
    static inline int alive = 0;
    // An init result of 1 lets the effect into its chain; 5, used by test.fx.failing, gets it
    // reported and left out.
    explicit ProbeUnit(int initResult = 1) : m_initResult(initResult) { ++alive; }
    ~ProbeUnit() override { --alive; }

    void getParameterEvents(EngineEventList& out) override
    {
        // Numbers are relative to the effect's offset: with offset 100 these arrive as 100 and
        // 101.
        out.push_back(EngineEvent::parameter(getParameterOffset() + 0, 0.25f));
        out.push_back(EngineEvent::parameter(getParameterOffset() + 1, 0.75f));
    }
    int initEx(int) override { return m_initResult; }
    bool setIOChannels(const IOConfig* io) override
    {
        lastIO = *io;
        return true;
    }
    bool getIOChannels(IOConfig*) override { return false; }
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo*) override
    {
        ++processed;
        seen.insert(seen.end(), in.begin(), in.end());
        lastAudio = audio;
        lastFrames = frames;
        out.insert(out.end(), in.begin(), in.end());
        return 0;
    }
    void setSettings(const EngineSettings* s) override { settings = s; }
    void resume() override { ++resumed; }
    void suspend() override { ++suspended; }
    void getCustomDataTypes(std::vector<CustomDataTypeRequest>& requests) override
    {
        requests.push_back({kProbeChunk, 1});
        requests.push_back({0, 1}); // type 0 gets no block
    }
    void onCustomData(const CustomDataKey& key, uint32_t kind, int32_t) override
    {
        notices.push_back(kind);
        // Keeps the address, so a test can check that the unit and the entry share one block.
        lastBlock = key.block;
    }

    IOConfig lastIO{0, 0, 0, 0};
    // lastFrames starts at -1, so a priming call with 0 frames can be told from no call at all.
    int processed = 0, resumed = 0, suspended = 0, lastFrames = -1;
    float** lastAudio = nullptr;
    EngineEventList seen;
    const EngineSettings* settings = nullptr;
    std::vector<uint32_t> notices;
    CustomData* lastBlock = nullptr;

private:
    int m_initResult;
};

// A Plugin that is not a ProcessorPlugin, for the path that rejects a unit after it was created.
class NotAProcessor : public Plugin {};

class InstrumentEffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProbeUnit::alive = 0;
        Factory& f = Factory::instance();
        f.registerInProcess("test.fx.probe", [] { return new ProbeUnit(); });
        f.registerInProcess("test.fx.other", [] { return new ProbeUnit(); });
        f.registerInProcess("test.fx.failing", [] { return new ProbeUnit(5); });
        f.registerInProcess("test.fx.notproc", [] { return new NotAProcessor(); });
        settings.primingBuffers[0] = prime[0];
        settings.primingBuffers[1] = prime[1];
    }
    void TearDown() override
    {
        // The effects are closed before the factory is destroyed, and the count is read last, when
        // both are done.
        effects.close();
        Factory::destroy();
        EXPECT_EQ(ProbeUnit::alive, 0);
    }
    // at() throws for a type that has no entry, and the cast gives null for a unit that is not a
    // ProbeUnit.
    ProbeUnit* probe(const std::string& type) { return dynamic_cast<ProbeUnit*>(effects.entries.at(type).unit); }
    size_t chainLengths() const
    {
        return effects.midiChain.size() + effects.monoPreMixChain.size() + effects.postMixChain.size();
    }

    tessiv::test::LogCapture log;
    EngineSettings settings;
    float prime[2][16] = {};
    CustomDataProvider provider;
    ControllerValueMap defaults;
    InstrumentEffects effects;
};

// Offset and parameters stand in the opposite order to the description's own fields.
InstrumentEffectDescription fx(const std::string& type, const std::string& bus, uint16_t offset = 0,
                               const std::string& parameters = {})
{
    return InstrumentEffectDescription{type, bus, parameters, offset};
}

} // namespace

TEST_F(InstrumentEffectsTest, EffectsAreSortedIntoChainsByBus)
{
    // Set before init(), so the units made there get the settings pointer checked below.
    effects.setSettings(&settings);
    // Six descriptions, three of which end in a chain: nope is unknown, notproc is the wrong type
    // and failing returns 5. Each of those is logged and left out while the rest go on.
    effects.init({fx("test.fx.probe", "pre_mix_mono", 100), fx("com.Tessiv.Castine.MIDI.Prog2KS", "midi", 0, "36|40"),
                  fx("test.fx.other", "MIDI", 200), fx("test.fx.nope", "midi"), fx("test.fx.notproc", "midi"),
                  fx("test.fx.failing", "midi")},
                 defaults, &provider);

    ASSERT_EQ(effects.midiChain.size(), 1u);
    auto* keyswitch = dynamic_cast<MIDIProg2KS*>(effects.midiChain[0]);
    ASSERT_NE(keyswitch, nullptr); // built in, not asked of the registry
    // The parameter text 36|40 is split at the bar into low and high.
    EXPECT_EQ(keyswitch->low, 36);
    EXPECT_EQ(keyswitch->high, 40);
    ASSERT_EQ(effects.monoPreMixChain.size(), 1u);
    EXPECT_EQ(effects.monoPreMixChain[0], probe("test.fx.probe"));
    ASSERT_EQ(effects.postMixChain.size(), 1u); // upper-case MIDI is just another bus
    EXPECT_EQ(effects.postMixChain[0], probe("test.fx.other"));

    // The bus decides the channel layout: pre_mix_mono runs 1 in and 1 out, the post-mix chain 2
    // and 2.
    const IOConfig mono = probe("test.fx.probe")->lastIO;
    EXPECT_EQ(mono.inputs, 1);
    EXPECT_EQ(mono.outputs, 1);
    const IOConfig stereo = probe("test.fx.other")->lastIO;
    EXPECT_EQ(stereo.inputs, 2);
    EXPECT_EQ(stereo.outputs, 2);
    // The bus name is compared with its case, so MIDI does not set the flag that midi does.
    EXPECT_FALSE(probe("test.fx.other")->isMidiEffect());
    EXPECT_EQ(probe("test.fx.probe")->settings, &settings);
    // init() has already resumed the unit once; the suspend and resume test counts from there.
    EXPECT_EQ(probe("test.fx.probe")->resumed, 1);
    EXPECT_EQ(probe("test.fx.other")->optionText(), "");

    // Parameter values at their offsets.
    EXPECT_EQ(defaults.at(100), 0.25f);
    EXPECT_EQ(defaults.at(101), 0.75f);
    EXPECT_EQ(defaults.at(200), 0.25f);

    EXPECT_EQ(log.count("plugin of type test.fx.nope was not found!"), 1);
    EXPECT_EQ(log.count("plugin of type test.fx.notproc is not a processor!"), 1);
    EXPECT_EQ(log.count("effect of type test.fx.failing error:5"), 1);
    EXPECT_EQ(log.count(" instrument: effects init start"), 1);
    EXPECT_EQ(log.count(" external fx  MIDI:1 MONO PRE  MIX:1 POST MIX:1"), 1);
}

TEST_F(InstrumentEffectsTest, MidiBusMarksPluginsAsMidiEffects)
{
    effects.init({fx("test.fx.probe", "midi")}, defaults, &provider);
    EXPECT_TRUE(probe("test.fx.probe")->isMidiEffect());
    EXPECT_EQ(effects.midiChain.size(), 1u);
}

TEST_F(InstrumentEffectsTest, RequestedCustomDataIsDeliveredDuringInit)
{
    effects.init({fx("test.fx.probe", "post", 0, "a text")}, defaults, &provider);
    ProbeUnit* unit = probe("test.fx.probe");
    EXPECT_EQ(unit->optionText(), "a text");
    const auto& blocks = effects.entries.at("test.fx.probe").blocks;
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks.count(kProbeChunk), 1u);
    EXPECT_EQ(unit->lastBlock, blocks.at(kProbeChunk));
    EXPECT_EQ(unit->notices.size(), 1u);
    EXPECT_EQ(log.count("requesting chunkId:0x1234 for test.fx.probe"), 1);
    EXPECT_EQ(log.count("requesting chunkId:0x0 "), 0);
}

TEST_F(InstrumentEffectsTest, PrimingResumeAndSuspendSkipARepeatedType)
{
    effects.setSettings(&settings);
    // Both descriptions make a unit and both units join the chain, but entries is keyed by type
    // and holds one. Priming, suspend and resume reach the entered unit alone, so the second keeps
    // the state its own start gave it.
    effects.init({fx("test.fx.probe", "post"), fx("test.fx.probe", "post")}, defaults, &provider);
    ASSERT_EQ(effects.postMixChain.size(), 2u);
    ASSERT_EQ(effects.entries.size(), 1u);
    auto* entered = probe("test.fx.probe");
    auto* repeated = dynamic_cast<ProbeUnit*>(effects.postMixChain[1]);
    ASSERT_NE(repeated, entered);

    EngineEvent e = EngineEvent::parameter(3, 0.5f);
    effects.primeEffects({e});
    EXPECT_EQ(entered->processed, 1);
    EXPECT_EQ(entered->lastFrames, 0);
    // Priming runs the unit with 0 frames on the buffers from the settings: the event gets in, no
    // audio is rendered.
    EXPECT_EQ(entered->lastAudio, settings.primingBuffers);
    EXPECT_EQ(repeated->processed, 0);

    effects.suspend();
    effects.resume();
    EXPECT_EQ(entered->suspended, 1);
    EXPECT_EQ(entered->resumed, 2);
    EXPECT_EQ(repeated->resumed, 1); // only its own start

    // close destroys both (the fixture checks nothing is left alive).
    effects.close();
    // TearDown calls close() a second time, so it has to accept chains and entries that are
    // already empty.
    EXPECT_EQ(ProbeUnit::alive, 0);
    EXPECT_EQ(chainLengths(), 0u);
    EXPECT_TRUE(effects.entries.empty());
    EXPECT_EQ(log.count("InstrumentEffects::close() done"), 1);
    effects.primeEffects({e}); // nothing left to prime
}

TEST_F(InstrumentEffectsTest, PresetTargetsReachTheirEffect)
{
    effects.init({fx("test.fx.probe", "post", 40)}, defaults, &provider);
    ProbeUnit* unit = probe("test.fx.probe");
    // Fetched before setTarget(), so the payload check shows that the preset is copied into this
    // same block and the pointer the unit holds stays good.
    CustomData* block = effects.entries.at("test.fx.probe").blocks.at(kProbeChunk);

    auto chunk = [](int32_t type, uint8_t fill) {
        // A full-size block, zeroed: the header lies at its start, and 32 bytes of fill follow in
        // the payload.
        std::vector<uint8_t> bytes(kCustomDataSize, 0);
        auto* header = reinterpret_cast<CustomData*>(bytes.data());
        header->type = type;
        header->size = 64;
        std::memset(bytes.data() + kCustomDataHeaderSize, fill, 32);
        return bytes;
    };
    SerialTarget target;
    target.name = "test.fx.probe";
    target.values = valueMap({{1, 0.5f}, {2, 1.0f}});
    target.customData.push_back(chunk(kProbeChunk, 0xAB));
    // No block of type 0x4321 was requested, so this chunk is skipped. The log prints the type in
    // decimal: 4 * 4096 + 3 * 256 + 33 = 17185.
    target.customData.push_back(chunk(0x4321, 0xCD));

    EngineEventList out;
    // init() already gave one notice for the new block, so only the increase is checked.
    const size_t noticesBefore = unit->notices.size();
    effects.setTarget(target, out);

    EXPECT_EQ(block->payload()[0], 0xAB);
    ASSERT_EQ(unit->notices.size(), noticesBefore + 1);
    EXPECT_EQ(unit->notices.back(), 1u);
    EXPECT_EQ(log.count("pushing presets values to test.fx.probe"), 1);
    EXPECT_EQ(log.count("InstrumentEffects::setTarget test.fx.probe cannot find target chunk of type:17185"), 1);

    // Preset indices count from the effect's offset of 40: 1 becomes 41 and 2 becomes 42. The same
    // changes go to the caller's list and straight into the unit.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].number, 41);
    EXPECT_EQ(out[0].value, 0.5f);
    EXPECT_EQ(out[1].number, 42);
    ASSERT_EQ(unit->seen.size(), 2u);
    EXPECT_EQ(unit->seen[0].number, 41);

    SerialTarget unknown;
    // Registered with the factory but not loaded by init() here, so its target yields no events.
    unknown.name = "test.fx.other";
    unknown.values = valueMap({{1, 0.5f}});
    out.clear();
    effects.setTarget(unknown, out);
    EXPECT_TRUE(out.empty());
}
