// The module against the real engine library, staged from the build's quorvella
// Daskell system folder with the plain sine program in slot 0 (skipped when the
// build has none): the product's editor, and state that must survive bad input.
#include "ClapFixture.h"
#include "AllocationCounter.h"
#include "ClapStream.h"
#include "EndsPastTheRoom.h"
#include "HostileChunk.h"
#include "RealEngineStage.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

using namespace clapharness;

namespace {

class ClapRealEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tessiv::test::realEngineStage().empty())
            GTEST_SKIP() << "no staged engine in this build";
        ASSERT_NE(module().factory, nullptr) << "module not loaded: " << modulePath();
        ASSERT_FALSE(tessiv::test::stageRealEngine("Sine").empty());
        host = std::make_unique<TestHost>();
        ASSERT_NE(host->create(), nullptr);
        {
            tessiv::test::EngineStartLeaksIgnored ignored;
            ASSERT_TRUE(plugin()->init(plugin()));
        }
        ASSERT_TRUE(plugin()->activate(plugin(), 48000.0, 32, 512));
        bool started = false;
        host->onAudioThread([&] { started = plugin()->start_processing(plugin()); });
        ASSERT_TRUE(started);
        params = host->ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        state = host->ext<clap_plugin_state_t>(CLAP_EXT_STATE);
        ASSERT_NE(params, nullptr);
        ASSERT_NE(state, nullptr);
    }

    void TearDown() override
    {
        if (!host)
            return;
        host->onAudioThread([&] { plugin()->stop_processing(plugin()); });
        plugin()->deactivate(plugin());
        EXPECT_TRUE(host->violations().empty()) << host->violations().front();
        host.reset();
    }

    const clap_plugin_t* plugin() const { return host->plugin(); }

    std::vector<double> values() const
    {
        std::vector<double> v;
        for (uint32_t i = 0; i < params->count(plugin()); ++i) {
            clap_param_info_t info{};
            double value = 0.0;
            if (!params->get_info(plugin(), i, &info) || !params->get_value(plugin(), info.id, &value))
                value = -1e300; // unreadable: still compared, never equal to a real value
            v.push_back(value);
        }
        return v;
    }

    // Plays key 69 for 40 blocks of 512 frames and measures the left channel's
    // frequency from its rising zero crossings (a sine, so that is the pitch) and
    // its peak; the note ends and the voice is let go before returning.
    struct Sound {
        double hz = 0.0;
        double peak = 0.0;
    };
    Sound playA()
    {
        std::vector<float> left;
        for (int block = 0; block < 48; ++block) {
            InputEvents in;
            if (block == 0)
                in.add(noteEvent(CLAP_EVENT_NOTE_ON, 7, 69));
            if (block == 40)
                in.add(noteEvent(CLAP_EVENT_NOTE_OFF, 7, 69, 0, 0, 0.0));
            host->process(512, &in);
            if (block >= 8 && block < 40)
                left.insert(left.end(), host->left.begin(), host->left.end());
        }
        Sound s;
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (size_t i = 1; i < left.size(); ++i) {
            s.peak = std::max(s.peak, static_cast<double>(std::fabs(left[i])));
            if (left[i - 1] < 0.0f && left[i] >= 0.0f) {
                const double at = static_cast<double>(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
                if (first < 0.0)
                    first = at;
                last = at;
                ++crossings;
            }
        }
        if (crossings > 1)
            s.hz = 48000.0 * (crossings - 1) / (last - first);
        return s;
    }

    // Calls of `frames` from a fresh processing state (a reset), each filled by
    // fill(call, frame of its start, events); the left channel.
    std::vector<float> render(int calls, uint32_t frames, const std::function<void(int, int64_t, InputEvents&)>& fill)
    {
        host->onAudioThread([&] { plugin()->reset(plugin()); });
        std::vector<float> left;
        for (int call = 0; call < calls; ++call) {
            InputEvents in;
            fill(call, int64_t(call) * frames, in);
            host->process(frames, &in);
            left.insert(left.end(), host->left.begin(), host->left.begin() + frames);
        }
        return left;
    }

    // Takes the module to a largest block of maxFrames.
    void reactivate(uint32_t maxFrames)
    {
        host->onAudioThread([&] { plugin()->stop_processing(plugin()); });
        plugin()->deactivate(plugin());
        ASSERT_TRUE(plugin()->activate(plugin(), 48000.0, 32, maxFrames));
        bool started = false;
        host->onAudioThread([&] { started = plugin()->start_processing(plugin()); });
        ASSERT_TRUE(started);
    }

    std::unique_ptr<TestHost> host;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
};

