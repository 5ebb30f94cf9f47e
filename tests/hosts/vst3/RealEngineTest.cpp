// The bundle with the real engine library and the Daskell product, staged as a
// system folder by the build. Skipped when the stage is not there.
#include "AllocationCounter.h"
#include "EndsPastTheRoom.h"
#include "HostileChunk.h"
#include "Vst3Fixture.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

// PortMidi keeps the default device names it reads at start-up for the process's life.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:find_default_device\n";
}

namespace vst3host {
namespace {

using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;

bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

double dbfs(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-12)); }

// Amplitude of a Hann-windowed sinusoid at hz in the samples.
double amplitudeAt(const std::vector<float>& x, double hz)
{
    const size_t n = x.size();
    double re = 0.0, im = 0.0, wsum = 0.0;
    const double step = 2.0 * M_PI * hz / kRate;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1));
        re += w * x[i] * std::cos(step * double(i));
        im -= w * x[i] * std::sin(step * double(i));
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

struct Peak {
    double hz = 0.0;
    double db = -300.0;
};

// Coarse scan, then a fine one around the best bin.
Peak spectralPeak(const std::vector<float>& x)
{
    Peak best;
    for (double hz = 40.0; hz < 3000.0; hz += 4.0) {
        const double db = dbfs(amplitudeAt(x, hz));
        if (db > best.db)
            best = {hz, db};
    }
    const double centre = best.hz;
    for (double hz = centre - 4.0; hz <= centre + 4.0; hz += 0.05) {
        const double db = dbfs(amplitudeAt(x, hz));
        if (db > best.db)
            best = {hz, db};
    }
    return best;
}

double blockPeak(const std::vector<float>& x, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        peak = std::max(peak, double(std::fabs(x[i])));
    return peak;
}

class vst3_real : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The install check runs these cases against an installed system folder,
        // found the way a user's host finds it: without TESSIV_SYSTEM_ROOT.
        const bool installed = std::getenv("TESSIV_TEST_INSTALLED") != nullptr;
        stage = installed ? "/opt/Tessiv/Castine" : TESSIV_STAGE_DASKELL_DIR;
        if (!exists(stage + "/libCastine.so") || !exists(stage + "/Plugins/TessivOPLLEmu.so"))
            GTEST_SKIP() << "no staged Daskell system folder at " << stage;
        ASSERT_NE(module().getFactory, nullptr);
        // The engine library keeps process-wide objects; held loaded as long as the
        // test process lives, they stay reachable instead of being reported at unload.
        static void* keep = dlopen((stage + "/libCastine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(keep, nullptr) << dlerror();
        // Read-only use of the stage; HOME stays the test's own.
        if (installed)
            unsetenv("TESSIV_SYSTEM_ROOT");
        else
            setenv("TESSIV_SYSTEM_ROOT", stage.c_str(), 1);
    }

    void TearDown() override
    {
        for (auto& i : instances)
            i->destroy();
        instances.clear();
    }

    Instance& start(const std::string& host = "Test Host")
    {
        instances.push_back(std::make_unique<Instance>());
        Instance& i = *instances.back();
        EXPECT_TRUE(i.create(host));
        EXPECT_TRUE(i.start(kRate, kBlock));
        return i;
    }

    // Renders blocks on the audio thread; the note (if any) starts at block noteBlock.
    std::vector<std::vector<float>> play(std::vector<Instance*> players, int blocks, int noteBlock,
                                         std::vector<int16> pitches)
    {
        std::vector<std::vector<float>> out(players.size());
        std::vector<std::unique_ptr<Block>> bufs;
        for (size_t p = 0; p < players.size(); ++p)
            bufs.push_back(std::make_unique<Block>(kBlock));
        audio.run([&] {
            for (int b = 0; b < blocks; ++b)
                for (size_t p = 0; p < players.size(); ++p) {
                    Block& block = *bufs[p];
                    block.events->events.clear();
                    if (b == noteBlock)
                        block.events->events.push_back(noteOn(0, pitches[p], 0.8f, 5));
                    block.context.sampleRate = kRate;
                    block.context.projectTimeSamples = int64(b) * kBlock;
                    block.context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
                    block.context.tempo = 120.0;
                    block.data.processContext = &block.context;
                    players[p]->processor->process(block.data);
                    out[p].insert(out[p].end(), block.left.begin(), block.left.end());
                }
        });
        return out;
    }

    void expectNote(const std::vector<float>& out, double hz)
    {
        EXPECT_LT(dbfs(blockPeak(out, 0, 10 * kBlock)), -90.0) << "sound before the note";
        const std::vector<float> tail(out.begin() + 20 * kBlock, out.begin() + 20 * kBlock + 32768);
        const Peak peak = spectralPeak(tail);
        EXPECT_NEAR(peak.hz, hz, 1.0);
        EXPECT_GT(peak.db, -40.0);
    }

    std::string stage;
    std::vector<std::unique_ptr<Instance>> instances;
    AudioThread audio;
};

