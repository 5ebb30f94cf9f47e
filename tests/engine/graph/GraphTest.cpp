/*
 * Builds small graphs with ProgramBuilder, renders known signals through them and checks the
 * output by sample value or by where an impulse lands. Links join the elements' audio pins (a0,
 * a1) and event pins (m0). Settings and program fields are filled in before build(); parameters
 * then go in through dispatchEvents() or along with a block. Some tests reach a unit inside the
 * graph through its class's static last pointer, which they read after the build they mean.
 */
#include "GraphFixture.h"
#include "Preset.h"
#include "AllocationCounter.h"

#include <TVK/Log.h>

#include <cmath>

using namespace tessiv;
using namespace tessiv::test;

namespace {
EngineEventList cc(int number, float value)
{
    EngineEventList list{EngineEvent::parameter(number, value)};
    return list;
}
} // namespace

TEST_F(GraphTest, StereoGainVolumeScalesAndMixerSumsPairsExactly)
{
    ProgramBuilder gain;
    gain.element(0, "*Input", 0, 2).element(1, "*StereoGain", 2, 2, -6.0).element(2, "*Output").stereo(0, 1).stereo(1, 2);
    ASSERT_TRUE(build(gain.program));
    const auto x = ramp(1000);
    render(x);
    // The element's volume is in decibels: 10^(-6 / 20) is 0.5011872. It acts apart from the gain
    // parameter, which stays at 1.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(outLeft[i], x[i] * 0.5011872, 1e-6) << i;
    EXPECT_EQ(values.at(0), 1.0f); // the mixer's gain parameter reached the controller map

    // Pair 1 straight from the input, pair 2 through a 0.5/0.25 gain unit.
    ProgramBuilder mix;
    mix.element(0, "*Input", 0, 2).element(1, "*test.gain", 2, 2, 0.0, 10).element(2, "*StereoMixer", 4, 2, 0.0, 20)
        .element(3, "*Output").stereo(0, 1).link(0, 2, "a0", "a0").link(0, 2, "a1", "a1")
        .link(1, 2, "a0", "a2").link(1, 2, "a1", "a3").stereo(2, 3);
    ASSERT_TRUE(build(mix.program));
    std::vector<EngineEventList> events{{EngineEvent::parameter(10, 0.5f), EngineEvent::parameter(11, 0.25f)}};
    // The gains go in ahead of the audio, because this render passes no events and its first
    // sample must already be scaled.
    graph->dispatchEvents(events[0]);
    render(x);
    for (size_t i = 0; i < x.size(); ++i) {
        // Written as the same sequence of float operations as the mix, since ASSERT_EQ allows no
        // rounding difference.
        ASSERT_EQ(outLeft[i], (0.0f + x[i] * 1.0f) + (x[i] * 0.5f) * 1.0f) << i;
        ASSERT_EQ(outRight[i], (0.0f + x[i] * 1.0f) + (x[i] * 0.25f) * 1.0f) << i;
    }
    EXPECT_EQ(values.at(20), 1.0f);
    EXPECT_EQ(values.at(21), 1.0f);
}

TEST_F(GraphTest, ElementModesMuteBypassAndRestore)
{
    ProgramBuilder p;
    p.element(0, "*Input", 0, 2).element(3, "*test.recorder").element(4, "*test.recorder").element(5, "*Output")
        .stereo(0, 3).stereo(3, 4).stereo(4, 5);
    // An element's mode parameter is modeOffset plus its id, so 103 drives element 3, the upstream
    // recorder.
    p.program.modeOffset = 100;
    ASSERT_TRUE(build(p.program));
    EXPECT_EQ(values.at(103), 0.0f);
    const auto x = ramp(kBlock);
    const EngineEventList note{[] {
        EngineEvent e;
        e.type = EngineEvent::NoteOn;
        e.number = 60;
        e.value = 1.0f;
        return e;
    }()};

    struct Step {
        float mode;
        bool audio;
        bool events;
    };
    // Mode 1 stops audio and events; 2 and 0 let both through. The last step repeats 1 after 0, so
    // muting has to work on a restored element too.
    for (const Step& step : {Step{1.0f, false, false}, Step{2.0f, true, true}, Step{0.0f, true, true},
                             Step{1.0f, false, false}}) {
        EngineEventList in = cc(103, step.mode);
        // The mode change stands before the note in the same one-block render, so it has to apply
        // within that block.
        in.push_back(note[0]);
        auto* downstream = EventRecorder::last;
        downstream->seen.clear();
        render(x, {in});
        EXPECT_EQ(firstNonZero(outLeft) >= 0, step.audio) << "mode " << step.mode;
        bool sawNote = false;
        for (const EngineEvent& e : downstream->seen)
            sawNote |= e.type == EngineEvent::NoteOn;
        EXPECT_EQ(sawNote, step.events) << "mode " << step.mode;
        if (step.audio) {
            EXPECT_EQ(outLeft, x);
        }
    }
}