// The pitch of a sine from its rising zero crossings in [from, to).
double pitchOf(const std::vector<float>& x, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            first = first < 0.0 ? at : first;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? 48000.0 * (crossings - 1) / (last - first) : 0.0;
}

double dbRms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return 10.0 * std::log10(std::max(sum / double(std::max<size_t>(1, to - from)), 1e-24));
}

clap_event_midi_t midiEvent(uint32_t time, uint8_t status, uint8_t d1, uint8_t d2)
{
    clap_event_midi_t m{};
    m.header = {sizeof m, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    m.data[0] = status;
    m.data[1] = d1;
    m.data[2] = d2;
    return m;
}

clap_event_midi_t bendEvent(uint32_t time, uint32_t value)
{
    return midiEvent(time, 0xE0, uint8_t(value & 0x7F), uint8_t((value >> 7) & 0x7F));
}

void expectA(const char* what, double hz, double peak)
{
    EXPECT_NEAR(hz, 440.0, 1.0) << what;
    EXPECT_GT(20.0 * std::log10(std::max(peak, 1e-12)), -40.0) << what;
}

TEST_F(ClapRealEngine, EditorComesAndGoesWhileTheSoundGoesOn)
{
    const auto* gui = host->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    const size_t before = moduleLogText().size();
    // The product's editor, sized from its GUI file; made without a display.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(gui->create(plugin(), CLAP_WINDOW_API_X11, false)) << "round " << round;
        uint32_t width = 0, height = 0;
        EXPECT_TRUE(gui->get_size(plugin(), &width, &height));
        EXPECT_EQ(width, 560u);
        EXPECT_EQ(height, 600u);
        gui->destroy(plugin());
    }
    EXPECT_EQ(moduleLogText().substr(before).find("gui.create: the engine made no editor"), std::string::npos);

    const Sound s = playA();
    expectA("after the editor", s.hz, s.peak);
}

TEST_F(ClapRealEngine, StateSurvivesSmallPartsAndASecondInstance)
{
    Stream saved;
    saved.step = 1000;
    ASSERT_TRUE(state->save(plugin(), &saved.out));
    ASSERT_GT(saved.bytes.size(), 0u);
    const std::vector<double> before = values();

    Stream again;
    again.bytes = saved.bytes;
    again.step = 100;
    EXPECT_TRUE(state->load(plugin(), &again.in));
    EXPECT_EQ(values(), before);

    // A fresh instance takes the state over, value for value.
    TestHost other;
    const clap_plugin_t* p = other.create();
    ASSERT_NE(p, nullptr);
    {
        tessiv::test::EngineStartLeaksIgnored ignored;
        ASSERT_TRUE(p->init(p));
    }
    const auto* otherState = other.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    const auto* otherParams = other.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    Stream third;
    third.bytes = saved.bytes;
    third.step = 100;
    ASSERT_TRUE(otherState->load(p, &third.in));
    ASSERT_EQ(otherParams->count(p), before.size());
    for (uint32_t i = 0; i < before.size(); ++i) {
        clap_param_info_t info{};
        double value = NAN;
        ASSERT_TRUE(otherParams->get_info(p, i, &info));
        ASSERT_TRUE(otherParams->get_value(p, info.id, &value));
        EXPECT_EQ(value, before[i]) << info.name;
    }
    EXPECT_TRUE(other.violations().empty());
}