TEST_F(vst3_real, PlaysA440AndLogsItsStart)
{
    Instance& instance = start();
    EXPECT_GE(instance.controller->getParameterCount(), 1 + 2080);
    // The product's editor, sized from its GUI file; made without a display.
    const size_t before = moduleLogText().size();
    for (int attempt = 0; attempt < 2; ++attempt) {
        IPlugView* view = instance.controller->createView("editor");
        ASSERT_NE(view, nullptr) << "attempt " << attempt;
        ViewRect size{};
        EXPECT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), 560);
        EXPECT_EQ(size.getHeight(), 600);
        view->release();
    }
    EXPECT_EQ(moduleLogText().substr(before).find("The engine offers no editor"), std::string::npos);
    const std::vector<std::vector<float>> out = play({&instance}, int(2 * kRate / kBlock) + 1, 10, {69});
    expectNote(out[0], 440.0);
    instance.stop();
    instance.destroy();
    const std::string log = moduleLogText();
    EXPECT_NE(log.find("Engine library resolved to: " + stage + "/libCastine.so"), std::string::npos) << log;
    EXPECT_NE(log.find("doTheRealInit in Test Host"), std::string::npos);
    EXPECT_NE(log.find("setupProcessing"), std::string::npos);
}

TEST_F(vst3_real, TwoInstancesPlayTogetherAndAControllerOutlivesItsProcessor)
{
    Instance& a = start();
    Instance& b = start();
    const std::vector<std::vector<float>> out = play({&a, &b}, 90, 10, {69, 81});
    expectNote(out[0], 440.0);
    expectNote(out[1], 880.0);

    b.stop();
    b.toProcessor->detach();
    b.connected = false;
    b.processor->release();
    b.processor = nullptr;
    b.component->terminate();
    b.component->release();
    b.component = nullptr;
    EXPECT_EQ(b.controller->getParamNormalized(0), 0.0);
    EXPECT_EQ(b.controller->createView("editor"), nullptr);
    const std::vector<std::vector<float>> still = play({&a}, 40, -1, {0});
    EXPECT_GT(dbfs(blockPeak(still[0], 0, still[0].size())), -40.0) << "the other instance stopped sounding";
}

TEST_F(vst3_real, ActivateAndProcessingAgainKeepTheState)
{
    // A value away from its default, and a note played, before the states are taken.
    Instance& a = start();
    Vst::ParameterInfo first{};
    for (int32 i = 0; i < a.controller->getParameterCount() && (first.id == 0 || first.id >= 9000); ++i)
        a.controller->getParameterInfo(i, first);
    ASSERT_LT(first.id, 9000u) << "an engine parameter";
    Block change(kBlock);
    change.changes->add(first.id, 0, 0.3);
    audio.run([&] { a.processor->process(change.data); });
    play({&a}, 30, 2, {69});
    // And a note held through the resets.
    Block held(kBlock);
    held.events->events.push_back(noteOn(0, 62, 0.8f, -1, 0));
    audio.run([&] { a.processor->process(held.data); });
    auto saveState = [&] {
        auto* stream = new MemoryStream;
        EXPECT_EQ(a.component->getState(stream), kResultOk);
        const std::string bytes(stream->getData(), size_t(stream->getSize()));
        stream->release();
        return bytes;
    };
    const std::string before = saveState();
    const double value = a.controller->getParamNormalized(first.id);

    audio.run([&] { a.processor->setProcessing(false); });
    audio.run([&] { a.processor->setProcessing(true); });
    EXPECT_EQ(saveState(), before) << "after processing off and on";
    audio.run([&] { a.processor->setProcessing(false); });
    a.component->setActive(false);
    a.component->setActive(true);
    audio.run([&] { a.processor->setProcessing(true); });
    EXPECT_EQ(saveState(), before) << "after setActive off and on";
    EXPECT_EQ(a.controller->getParamNormalized(first.id), value);
    expectNote(play({&a}, int(2 * kRate / kBlock) + 1, 10, {69})[0], 440.0);
}

