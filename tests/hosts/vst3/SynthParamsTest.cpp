// The synthesizer's parameters as a VST3 host meets them on a private copy of the
// staged quorvella Daskell product: their names and ranges, their value texts,
// automation and a MIDI controller mapped to one of them.
#include "DaskellParameters.h"
#include "RealEngineStage.h"
#include "Vst3Fixture.h"

#include <dlfcn.h>

#include <cmath>

namespace vst3host {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using tessiv::test::synthesizerParameters;

constexpr int32 kBlock = 512;

// The module titles a name by its prefix: "Mod " becomes "Modulator : " and so on.
std::string titleOf(const std::string& name)
{
    const std::pair<const char*, const char*> prefixes[] = {
        {"Mod ", "Modulator : "}, {"Car ", "Carrier : "}, {"L01 ", "Layer 1 : "}, {"L02 ", "Layer 2 : "}};
    for (const auto& [prefix, full] : prefixes)
        if (name.rfind(prefix, 0) == 0)
            return full + name.substr(std::string(prefix).size());
    return name;
}

class vst3_synth_params : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string stage = tessiv::test::realEngineStage();
        if (stage.empty())
            GTEST_SKIP() << "no staged engine in this build";
        ASSERT_NE(module().getFactory, nullptr);
        // Held loaded for the process, as the other real-engine cases do.
        static void* keep = dlopen((stage + "/libCastine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(keep, nullptr) << dlerror();
        product = tessiv::test::stageRealEngine("User");
        ASSERT_FALSE(product.empty());
    }
    void TearDown() override
    {
        if (instance) {
            instance->stop();
            instance->destroy();
        }
    }

    void start()
    {
        instance = std::make_unique<Instance>();
        ASSERT_TRUE(instance->create("Test Host"));
        ASSERT_TRUE(instance->start(48000.0, kBlock));
        // Hosts ask for the count first; the module builds its list then.
        ASSERT_GT(instance->controller->getParameterCount(), 113);
    }
    // One block on the audio thread, with parameter changes (id, normalised value).
    void process(const std::vector<std::pair<ParamID, double>>& changes)
    {
        Block block(kBlock);
        for (const auto& [id, value] : changes)
            block.changes->add(id, 0, value);
        audio.run([&] { instance->processor->process(block.data); });
    }
    Vst::ParameterInfo infoById(ParamID id)
    {
        for (int32 i = 0; i < instance->controller->getParameterCount(); ++i) {
            Vst::ParameterInfo info{};
            instance->controller->getParameterInfo(i, info);
            if (info.id == id)
                return info;
        }
        ADD_FAILURE() << "no parameter " << id;
        return {};
    }
    std::string text(ParamID id, double normalised)
    {
        String128 out{};
        EXPECT_EQ(instance->controller->getParamStringByValue(id, normalised, out), kResultOk) << id;
        return narrow(out);
    }

    std::string product;
    std::unique_ptr<Instance> instance;
    AudioThread audio;
};

TEST_F(vst3_synth_params, ListsTheSynthesizersParametersByName)
{
    start();
    std::vector<Vst::ParameterInfo> engine;
    for (int32 i = 0; i < instance->controller->getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        ASSERT_EQ(instance->controller->getParameterInfo(i, info), kResultOk);
        if (info.id < 9000)
            engine.push_back(info);
    }
    const auto expected = synthesizerParameters();
    ASSERT_EQ(engine.size(), expected.size());
    ParamID id = 0;
    for (const auto& [number, want] : expected) {
        const Vst::ParameterInfo& got = engine[id];
        EXPECT_EQ(got.id, id) << want.name;
        EXPECT_EQ(narrow(got.title), titleOf(want.name)) << "host number " << id;
        EXPECT_TRUE(got.flags & Vst::ParameterInfo::kCanAutomate) << want.name;
        if (want.max - want.min > 1.0) {
            EXPECT_EQ(got.stepCount, int32(want.max - want.min)) << want.name;
            EXPECT_NEAR(got.defaultNormalizedValue, (want.def - want.min) / (want.max - want.min), 1e-9) << want.name;
        }
        ++id;
    }
}

TEST_F(vst3_synth_params, ValueTextsOfEachKind)
{
    ASSERT_TRUE(tessiv::test::mapControllerSeven(product));
    start();
    struct Case {
        ParamID id;
        double normalised;
        const char* text;
    };
    const Case cases[] = {
        {26, 5.0 / 15.0, "5"},        // "L01 Instrument", stepped
        {113, 0.5, "0.5000"},         // "Volume", continuous
        {0, 1.0, "On"},               // "Mod Tremolo", a switch
        {0, 0.0, "Off"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.id, c.normalised), c.text) << c.id;
        String128 wide{};
        for (size_t i = 0; c.text[i]; ++i)
            wide[i] = char16(c.text[i]);
        ParamValue back = -1.0;
        const tresult parsed = instance->controller->getParamValueByString(c.id, wide, back);
        // Numbers read back; a switch's words are not numbers and are refused.
        if (c.id == 0) {
            EXPECT_NE(parsed, kResultOk) << c.text;
        } else {
            ASSERT_EQ(parsed, kResultOk) << c.text;
            EXPECT_NEAR(back, c.normalised, 1e-4) << c.text;
        }
    }
}

TEST_F(vst3_synth_params, AutomationAndAMappedControllerReachTheHostsValues)
{
    ASSERT_TRUE(tessiv::test::mapControllerSeven(product));
    start();
    EXPECT_EQ(instance->controller->getParamNormalized(26), 0.0);
    process({{26, 5.0 / 15.0}});
    process({});
    EXPECT_NEAR(instance->controller->getParamNormalized(26), 5.0 / 15.0, 1e-6);

    // Controller 7 on channel 0 comes in through the module's MIDI controller proxy.
    EXPECT_EQ(instance->controller->getParamNormalized(113), 1.0);
    const ParamID cc7 = ParamID(infoById(10007).id);
    process({{cc7, 64.0 / 127.0}});
    process({});
    EXPECT_NEAR(instance->controller->getParamNormalized(113), 64.0 / 127.0, 1e-6);
}

} // namespace
} // namespace vst3host