TEST_F(ClapRealEngine, ResetAndActivateKeepValuesAndProgram)
{
    // A value away from its default, a note played and one held through the reset,
    // before the states are taken.
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(plugin(), 0, &info));
    clap_event_param_value_t change{};
    change.header = {sizeof change, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    change.param_id = info.id;
    change.note_id = change.port_index = change.channel = change.key = -1;
    change.value = (info.min_value + 3.0 * info.max_value) / 4.0;
    InputEvents in;
    in.add(change);
    host->process(512, &in);
    playA();
    InputEvents held;
    held.add(noteEvent(CLAP_EVENT_NOTE_ON, 8, 62));
    host->process(512, &held);
    auto saveState = [&] {
        Stream out;
        out.step = 1 << 20;
        EXPECT_TRUE(state->save(plugin(), &out.out));
        return out.bytes;
    };
    const std::vector<uint8_t> before = saveState();
    const std::vector<double> valuesBefore = values();

    host->onAudioThread([&] { plugin()->reset(plugin()); });
    EXPECT_EQ(saveState(), before) << "after reset()";
    host->onAudioThread([&] { plugin()->stop_processing(plugin()); });
    plugin()->deactivate(plugin());
    ASSERT_TRUE(plugin()->activate(plugin(), 48000.0, 32, 512));
    bool started = false;
    host->onAudioThread([&] { started = plugin()->start_processing(plugin()); });
    ASSERT_TRUE(started);
    EXPECT_EQ(saveState(), before) << "after deactivate and activate";
    EXPECT_EQ(values(), valuesBefore);
    const Sound s = playA();
    expectA("after the reset", s.hz, s.peak);
}