TEST_F(vst3_real, AResetLeavesTheBendAndPedalsAtRestAndTellsTheHost)
{
    // The bend proxies of the controller's MIDI mapping: channels 1 to 3, and the
    // first-channel one; the sustain of channel 1 and the sostenuto of channel 2.
    constexpr ParamID kBendChannel1 = 12064, kBendChannel2 = 12065, kBendChannel3 = 12066, kBendFirstChannel = 9002;
    auto measureA = [&](Instance& instance) {
        const std::vector<float> out = play({&instance}, 90, 10, {69})[0];
        return spectralPeak(std::vector<float>(out.begin() + 20 * kBlock, out.begin() + 20 * kBlock + 32768));
    };
    const Peak fresh = measureA(start());
    ASSERT_GT(fresh.db, -40.0);
    const char* cycles[] = {"setActive off and on", "processing off and on"};
    for (const char* cycle : cycles) {
        Instance& a = start();
        // The third channel at rest, full up on the first by both its proxies, the
        // second down (the last one the synthesizer hears on every channel), and the
        // pedals down with a note held through the reset.
        Block bent(kBlock);
        bent.changes->add(kBendChannel3, 0, 0.5);
        bent.changes->add(kBendChannel1, 0, 1.0);
        bent.changes->add(kBendFirstChannel, 0, 1.0);
        bent.changes->add(kBendChannel2, 0, 0.25);
        bent.changes->add(10000 + 64, 0, 1.0);
        bent.changes->add(10000 + 128 + 66, 0, 1.0);
        bent.events->events.push_back(noteOn(0, 62, 0.8f, -1, 0));
        audio.run([&] { a.processor->process(bent.data); });
        play({&a}, 8, -1, {0});
        audio.run([&] { a.processor->setProcessing(false); });
        if (cycle == cycles[0]) {
            a.component->setActive(false);
            a.component->setActive(true);
        }
        audio.run([&] { a.processor->setProcessing(true); });

        Block next(kBlock);
        auto* reported = new ParamChanges;
        next.data.outputParameterChanges = reported;
        audio.run([&] { a.processor->process(next.data); });
        std::map<ParamID, double> values;
        for (int32 q = 0; q < reported->getParameterCount(); ++q) {
            IParamValueQueue* queue = reported->getParameterData(q);
            int32 offset = -1;
            double value = -1.0;
            ASSERT_EQ(queue->getPoint(queue->getPointCount() - 1, offset, value), kResultOk);
            values[queue->getParameterId()] = value;
        }
        const std::map<ParamID, double> atRest{{kBendChannel1, 0.5},
                                               {kBendChannel2, 0.5},
                                               {kBendFirstChannel, 0.5},
                                               {10000 + 64, 0.0},
                                               {10000 + 128 + 66, 0.0}};
        EXPECT_EQ(values, atRest) << cycle;
        reported->clear();
        audio.run([&] { a.processor->process(next.data); });
        EXPECT_EQ(reported->getParameterCount(), 0) << cycle << ": reported once";
        next.data.outputParameterChanges = nullptr;
        reported->release();

        const Peak peak = measureA(a);
        EXPECT_NEAR(1200.0 * std::log2(peak.hz / fresh.hz), 0.0, 1.0) << cycle << ": " << peak.hz << " Hz";
        EXPECT_GT(peak.db, -40.0) << cycle;
    }
}

// Notes and proxy points at absolute frames, rendered in calls of one size; a call
// that holds the cut frame is cut there into two.
struct Timeline {
    struct Point {
        int64_t frame;
        ParamID id;
        double value;
    };
    struct Note {
        int64_t frame;
        int16 pitch;
        bool on;
    };
    std::vector<Point> points;
    std::vector<Note> notes;
};

std::vector<float> renderTimeline(Instance& instance, AudioThread& audio, const Timeline& t, int64_t frames,
                                  int32 size, int64_t cut = -1)
{
    std::vector<float> out;
    Block block(std::max<int32>(size, 1024));
    audio.run([&] {
        for (int64_t start = 0; start < frames;) {
            int64_t end = std::min<int64_t>(start + size, frames);
            if (cut > start && cut < end)
                end = cut;
            const auto n = static_cast<int32>(end - start);
            block.events->events.clear();
            block.changes->clear();
            for (const Timeline::Note& note : t.notes)
                if (note.frame >= start && note.frame < end)
                    block.events->events.push_back(note.on ? noteOn(int32(note.frame - start), note.pitch, 0.8f, -1)
                                                           : noteOff(int32(note.frame - start), note.pitch, 0.0f, -1));
            for (const Timeline::Point& p : t.points)
                if (p.frame >= start && p.frame < end)
                    block.changes->add(p.id, int32(p.frame - start), p.value);
            block.data.numSamples = n;
            instance.processor->process(block.data);
            out.insert(out.end(), block.left.begin(), block.left.begin() + n);
            start = end;
        }
    });
    return out;
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(std::max<size_t>(1, to - from)));
}

