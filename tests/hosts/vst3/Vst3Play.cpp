// "vst3_conformance play --events FILE [--seconds S] [--out file.wav] [--pre-roll BLOCKS]
// [--pre-events FILE] [--reset-after-pre-roll] [--silent-after-reset BLOCKS] [--module M]
// [--block N [--split SEED]] [--exports K] [--state FILE]":
// one instance on the engine that
// TESSIV_SYSTEM_ROOT names, through a host's whole life cycle around an event script,
// for the real-engine sound checks.
//
// create, the --state chunk restored (setState on both halves), setupProcessing(48000, 512), setActive, setProcessing; the pre-roll's
// 512-frame blocks (empty, or playing the --pre-events script), whose sound is
// dropped; with --reset-after-pre-roll the host's reset (setProcessing off, setActive
// off and on, setProcessing on); --silent-after-reset empty blocks; then the
// script's notes over S seconds; stop and destroy. Controllers, pitch bend and channel
// pressure go as a host sends them: as changes of the parameter that the controller's
// MIDI mapping names, normalised (bend / 16384, values / 127); poly pressure as its
// event. The left+right mix is written as a 32-bit float stereo WAV. With --exports K
// the script is played K times in a row, setProcessing off and on between them as a
// host does around an export, and the K renders follow each other in the WAV.
// "vst3_conformance play-many FILE": one run per line (PlayScript.h).
#include "ModuleOption.h"
#include "PlayScript.h"
#include "RealEngineStage.h"
#include "Vst3TestHost.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vst3host {
namespace {

using namespace Steinberg::Vst;

constexpr int32 kBlock = 512;
constexpr double kRate = 48000.0;

// A saved session as a host restores it: the bypass word, the chunk's length and
// the chunk, given to the component and then to the controller.
bool restoreState(Instance& instance, const std::vector<uint8_t>& chunk)
{
    if (chunk.empty())
        return true;
    auto* stream = new Steinberg::MemoryStream;
    const auto length = static_cast<uint32_t>(chunk.size());
    const uint8_t header[8] = {0, 0, 0, 0, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                               uint8_t(length >> 24)};
    Steinberg::int32 written = 0;
    stream->write(const_cast<uint8_t*>(header), 8, &written);
    stream->write(const_cast<uint8_t*>(chunk.data()), static_cast<Steinberg::int32>(length), &written);
    stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    bool ok = instance.component->setState(stream) == Steinberg::kResultOk;
    stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    ok = ok && instance.controller->setComponentState(stream) == Steinberg::kResultOk;
    stream->release();
    if (!ok)
        std::fprintf(stderr, "play: the state did not load\n");
    return ok;
}

int play(const std::vector<std::string>& args)
{
    tessiv::test::PlayScript script;
    std::string outPath = "play.wav";
    long exports = 1;
    for (size_t i = 2; i < args.size();) {
        const int taken = script.take(args, i, kRate);
        if (taken < 0)
            return 2;
        if (taken > 0) {
            i += size_t(taken);
        } else if ((args[i] == "--out" || args[i] == "--module" || args[i] == "--exports") && i + 1 < args.size()) {
            if (args[i] == "--out")
                outPath = args[i + 1];
            if (args[i] == "--exports")
                exports = std::strtol(args[i + 1].c_str(), nullptr, 10);
            i += 2;
        } else {
            std::fprintf(stderr, "play: unknown option %s\n", args[i].c_str());
            return 2;
        }
    }
    if (!script.scripted || exports < 1 || exports > 100) {
        std::fprintf(stderr, "play: --events is required, --exports wants 1..100\n");
        return 2;
    }
    if (!module().getFactory) {
        std::fprintf(stderr, "play: bundle not loaded: %s\n", bundlePath());
        return 1;
    }
    Instance instance;
    {
        tessiv::test::EngineStartLeaksIgnored ignored;
        if (!instance.create("Test Host") || !restoreState(instance, script.state) ||
            !instance.start(kRate, std::max(kBlock, int32(script.block)))) {
            std::fprintf(stderr, "play: the instance did not start\n");
            instance.destroy();
            return 1;
        }
    }
    auto* mapping = instance.controllerAs<IMidiMapping>();
    AudioThread audio;
    Block block(std::max(kBlock, int32(script.block)));
    // A script event that is no note, as a host sends it.
    auto addOther = [&](const ScriptEvent& e, int32 offset) {
        const uint8_t kind = e.status & 0xF0;
        const auto channel = static_cast<int16>(e.status & 0x0F);
        if (kind == 0xA0) {
            Event poly{};
            poly.type = Event::kPolyPressureEvent;
            poly.sampleOffset = offset;
            poly.polyPressure.channel = channel;
            poly.polyPressure.pitch = e.data1;
            poly.polyPressure.pressure = static_cast<float>(e.data2 / 127.0);
            block.events->events.push_back(poly);
            return;
        }
        CtrlNumber number = 0;
        double value = 0.0;
        if (kind == 0xB0) {
            number = e.data1;
            value = e.data2 / 127.0;
        } else if (kind == 0xD0) {
            number = kAfterTouch;
            value = e.data1 / 127.0;
        } else if (kind == 0xE0) {
            number = kPitchBend;
            value = ((e.data2 << 7) | e.data1) / 16384.0;
        } else {
            return; // no mapping names program changes
        }
        ParamID id = 0;
        if (mapping && mapping->getMidiControllerAssignment(0, channel, number, id) == kResultTrue)
            block.changes->add(id, offset, value);
    };
    // Script events of the block at start: the events, the pre-roll's, or none.
    enum Events { None, Main, PreRoll };
    auto render = [&](int64_t start, Events which, int32 frames = kBlock) {
        block.events->events.clear();
        block.data.numSamples = frames;
        block.changes->clear();
        if (which != None)
            for (const ScriptEvent* e : script.eventsIn(start, uint32_t(frames), which == PreRoll)) {
                const auto offset = static_cast<int32>(e->frame - start);
                const uint8_t kind = e->status & 0xF0;
                const auto channel = static_cast<int16>(e->status & 0x0F);
                if (kind == 0x90 && e->data2 > 0)
                    block.events->events.push_back(noteOn(offset, e->data1, e->data2 / 127.0f, -1, channel));
                else if (kind == 0x80 || kind == 0x90)
                    block.events->events.push_back(noteOff(offset, e->data1, e->data2 / 127.0f, -1, channel));
                else if (!e->isParam)
                    addOther(*e, offset);
            }
        audio.run([&] { instance.processor->process(block.data); });
    };
    for (long b = 0; b < script.preRoll; ++b)
        render(b * kBlock, PreRoll);
    if (script.resetAfterPreRoll) {
        audio.run([&] { instance.processor->setProcessing(false); });
        instance.component->setActive(false);
        instance.component->setActive(true);
        audio.run([&] { instance.processor->setProcessing(true); });
    }
    for (long b = 0; b < script.silentAfterReset; ++b)
        render(0, None);
    // The same length for every block size: whole 512-frame blocks.
    const int64_t total = static_cast<int64_t>((script.seconds * kRate + kBlock - 1) / kBlock) * kBlock;
    std::vector<float> mix;
    mix.reserve(size_t(total * exports) * 2);
    for (long x = 0; x < exports; ++x) {
        if (x > 0) {
            audio.run([&] { instance.processor->setProcessing(false); });
            audio.run([&] { instance.processor->setProcessing(true); });
        }
        for (int64_t start = 0; start < total;) {
            const auto frames = static_cast<int32>(std::min<int64_t>(script.nextBlock(), total - start));
            render(start, Main, frames);
            for (int32 i = 0; i < frames; ++i) {
                mix.push_back(block.left[size_t(i)]);
                mix.push_back(block.right[size_t(i)]);
            }
            start += frames;
        }
    }
    instance.stop();
    instance.destroy();
    if (!tessiv::test::writeFloatStereoWav(outPath, mix, static_cast<uint32_t>(kRate))) {
        std::fprintf(stderr, "play: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}

// Picked once GoogleTest runs, as the editor mode is (the SDK's interface ids are
// made during static initialisation).
class PlayModeSwitch : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::vector<std::string> args = tessiv::test::commandLine();
        if (args.size() >= 2 && args[1] == "play")
            std::exit(play(args));
        if (args.size() >= 2 && args[1] == "play-many")
            std::exit(tessiv::test::playMany(args, play));
    }
};

[[maybe_unused]] ::testing::Environment* const kPlayMode = ::testing::AddGlobalTestEnvironment(new PlayModeSwitch);

} // namespace
} // namespace vst3host
