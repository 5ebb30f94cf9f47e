// A host that loads the synthesizer and the engine library, uses them, unloads them
// and loads them again, three times in one process. Nothing either library leaves
// behind may run after it is gone: the process has to reach its end cleanly under
// every sanitizer, and each unload has to really take the file out of the process.
#include "LoadedLibraries.h"

#include <VexaPluginAbi.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tessiv::Vexa;
using tessiv::test::EngineLibrary;
using tessiv::test::stillLoaded;

constexpr int kRounds = 3;
constexpr int kFrames = 256;

void answerHost(PluginHostCallback*, int32_t request, int64_t value, void* pointer)
{
    if (request == host_get_version && pointer) {
        const int32_t version = PLUGIN_INTERFACE_VERSION;
        std::memcpy(pointer, &version, sizeof version);
    } else if (request == host_note_frequency && pointer) {
        const double hz = 440.0 * std::exp2((double(value & 0x7F) - 69.0) / 12.0);
        std::memcpy(pointer, &hz, sizeof hz);
    } else if (request == host_should_filter_note && pointer) {
        *static_cast<uint8_t*>(pointer) = 0;
    }
}

// One instance of the synthesizer made, set up, played for a block with a note on
// and freed; false with the reason in `why` when a step fails.
bool playSynthOnce(const std::string& path, std::string& why)
{
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        why = dlerror();
        return false;
    }
    auto create = reinterpret_cast<NewInstanceFn>(dlsym(module, "newInstance"));
    auto destroy = reinterpret_cast<DeleteInstanceFn>(dlsym(module, "deleteInstance"));
    PluginHostCallback host{&answerHost, nullptr};
    PluginHandle* handle = create && destroy ? create("com.Tessiv.Emulator.OPLL", &host) : nullptr;
    bool finite = true;
    if (handle) {
        PluginInitRecord init{};
        init.version = PLUGIN_INTERFACE_VERSION;
        init.instanceName = "OPLL";
        init.folder = "/nonexistent";
        handle->dispatcher(handle, plugin_init, &init, nullptr);
        PluginProcessInfo info{};
        info.sampleRate = 48000.0;
        info.sampleRateInt = 48000;
        info.samplePeriod = 1.0 / 48000.0;
        info.blockSize = kFrames;
        info.blockDuration = double(kFrames) / 48000.0;
        info.blockPeriod = 1.0 / kFrames;
        handle->dispatcher(handle, plugin_set_process_info, &info, nullptr);
        auto in = std::make_unique<PluginEventBlock>();
        auto out = std::make_unique<PluginEventBlock>();
        in->count = 1;
        in->events[0] = PluginEvent{};
        in->events[0].type = 0x90;
        in->events[0].number = 60;
        in->events[0].value = 100.0f;
        std::vector<std::vector<float>> audio(4, std::vector<float>(kFrames, 0.0f));
        float* channels[4] = {audio[0].data(), audio[1].data(), audio[2].data(), audio[3].data()};
        handle->process(handle, channels, kFrames, in.get(), out.get(), nullptr);
        for (const auto& channel : audio)
            for (float sample : channel)
                finite = finite && std::isfinite(sample);
        destroy(handle);
    }
    dlclose(module);
    if (!handle)
        why = "no instance";
    else if (!finite)
        why = "the block was not finite";
    return handle && finite;
}

// Peak of channel 0 over a few blocks after a note on.
float playEngineOnce(const EngineLibrary& library, void* engine)
{
    std::vector<float> left(kFrames), right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    auto events = std::make_unique<EngineEventBlock>();
    events->count = 1;
    events->events[0].status = 0x90;
    events->events[0].data1 = 60;
    events->events[0].data2 = 100;
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block) {
        EngineProcessRecord record;
        record.inEvents = block == 0 ? events.get() : nullptr;
        record.outputs = outputs;
        record.frames = kFrames;
        library.call(engine, KSE_ENGINE_PROCESS, &record);
        for (float sample : left)
            peak = std::max(peak, std::fabs(sample));
    }
    return peak;
}

TEST(library_reload, LoadsUsesAndUnloadsBothLibrariesThreeTimes)
{
    if (tessiv::test::realEngineStage().empty())
        GTEST_SKIP() << "no staged engine in this build";
    unsetenv("DISPLAY");
    const std::string product = tessiv::test::stageRealEngine("Sine");
    ASSERT_FALSE(product.empty());
    const std::string synth = tessiv::test::stagedSynthPath();
    const std::string engineLibrary = tessiv::test::stagedEnginePath();
    // The engine loads the synthesizer from the system folder the stage points at.
    const std::string engineSynth = tessiv::test::testDir() + "/system/Plugins/TessivOPLLEmu.so";

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string why;
        EXPECT_TRUE(playSynthOnce(synth, why)) << why;
        EXPECT_FALSE(stillLoaded(synth)) << "the synthesizer stayed loaded";

        {
            EngineLibrary library;
            ASSERT_TRUE(library.loaded()) << dlerror();
            void* engine = library.createEngine(product);
            ASSERT_NE(engine, nullptr);
            EXPECT_GT(playEngineOnce(library, engine), 0.0f) << "the engine played nothing";
            EXPECT_EQ(library.call(engine, KSE_ENGINE_DESTROY), 0);
            EXPECT_FALSE(stillLoaded(engineSynth)) << "the engine kept the synthesizer loaded";
        }
        EXPECT_FALSE(stillLoaded(engineLibrary)) << "the engine library stayed loaded";
    }
}

} // namespace