TEST_F(vst3_real, APedalLiftInsideOneCallSoundsAsOneSplitOverTwo)
{
    // A key let go under the sustain pedal; the pedal goes up and down again 300
    // frames later, both inside one 512-frame call (frames 24576 to 25087), in two
    // 256-frame calls, and in two calls cut between them. The note ends at the lift.
    constexpr ParamID kSustain = 10000 + 64;
    constexpr int64_t kFrames = 72000;
    Timeline held;
    held.notes = {{0, 60, true}, {4800, 60, false}};
    held.points = {{100, kSustain, 1.0}};
    Timeline lifted = held;
    lifted.points.push_back({24600, kSustain, 0.0});
    lifted.points.push_back({24900, kSustain, 1.0});

    auto render = [&](const Timeline& t, int32 size, int64_t cut = -1) {
        instances.push_back(std::make_unique<Instance>());
        Instance& i = *instances.back();
        EXPECT_TRUE(i.create("Test Host"));
        EXPECT_TRUE(i.start(kRate, 1024));
        return renderTimeline(i, audio, t, kFrames, size, cut);
    };
    const std::vector<float> one = render(lifted, 512);
    const std::vector<float> never = render(held, 512);
    ASSERT_GT(dbfs(rms(never, 48000, 72000)), -60.0) << "the held note sounds";
    EXPECT_LT(dbfs(rms(one, 48000, 72000)), dbfs(rms(never, 48000, 72000)) - 20.0) << "the lift ends the note";
    EXPECT_TRUE(one == render(lifted, 256)) << "two 256-frame calls";
    EXPECT_TRUE(one == render(lifted, 512, 24750)) << "one call cut between the two changes";
    EXPECT_TRUE(one == render(lifted, 1024)) << "one 1024-frame call";
}

TEST_F(vst3_real, ABendRampRendersAsOneAtEveryCallSize)
{
    // A bend proxy's points every 32 frames over 0.4 s, a swing up and down, on a
    // held A4: the points at the same frames give the same render in calls of 256,
    // 512 and 1024 frames.
    constexpr ParamID kBend = 12064;
    constexpr int64_t kFrames = 36000;
    Timeline ramp;
    ramp.notes = {{0, 69, true}, {30000, 69, false}};
    for (int k = 0; k <= 600; ++k)
        ramp.points.push_back({4800 + 32 * k, kBend, 0.5 + 0.45 * std::sin(2.0 * M_PI * k / 600.0)});
    Timeline still;
    still.notes = ramp.notes;

    auto render = [&](const Timeline& t, int32 size) {
        instances.push_back(std::make_unique<Instance>());
        Instance& i = *instances.back();
        EXPECT_TRUE(i.create("Test Host"));
        EXPECT_TRUE(i.start(kRate, 1024));
        return renderTimeline(i, audio, t, kFrames, size);
    };
    const std::vector<float> at256 = render(ramp, 256);
    ASSERT_GT(dbfs(rms(at256, 4800, 24000)), -60.0) << "the note sounds";
    EXPECT_FALSE(at256 == render(still, 256)) << "the bend is heard";
    EXPECT_TRUE(at256 == render(ramp, 512)) << "512-frame calls";
    EXPECT_TRUE(at256 == render(ramp, 1024)) << "1024-frame calls";
}

// Calls of `size` frames, on an instance whose largest block is that size or 1024.
std::vector<float> renderFresh(std::vector<std::unique_ptr<Instance>>& instances, AudioThread& audio,
                               const Timeline& t, int64_t frames, int32 size)
{
    instances.push_back(std::make_unique<Instance>());
    Instance& i = *instances.back();
    EXPECT_TRUE(i.create("Test Host"));
    EXPECT_TRUE(i.start(kRate, std::max<int32>(size, 1024)));
    return renderTimeline(i, audio, t, frames, size);
}

TEST_F(vst3_real, ABendOverTheRoomEndsAtItsLastPointAndTheNoteOffBehindItReleases)
{
    // A held A4 bent from rest to full up by n points inside one 512-frame call
    // (frames 24576 to 25087), with and without a note-off at its last frame: the
    // note ends at the pitch of the bend set full up at once, and the note-off lets
    // it go.
    constexpr ParamID kBend = 12064;
    constexpr int64_t kFrames = 72000, kCall = 24576;
    auto measure = [](const std::vector<float>& out) {
        return spectralPeak(std::vector<float>(out.begin() + 30000, out.begin() + 30000 + 32768));
    };
    Timeline up;
    up.notes = {{0, 69, true}};
    up.points = {{kCall, kBend, 1.0}};
    const Peak full = measure(renderFresh(instances, audio, up, kFrames, 512));
    ASSERT_GT(full.db, -40.0);
    ASSERT_GT(full.hz, 480.0) << "the bend is heard";
    for (const int n : {1023, 1024, 1025, 2047, 2048, 10000}) {
        SCOPED_TRACE(n);
        Timeline ramp;
        ramp.notes = {{0, 69, true}};
        for (int k = 0; k < n; ++k)
            ramp.points.push_back({kCall + int64_t(k) * 512 / n, kBend, 0.5 + 0.5 * k / (n - 1)});
        const std::vector<float> held = renderFresh(instances, audio, ramp, kFrames, 512);
        const Peak peak = measure(held);
        EXPECT_NEAR(1200.0 * std::log2(peak.hz / full.hz), 0.0, 1.0) << peak.hz << " Hz, full up " << full.hz;
        ramp.notes.push_back({kCall + 511, 69, false});
        const std::vector<float> released = renderFresh(instances, audio, ramp, kFrames, 512);
        EXPECT_LT(dbfs(rms(released, 48000, 72000)), dbfs(rms(held, 48000, 72000)) - 20.0) << "the note hangs";
        TearDown();
    }
}