namespace {
// The input through one latency unit to the output, in stereo.
ProgramBuilder latencyChain()
{
    ProgramBuilder p;
    p.element(0, "*Input", 0, 2).element(3, "*test.latency").element(4, "*Output").stereo(0, 3).stereo(3, 4);
    return p;
}
} // namespace

TEST_F(GraphTest, LatencyUnitIsCompensatedToItsReportedLatency)
{
    ProgramBuilder p = latencyChain();
    p.program.modeOffset = 100;

    struct Case {
        int32_t live;
        float mode;
        int delay;
    };
    // The unit itself delays by 64 and its maximum is 256. Outside live mode the graph pads the
    // rest, 256 - 64 = 192, and delays the bypassed signal by the full 256, so changing the mode
    // does not shift the sound. In live mode nothing is padded: 64 samples when active, 0 when
    // bypassed.
    for (const Case& c : {Case{0, 0.0f, 256}, Case{0, 2.0f, 256}, Case{1, 0.0f, 64}, Case{1, 2.0f, 0}}) {
        settings.liveMode = c.live;
        ASSERT_TRUE(build(p.program));
        graph->dispatchEvents(cc(103, c.mode));
        render(impulse(1024));
        EXPECT_EQ(firstNonZero(outLeft), c.delay) << "live " << c.live << " mode " << c.mode;
        EXPECT_EQ(firstNonZero(outRight), c.delay);
    }
    uint64_t latency = 0, maxLatency = 0;
    graph->getLatency(latency, maxLatency);
    EXPECT_EQ(maxLatency, 256u);
}

TEST_F(GraphTest, LatencyAnnouncementsApplyAtTheNextBlockOrAreRefused)
{
    ASSERT_TRUE(build(latencyChain().program));
    LatencyUnit* unit = LatencyUnit::last;
    ASSERT_NE(unit, nullptr);

    // 300 is above the maximum of 256 in force, so the announcement is logged and the old
    // compensation stays.
    unit->announceLatency(300);
    EXPECT_EQ(log.count("ProcWrap::updateDelayLine 256 < 300"), 1);
    render(impulse(1024));
    EXPECT_EQ(firstNonZero(outLeft), 256);

    unit->announceMaxLatency(uint64_t(1) << 40);
    EXPECT_EQ(log.count("above the largest compensation"), 1);
    render(impulse(1024));
    EXPECT_EQ(firstNonZero(outLeft), 256);

    // A smaller current latency is compensated from the next block on.
    unit->announceLatency(32);
    render(impulse(1024));
    // The unit still delays by 64; only its report changed to 32. The padding becomes 256 - 32 =
    // 224 and the impulse lands at 288.
    EXPECT_EQ(firstNonZero(outLeft), 64 + 224);
}