TEST_F(ClapRealEngine, AResetLeavesTheBendAtRestAsItLeavesThePedal)
{
    const Sound fresh = playA();
    ASSERT_GT(fresh.hz, 0.0);
    // Every channel bent (the first full up) and the pedal down, a note held through
    // the reset.
    InputEvents in;
    auto midi = [&](uint8_t status, uint8_t d1, uint8_t d2) {
        clap_event_midi_t m{};
        m.header = {sizeof m, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        m.data[0] = status;
        m.data[1] = d1;
        m.data[2] = d2;
        in.add(m);
    };
    midi(0xB0, 64, 127);
    for (uint8_t channel = 0; channel < 16; ++channel)
        midi(uint8_t(0xE0 | channel), 0x7F, channel == 0 ? 0x7F : 0x10);
    in.add(noteEvent(CLAP_EVENT_NOTE_ON, 8, 62));
    host->process(512, &in);
    host->onAudioThread([&] { plugin()->reset(plugin()); });
    const Sound s = playA();
    EXPECT_NEAR(1200.0 * std::log2(s.hz / fresh.hz), 0.0, 1.0) << s.hz << " Hz after the reset, " << fresh.hz
                                                               << " Hz fresh";
    expectA("after the reset", s.hz, s.peak);
}

// The engine mutex held by a main-thread call (the test aid runs this under it).
std::atomic<bool> g_mutexHeld{false}, g_mutexLeave{false};
void holdTheEngineMutex()
{
    g_mutexHeld = true;
    tessiv::test::eventually([] { return g_mutexLeave.load(); }, 120);
    g_mutexHeld = false;
}

// Start, stop and reset come on the host's audio thread: they return while a
// main-thread call holds the engine mutex, and allocate nothing, nor does the block
// that restarts the engine. From that block on, the instance renders what a new one
// renders: the note held through the reset is gone.
TEST_F(ClapRealEngine, StartStopAndResetWaitForNothingAndTheResetRendersAsANewInstance)
{
    // Block 0 empty, key 69 from block 1 to 17.
    auto events = [](int block, InputEvents& in) {
        if (block == 1)
            in.add(noteEvent(CLAP_EVENT_NOTE_ON, 3, 69));
        if (block == 17)
            in.add(noteEvent(CLAP_EVENT_NOTE_OFF, 3, 69, 0, 0, 0.0));
    };
    constexpr int kBlocks = 24;
    std::vector<float> fresh;
    {
        TestHost other;
        const clap_plugin_t* p = other.create();
        ASSERT_NE(p, nullptr);
        {
            tessiv::test::EngineStartLeaksIgnored ignored;
            ASSERT_TRUE(p->init(p));
        }
        ASSERT_TRUE(p->activate(p, 48000.0, 32, 512));
        other.onAudioThread([&] { ASSERT_TRUE(p->start_processing(p)); });
        for (int block = 0; block < kBlocks; ++block) {
            InputEvents in;
            events(block, in);
            other.process(512, &in);
            fresh.insert(fresh.end(), other.left.begin(), other.left.end());
        }
        other.onAudioThread([&] { p->stop_processing(p); });
        p->deactivate(p);
    }

    InputEvents held;
    held.add(noteEvent(CLAP_EVENT_NOTE_ON, 8, 62));
    float heard = 0.0f;
    for (int block = 0; block < 8; ++block) {
        host->process(512, block == 0 ? &held : nullptr);
        for (float x : host->left)
            heard = std::max(heard, std::fabs(x));
    }
    ASSERT_GT(heard, 0.0f) << "the held note";

    std::vector<float> l(512), r(512);
    float* planes[2] = {l.data(), r.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = planes;
    buffer.channel_count = 2;
    clap_output_events_t sink{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    InputEvents none;
    clap_process_t proc = processRecord(512, &buffer, none.list(), &sink);

    // Opcode 18, the state save, holds the engine mutex while the audio calls come.
    char hold[48];
    std::snprintf(hold, sizeof hold, "18:%llx", (unsigned long long)reinterpret_cast<uintptr_t>(&holdTheEngineMutex));
    ASSERT_EQ(setenv("TESSIV_TEST_OPCODE_HOLDS", hold, 1), 0);
    g_mutexHeld = false;
    g_mutexLeave = false;
    std::atomic<bool> done{false};
    bool through = false;
    uint64_t allocations = 1, largest = 0;
    bool started = false;
    std::thread audio([&] {
        if (!tessiv::test::eventually([] { return g_mutexHeld.load(); }))
            return;
        host->onAudioThread([&] {
            tessiv::test::AllocationCounter counter(true);
            plugin()->stop_processing(plugin());
            started = plugin()->start_processing(plugin());
            plugin()->process(plugin(), &proc); // the engine is busy: silence, the restart waits
            plugin()->reset(plugin());
            allocations = counter.count();
            largest = counter.largestRequest();
        });
        done = true;
    });
    std::thread watch([&] {
        through = tessiv::test::eventually([&] { return done.load(); }, 30);
        g_mutexLeave = true;
    });
    {
        Stream out;
        out.step = 1 << 20;
        EXPECT_TRUE(state->save(plugin(), &out.out)); // held inside until the audio calls are through
    }
    watch.join();
    audio.join();
    unsetenv("TESSIV_TEST_OPCODE_HOLDS");
    EXPECT_TRUE(through) << "an audio-thread call waited for the engine mutex";
    EXPECT_TRUE(started);
    EXPECT_EQ(allocations, 0u) << "the largest " << largest << " bytes";

    // The block that restarts the engine, counted on the audio thread, is block 0.
    host->onAudioThread([&] {
        tessiv::test::AllocationCounter counter(true);
        plugin()->process(plugin(), &proc);
        allocations = counter.count();
        largest = counter.largestRequest();
    });
    EXPECT_EQ(allocations, 0u) << "the largest " << largest << " bytes, in the restarting block";
    std::vector<float> after(l.begin(), l.end());
    for (int block = 1; block < kBlocks; ++block) {
        InputEvents in;
        events(block, in);
        host->process(512, &in);
        after.insert(after.end(), host->left.begin(), host->left.end());
    }
    float restartPeak = 0.0f;
    for (size_t i = 0; i < 512; ++i)
        restartPeak = std::max(restartPeak, std::fabs(after[i]));
    EXPECT_EQ(restartPeak, 0.0f) << "the held note sounds on";
    ASSERT_EQ(after.size(), fresh.size());
    size_t differ = 0;
    while (differ < after.size() && after[differ] == fresh[differ])
        ++differ;
    EXPECT_EQ(differ, after.size()) << "first differs at frame " << differ;
}

// A host's stored state is a session: its numbers are held to their ranges at load,
// so what plays is finite and no louder than the held level, and saved back finite.
TEST_F(ClapRealEngine, HostileValuesInAStateAreHeldAndSavedFinite)
{
    Stream saved;
    saved.step = 1 << 20;
    ASSERT_TRUE(state->save(plugin(), &saved.out));
    const std::string text = tessiv::test::chunkText(saved.bytes.data(), saved.bytes.size());
    ASSERT_FALSE(text.empty());
    const Sound plain = playA();
    ASSERT_GT(plain.peak, 0.0);
    Stream in;
    in.bytes = tessiv::test::chunkOf(tessiv::test::hostileSession(text));
    in.step = 1 << 20;
    ASSERT_TRUE(state->load(plugin(), &in.in));
    const Sound loud = playA();
    EXPECT_TRUE(std::isfinite(loud.peak));
    EXPECT_GT(loud.peak, 0.0) << "a polyphony of 0 is held to 1";
    EXPECT_LE(loud.peak, 4.0 * plain.peak * 1.01) << "the main level is held to +12 dB";

    Stream again;
    again.step = 1 << 20;
    ASSERT_TRUE(state->save(plugin(), &again.out));
    tessiv::test::expectSavedHeld(tessiv::test::chunkText(again.bytes.data(), again.bytes.size()));
}

TEST_F(ClapRealEngine, BadStateIsRefusedAndChangesNothing)
{
    Stream saved;
    saved.step = 1 << 20;
    ASSERT_TRUE(state->save(plugin(), &saved.out));
    ASSERT_GT(saved.bytes.size(), 8u);
    const std::vector<double> before = values();

    std::mt19937 random(1201);
    std::vector<uint8_t> noise(1 << 20);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t failAt;
        bool endless;
    };
    const Case cases[] = {
        {"3 bytes", {saved.bytes.begin(), saved.bytes.begin() + 3}, SIZE_MAX, false},
        {"half a chunk", {saved.bytes.begin(), saved.bytes.begin() + static_cast<long>(saved.bytes.size() / 2)},
         SIZE_MAX, false},
        {"1 MiB of noise", noise, SIZE_MAX, false},
        {"a read of -1", saved.bytes, saved.bytes.size() / 2, false},
        {"over the cap", {}, SIZE_MAX, true},
    };
    // An empty stream is no state at all: refused, nothing changes.
    Stream empty;
    empty.step = 1 << 20;
    EXPECT_FALSE(state->load(plugin(), &empty.in));
    EXPECT_EQ(values(), before);

    for (const Case& c : cases) {
        Stream in;
        in.bytes = c.bytes;
        in.step = 1 << 20;
        in.failAt = c.failAt;
        in.endless = c.endless;
        EXPECT_FALSE(state->load(plugin(), &in.in)) << c.name;
        EXPECT_EQ(values(), before) << c.name;
        const Sound s = playA();
        expectA(c.name, s.hz, s.peak);
    }
    // Documents the engine refuses whole: nothing of them is taken, the state saved
    // afterwards is the one saved before.
    const std::string text = tessiv::test::chunkText(saved.bytes.data(), saved.bytes.size());
    for (const auto& [what, document] : tessiv::test::refusedSessions(text)) {
        Stream previous;
        previous.step = 1 << 20;
        ASSERT_TRUE(state->save(plugin(), &previous.out));
        Stream in;
        in.bytes = tessiv::test::chunkOf(document);
        in.step = 1 << 20;
        EXPECT_FALSE(state->load(plugin(), &in.in)) << what;
        Stream after;
        after.step = 1 << 20;
        ASSERT_TRUE(state->save(plugin(), &after.out));
        EXPECT_TRUE(after.bytes == previous.bytes) << what << ": the state changed";
        const Sound s = playA();
        expectA(what.c_str(), s.hz, s.peak);
    }
}

TEST_F(ClapRealEngine, ABendOverTheRoomEndsAtItsLastPointAndTheNoteOffBehindItReleases)
{
    // A held A4 bent from rest to full up by n MIDI points inside call 48 of 512
    // frames, with and without a note-off at its last frame: the note ends at the
    // pitch of the bend set full up at once, and the note-off lets it go.
    constexpr int kCalls = 141, kBent = 48;
    const Sound plain = playA();
    auto play = [&](int n, bool release) {
        return render(kCalls, 512, [&](int call, int64_t, InputEvents& in) {
            if (call == 0)
                in.add(noteEvent(CLAP_EVENT_NOTE_ON, 7, 69));
            if (call != kBent)
                return;
            for (int k = 0; k < n; ++k)
                in.add(bendEvent(uint32_t(int64_t(k) * 512 / n), n == 1 ? 16383u : 8192u + uint32_t(8191LL * k / (n - 1))));
            if (release)
                in.add(noteEvent(CLAP_EVENT_NOTE_OFF, 7, 69, 0, 0, 0.0, 511));
        });
    };
    const double full = pitchOf(play(1, false), 30000, 62000);
    ASSERT_GT(1200.0 * std::log2(full / plain.hz), 150.0) << "the bend is heard: " << full << " Hz";
    for (const int n : {1023, 1024, 1025, 2047, 2048, 10000}) {
        SCOPED_TRACE(n);
        const std::vector<float> held = play(n, false);
        const double hz = pitchOf(held, 30000, 62000);
        EXPECT_NEAR(1200.0 * std::log2(hz / full), 0.0, 1.0) << hz << " Hz, full up " << full;
        const std::vector<float> released = play(n, true);
        EXPECT_LT(dbRms(released, 48000, 72000), dbRms(held, 48000, 72000) - 20.0) << "the note hangs";
    }
}

TEST_F(ClapRealEngine, APedalLiftBehind1500ControllerPointsLifts)
{
    // A key let go under the sustain pedal; call 48 of 512 frames brings n
    // modulation-wheel points over its first 500 frames and the lift after them:
    // 1500 fit the room, 3000 are thinned.
    auto play = [&](int n, bool lift) {
        return render(141, 512, [&](int call, int64_t, InputEvents& in) {
            if (call == 0) {
                in.add(noteEvent(CLAP_EVENT_NOTE_ON, 7, 60));
                in.add(midiEvent(100, 0xB0, 64, 127));
            }
            if (call == 9)
                in.add(noteEvent(CLAP_EVENT_NOTE_OFF, 7, 60, 0, 0, 0.0));
            if (call != 48)
                return;
            for (int k = 0; k < n; ++k)
                in.add(midiEvent(uint32_t(k * 500 / n), 0xB0, 1, uint8_t(k % 128)));
            if (lift)
                in.add(midiEvent(500, 0xB0, 64, 0));
        });
    };
    for (const int n : {1500, 3000}) {
        SCOPED_TRACE(n);
        const std::vector<float> never = play(n, false);
        ASSERT_GT(dbRms(never, 48000, 72000), -60.0) << "the held note sounds";
        EXPECT_LT(dbRms(play(n, true), 48000, 72000), dbRms(never, 48000, 72000) - 20.0) << "the lift was lost";
    }
}

TEST_F(ClapRealEngine, TheEndsThatMatterArePlayedPastTheRoom)
{
    // Half-pedal lifts, a sounding note's note-off behind 2,048 pairs, pedals ending
    // up behind thousands of changes: each call's end is heard.
    auto play = [&](const std::vector<tessiv::test::SceneEvent>& events) {
        return render(int(tessiv::test::kSceneFrames / 512) + 1, 512, [&](int, int64_t start, InputEvents& in) {
            for (const auto& e : events)
                if (e.frame >= start && e.frame < start + 512)
                    in.add(midiEvent(uint32_t(e.frame - start), e.status, e.data1, e.data2));
        });
    };
    const size_t from = tessiv::test::kSceneTail, to = tessiv::test::kSceneFrames;
    for (const auto& scene : tessiv::test::endsPastTheRoom()) {
        SCOPED_TRACE(scene.what);
        const std::vector<float> never = play(scene.never);
        EXPECT_GT(dbRms(never, from, to), -60.0) << "the held note sounds";
        EXPECT_LT(dbRms(play(scene.ends), from, to), dbRms(never, from, to) - 20.0) << "the note hangs";
    }
}

TEST_F(ClapRealEngine, CallsOfAWholeRoomOfEventsAllocateNothing)
{
    // From 1 to 40,000 events a call: notes started and ended across 64 keys with
    // controller, sustain and bend points between them. After calls with few events,
    // the first such calls are counted, on the audio thread alone: what waits for
    // later calls waits in room taken when the instance was made.
    for (int call = 0; call < 8; ++call) {
        InputEvents few;
        few.add(midiEvent(0, 0xB0, 1, uint8_t(call)));
        host->process(512, &few);
    }
    std::vector<float> l(512), r(512);
    float* planes[2] = {l.data(), r.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = planes;
    buffer.channel_count = 2;
    uint32_t pushed = 0;
    clap_output_events_t sink{&pushed, [](const clap_output_events_t* list, const clap_event_header_t*) {
                                  ++*static_cast<uint32_t*>(list->ctx);
                                  return true;
                              }};
    for (const int events : {1, 2048, 2049, 4096, 10000, 40000}) {
        SCOPED_TRACE(events);
        InputEvents dense;
        for (int i = 0; i < events; ++i) {
            const auto at = uint32_t(int64_t(i) * 512 / events);
            const auto key = uint8_t(36 + (i / 5) % 64);
            static constexpr uint8_t kStatus[] = {0x90, 0xB0, 0x80, 0xE0, 0xB0};
            const uint8_t status = kStatus[i % 5];
            const uint8_t number = status == 0xB0 ? (i % 5 == 1 ? 1 : 64) : status == 0xE0 ? uint8_t(i & 0x7F) : key;
            dense.add(midiEvent(at, status, number, status == 0x90 ? 90 : uint8_t(i & 0x7F)));
        }
        clap_process_t proc = processRecord(512, &buffer, dense.list(), &sink);
        uint64_t allocations = 1, largest = 0;
        host->onAudioThread([&] {
            tessiv::test::AllocationCounter counter(true);
            for (int call = 0; call < 4; ++call)
                plugin()->process(plugin(), &proc);
            allocations = counter.count();
            largest = counter.largestRequest();
        });
        EXPECT_EQ(allocations, 0u) << "the largest " << largest << " bytes";
    }
}

TEST_F(ClapRealEngine, ABendWithAPointEveryFrameRendersAlikeInCallsOverTheRoom)
{
    // A MIDI bend point on every frame for 1.5 s, a swing up and down on a held A4.
    // Calls of 512 and 1024 frames fit the room and render the same bits; calls of
    // 2048 frames fit it but for the first (the note-on beside 2048 points), and
    // render as good as the same; calls of 4096 keep every other point and render
    // the same sound: what differs is far below it.
    reactivate(4096);
    constexpr int64_t kFrames = 98304;
    auto play = [&](uint32_t size) {
        std::vector<float> out = render(int(kFrames / size), size, [&](int, int64_t start, InputEvents& in) {
            for (int64_t f = start; f < start + size; ++f) {
                if (f == 0)
                    in.add(noteEvent(CLAP_EVENT_NOTE_ON, 7, 69));
                if (f < 72000)
                    in.add(bendEvent(uint32_t(f - start),
                                     uint32_t(8192.0 + 0.9 * 8191.0 * std::sin(2.0 * M_PI * double(f) / 72000.0))));
                if (f == 90000)
                    in.add(noteEvent(CLAP_EVENT_NOTE_OFF, 7, 69, 0, 0, 0.0, uint32_t(f - start)));
            }
        });
        return out;
    };
    const std::vector<float> at512 = play(512);
    ASSERT_GT(dbRms(at512, 4800, 72000), -60.0) << "the note sounds";
    EXPECT_TRUE(at512 == play(1024)) << "1024-frame calls";
    const struct {
        uint32_t size;
        double below;
    } cases[] = {{2048, 60.0}, {4096, 30.0}};
    for (const auto& c : cases) {
        const std::vector<float> thinned = play(c.size);
        ASSERT_EQ(thinned.size(), at512.size());
        std::vector<float> difference(at512.size());
        for (size_t i = 0; i < difference.size(); ++i)
            difference[i] = thinned[i] - at512[i];
        EXPECT_LT(dbRms(difference, 0, difference.size()), dbRms(at512, 0, at512.size()) - c.below)
            << c.size << "-frame calls: " << dbRms(difference, 0, difference.size()) << " dB";
    }
}

TEST_F(ClapRealEngine, TenSecondsOverTheRoomWithAReadAfterEveryCallWriteOneLine)
{
    // 938 calls of 512 frames (10 s), each with 2100 bend points, and the host
    // reading a parameter after every call: one line for the whole episode, written
    // when the module is deactivated.
    InputEvents in;
    for (int k = 0; k < 2100; ++k)
        in.add(bendEvent(uint32_t(k * 512 / 2100), uint32_t(k % 100) * 160));
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(plugin(), 0, &info));
    const size_t before = moduleLogText().size();
    for (int call = 0; call < 938; ++call) {
        host->process(512, &in);
        double value = 0.0;
        params->get_value(plugin(), info.id, &value);
    }
    reactivate(512);
    const std::string added = moduleLogText().substr(before);
    size_t lines = 0;
    for (size_t at = added.find("Too many events!"); at != std::string::npos; at = added.find("Too many events!", at + 1))
        ++lines;
    EXPECT_GE(lines, 1u) << added;
    EXPECT_LE(lines, 10u) << added;
    EXPECT_NE(added.find("Too many events! 938 calls over the room of 2048 events: 0 events carried to later calls, "
                         "48776 stream points folded"),
              std::string::npos)
        << added;
}

} // namespace