TEST_F(vst3_real, APedalLiftBehind1500ControllerPointsLifts)
{
    // A key let go under the sustain pedal; one call of 512 frames brings n
    // modulation-wheel points over its first 500 frames and the lift after them:
    // 1500 fit the room, 3000 are thinned.
    constexpr ParamID kSustain = 10000 + 64, kWheel = 10000 + 1;
    constexpr int64_t kFrames = 72000, kCall = 24576;
    for (const int n : {1500, 3000}) {
        SCOPED_TRACE(n);
        Timeline held;
        held.notes = {{0, 60, true}, {4800, 60, false}};
        held.points = {{100, kSustain, 1.0}};
        for (int k = 0; k < n; ++k)
            held.points.push_back({kCall + k * 500 / n, kWheel, (k % 128) / 127.0});
        Timeline lifted = held;
        lifted.points.push_back({kCall + 500, kSustain, 0.0});
        const std::vector<float> never = renderFresh(instances, audio, held, kFrames, 512);
        ASSERT_GT(dbfs(rms(never, 48000, 72000)), -60.0) << "the held note sounds";
        const std::vector<float> one = renderFresh(instances, audio, lifted, kFrames, 512);
        EXPECT_LT(dbfs(rms(one, 48000, 72000)), dbfs(rms(never, 48000, 72000)) - 20.0) << "the lift was lost";
        TearDown();
    }
}

TEST_F(vst3_real, TheEndsThatMatterArePlayedPastTheRoom)
{
    // Half-pedal lifts, a sounding note's note-off behind 2,048 pairs, pedals ending
    // up behind thousands of changes, keys struck again, pedals lifted and pressed in
    // one call, more streams than the thinner follows: each call's end is heard.
    // Notes are note events, controllers their channel's proxy parameters.
    auto play = [&](const std::vector<tessiv::test::SceneEvent>& events) {
        instances.push_back(std::make_unique<Instance>());
        Instance& i = *instances.back();
        EXPECT_TRUE(i.create("Test Host"));
        EXPECT_TRUE(i.start(kRate, 1024));
        std::vector<float> out;
        Block block(1024);
        audio.run([&] {
            size_t next = 0;
            for (int64_t start = 0; start < tessiv::test::kSceneFrames; start += 512) {
                block.events->events.clear();
                block.changes->clear();
                for (; next < events.size() && events[next].frame < start + 512; ++next) {
                    const auto& e = events[next];
                    const auto at = int32(e.frame - start);
                    const auto channel = int16(e.status & 0x0F);
                    if ((e.status & 0xF0) == 0xB0) {
                        block.changes->add(ParamID(10000 + 128 * channel + e.data1), at, e.data2 / 127.0);
                    } else if ((e.status & 0xF0) == 0xA0) {
                        Event poly{};
                        poly.type = Event::kPolyPressureEvent;
                        poly.sampleOffset = at;
                        poly.polyPressure.channel = channel;
                        poly.polyPressure.pitch = e.data1;
                        poly.polyPressure.pressure = e.data2 / 127.0f;
                        block.events->events.push_back(poly);
                    } else if ((e.status & 0xF0) == 0x90)
                        block.events->events.push_back(noteOn(at, e.data1, e.data2 / 127.0f, -1, channel));
                    else
                        block.events->events.push_back(noteOff(at, e.data1, 0.0f, -1, channel));
                }
                block.data.numSamples = 512;
                i.processor->process(block.data);
                out.insert(out.end(), block.left.begin(), block.left.begin() + 512);
            }
        });
        return out;
    };
    const size_t from = tessiv::test::kSceneTail, to = tessiv::test::kSceneFrames;
    for (const auto& scene : tessiv::test::endsPastTheRoom()) {
        SCOPED_TRACE(scene.what);
        const std::vector<float> never = play(scene.never);
        EXPECT_GT(dbfs(rms(never, from, to)), -60.0) << "the held note sounds";
        EXPECT_LT(dbfs(rms(play(scene.ends), from, to)), dbfs(rms(never, from, to)) - 20.0) << "the note hangs";
        TearDown();
    }
}