// A larger latency announced while processing is applied within the delay's room on
// the audio path; a resume there (the engine's restart) grows nothing, one on the
// main thread grows the room to compensate it.
TEST_F(GraphTest, AResumeOnTheAudioPathAllocatesNothingForALatencyThatGrew)
{
    ASSERT_TRUE(build(latencyChain().program));
    LatencyUnit* unit = LatencyUnit::last;
    ASSERT_NE(unit, nullptr);
    // The maximum is raised first; on its own a latency of 3000 would be above the 256 in force.
    unit->announceMaxLatency(3000);
    unit->announceLatency(3000);
    render(impulse(1024));
    // Starts at 1, so the check below fails if the count is never taken.
    uint64_t allocations = 1;
    {
        tvklog::AudioThreadScope audioThread;
        AllocationCounter counter(true);
        graph->suspend();
        graph->resume();
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    {
        AllocationCounter counter(true);
        graph->resume();
        EXPECT_GT(counter.count(), 0u) << "the main thread's resume grows the room";
    }
}

TEST_F(GraphTest, BuildFailuresAreReportedAndTheRestStillPlays)
{
    Vexa::ProgramInternal empty;
    EXPECT_FALSE(build(empty, 1234));
    EXPECT_EQ(errorText, "GraphBase::setProgramData EMPTY GRAPH! 1234");

    // build() does not clear errorText, so the empty graph's message would otherwise still be in
    // it.
    errorText.clear();
    ProgramBuilder unknown;
    unknown.element(0, "*Input", 0, 2).element(1, "*no.such.plugin").element(2, "*Output").stereo(0, 1).stereo(1, 2);
    // An unknown plugin does not fail the build. It is reported in the log and in errorText
    // without its leading star, and the input still arrives at the output unchanged.
    ASSERT_TRUE(build(unknown.program));
    EXPECT_EQ(log.count("Missing element in graph:no.such.plugin"), 1);
    EXPECT_NE(errorText.find("Missing element in graph:no.such.plugin"), std::string::npos);
    const auto x = ramp(512);
    render(x);
    EXPECT_EQ(outLeft, x);

    ProgramBuilder mono;
    mono.element(0, "*Input", 0, 2).element(3, "*MonoMixer", 3, 2).element(4, "*Output").stereo(0, 3).stereo(3, 4);
    ASSERT_TRUE(build(mono.program));
    EXPECT_EQ(log.count("unsupported MonoMixer configuration:3"), 1);
    // stereo(0, 3) makes three links into the refused mixer; the check asks for at least one
    // report and does not fix the number.
    EXPECT_GE(log.count("dest 3 not found!"), 1);
    EXPECT_EQ(graph->elements.count(3), 0u);
}

TEST_F(GraphTest, HostileProgramsAreRefusedWithoutHarm)
{
    struct Case {
        const char* name;
        ProgramBuilder program;
        const char* logged;
    };
    std::vector<Case> cases;
    {
        ProgramBuilder p;
        p.element(0, "*Input", 0, 2).element(1, "*StereoGain", 2, 100).element(2, "*Output").stereo(0, 1).stereo(1, 2);
        cases.push_back({"aout 100", p, "too many channels for StereoGain"});
    }
    {
        ProgramBuilder p;
        p.element(0, "*Input", 0, 2).element(1, "*Output").link(0, 1, "a999", "a0").link(0, 1, "a0", "a1");
        cases.push_back({"source pin a999", p, "source pin a999"});
    }
    {
        ProgramBuilder p;
        // Elements 1, 2 and 3 form a chain; the link from 3 back to 1 closes the loop and causes
        // the one log line.
        p.element(0, "*Input", 0, 2).element(1, "*test.gain").element(2, "*test.gain").element(3, "*test.gain")
            .element(4, "*Output").stereo(0, 1).stereo(1, 2).stereo(2, 3).link(3, 1, "a0", "a0").stereo(3, 4);
        cases.push_back({"three-element cycle", p, "closes a cycle"});
    }
    {
        ProgramBuilder p;
        p.element(0, "*Input", 0, 2).element(1, "*StereoGain", 1, 1).element(2, "*Output").stereo(0, 1).stereo(1, 2);
        cases.push_back({"StereoGain 1/1", p, "GraphBase::addGenericUnit returned false for StereoGain"});
    }
    {
        ProgramBuilder p;
        p.element(0, "*Input", 0, 2).element(1, "*Output").link(0, 1, "a0", "a7");
        cases.push_back({"destination pin a7", p, "destination pin a7"});
    }
    {
        ProgramBuilder p;
        p.element(0, "*Input", 0, 1).element(1, "*Output").stereo(0, 1);
        cases.push_back({"Input aout 1", p, "source pin a1"});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log gathers over all cases, so the increase is what counts: exactly one more line
        // per case.
        const int before = log.count(c.logged);
        ASSERT_TRUE(build(c.program.program));
        EXPECT_EQ(log.count(c.logged), before + 1);
        render(ramp(1024), {cc(0, 0.5f), cc(1, 0.5f)});
    }
    // The last case: an Input with one output fills only the left channel.
    render(ramp(1024));
    // A case pushed after that one would change the graph checked here. Its a1 link was refused,
    // which leaves the right channel at zero.
    EXPECT_EQ(outLeft, ramp(1024));
    EXPECT_EQ(firstNonZero(outRight), -1);
}

TEST_F(GraphTest, ElementsNotLeadingToOutputNeverRun)
{
    ProgramBuilder p;
    // Nothing leads out of element 1, so it is created but gets neither of the two audio blocks.
    p.element(0, "*Input", 0, 2).element(1, "*test.recorder").element(2, "*Output").stereo(0, 2).stereo(0, 1);
    ASSERT_TRUE(build(p.program));
    render(ramp(512));
    ASSERT_NE(EventRecorder::last, nullptr);
    EXPECT_EQ(EventRecorder::last->audioBlocks, 0);
}

TEST_F(GraphTest, LaterLinksIntoOnePinWin)
{
    // Two audio links into the Output's a0 and two event links into the recorder:
    // the later source alone arrives (links copy; summing is the mixers' job).
    ProgramBuilder p;
    p.element(0, "*Input", 0, 2).element(1, "*StereoGain", 2, 2, -6.0).element(2, "*test.recorder")
        .element(3, "*Output").stereo(0, 1).link(0, 2, "m0", "m0").link(1, 2, "m0", "m0")
        .link(0, 3, "a0", "a0").link(1, 3, "a0", "a0").link(2, 3, "m0", "m0");
    ASSERT_TRUE(build(p.program));
    const auto x = ramp(256);
    EngineEventList in{EngineEvent::parameter(50, 0.5f)};
    render(x, {in});
    // Had the links been summed, the factor would be about 1.501; had the first one won, it would
    // be 1.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_FLOAT_EQ(outLeft[i], x[i] * 0.5011872f);
    // StereoGain passes no events, so the recorder sees none of the input's.
    EXPECT_TRUE(EventRecorder::last->seen.empty());
}

TEST_F(GraphTest, PresetValuesReachTheNamedElement)
{
    ProgramBuilder p;
    p.element(0, "*Input", 0, 2).element(1, "*test.gain", 2, 2, 0.0, 40).element(2, "*Output").stereo(0, 1).stereo(1, 2);
    ASSERT_TRUE(build(p.program));
    uint16_t first = 0, last = 0;
    ASSERT_TRUE(graph->getParameterRange("test.gain", first, last));
    EXPECT_EQ(first, 40);
    EXPECT_EQ(last, 42);
    // The lookup needs the full name; a prefix such as test finds nothing.
    EXPECT_FALSE(graph->getParameterRange("test", first, last));

    Vexa::Preset preset;
    Vexa::SerialTarget& target = preset.targets["test.gain"];
    target.name = "test.gain";
    target.paramBehaviour = 1;
    target.values[1] = 0.25f; // the unit's second parameter: 40 + 1
    EngineEventList out;
    graph->applyPreset(&provider, preset, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].number, 41);
    // With a constant input of 1 the output is the gain itself: right takes 0.25 from the preset,
    // left keeps its 1.
    render(std::vector<float>(256, 1.0f));
    EXPECT_EQ(outLeft[10], 1.0f);
    EXPECT_EQ(outRight[10], 0.25f);
}