TEST_F(vst3_real, CallsOfAWholeRoomOfEventsAllocateNothing)
{
    // From 1 to 40,000 events a call: half note events started and ended across 64
    // keys, a quarter wheel and a quarter bend points. After calls with few events,
    // the first such calls are counted, on the audio thread alone: what waits for
    // later calls waits in room taken when the instance was made.
    constexpr ParamID kWheel = 10000 + 1, kBend = 12064;
    Instance& i = start();
    Block block(512);
    block.data.numSamples = 512;
    audio.run([&] {
        for (int call = 0; call < 8; ++call) {
            block.changes->clear();
            block.changes->add(kWheel, 0, call / 127.0);
            i.processor->process(block.data);
        }
    });
    for (const int events : {1, 2048, 2049, 4096, 10000, 40000}) {
        SCOPED_TRACE(events);
        block.changes->clear();
        block.events->events.clear();
        for (int k = 0; k < events; ++k) {
            const auto at = int32(int64_t(k) * 512 / events);
            const auto key = int16(36 + (k / 4) % 64);
            switch (k % 4) {
            case 0: block.events->events.push_back(noteOn(at, key, 0.7f, -1)); break;
            case 1: block.events->events.push_back(noteOff(at, key, 0.0f, -1)); break;
            case 2: block.changes->add(kWheel, at, (k % 128) / 127.0); break;
            default: block.changes->add(kBend, at, 0.25 + 0.5 * (k % 512) / 511.0); break;
            }
        }
        uint64_t allocations = 1, largest = 0;
        audio.run([&] {
            tessiv::test::AllocationCounter counter(true);
            for (int call = 0; call < 4; ++call)
                i.processor->process(block.data);
            allocations = counter.count();
            largest = counter.largestRequest();
        });
        EXPECT_EQ(allocations, 0u) << "the largest " << largest << " bytes";
    }
}

TEST_F(vst3_real, ABendWithAPointEveryFrameRendersAlikeInCallsOverTheRoom)
{
    // A bend point on every frame for 1.5 s, a swing up and down on a held A4. Calls
    // of 512 and 1024 frames fit the room and render the same bits. Calls of 2048
    // frames fit it but for the first (the note-on beside 2048 points), and render
    // as good as the same; calls of 4096 keep every other point, and render the same
    // sound: what differs is far below it (the points dropped would give a bend
    // frozen for half of every call).
    constexpr ParamID kBend = 12064;
    constexpr int64_t kFrames = 96000;
    Timeline ramp;
    ramp.notes = {{0, 69, true}, {90000, 69, false}};
    for (int64_t f = 0; f < 72000; ++f)
        ramp.points.push_back({f, kBend, 0.5 + 0.45 * std::sin(2.0 * M_PI * double(f) / 72000.0)});
    const std::vector<float> at512 = renderFresh(instances, audio, ramp, kFrames, 512);
    ASSERT_GT(dbfs(rms(at512, 4800, 72000)), -60.0) << "the note sounds";
    EXPECT_TRUE(at512 == renderFresh(instances, audio, ramp, kFrames, 1024)) << "1024-frame calls";
    const struct {
        int32 size;
        double below;
    } cases[] = {{2048, 60.0}, {4096, 30.0}};
    for (const auto& c : cases) {
        const int32 size = c.size;
        const std::vector<float> thinned = renderFresh(instances, audio, ramp, kFrames, size);
        std::vector<float> difference(static_cast<size_t>(kFrames));
        for (size_t i = 0; i < difference.size(); ++i)
            difference[i] = thinned[i] - at512[i];
        EXPECT_LT(dbfs(rms(difference, 0, size_t(kFrames))), dbfs(rms(at512, 0, size_t(kFrames))) - c.below)
            << size << "-frame calls: " << dbfs(rms(difference, 0, size_t(kFrames))) << " dB";
    }
}

TEST_F(vst3_real, TenSecondsOverTheRoomWithAReadAfterEveryCallWriteOneLine)
{
    // 938 calls of 512 frames (10 s), each with 2100 bend points, and the host
    // reading a parameter after every call: one line for the whole episode, written
    // when processing stops. A machine that stalls for a second between two calls
    // ends an episode there, so the lines' counts are added up: every call and every
    // folded point told once, in a few lines, not one a call.
    Instance& a = start();
    const size_t before = moduleLogText().size();
    Block block(kBlock);
    for (int k = 0; k < 2100; ++k)
        block.changes->add(12064, k * kBlock / 2100, double(k % 100) / 99.0);
    for (int call = 0; call < 938; ++call) {
        audio.run([&] { a.processor->process(block.data); });
        a.controller->getParamNormalized(0);
    }
    audio.run([&] { a.processor->setProcessing(false); });
    const std::string prefix = "Too many events! ";
    const std::string carried = " events carried to later calls, ";
    std::string added;
    size_t lines = 0;
    unsigned long calls = 0, thinned = 0;
    const auto count = [&] {
        added = moduleLogText().substr(before);
        lines = 0;
        calls = thinned = 0;
        for (size_t at = added.find(prefix); at != std::string::npos; at = added.find(prefix, at + 1)) {
            const size_t events = added.find(carried, at);
            if (events == std::string::npos)
                return false;
            ++lines;
            calls += std::strtoul(added.c_str() + at + prefix.size(), nullptr, 10);
            thinned += std::strtoul(added.c_str() + events + carried.size(), nullptr, 10);
        }
        return calls >= 938;
    };
    // The stop comes on the audio thread too: its line is queued and written just after.
    EXPECT_TRUE(tessiv::test::eventually(count)) << added;
    EXPECT_GE(lines, 1u) << added;
    EXPECT_LE(lines, 10u) << added;
    EXPECT_EQ(calls, 938u) << added;
    EXPECT_EQ(thinned, 48776u) << added;
}

TEST_F(vst3_real, StateRestoresParametersAndRefusesBadChunks)
{
    Instance& a = start();
    const int32 count = a.controller->getParameterCount();
    std::vector<ParamID> engineIds;
    for (int32 i = 0; i < count; ++i) {
        Vst::ParameterInfo p{};
        a.controller->getParameterInfo(i, p);
        if (p.id < 9000)
            engineIds.push_back(p.id);
    }
    if (!engineIds.empty()) {
        Block change(kBlock);
        change.changes->add(engineIds[0], 0, 0.3);
        audio.run([&] { a.processor->process(change.data); });
    }

    auto* saved = new MemoryStream;
    ASSERT_EQ(a.component->getState(saved), kResultOk);
    Instance& b = start();
    saved->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(b.component->setState(saved), kResultOk);
    for (ParamID id : engineIds)
        EXPECT_NEAR(b.controller->getParamNormalized(id), a.controller->getParamNormalized(id), 1e-6) << id;
    auto* restored = new MemoryStream;
    ASSERT_EQ(b.component->getState(restored), kResultOk);
    const std::string restoredBytes(restored->getData(), size_t(restored->getSize()));
    restored->release();

    // A truncated and a random chunk are refused; b keeps its state and plays.
    const std::string bytes(saved->getData(), size_t(saved->getSize()));
    saved->release();
    std::string truncated = bytes.substr(0, 8 + (bytes.size() - 8) / 2);
    truncated.replace(4, 4, std::string{char((truncated.size() - 8)), char((truncated.size() - 8) >> 8),
                                        char((truncated.size() - 8) >> 16), 0});
    std::string random = bytes.substr(0, 8);
    for (size_t i = 8; i < bytes.size(); ++i)
        random += char((i * 2654435761u) >> 13);
    // So are documents the engine refuses whole; and the bypass word before a refused
    // chunk is not taken either, by the processor or by the controller's parameter.
    std::vector<std::string> bad = {truncated, random};
    const std::string text =
        tessiv::test::chunkText(reinterpret_cast<const uint8_t*>(bytes.data()) + 8, bytes.size() - 8);
    for (const auto& [what, document] : tessiv::test::refusedSessions(text)) {
        const std::vector<uint8_t> chunk = tessiv::test::chunkOf(document);
        const auto n = uint32_t(chunk.size());
        std::string state = bytes.substr(0, 4) + std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        state.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        bad.push_back(state);
    }
    for (size_t i = 0, count = bad.size(); i < count; ++i)
        bad.push_back(std::string("\1\0\0\0", 4) + bad[i].substr(4));
    // 9000 is the bypass parameter.
    ASSERT_EQ(b.controller->getParamNormalized(9000), 0.0);
    for (size_t i = 0; i < bad.size(); ++i) {
        auto* stream = new MemoryStream;
        stream->write(const_cast<char*>(bad[i].data()), int32(bad[i].size()), nullptr);
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ(b.component->setState(stream), kResultFalse) << i;
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        b.controller->setComponentState(stream);
        EXPECT_EQ(b.controller->getParamNormalized(9000), 0.0) << i;
        stream->release();
    }
    auto* kept = new MemoryStream;
    ASSERT_EQ(b.component->getState(kept), kResultOk);
    EXPECT_EQ(std::string(kept->getData(), size_t(kept->getSize())), restoredBytes) << "a refused chunk changed the state";
    kept->release();
    const std::vector<std::vector<float>> out = play({&b}, 90, 10, {69});
    expectNote(out[0], 440.0);
}

// A host's stored state is a session: its numbers are held to their ranges at load,
// so what plays is finite and no louder than the held level, and saved back finite.
TEST_F(vst3_real, HostileValuesInAStateAreHeldAndSavedFinite)
{
    Instance& a = start();
    const double plain = blockPeak(play({&a}, 90, 10, {69})[0], 0, size_t(90) * kBlock);
    ASSERT_GT(plain, 0.0);
    auto* saved = new MemoryStream;
    ASSERT_EQ(a.component->getState(saved), kResultOk);
    // The bypass word and the chunk's length before the chunk.
    const std::string bytes(saved->getData(), size_t(saved->getSize()));
    saved->release();
    ASSERT_GT(bytes.size(), 16u);
    const std::string text =
        tessiv::test::chunkText(reinterpret_cast<const uint8_t*>(bytes.data()) + 8, bytes.size() - 8);
    ASSERT_FALSE(text.empty());
    const std::vector<uint8_t> chunk = tessiv::test::chunkOf(tessiv::test::hostileSession(text));
    std::string hostile = bytes.substr(0, 4);
    const auto n = uint32_t(chunk.size());
    hostile += std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    hostile.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());

    Instance& b = start();
    auto* stream = new MemoryStream;
    stream->write(const_cast<char*>(hostile.data()), int32(hostile.size()), nullptr);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(b.component->setState(stream), kResultOk);
    stream->release();
    const std::vector<float> out = play({&b}, 90, 10, {69})[0];
    bool finite = true;
    for (float x : out)
        finite = finite && std::isfinite(x);
    EXPECT_TRUE(finite);
    const double loud = blockPeak(out, 0, out.size());
    EXPECT_GT(loud, 0.0) << "a polyphony of 0 is held to 1";
    EXPECT_LE(loud, 4.0 * plain * 1.01) << "the main level is held to +12 dB";

    auto* again = new MemoryStream;
    ASSERT_EQ(b.component->getState(again), kResultOk);
    const std::string written(again->getData(), size_t(again->getSize()));
    again->release();
    ASSERT_GT(written.size(), 8u);
    tessiv::test::expectSavedHeld(
        tessiv::test::chunkText(reinterpret_cast<const uint8_t*>(written.data()) + 8, written.size() - 8));
}

// The sampler product's state across processes (driven by vst3_sampler_state.py):
// the first run saves the state of a root whose program is RoundRobin, the second
// restores it in a root that starts on Tones and must then play the round robin.
class vst3_sampler : public vst3_real {
protected:
    void SetUp() override
    {
        saveTo = envText("TESSIV_TEST_VST3_STATE_OUT");
        loadFrom = envText("TESSIV_TEST_VST3_STATE_IN");
        // The root's .config names the engine library of this stage.
        const std::string engine = envText("TESSIV_TEST_SAMPLER_STAGE") + "/libCastine.so";
        if ((saveTo.empty() && loadFrom.empty()) || !exists(engine))
            GTEST_SKIP() << "run by vst3_sampler_state.py on a sampler root";
        ASSERT_NE(module().getFactory, nullptr);
        static void* keep = dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(keep, nullptr) << dlerror();
        // The test main gives every test its own system folder: use the driver's.
        setenv("TESSIV_SYSTEM_ROOT", envText("TESSIV_TEST_SAMPLER_ROOT").c_str(), 1);
    }
    static std::string envText(const char* name)
    {
        const char* v = std::getenv(name);
        return v ? v : "";
    }
    std::string saveTo, loadFrom;
};

TEST_F(vst3_sampler, SavesTheLoadedProgram)
{
    if (saveTo.empty())
        GTEST_SKIP() << "restore run";
    Instance& a = start();
    auto* saved = new MemoryStream;
    ASSERT_EQ(a.component->getState(saved), kResultOk);
    std::FILE* f = std::fopen(saveTo.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(saved->getData(), 1, size_t(saved->getSize()), f), size_t(saved->getSize()));
    std::fclose(f);
    saved->release();
}

TEST_F(vst3_sampler, RestoredStatePlaysTheRoundRobin)
{
    if (loadFrom.empty())
        GTEST_SKIP() << "save run";
    std::string bytes;
    if (std::FILE* f = std::fopen(loadFrom.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.append(buf, n);
        std::fclose(f);
    }
    ASSERT_FALSE(bytes.empty());
    Instance& b = start();
    auto* stream = new MemoryStream;
    stream->write(bytes.data(), int32(bytes.size()), nullptr);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(b.component->setState(stream), kResultOk);
    stream->release();

    // Three notes on key 60, each 0.3 s: the marker partial steps 2, 3, 4.
    const double f0 = std::atof(envText("TESSIV_TEST_VST3_F0").c_str());
    ASSERT_GT(f0, 0.0);
    const int noteBlocks = int(0.3 * kRate / kBlock);
    std::vector<float> out;
    Block block(kBlock);
    audio.run([&] {
        for (int n = 0; n < 3 * noteBlocks + 20; ++n) {
            block.events->events.clear();
            const int at = n - 20;
            if (at >= 0 && at % noteBlocks == 0 && at < 3 * noteBlocks) {
                if (at > 0)
                    block.events->events.push_back(noteOff(0, 60, 0.0f, at / noteBlocks - 1));
                block.events->events.push_back(noteOn(1, 60, 0.8f, at / noteBlocks));
            }
            block.context.sampleRate = kRate;
            block.context.projectTimeSamples = int64(n) * kBlock;
            block.context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
            block.context.tempo = 120.0;
            block.data.processContext = &block.context;
            b.processor->process(block.data);
            out.insert(out.end(), block.left.begin(), block.left.end());
        }
    });
    std::vector<int> markers;
    for (int i = 0; i < 3; ++i) {
        const size_t from = size_t((20 + i * noteBlocks) * kBlock) + 2400;
        const std::vector<float> part(out.begin() + long(from), out.begin() + long(from) + 9600);
        int best = 0;
        double level = -1.0;
        for (int h : {2, 3, 4})
            if (const double a = amplitudeAt(part, h * f0); a > level) {
                level = a;
                best = h;
            }
        markers.push_back(best);
    }
    EXPECT_EQ(markers, (std::vector<int>{2, 3, 4}));
}

} // namespace
} // namespace vst3host
