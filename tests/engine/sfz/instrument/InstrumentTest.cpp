/*
 * Drives an SFZInstrument with GoogleTest: a test writes a short SFZ text into its own directory,
 * loads it, plays blocks of events and checks voices, samples, parameter cells or log lines. The
 * Instrument fixture owns the settings and tables that the instrument reaches by pointer, so they
 * are wired up before it is built and outlive it. Control goes from load() to run(), which leaves
 * the last block's output in left and right for peak() and sounding() to be checked against.
 * InstrumentEffectChains adds plugins registered in the process, to follow audio and events
 * through the effect buses.
 */
#include "SFZInstrument.h"

#include "../SoundFiles.h"
#include "AllocationCounter.h"
#include "Factory.h"
#include "KeyboardStats.h"
#include "LogCapture.h"
#include "Plugin.h"
#include "Preset.h"
#include "SourceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

using namespace tessiv::Vexa;

namespace {

EngineAudioSettings audioAt(double rate, int32_t block)
{
    EngineAudioSettings a;
    a.setRate(rate, block);
    return a;
}

// Builds an event in its decoded form: type, number and value are filled in, status and data bytes
// keep their defaults. The id matters to the NoteOnId and NoteOffId events; the rest leave it at
// 0.
EngineEvent midi(int32_t type, int32_t number, float value, uint32_t frame, int32_t id = 0)
{
    EngineEvent e;
    e.type = type;
    e.number = number;
    e.value = value;
    e.frame = int32_t(frame);
    e.noteId = id;
    // Only controller events get RawDerived; notes, bends and program changes go out with the
    // default flags.
    if (type == EngineEvent::Controller)
        e.flags = EngineEvent::RawDerived;
    return e;
}

// Raw bytes of a channel message, as the per-note mode reads them.
EngineEvent raw(uint8_t status, uint8_t d1, uint8_t d2, uint32_t frame)
{
    EngineEvent e;
    e.status = status;
    e.data1 = d1;
    e.data2 = d2;
    e.flags = EngineEvent::RawFromHost;
    e.frame = int32_t(frame);
    // Decoding takes no arguments and works from the event itself, so the bytes must be stored
    // before it runs.
    e.decodeMIDI();
    return e;
}

// Fixture with one instrument at 48000 Hz and blocks of 64 frames. A test may load several files
// in turn; state and refs carry over from load to load, while left, right and thru hold the last
// block only.
class Instrument : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the directory, the tables and the engine settings are ready before
        // the instrument is constructed from context and parameters, and setEngine() comes before
        // any load.
        tessiv::test::initAudioFiles();
        const char* tmp = std::getenv("TMPDIR");
        // The running test's name is part of the path, so tests do not share files. Without TMPDIR
        // the directory goes under /tmp.
        dir = std::filesystem::path(tmp ? tmp : "/tmp") /
              ("sfz-instrument-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that ended before TearDown may have left, so a test sees only files it
        // wrote itself.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Context and parameters keep raw pointers into the fixture's members. The vectors may be
        // refilled in place, but a resize that reallocates would leave the instrument with
        // dangling pointers.
        context.polyphony = &polyphony;
        context.keyboardInfo = keyboard.data();
        // The count must match the sizes of both values and infos, since one index addresses the
        // two tables.
        parameters.count = 2048;
        parameters.values = values.data();
        parameters.infos = infos.data();
        engineAt(48000.0, 64);
        instrument = std::make_unique<SFZInstrument>(context, parameters);
        instrument->setEngine(&settings);
    }
    void TearDown() override
    {
        // The instrument goes first, while the sources, settings and tables it refers to still
        // exist; then the references collected by the loads are given back, and the sample files
        // are deleted last.
        instrument.reset();
        SourceManager::instance()->removeRefs(refs.names);
        std::filesystem::remove_all(dir);
    }
    // Writes the rate and block size into both places that hold them, the settings' own fields and
    // their audio member, so the two agree. It does not tell the instrument; a test that changes
    // the rate calls setEngine() afterwards.
    void engineAt(double rate, int32_t block)
    {
        settings.setSampleRate(rate);
        settings.setMaxBlockSize(uint32_t(block));
        settings.audio = audioAt(rate, block);
    }
    // Overwrites the same i.sfz on every call, so a second load looks like the reload of an edited
    // file. What state holds from the load before is passed in again, which the reload tests rely
    // on.
    bool load(const std::string& text)
    {
        const std::string path = (dir / "i.sfz").string();
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // setFile() opens the path.
        std::ofstream(path) << text;
        // Cleared so that errorText afterwards holds the messages of this load alone; tests count
        // and compare them.
        errorText.clear();
        return instrument->setFile(refs, path, {}, state, errorText);
    }
    // One block; returns output channel 0 and 1.
    void run(const EngineEventList& events, int frames = 64)
    {
        // Filled with -1 rather than 0, so a block the instrument failed to write would show a
        // peak of 1 and not pass for silence. Further calls with the same frame count reuse the
        // storage, which the allocation counts depend on.
        left.assign(size_t(frames), -1.0f);
        right.assign(size_t(frames), -1.0f);
        float* outs[2] = {left.data(), right.data()};
        thru.clear();
        thru.reserve(2048);
        // The instrument gets host time only while the tempo is above zero; otherwise it sees a
        // null pointer, as from a host that reports none.
        instrument->process(events, thru, outs, frames, hostTime.tempo > 0 ? &hostTime : nullptr);
    }
    // Region numbers (file order) of the voices not yet released, note by note.
    std::vector<size_t> sounding() const
    {
        std::vector<size_t> out;
        const SFZFile* file = instrument->loadedFile();
        // Walks the active voices of the 128 keys and finds a voice's region by comparing
        // addresses with the file's regions. A voice counts while its envelope state is ordered
        // before Releasing, so the order of those enumerators matters here.
        for (uint8_t k = 0; k < 128; ++k)
            for (const SFZLayer* l = instrument->groups().firstActive(k); l; l = l->activeNext)
                for (size_t i = 0; i < file->regions.size(); ++i)
                    if (file->regions[i].get() == l->region && l->ampEG.state < SFZLayerEG::Releasing)
                        out.push_back(i);
        // Sorted so that expectations do not depend on the key or the order of starting. A region
        // appears once per voice: {0, 0} means two voices of region 0.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The peak of one A4 over 0.27 s, controllers 1 to 3 at full. Without a sample
    // named, the full-scale sine generator stands for a mono sample: dozens of loads
    // of one streamed file in a row would wait on the streamer's memory coming back.
    float peakOfA4(const std::string& opcodes)
    {
        const std::string sample = opcodes.find("sample=") == std::string::npos ? "sample=*sine " : "";
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a float. The key centre of 69 makes key 69 play at the sample's
        // own pitch.
        EXPECT_TRUE(load("<region> " + sample + "pitch_keycenter=69 " + opcodes + "\n"))
            << opcodes << ": " << errorText;
        // The controllers precede the note in the list at the same frame, so they are already at
        // full when the voice starts and its modulations are worked out.
        run({midi(EngineEvent::Controller, 1, 1.0f, 0), midi(EngineEvent::Controller, 2, 1.0f, 0),
             midi(EngineEvent::Controller, 3, 1.0f, 0), midi(EngineEvent::NoteOn, 69, 1.0f, 0)});
        float p = std::max(peak(left), peak(right));
        // With the block above this makes 201 blocks of 64, 12864 frames or 0.268 s at 48000 Hz.
        // That is about 118 periods of 440 Hz and leaves short attacks and slow LFO cycles time to
        // reach their top.
        for (int i = 0; i < 200; ++i) {
            run({});
            p = std::max({p, peak(left), peak(right)});
        }
        // All sound off, so no voice of this note runs on into the next measurement. errorText is
        // left alone, and callers read it as the result of the load made here.
        run({midi(EngineEvent::Controller, 120, 1.0f, 0)});
        return p;
    }
    // Largest magnitude, 0 for an empty buffer. std::max(p, NaN) returns p, so a NaN is passed
    // over here; the test for finite output therefore looks at the samples themselves.
    static float peak(const std::vector<float>& x)
    {
        float p = 0.0f;
        for (float v : x)
            p = std::max(p, std::fabs(v));
        return p;
    }

    std::filesystem::path dir;
    uint32_t polyphony = 256;
    std::vector<uint8_t> keyboard = std::vector<uint8_t>(keyboard::kBlockSize, 0);
    // Indexed by controller number. Cells from 128 up belong to extended controllers and effect
    // parameters: the tests find the note-off velocity in 132, the tempo in 142 and a unit's
    // parameters from its param_offset on.
    std::vector<float> values = std::vector<float>(2048, 0.0f);
    std::vector<ParameterInfo> infos = std::vector<ParameterInfo>(2048);
    SlotContext context;
    SlotParameterRef parameters;
    EngineSettings settings;
    // Holds the defaults and kept values that pass from one load to the next. A test that wants a
    // fresh start clears or replaces it.
    SlotProgramState state;
    // Collects the source names of the test's loads, given back together in TearDown.
    SourceRefList refs;
    std::string errorText;
    HostTimeInfo hostTime;
    std::unique_ptr<SFZInstrument> instrument;
    // Output of the latest run(); the next call overwrites it, so a test that needs two blocks
    // copies the first.
    std::vector<float> left, right;
    EngineEventList thru;
};

TEST_F(Instrument, WithoutAFileItAnswersButPlaysNothing)
{
    // Opened before the construction, because the line it looks for is written by the constructor.
    tessiv::test::LogCapture log;
    SFZInstrument fresh(context, parameters);
    EXPECT_EQ(log.count(" Instrument ualloced:3538944"), 1);
    IOConfig io;
    EXPECT_FALSE(fresh.getIOChannels(&io));
    // 255 lies outside the keys 0 to 127, so it cannot be mistaken for a keyswitch on key 0.
    EXPECT_EQ(fresh.currentFile().sw_default, 255);
    EXPECT_EQ(fresh.currentFile().sessionSize, 2048u);
    fresh.setEngine(&settings);
    // Called directly and not through an event: without regions to choose from the note starts no
    // voice, and the call must return normally.
    fresh.noteOn(60, 1.0f, 0.0f);
    EXPECT_EQ(fresh.activeVoices(), 0);
    const InstrumentStatistics* stats = fresh.getStatistics();
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(stats->figures[i], 0) << i;
}

// The oversampling is a shift, so the factor is a power of two: the smallest one that lifts the
// rate to the file's minimum. From 44100, doubling gives 88200, short of 96000, and the shift
// becomes 2 for 176400. A minimum of 882000 would need a factor of 20 and so a shift of 5, but the
// result stops at 4.
TEST_F(Instrument, OversamplingFollowsTheFilesMinimumRate)
{
    struct Case {
        double rate;
        uint64_t minimum;
        uint8_t shift;
    };
    for (const Case& c : {Case{44100, 96000, 2}, Case{48000, 96000, 1}, Case{96000, 96000, 0}, Case{44100, 882000, 4}}) {
        engineAt(c.rate, 64);
        // Handed over before the load, so the shift picked for the file rests on the new rate and
        // not on that of the previous case.
        instrument->setEngine(&settings);
        ASSERT_TRUE(load("<control> hint_min_samplerate=" + std::to_string(c.minimum) +
                         "\n<region> sample=*sine\n")) << errorText;
        EXPECT_EQ(instrument->oversampling(), c.shift) << c.rate;
        run({midi(EngineEvent::NoteOn, 69, 1.0f, 0)});
        run({});
        EXPECT_GT(peak(left), 0.01f) << c.rate; // the down-sampled voice reaches the output
        run({midi(EngineEvent::Controller, 120, 1.0f, 0)});
    }
}

TEST_F(Instrument, EveryEventOfABlockCountsEvenAtAStrayOffset)
{
    ASSERT_TRUE(load("<region> sample=*sine ampeg_release=0.001\n")) << errorText;
    // Two notes share frame 0 and two share frame 17. Four voices show that splitting the block at
    // event positions drops none of the events on a shared frame.
    run({midi(EngineEvent::NoteOn, 60, 1.0f, 0), midi(EngineEvent::NoteOn, 61, 1.0f, 0),
         midi(EngineEvent::NoteOn, 62, 1.0f, 17), midi(EngineEvent::NoteOn, 63, 1.0f, 17)});
    EXPECT_EQ(instrument->activeVoices(), 4);
    EXPECT_GT(peak(left), 0.0f);

    tessiv::test::LogCapture log;
    // Frame 64 is one past the last frame of the block, 63, so this event is clamped and logged.
    // It also stands before an event at frame 0, so the list is not in order of time, and both
    // must still take effect.
    run({midi(EngineEvent::NoteOff, 60, 0.0f, 64), midi(EngineEvent::NoteOff, 61, 0.0f, 0)});
    EXPECT_EQ(log.count("bad bufTick from MIDI plugin:64 bs:64"), 1);
    // 20 blocks are 1280 frames, far more than the release of 0.001 s, which is 48 frames.
    for (int i = 0; i < 20; ++i)
        run({});
    // Both note-offs released their voices, the clamped one as well.
    EXPECT_EQ(instrument->activeVoices(), 2);
    EXPECT_EQ(instrument->groups().firstActive(60), nullptr);
    // Still one line in all: the events at valid offsets raised none.
    EXPECT_EQ(log.count("bad bufTick"), 1);
}

TEST_F(Instrument, SilenceGateAndMonoOutputs)
{
    ASSERT_TRUE(load("<control> hint_max_channels=1\n<region> sample=*sine ampeg_release=0.001\n")) << errorText;
    // The file is rendered in one channel, yet the instrument still declares two outputs; the mono
    // signal has to be copied to both.
    EXPECT_EQ(instrument->channelCount(), 1u);
    IOConfig io;
    ASSERT_TRUE(instrument->getIOChannels(&io));
    EXPECT_EQ(io.outputs, 2);

    run({midi(EngineEvent::NoteOn, 60, 1.0f, 0)});
    run({});
    EXPECT_GT(peak(left), 0.01f);
    // Compared sample for sample and exactly, since both sides must be the same signal and not
    // merely equally loud.
    EXPECT_EQ(left, right);
    run({midi(EngineEvent::NoteOff, 60, 0.0f, 0)});
    // 11025 / 64 is 172 in integers, so 174 blocks or 11136 frames pass, just beyond 11025. The
    // voice itself ends after 48 frames of release; the rest is silence.
    for (int i = 0; i < 11025 / 64 + 2; ++i)
        run({});
    EXPECT_EQ(instrument->activeVoices(), 0);
    EXPECT_EQ(peak(left), 0.0f);
    EXPECT_EQ(peak(right), 0.0f);
    // After the long silence a note in mid-block must open the output in that very block. Frame 0
    // lies before the note and has to be a written zero, not the -1 that run() filled in.
    run({midi(EngineEvent::NoteOn, 60, 1.0f, 32)});
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_GT(peak(left), 0.0f); // sounds in the block of its note-on
}

TEST_F(Instrument, TheAmplitudeEnvelopeShapesAttackAndRelease)
{
    ASSERT_TRUE(load("<region> sample=*sine ampeg_attack=0.1 ampeg_release=0.1\n")) << errorText;
    // Peaks over four blocks (256 frames, more than a period of the note).
    const auto peakOf = [&](EngineEventList first) {
        float p = 0.0f;
        for (int i = 0; i < 4; ++i) {
            // The events go into the first of the four blocks only; repeating them would strike or
            // release the note again.
            run(i == 0 ? first : EngineEventList{});
            p = std::max(p, peak(left));
        }
        return p;
    };
    // These 256 frames cover about 5 % of the 4800 attack frames, so the peak stays well under a
    // quarter of the held level.
    const float attack = peakOf({midi(EngineEvent::NoteOn, 60, 1.0f, 0)});
    // 100 blocks add 6400 frames, which takes the note past the end of its attack before the held
    // level is measured.
    for (int i = 0; i < 100; ++i)
        run({});
    const float held = peakOf({});
    const float release = peakOf({midi(EngineEvent::NoteOff, 60, 0.0f, 0)});
    // Covers frames 256 to 511 after the note-off, about a tenth into a release of 4800 frames:
    // quieter than the window before, but not yet silent.
    const float later = peakOf({});
    EXPECT_GT(held, 0.1f);
    EXPECT_LT(attack, 0.25f * held) << "the first 256 of 4800 attack frames";
    EXPECT_LT(release, held);
    EXPECT_LT(later, release);
    EXPECT_GT(later, 0.0f);
}

TEST_F(Instrument, NoteEventsAndControllerCells)
{
    ASSERT_TRUE(load("<region> sample=*sine ampeg_release=0.001\n")) << errorText;
    run({midi(EngineEvent::NoteOn, 60, 1.0f, 0)});
    EXPECT_EQ(instrument->activeVoices(), 1);
    run({midi(EngineEvent::NoteOn, 60, 0.0f, 0)}); // velocity 0 releases
    // 640 frames against a release of 48, so a voice still active afterwards was never released.
    for (int i = 0; i < 10; ++i)
        run({});
    EXPECT_EQ(instrument->activeVoices(), 0);
    run({midi(EngineEvent::NoteOn, 60, 1.0f, 0), midi(EngineEvent::NoteOff, 60, 0.5f, 8)});
    // The note-off's velocity ends up in cell 132.
    EXPECT_FLOAT_EQ(values[132], 0.5f);

    // Keys beyond the keyboard and values that are no numbers change nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Taken after the valid events, so any difference comes from the four events below. A NaN
    // stored in a cell would fail the comparison as well, since NaN is not equal even to itself.
    std::vector<float> before = values;
    run({midi(EngineEvent::NoteOn, 200, 1.0f, 0), midi(EngineEvent::PolyPressure, 300, 1.0f, 0),
         midi(EngineEvent::Controller, 1, nan, 0), midi(EngineEvent::NoteOn, 61, nan, 0)});
    EXPECT_EQ(values, before);
    // The NaN velocity belongs to a valid key, so the note has to be refused for its value.
    EXPECT_EQ(instrument->groups().firstActive(61), nullptr);
}

TEST_F(Instrument, ChannelPerNoteBendMovesOnlyItsChannel)
{
    ASSERT_TRUE(load("<region> sample=*sine\n")) << errorText;
    // Mode 5 reads the channel from the status byte: 0x92 puts key 60 on a channel of its own,
    // apart from key 64 on 0x90.
    instrument->setMidiMode(5);
    run({raw(0x92, 60, 100, 0), raw(0x90, 64, 100, 0)});
    ASSERT_EQ(instrument->activeVoices(), 2);
    // Data bytes 0x7F 0x7F make 16383, the top of the bend. With the centre at 8192 and a range of
    // 4800 cents that is 8191 / 8192 * 4800 = 4799.4140625, just short of 48 semitones. The note
    // on the other channel must stay at exactly 0.
    run({raw(0xE2, 0x7F, 0x7F, 0)});
    EXPECT_NEAR(instrument->groups().firstActive(60)->bendCents, 4799.4140625, 1e-9);
    EXPECT_EQ(instrument->groups().firstActive(64)->bendCents, 0.0);
    instrument->setMidiMode(3);
    run({raw(0x90, 67, 100, 0)});
    EXPECT_EQ(instrument->activeVoices(), 2); // other modes dispatch nothing
}

TEST_F(Instrument, TempoChangesWriteControllerOnce)
{
    ASSERT_TRUE(load("<region> sample=*sine\n")) << errorText;
    // A tempo above zero is also what makes run() pass the host time on.
    hostTime.tempo = 120.0;
    run({});
    EXPECT_EQ(values[142], 120.0f);
    // Zeroed by hand so that a repeated write would be visible: had the cell kept 120, writing 120
    // again could not be told from writing nothing.
    values[142] = 0.0f;
    run({});
    EXPECT_EQ(values[142], 0.0f); // a steady tempo writes nothing
    hostTime.tempo = 90.0;
    run({});
    EXPECT_EQ(values[142], 90.0f);
}

TEST_F(Instrument, RegionSelection)
{
    using Blocks = std::vector<EngineEventList>; // each block followed by a few empty ones
    struct Case {
        const char* what;
        const char* sfz;
        Blocks blocks;
        std::vector<size_t> sounding;
    };
    // The velocities in the table are MIDI numbers; dividing by 127 gives the 0 to 1 value of an
    // event, so the split between 63 and 64 is tested on exact steps.
    const auto on = [](int k, int v) { return midi(EngineEvent::NoteOn, k, float(v) / 127.0f, 0); };
    // One frame after the notes, so in a block with on(62) and off(60) the new note cuts the old
    // one before the note-off arrives.
    const auto off = [](int k) { return midi(EngineEvent::NoteOff, k, 0.0f, 1); };
    const auto cc = [](int c, int v) { return midi(EngineEvent::Controller, c, float(v) / 127.0f, 0); };
    // rt_dead is read on the voice that ends, so the whole group carries it.
    const char* const cut = "<group> group=1 off_by=2 key=60 %s\n<region> sample=*sine\n"
                            "<region> trigger=release sample=*saw\n<group> group=2\n<region> sample=*triangle key=62\n";
    // One template gives two files that differ in rt_dead alone. The regions count from 0: the
    // sine and its release saw in group 1, the triangle of key 62 in group 2.
    char deadOff[512], deadOn[512];
    std::snprintf(deadOff, sizeof deadOff, cut, "");
    std::snprintf(deadOn, sizeof deadOn, cut, "rt_dead=on");
    // A case lists the regions still sounding after its last block. For the controller start, the
    // value 10 is below the range, while 64 and 100 both lie inside it and both start a voice,
    // hence {0, 0}. For the release after a cut, key 62 ends region 0, and the note-off of key 60
    // then adds region 1 only if rt_dead is on: {2} against {1, 2}.
    const Case cases[] = {
        {"keyswitch", "<global> sw_lokey=24 sw_hikey=30 sw_default=24\n<region> sw_last=24 sample=*sine key=60\n"
                      "<region> sw_last=25 sample=*saw key=60\n",
         {{on(25, 100)}, {off(25)}, {on(60, 100)}}, {1}},
        {"keyswitch is not the previous key", "<global> sw_lokey=24 sw_hikey=30\n"
                                              "<region> sw_previous=50 sample=*sine key=60\n"
                                              "<region> sw_last=25 sample=*saw key=70\n",
         {{on(50, 100)}, {off(50)}, {on(25, 100)}, {off(25)}, {on(60, 100)}}, {0}},
        {"round robin", "<group> seq_length=2 key=60\n<region> seq_position=1 sample=*sine\n"
                        "<region> seq_position=2 sample=*saw\n",
         {{on(60, 100)}, {off(60)}, {on(60, 100)}}, {1}},
        {"velocity 63", "<region> lovel=64 sample=*sine\n<region> hivel=63 sample=*saw\n", {{on(60, 63)}}, {1}},
        {"velocity 64", "<region> lovel=64 sample=*sine\n<region> hivel=63 sample=*saw\n", {{on(60, 64)}}, {0}},
        {"controller start", "<region> on_locc64=64 on_hicc64=127 pitch_keycenter=62 sample=*sine\n",
         {{cc(64, 10)}, {cc(64, 64)}, {cc(64, 100)}}, {0, 0}},
        {"program", "<region> loprog=2 hiprog=3 sample=*sine\n<region> hiprog=1 sample=*saw\n",
         {{midi(EngineEvent::ProgramChange, 2, 0.0f, 0)}, {on(60, 100)}}, {0}},
        {"off_by", "<group> group=1 off_by=2\n<region> sample=*sine key=60\n"
                   "<group> group=2\n<region> sample=*saw key=62\n",
         {{on(60, 100)}, {on(62, 100)}}, {1}},
        // The note-off comes while the cut voice still fades.
        {"release after a cut", deadOff, {{on(60, 100)}, {on(62, 100), off(60)}}, {2}},
        {"rt_dead", deadOn, {{on(60, 100)}, {on(62, 100), off(60)}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(values.begin(), values.end(), 0.0f); // no pedal left down by an earlier case
        ASSERT_TRUE(load(c.sfz)) << errorText;
        for (const EngineEventList& block : c.blocks) {
            run(block);
            for (int i = 0; i < 4; ++i)
                run({});
        }
        EXPECT_EQ(sounding(), c.sounding);
        // Silences the case before the next load, so its voices cannot count in the next result.
        run({midi(EngineEvent::Controller, 120, 1.0f, 0)});
    }
}

TEST_F(Instrument, ReleaseRegionsWaitForTheSustainPedal)
{
    // Three regions on one key: 0 plays the note, 1 is its release sound, 2 the release sound that
    // does not heed the pedal.
    ASSERT_TRUE(load("<region> sample=*sine key=60 ampeg_release=0.001\n"
                     "<region> trigger=release sample=*saw key=60\n"
                     "<region> trigger=release_key sample=*triangle key=60\n")) << errorText;
    run({midi(EngineEvent::Controller, 64, 1.0f, 0), midi(EngineEvent::NoteOn, 60, 1.0f, 0)});
    run({midi(EngineEvent::NoteOff, 60, 0.0f, 0)});
    EXPECT_EQ(sounding(), (std::vector<size_t>{0, 2})); // release_key at the note-off, the pedal holds the rest
    // Lifting the pedal does both things that the note-off had put off: region 0 goes into release
    // and region 1 starts. Region 2 still sounds from the note-off and is not started again.
    run({midi(EngineEvent::Controller, 64, 0.0f, 0)});
    for (int i = 0; i < 4; ++i)
        run({});
    EXPECT_EQ(sounding(), (std::vector<size_t>{1, 2}));
}

// Hosts that give every note an id: the pedals hold those notes as they hold the
// others, and each still ends by its own id.
TEST_F(Instrument, NotesWithIdsFollowThePedals)
{
    ASSERT_TRUE(load("<region> sample=*sine key=60 ampeg_release=0.001\n"
                     "<region> trigger=release sample=*saw key=60\n")) << errorText;
    const auto on = [](int32_t id) { return midi(EngineEvent::NoteOnId, 60, 1.0f, 0, id); };
    const auto off = [](int32_t id) { return midi(EngineEvent::NoteOffId, 60, 0.0f, 0, id); };
    const auto cc = [](int c, float v) { return midi(EngineEvent::Controller, c, v, 0); };
    using Sounding = std::vector<size_t>;
    // One block of events and the regions expected to sound four empty blocks later.
    struct Step {
        EngineEventList events;
        Sounding sounding; // after the step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Region 0 is the note, region 1 its release sound. In the case of two notes on one key,
    // off(5) ends one voice of region 0 and starts one of region 1, so {0, 1} remains and the note
    // with id 6 plays on; a match by key alone would have given {1, 1}. In the case of all notes
    // off, a later off(5) finds its note already ended and must not start a second release sound.
    const Case cases[] = {
        {"no pedal", {{{on(5)}, {0}}, {{off(5)}, {1}}}},
        {"sustain", {{{cc(64, 1.0f), on(5)}, {0}}, {{off(5)}, {0}}, {{cc(64, 0.0f)}, {1}}}},
        {"pedal pressed after the note-off", {{{on(5)}, {0}}, {{off(5)}, {1}}, {{cc(64, 1.0f)}, {1}},
                                             {{cc(64, 0.0f)}, {1}}}},
        {"sostenuto latches the held key", {{{on(5), cc(66, 1.0f)}, {0}}, {{off(5)}, {0}}, {{cc(66, 0.0f)}, {1}}}},
        {"key struck again under the pedal", {{{cc(64, 1.0f), on(5)}, {0}}, {{off(5)}, {0}}, {{on(6)}, {0, 0}},
                                              {{off(6)}, {0, 0}}, {{cc(64, 0.0f)}, {1, 1}}}},
        // As without ids: the held key keeps the earlier note until its own note-off.
        {"pedal lifted while the key is down again", {{{cc(64, 1.0f), on(5)}, {0}}, {{off(5)}, {0}},
                                                      {{on(6)}, {0, 0}}, {{cc(64, 0.0f)}, {0, 0}},
                                                      {{off(6)}, {1, 1}}}},
        {"the key's id for both notes", {{{cc(64, 1.0f), on(60)}, {0}}, {{off(60)}, {0}}, {{on(60)}, {0, 0}},
                                         {{cc(64, 0.0f)}, {0, 0}}, {{off(60)}, {1, 1}}}},
        {"two notes on one key", {{{on(5), on(6)}, {0, 0}}, {{off(5)}, {0, 1}}, {{off(6)}, {1, 1}}}},
        {"two notes on one key under the pedal", {{{cc(64, 1.0f), on(5), on(6)}, {0, 0}}, {{off(5), off(6)}, {0, 0}},
                                                  {{cc(64, 0.0f)}, {1, 1}}}},
        {"all notes off", {{{on(5)}, {0}}, {{cc(123, 0.0f)}, {1}}, {{off(5)}, {1}}}},
        {"all notes off under the pedal", {{{cc(64, 1.0f), on(5)}, {0}}, {{cc(123, 0.0f)}, {0}},
                                           {{cc(64, 0.0f)}, {1}}, {{off(5)}, {1}}}},
        {"all sound off under the pedal", {{{cc(64, 1.0f), on(5)}, {0}}, {{off(5)}, {0}}, {{cc(120, 0.0f)}, {}},
                                           {{cc(64, 0.0f)}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            run(c.steps[i].events);
            // 256 frames, enough for the release of 48 frames to finish before the regions are
            // read.
            for (int n = 0; n < 4; ++n)
                run({});
            EXPECT_EQ(sounding(), c.steps[i].sounding) << "after step " << i;
        }
        // The pedals go up first, because lifting them may start release sounds; the all sound off
        // after them ends those too, and the next case begins with pedals up and no voices.
        run({cc(64, 0.0f), cc(66, 0.0f), cc(120, 0.0f)});
    }
}

TEST_F(Instrument, AllLayersBusyStartsNothing)
{
    ASSERT_TRUE(load("<region> sample=*sine\n<region> sample=*saw\n")) << errorText;
    EngineEventList many;
    // 128 keys with two regions each need 256 voices, exactly the fixture's polyphony.
    for (int k = 0; k < 128; ++k)
        many.push_back(midi(EngineEvent::NoteOn, k, 1.0f, 0));
    run(many);
    EXPECT_EQ(instrument->activeVoices(), 256);
    // The note-off only begins the release of key 0, so its two voices are still taken when the
    // new note asks for some in the same block. Nothing starts and the count stays at 256.
    run({midi(EngineEvent::NoteOff, 0, 0.0f, 0), midi(EngineEvent::NoteOn, 0, 1.0f, 0)});
    EXPECT_EQ(instrument->activeVoices(), 256);
}

// A real-time voice must never wait on a file: only an offline render lets voices
// read their own blocks.
TEST_F(Instrument, VoicesReadTheirOwnBlocksOnlyWhenRenderingOffline)
{
    ASSERT_TRUE(load("<region> sample=*sine\n")) << errorText;
    // Returns to 0 at the end to show that the mode is not remembered from the offline note: a
    // voice takes the setting in force when it starts.
    for (const int32_t offline : {0, 1, 0}) {
        settings.offlineRendering = offline;
        // The same in all three passes, so directIO can follow from offlineRendering alone. The
        // settings are changed in place, without another setEngine().
        settings.quality = 1;
        run({midi(EngineEvent::NoteOn, 60, 1.0f, 0)});
        const SFZLayer* voice = instrument->groups().firstActive(60);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->state->directIO, offline) << "offline " << offline;
        run({midi(EngineEvent::Controller, 120, 1.0f, 0)}); // all sound off
    }
}

// ---- Controller descriptions ----

TEST_F(Instrument, ControllerDescriptionsFillTheSlotsTable)
{
    // set_cc takes 0 to 127 and is scaled down, so 64 becomes 64/127, while set_hdcc takes the 0
    // to 1 value as it is.
    ASSERT_TRUE(load("<control> label_cc20=Brightness set_cc20=64 display_mode_cc20=linear2db\n"
                     "display_format_cc20=%.1fdB display_factor_cc20=2 display_offset_cc20=-1\n"
                     "set_cc21=127 set_hdcc300=0.25 set_cc170=0\n<region> sample=*sine\n"))
        << errorText;
    // What a cell of the infos table should hold after the load; value is expected both as the
    // declared default and as the current value.
    struct Row {
        uint16_t controller;
        const char* name; // null: none
        uint8_t flags;
        float high, value;
    };
    // Bit 0x04 appears for controller 300 alone, the high-resolution one. Controller 170 lacks bit
    // 0x02 and has a far wider maximum than the others, and 22, which the file never names, keeps
    // a blank entry.
    const Row rows[] = {
        {7, "CC007", 0x03, 1.0f, 100.0f / 127.0f}, // volume and pan the instrument handles itself
        {10, "CC010", 0x03, 1.0f, 64.0f / 127.0f},
        {20, "Brightness", 0x03, 1.0f, 64.0f / 127.0f},
        {21, "CC021", 0x03, 1.0f, 1.0f},
        {300, "P300", 0x07, 1.0f, 0.25f},      // high resolution
        {170, nullptr, 0x01, 1e9f, 0.0f},      // not a controller: no name, hidden from the host
        {22, nullptr, 0x00, 1.0f, 0.0f},       // not in the file
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.controller);
        const ParameterInfo& p = infos[r.controller];
        EXPECT_EQ(p.flags, r.flags);
        if (r.name) {
            ASSERT_NE(p.name, nullptr);
            EXPECT_STREQ(p.name, r.name);
        } else {
            EXPECT_EQ(p.name, nullptr);
        }
        EXPECT_EQ(p.maxValue, r.high);
        EXPECT_FLOAT_EQ(p.defaultValue, r.value);
        // The load writes the start values into the live table too, not just into the
        // descriptions.
        EXPECT_FLOAT_EQ(values[r.controller], r.value);
    }
    const ParameterInfo& brightness = infos[20];
    EXPECT_EQ(brightness.displayMode, uint32_t(ParameterInfo::DisplayLinear2DB));
    const char* format = brightness.format;
    ASSERT_NE(format, nullptr);
    EXPECT_STREQ(format, "%.1fdB");
    EXPECT_EQ(brightness.factor, 2.0f);
    EXPECT_EQ(brightness.offset, -1.0f);
    EXPECT_TRUE(instrument->highResolution(300));
}

TEST_F(Instrument, ReloadKeepsAControllerWhoseNameStays)
{
    const char* first = "<control> label_cc20=Brightness set_cc20=64\n<region> sample=*sine\n";
    const char* renamed = "<control> label_cc20=Cutoff set_cc20=32\n<region> sample=*sine\n";
    ASSERT_TRUE(load(first)) << errorText;
    EXPECT_FLOAT_EQ(values[20], 64.0f / 127.0f);
    // Stands for a player moving the control, so the current value 0.9 differs from the file's
    // start value.
    run({midi(EngineEvent::Controller, 20, 0.9f, 0)});
    // Between loads of one bank the slot keeps the current values of its defaults.
    const auto keep = [&] {
        // Copies only controllers the last load gave a default, which is the set a reload can hand
        // back.
        for (const auto& [c, v] : state.defaultValues)
            state.keptValues[c] = values[c];
    };
    keep();
    ASSERT_TRUE(load(first)) << errorText;
    EXPECT_FLOAT_EQ(values[20], 0.9f);
    keep();
    // The kept 0.9 is offered again, but the label for controller 20 has changed, so it counts as
    // another control and takes the new start value 32/127.
    ASSERT_TRUE(load(renamed)) << errorText;
    EXPECT_FLOAT_EQ(values[20], 32.0f / 127.0f);
    EXPECT_STREQ(infos[20].name, "Cutoff");

    // A file chosen anew keeps nothing: its own start value, under the name shown.
    run({midi(EngineEvent::Controller, 20, 0.9f, 0)});
    state.keptValues.clear();
    state.defaultValues.clear();
    ASSERT_TRUE(load(renamed)) << errorText;
    EXPECT_FLOAT_EQ(values[20], 32.0f / 127.0f);
}

TEST_F(Instrument, ReloadsListenToEachControllerOnce)
{
    const auto listening = [&](uint16_t c) {
        // Counts by walking the list itself, so a controller entered twice shows up as 2 even
        // where the log says nothing.
        int n = 0;
        for (const SFZExtModCCListener* l = instrument->listeners(c).head; l; l = l->ccNext)
            ++n;
        return n;
    };
    const char* text = "<region> sample=*sine amplitude_oncc1=100\n";
    tessiv::test::LogCapture log;
    // The same text ten times over: entries that a load failed to clear would pile up and show as
    // duplicates or as a growing total.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(load(text)) << errorText;
    EXPECT_EQ(log.count(" instrument: ExtCC duplicate"), 0) << log.text();
    // The pedals, bend, tempo, controller 1 and the volume-and-pan stage's 7 and 10, each load.
    EXPECT_EQ(log.count(" instrument: ExtCC total size:5"), 10) << log.text();
    EXPECT_EQ(log.count(" instrument: ExtCC adding    cc:7"), 10);
    // Ten loads wrote ten lines about adding controller 7, yet one listener is left, so the list
    // is built anew each time and not extended.
    EXPECT_EQ(listening(7), 1);
    EXPECT_EQ(listening(10), 1);

    // A file without controller 1 leaves no entry for it behind.
    ASSERT_TRUE(load("<region> sample=*sine\n")) << errorText;
    EXPECT_FALSE(instrument->hasListenerEntry(1));
    EXPECT_TRUE(instrument->hasListenerEntry(7));
    EXPECT_EQ(listening(1), 0);
}

TEST_F(Instrument, TheFirstBlockOfANewAudioThreadAllocatesNothing)
{
    // Envelopes that only report their level render into the instrument's scratch.
    ASSERT_TRUE(load("<region> sample=*sine cutoff=2000 pitcheg_attack=0.1 pitcheg_depth=1200 "
                     "fileg_decay=0.2 fileg_depth=-1200 ampeg_release=0.01\n"))
        << errorText;
    // The event list, the buffers and the capacity of thru are all made on this thread, so the
    // count inside the audio thread covers process() alone.
    const EngineEventList block = {midi(EngineEvent::NoteOn, 60, 1.0f, 0)};
    std::vector<float> l(64), r(64);
    float* outs[2] = {l.data(), r.data()};
    thru.clear();
    thru.reserve(2048);
    // Starts at 1, so the check for 0 cannot pass unless the thread really stored its count.
    uint64_t allocations = 1;
    std::thread audio([&] {
        tessiv::test::AllocationCounter counter(true);
        // Called directly and not through run(), whose first call would allocate the left and
        // right buffers on the counted thread.
        instrument->process(block, thru, outs, 64, nullptr);
        allocations = counter.count();
    });
    // The join also makes the thread's write to allocations visible here; reading it earlier would
    // be a data race.
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(instrument->activeVoices(), 1);
    EXPECT_GT(peak(l), 0.0f);
}

TEST_F(Instrument, HostileValuesNeverReachTheOutputAsNonFiniteSamples)
{
    const char* const cases[] = {
        "volume=800", "volume=1e30", "volume=-1e30", "volume=nan", "volume=inf",
        "group_volume=1e30", "master_volume=800", "global_volume=nan",
        "gain_cc1=1e30", "gain_cc1=nan", "volume_oncc1=800", "amp_keytrack=1e30", "amplitude=1e30",
        "rt_decay=-1e30 trigger=release", "rt_decay=1e30 rt_decay_time=-5 trigger=release",
        "ampeg_delay=-1", "ampeg_attack=-1e30", "ampeg_hold=-1", "ampeg_decay=-1e30", "ampeg_release=-1e30",
        "ampeg_attack=nan", "ampeg_attack_oncc1=-1e30", "ampeg_release_oncc1=-1e30",
        "fileg_attack=-1 fileg_depth=1200 cutoff=500", "pitcheg_decay=-1e30 pitcheg_depth=1200",
        "eg1_time1=-1e30 eg1_level1=1 eg1_amplitude=100",
        "cutoff=0", "cutoff=1e30", "cutoff=-1000", "cutoff=nan", "cutoff=1e30 fil_type=hpf_2p",
        "cutoff=-1 fil_type=bpf_2p resonance=1e30", "cutoff=1000 resonance=-1e30",
        "cutoff=1000 cutoff_cc1=1e30", "cutoff2=1e30 fil2_type=lpf_2p",
        "eq1_freq=1e30 eq1_gain=1e30", "eq2_freq=-1 eq2_bw=0 eq2_gain=800",
    };
    for (const char* opcodes : cases) {
        ASSERT_TRUE(load(std::string("<region> sample=*saw ") + opcodes + "\n")) << opcodes << errorText;
        // Controller 1 is at full so that the _cc1 and _oncc1 opcodes act. Key 127 joins at frame
        // 8 to drive pitch and filters at the top of the keyboard as well.
        run({midi(EngineEvent::Controller, 1, 1.0f, 0), midi(EngineEvent::NoteOn, 60, 1.0f, 0),
             midi(EngineEvent::NoteOn, 127, 1.0f, 8)});
        bool finite = true;
        const auto check = [&] {
            // Tests each sample of both channels, and finite stays false once any block has
            // failed.
            for (size_t i = 0; i < left.size(); ++i)
                finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        };
        check();
        for (int i = 0; i < 40; ++i) {
            // Both notes end at the eleventh of these blocks, which leaves 29 more for the release
            // stages, where the odd release times and rt_decay would show.
            run(i == 10 ? EngineEventList{midi(EngineEvent::NoteOff, 60, 0.0f, 0),
                                          midi(EngineEvent::NoteOff, 127, 0.0f, 0)}
                        : EngineEventList{});
            check();
        }
        EXPECT_TRUE(finite) << opcodes;
        run({midi(EngineEvent::Controller, 120, 1.0f, 0)});
    }
}

// One A4 of a full-scale 440 Hz sine (the generator, a mono and a stereo sample),
// whatever its region's level opcodes say, stays within the voice's ceiling of
// +24 dB over the sine; each opcode brought into its range says so.
TEST_F(Instrument, NoLevelOpcodesLetAFullScaleNotePassTheVoiceCeiling)
{
    // One second at 48000 Hz holds 440 whole cycles, and peakOfA4() listens for 0.27 s, so the
    // sample does not run out.
    std::vector<float> sine(48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));
    ASSERT_TRUE(tessiv::test::writeFloatWav((dir / "a4.wav").string(), 48000, 1, sine));
    std::vector<float> sides(2 * sine.size()); // left and right in opposite phase
    for (size_t i = 0; i < sine.size(); ++i) {
        sides[2 * i] = sine[i];
        sides[2 * i + 1] = -sine[i];
    }
    ASSERT_TRUE(tessiv::test::writeFloatWav((dir / "a4s.wav").string(), 48000, 2, sides));
    const auto playA4 = [&](const std::string& opcodes) { return peakOfA4(opcodes); };
    // The count of clamped is exact: an opcode that is brought into range must be named in the
    // load's messages, and one that is accepted must not be.
    struct Case {
        const char* opcodes;
        int clamped; // parse-log lines naming a level brought into range
        bool sounds = true;
    };
    // The first entry must stay first and must sound, because the loop takes its limit from it. A
    // count of 0 next to a huge value, as with ampeg_start=1e9, means the load reports nothing for
    // it; the peak is held to the limit all the same.
    const Case cases[] = {
        {"pan_law=balance", 0}, // the reference: the sine as the instrument's own stages leave it
        {"sample=a4.wav pan_law=balance amplitude=1000 volume=20", 2},
        {"amplitude=1000", 1},
        {"amplitude=1e9", 1},
        {"amplitude=-50", 1, false},
        {"volume=nan", 1},
        {"amp_velcurve_127=nan", 1}, // refused: the curve keeps its default end
        {"amplitude_oncc1=nan", 1},
        {"amp_velcurve_127=1e30", 1},
        {"amp_velcurve_127=1e30 amp_velcurve_64=-3", 2},
        {"sample=*noise volume=1e30 amplitude=1e30", 2},
        {"global_amplitude=1e4 master_amplitude=1e4 group_amplitude=1e4", 3},
        {"global_volume=6 master_volume=6 group_volume=6 volume=6", 0},
        {"volume=100 group_volume=-1e9", 2},
        {"amp_keytrack=12 amp_keycenter=0", 0},
        {"amp_veltrack=1e9", 1},
        {"amp_veltrack=-1e9", 1, false}, // held to -100 %: silent at full velocity
        {"amplitude_oncc1=1e9", 1},
        {"amplitude_oncc1=100 amplitude_oncc2=100 amplitude_oncc3=100", 0},
        {"volume_oncc1=1e9", 1},
        {"volume_oncc1=6 gain_oncc2=6 gain_cc3=6 volume=6", 0},
        {"amp_random=1e9", 1},
        {"amp_veltrack_oncc1=1e9", 1},
        {"ampeg_start=1e9 ampeg_attack=0.1", 0},
        {"ampeg_sustain=1e9", 0},
        {"eg1_time1=0.01 eg1_level1=1 eg1_sustain=1 eg1_amplitude=1e9", 0},
        {"eg1_time1=0.01 eg1_level1=1 eg1_volume=1e9", 0},
        {"lfo1_freq=20 lfo1_volume=1e9", 0},
        {"lfo1_freq=20 lfo1_amplitude=1e9", 0},
        {"amplfo_freq=20 amplfo_depth=1e9", 0},
        {"pan_law=balance volume=6", 0},
        {"pan=1e9 volume=6", 0},
        {"width=1e9 volume=6", 1},
        {"sample=a4s.wav width=1e9 volume=6", 1},
        {"sample=a4s.wav width=-1e9 width_oncc1=-1e9 volume=6", 2},
    };
    float sixDecibels = 0.0f, limit = 0.0f;
    for (const Case& c : cases) {
        const float p = playA4(c.opcodes);
        // True for the first case only. Its peak becomes the unit: sixDecibels is that peak times
        // about 1.995 and limit is the peak times kSFZOutputCeiling, both with 0.01 % added for
        // rounding.
        if (limit == 0.0f) {
            sixDecibels = p * std::pow(10.0f, 6.0f / 20.0f) * 1.0001f;
            limit = p * kSFZOutputCeiling * 1.0001f;
        }
        EXPECT_LE(p, limit) << c.opcodes;
        int lines = 0;
        // The ++at steps one character past a match, so the next search cannot find the same one
        // again; at ends the loop when find() returns npos.
        for (size_t at = 0; (at = errorText.find("Out of range, held to ", at)) != std::string::npos; ++at)
            ++lines;
        // Refused values carry a different message and count along with the clamped ones.
        for (size_t at = 0; (at = errorText.find("Bad value : ", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, c.clamped) << c.opcodes << ": " << errorText;
        if (c.sounds) {
            EXPECT_GT(p, 0.0f) << c.opcodes;
        }
    }

    // Boosts of filters and equaliser bands are the sound they ask for, up to the
    // format's bounds: past them a note sounds as at the bound, and says so.
    const struct {
        const char* opcodes;
        const char* atBound;
    } boosts[] = {
        {"eq1_freq=440 eq1_gain=800", "eq1_freq=440 eq1_gain=24"},
        {"fil_type=peq cutoff=440 fil_gain=800", "fil_type=peq cutoff=440 fil_gain=24"},
        {"fil_type=lsh cutoff=880 fil2_type=hsh cutoff2=220 fil_gain=800 fil2_gain=1e9",
         "fil_type=lsh cutoff=880 fil2_type=hsh cutoff2=220 fil_gain=24 fil2_gain=24"},
        {"fil_type=lpf_2p cutoff=440 resonance=1e9", "fil_type=lpf_2p cutoff=440 resonance=40"},
        {"fil_type=peq cutoff=440 fil_gain_oncc1=800", "fil_type=peq cutoff=440 fil_gain_oncc1=24"},
        {"fil2_type=peq cutoff2=440 fil2_gain_oncc1=1e9", "fil2_type=peq cutoff2=440 fil2_gain_oncc1=24"},
        {"eq1_freq=440 eq1_gain_oncc1=1e9", "eq1_freq=440 eq1_gain_oncc1=24"},
        {"eq2_freq=440 eq2_gaincc1=1e9", "eq2_freq=440 eq2_gaincc1=24"},
    };
    for (const auto& b : boosts) {
        // Measured first, and its load must leave no message: the bound itself is still a valid
        // value.
        const float bound = playA4(b.atBound);
        EXPECT_EQ(errorText, "") << b.atBound;
        EXPECT_GT(bound, sixDecibels) << b.atBound; // the boost is heard
        // This call loads the file with the excessive value, so errorText on the next line belongs
        // to that load and not to the one at the bound.
        EXPECT_NEAR(playA4(b.opcodes), bound, bound * 1e-3f) << b.opcodes;
        EXPECT_NE(errorText.find("Out of range, held to "), std::string::npos) << b.opcodes << ": " << errorText;
    }
}

// Each stage in range, together they would drive a full-scale A4 to 10^5 and more:
// the voice holds its output at +24 dB over full scale and names the region once.
TEST_F(Instrument, StackedFiltersAndBandsStopAtTheVoiceCeilingWithALine)
{
    // The plain sine through pan_law=balance is the full-scale level that the ceiling is measured
    // against; the stacks below use the same pan law to stay comparable.
    const float reference = peakOfA4("pan_law=balance");
    ASSERT_GT(reference, 0.0f);
    const char* const stacks[] = {
        "fil_type=lpf_4p cutoff=440 resonance=40",
        "fil_type=lpf_6p cutoff=440 resonance=40",
        "fil_type=peq cutoff=440 fil_gain=24 fil2_type=peq cutoff2=440 fil2_gain=24 eq1_freq=440 eq1_gain=24 "
        "eq2_freq=440 eq2_gain=24 eq3_freq=440 eq3_gain=24",
        "global_volume=6 master_volume=6 group_volume=6 volume=6 fil_type=lpf_2p cutoff=440 resonance=40",
    };
    for (const char* opcodes : stacks) {
        // A capture per stack, so the count of one line is not mixed with that of the stack
        // before.
        tessiv::test::LogCapture log;
        const float first = peakOfA4(std::string("pan_law=balance ") + opcodes);
        EXPECT_LE(first, reference * kSFZOutputCeiling * 1.0001f) << opcodes;
        // Together with the check above this puts the peak between 99 % and 100.01 % of the
        // ceiling: the voice is limited there, neither muted nor let through.
        EXPECT_GT(first, reference * kSFZOutputCeiling * 0.99f) << opcodes; // held, not silenced
        // A second note of the region says nothing more.
        run({midi(EngineEvent::NoteOn, 69, 1.0f, 0)});
        for (int i = 0; i < 20; ++i)
            run({});
        // The note is struck without a reload, so the region's mark of having been named is still
        // in place; a fresh load by peakOfA4() would have named it again.
        run({midi(EngineEvent::Controller, 120, 1.0f, 0)});
        EXPECT_EQ(log.count("region <#1> (sample *sine) went past the voice's ceiling of +24 dB"), 1)
            << opcodes << ": " << log.text();
    }
    // A loud note below the ceiling passes untouched and says nothing.
    tessiv::test::LogCapture log;
    // 6 dB in two levels add to 12 dB, a factor of about 3.98 and well below the ceiling, so the
    // level must match closely and not just stay under a limit.
    EXPECT_NEAR(peakOfA4("pan_law=balance volume=6 group_volume=6"), reference * std::pow(10.0f, 12.0f / 20.0f),
                reference * 1e-3f);
    EXPECT_EQ(log.count("ceiling"), 0) << log.text();
}

// Each level stays in its own range and the levels add up: group_volume=6 volume=6
// is 6 dB louder than volume=6 alone, all four at +6 dB play at +24 dB.
TEST_F(Instrument, TheFourVolumeLevelsAddUp)
{
    const float reference = peakOfA4("pan_law=balance");
    const float six = peakOfA4("pan_law=balance volume=6");
    EXPECT_EQ(errorText, "");
    const float twelve = peakOfA4("pan_law=balance group_volume=6 volume=6");
    EXPECT_EQ(errorText, "");
    // Compares the two measurements with each other, so the ratio shows the added 6 dB, about
    // 1.995, whatever the absolute level.
    EXPECT_NEAR(twelve / six, std::pow(10.0f, 6.0f / 20.0f), 1e-3f);
    const float all = peakOfA4("pan_law=balance global_volume=6 master_volume=6 group_volume=6 volume=6");
    // Four times 6 dB is 24 dB, a factor of about 15.85. The sum reaches the ceiling without being
    // cut by it, so it can still be compared with the reference.
    EXPECT_NEAR(all / reference, std::pow(10.0f, 24.0f / 20.0f), 1e-2f);
    // Each level past its own range is held there, so the sum stays +24 dB.
    EXPECT_NEAR(peakOfA4("pan_law=balance global_volume=6 master_volume=6 group_volume=6 volume=60"), all, all * 1e-4f);
    // The load inside the call above left this message, with the value it was held to and the
    // opcode as written in the file.
    EXPECT_NE(errorText.find("Out of range, held to 6: volume=60"), std::string::npos) << errorText;
}

// An offset its controllers move past the sample's end silences the note, as the
// format has it, and the log names the region once.
TEST_F(Instrument, AnOffsetMovedPastTheEndIsTold)
{
    // A constant 0.5 in all 4800 frames, so any frame that did get played would give a peak above
    // zero.
    ASSERT_TRUE(tessiv::test::writeFloatWav((dir / "s.wav").string(), 48000, 1, std::vector<float>(4800, 0.5f)));
    for (const char* opcodes : {"offset_random=1e30", "offset_oncc1=1e30", "offset_cc1=1e30 offset_mode=percent"}) {
        tessiv::test::LogCapture log;
        ASSERT_TRUE(load(std::string("<region> sample=s.wav ") + opcodes + "\n")) << errorText;
        // Two notes of the same region: both must be silent, but the log may name the region just
        // once.
        for (int note = 0; note < 2; ++note) {
            run({midi(EngineEvent::Controller, 1, 1.0f, 0), midi(EngineEvent::NoteOn, 60, 1.0f, 0)});
            run({});
            EXPECT_EQ(peak(left), 0.0f) << opcodes;
            run({midi(EngineEvent::Controller, 120, 1.0f, 0)});
        }
        EXPECT_EQ(log.count("region <#1> (sample "), 1) << opcodes << ": " << log.text();
        EXPECT_EQ(log.count("past the sample's end (4800 frames): the note is silent"), 1) << log.text();
    }
    // Within the sample the note sounds and nothing is said.
    tessiv::test::LogCapture log;
    // With controller 1 at full the offset moves by 100 frames, well inside the 4800 of the
    // sample.
    ASSERT_TRUE(load("<region> sample=s.wav offset_oncc1=100\n")) << errorText;
    run({midi(EngineEvent::Controller, 1, 1.0f, 0), midi(EngineEvent::NoteOn, 60, 1.0f, 0)});
    run({});
    EXPECT_GT(peak(left), 0.0f);
    EXPECT_EQ(log.count("past the sample's end"), 0) << log.text();
}

// The lines a block raises on the audio thread (a voice held at the ceiling, an
// offset past the end) are queued for the log: not written there, nothing
// allocated. Held regions are named ten times, the rest counted when the file is
// let go, so 128 held regions cost 11 lines and none is missed.
TEST_F(Instrument, LinesOfTheAudioThreadAreQueuedAndHeldRegionsNamedTenTimesThenCounted)
{
    polyphony = 256;
    // Longer than the characters a std::string can keep inside itself, so any copy of the name on
    // the audio thread would need the heap and show in the allocation count.
    const std::string sample = "a-sample-named-past-the-short-string-room.wav";
    std::vector<float> sine(4800); // 440 Hz, 44 whole cycles, looped
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));
    ASSERT_TRUE(tessiv::test::writeFloatWav((dir / sample).string(), 48000, 1, sine));
    // Blocks on a thread of their own that says it is an audio thread.
    const auto onAudioThread = [&](const std::function<void()>& blocks, tessiv::test::LogCapture& log) {
        run({}); // the block buffers are sized outside
        // Start values that fail the check unless the thread replaces them with its own count.
        uint64_t allocations = ~0ull, largest = 0;
        std::thread::id id;
        std::thread audio([&] {
            id = std::this_thread::get_id();
            // Declared before the counter, so marking the thread as an audio thread is not part of
            // what is counted; the blocks then run with both in force.
            tvklog::AudioThreadScope scope;
            tessiv::test::AllocationCounter counter(true);
            blocks();
            allocations = counter.count();
            largest = counter.largestRequest();
        });
        audio.join();
        // The size of the largest request is printed on failure, as a hint to what was allocated.
        EXPECT_EQ(allocations, 0u) << largest;
        EXPECT_FALSE(log.writtenBy(id)) << "the audio thread wrote into the log";
    };
    struct Case {
        int regions;
        const char* opcodes;
    };
    // 16 regions give ten names and a closing line for 6 more; 128 regions give ten names and a
    // line for 118 more, so both cost 11 lines.
    for (const Case& c : {Case{16, "fil_type=lpf_2p cutoff=440 resonance=40"},
                          Case{128, "global_volume=6 master_volume=6 group_volume=6 volume=6 fil_type=lpf_2p "
                                    "cutoff=440 resonance=40"}}) {
        std::string text;
        // No region is tied to a key, so the single note below starts all of them at once, and
        // each one goes past the ceiling by itself.
        for (int i = 0; i < c.regions; ++i)
            text += "<region> sample=" + sample + " loop_mode=loop_continuous pitch_keycenter=69 " + c.opcodes + "\n";
        tessiv::test::LogCapture log;
        ASSERT_TRUE(load(text)) << errorText;
        // Both lists are built here, outside the thread, because filling them may allocate.
        const EngineEventList note = {midi(EngineEvent::NoteOn, 69, 1.0f, 0)}, none;
        onAudioThread([&] {
            run(note);
            for (int i = 0; i < 40; ++i)
                run(none);
        }, log);
        run({midi(EngineEvent::Controller, 120, 1.0f, 0)});
        const std::string held = "went past the voice's ceiling of +24 dB over full scale and was held to it";
        EXPECT_EQ(log.count(held), std::min(c.regions, 10)) << log.text();
        EXPECT_EQ(log.count("region <#1> (sample "), 1) << log.text();
        EXPECT_EQ(log.count(sample + ") " + held), std::min(c.regions, 10)) << log.text();
        // Replacing the file is what brings out the closing line with the regions that were not
        // named, so it has to come before the count is checked.
        ASSERT_TRUE(load("<region> sample=*sine\n")) << errorText; // lets the file go
        EXPECT_EQ(log.count("and were held to it, not named: " + std::to_string(c.regions - 10) + " more"), 1)
            << log.text();
        EXPECT_LE(log.count("ceiling of +24 dB"), 11);
    }

    // 128 regions whose offset controllers move their notes past the end: ten named.
    std::string text;
    for (int key = 0; key < 128; ++key)
        text += "<region> sample=" + sample + " key=" + std::to_string(key) + " offset_oncc1=1e30\n";
    tessiv::test::LogCapture log;
    ASSERT_TRUE(load(text)) << errorText;
    // The controller comes first in the list, so its value is in place when the notes work out
    // their offsets.
    EngineEventList notes = {midi(EngineEvent::Controller, 1, 1.0f, 0)};
    for (int key = 0; key < 128; ++key)
        notes.push_back(midi(EngineEvent::NoteOn, uint8_t(key), 1.0f, 0));
    const EngineEventList none;
    onAudioThread([&] {
        run(notes);
        run(none);
    }, log);
    EXPECT_EQ(log.count(sample + "): its offset controllers moved a note to 1e+30 frames, "
                        "past the sample's end (4800 frames): the note is silent"), 10)
        << log.text();
    ASSERT_TRUE(load("<region> sample=*sine\n")) << errorText; // lets the file go
    // 128 regions less the ten that were named.
    EXPECT_EQ(log.count("moved a note past the sample's end, not named: 118 more"), 1) << log.text();
}

TEST_F(Instrument, SampleNamesWithAccentsAreFoundInUtf8AndWindowsLatinFiles)
{
    // The sample on disk is named in UTF-8; the instrument names it in its own encoding.
    const std::string name = "Fl\xC3\xB6te_C4.wav";
    ASSERT_TRUE(tessiv::test::writeFloatWav((dir / name).string(), 48000, 1, std::vector<float>(4800, 0.5f)));
    struct Case {
        const char* what;
        std::string text;
    };
    // The three texts name one file on disk. In UTF-8 the accented letter is the two bytes C3 B6,
    // in Windows Latin the single byte F6, which never occurs in valid UTF-8 and so lets the
    // encodings be told apart. The second text has further multi-byte characters in a comment,
    // which must not change how the name is read.
    const Case cases[] = {
        {"UTF-8", "<region> sample=" + name + " key=60\n"},
        {"UTF-8 with other accents", "// Fl\xC3\xBBte \xE2\x80\x94 soft\n<region> sample=" + name + " key=60\n"},
        {"Windows Latin", "<region> sample=Fl\xF6te_C4.wav key=60\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(c.text)) << c.what << ": " << errorText;
        run({midi(EngineEvent::NoteOn, 60, 1.0f, 0)});
        EXPECT_GT(peak(left), 0.1f) << c.what;
        run({midi(EngineEvent::Controller, 120, 1.0f, 0)});
    }
}

// ---- Effect chains and target state ----

// Scales the audio of its chain by parameter 0 (declared 0.5; parameter 1 declared
// 0.75 is never read) and reports the block's peak as parameter 2. Holds one
// custom-data block of the slot.
class GainUnit : public ProcessorPlugin {
public:
    void getCustomDataTypes(std::vector<CustomDataTypeRequest>& requests) override { requests.push_back({0x6A11, 1}); }
    // Only counts the calls, so a test can see whether the unit was told about its block.
    void onCustomData(const CustomDataKey&, uint32_t, int32_t) override { ++notices; }
    void getParameterEvents(EngineEventList& out) override
    {
        // Parameters are numbered from the unit's offset: with param_offset=300 the gain is 300,
        // the unread one 301 and the reported peak 302.
        out.push_back(EngineEvent::parameter(getParameterOffset(), gain));
        out.push_back(EngineEvent::parameter(getParameterOffset() + 1, 0.75f));
    }
    int initEx(int) override { return 1; }
    bool setIOChannels(const IOConfig* io) override
    {
        // Remembered as the loop bound in process(), so the unit touches only the channels it was
        // given, one on a mono bus.
        channels = io->outputs;
        return true;
    }
    bool getIOChannels(IOConfig*) override { return false; }
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo*) override
    {
        // The gain events are read before any audio, so the last one of the block holds from its
        // first frame, whatever frame the event carries.
        for (const EngineEvent& e : in)
            if (e.type == EngineEvent::Controller && e.number == getParameterOffset())
                gain = e.value;
        float peak = 0.0f;
        // Tolerates a null audio pointer, for calls that bring events and no sound. The peak is
        // taken after scaling, so it describes the output of the unit.
        for (int c = 0; audio && c < channels; ++c)
            for (int i = 0; i < frames; ++i) {
                audio[c][i] *= gain;
                peak = std::max(peak, std::fabs(audio[c][i]));
            }
        // A call without frames has no peak to report, and a 0 sent out would overwrite the last
        // real one.
        if (frames > 0)
            out.push_back(EngineEvent::parameter(getParameterOffset() + 2, peak));
        return 0;
    }
    void setSettings(const EngineSettings*) override {}
    void resume() override {}
    void suspend() override {}

    float gain = 0.5f;
    int channels = 2;
    int notices = 0;
};

// Moves every note an octave up.
class OctaveUnit : public ProcessorPlugin {
public:
    void getParameterEvents(EngineEventList&) override {}
    int initEx(int) override { return 1; }
    bool setIOChannels(const IOConfig*) override { return true; }
    bool getIOChannels(IOConfig*) override { return false; }
    uint32_t process(const EngineEventList& in, EngineEventList& out, float**, int, const HostTimeInfo*) override
    {
        // A copy per event, since the input list is const. Note-ons and note-offs are shifted
        // alike, so a note-off still finds its voice; other events pass through unchanged, and
        // without the push_back they would be lost to the instrument.
        for (EngineEvent e : in) {
            if (e.type == EngineEvent::NoteOn || e.type == EngineEvent::NoteOff)
                e.number += 12;
            out.push_back(e);
        }
        return 0;
    }
    void setSettings(const EngineSettings*) override {}
    void resume() override {}
    void suspend() override {}
};

// Adds in-process test units and a custom data provider to the base fixture.
class InstrumentEffectChains : public Instrument {
protected:
    void SetUp() override
    {
        Factory& f = Factory::instance();
        f.registerInProcess("test.sfz.gain", [] { return new GainUnit(); });
        // The same class under a second name lets one file hold two gain units that can be looked
        // up apart by type.
        f.registerInProcess("test.sfz.gain2", [] { return new GainUnit(); });
        f.registerInProcess("test.sfz.octave", [] { return new OctaveUnit(); });
        // Must be set before the base SetUp, which constructs the instrument from context.
        context.customDataProvider = &provider;
        Instrument::SetUp();
    }
    void TearDown() override
    {
        // The base goes first and destroys the instrument with its units, while the provider and
        // the factory that made them still exist.
        Instrument::TearDown();
        Factory::destroy();
    }
    // Output of a key in the block of its note-on and the next one.
    std::vector<float> play(const std::string& text, int key)
    {
        // A fresh state, so neither kept values nor an earlier program's defaults change the gain
        // between two calls.
        state = SlotProgramState();
        EXPECT_TRUE(load(text)) << errorText;
        run({midi(EngineEvent::NoteOn, key, 1.0f, 0)});
        // A copy, because the next run() overwrites left. The result is 128 frames of the left
        // channel.
        std::vector<float> out = left;
        run({});
        out.insert(out.end(), left.begin(), left.end());
        return out;
    }
    GainUnit* gainUnit(const std::string& type) const
    {
        // The pointer holds until the next load, which builds new units. An unknown type makes
        // at() throw, and a unit of another class gives null.
        return dynamic_cast<GainUnit*>(instrument->effects()->entries.at(type).unit);
    }

    CustomDataProvider provider;
};

TEST_F(InstrumentEffectChains, EachBusActsWhereItSits)
{
    // Two renderings are compared: the region alone played on key, and the region with the effect
    // played on key 60.
    struct Case {
        const char* what;
        const char* control; // also in the reference without the effect
        const char* effect;
        float ratio;
        uint8_t key; // where key 60 sounds
    };
    // The ratio is the unit's default gain of 0.5 where the effect is heard. On the mono pre-mix
    // bus of a stereo file it is 1.0, so the effect leaves the sound as it is. The octave unit
    // turns 60 into 72, so its reference is the plain region played on 72.
    const Case cases[] = {
        {"post-mix", "", "<effect> type=test.sfz.gain param_offset=300\n", 0.5f, 60},
        {"mono pre-mix", "<control> hint_max_channels=1\n",
         "<effect> bus=pre_mix_mono type=test.sfz.gain param_offset=300\n", 0.5f, 60},
        {"mono pre-mix of a stereo file", "", "<effect> bus=pre_mix_mono type=test.sfz.gain param_offset=300\n", 1.0f,
         60},
        {"midi", "", "<midi> type=test.sfz.octave\n", 1.0f, 72},
    };
    const std::string region = "<region> sample=*sine\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> reference = play(std::string(c.control) + region, c.key);
        const std::vector<float> shaped = play(std::string(c.control) + c.effect + region, 60);
        ASSERT_NE(instrument->effects(), nullptr);
        EXPECT_NE(instrument->groups().firstActive(c.key), nullptr);
        ASSERT_EQ(shaped.size(), reference.size());
        // Without this, two silent renderings would satisfy any ratio.
        ASSERT_GT(peak(reference), 0.01f);
        for (size_t i = 0; i < shaped.size(); ++i)
            ASSERT_NEAR(shaped[i], c.ratio * reference[i], 1e-6f) << i;
    }
}

TEST_F(InstrumentEffectChains, DeclaredDefaultsAndReportedValuesReachTheTables)
{
    // Put in place before the load, against the 0.75 that the unit declares for the same
    // parameter; the 0.1 has to survive.
    state.defaultValues[301] = 0.1f; // the program's own default wins
    ASSERT_TRUE(load("<effect> type=test.sfz.gain param_offset=300\n<region> sample=*sine\n")) << errorText;
    EXPECT_EQ(state.defaultValues.at(300), 0.5f);
    EXPECT_EQ(state.defaultValues.at(301), 0.1f);
    EXPECT_EQ(values[300], 0.5f);
    EXPECT_EQ(gainUnit("test.sfz.gain")->gain, 0.5f); // primed with the start values

    run({midi(EngineEvent::NoteOn, 60, 1.0f, 0), midi(EngineEvent::Controller, 300, 0.25f, 0)});
    run({});
    EXPECT_EQ(gainUnit("test.sfz.gain")->gain, 0.25f);
    EXPECT_GT(values[302], 0.0f);
    // Exact equality holds because the unit is the last stage on the way out: the peak it reports
    // is taken from the very samples that arrive in left and right.
    EXPECT_EQ(values[302], std::max(peak(left), peak(right)));

    // A reload builds the chains again; the earlier units are gone for good and
    // no longer hear of their blocks.
    const std::string again = "<effect> type=test.sfz.gain param_offset=300\n<region> sample=*sine\n";
    // Loaded twice, so chains that have an effect replace chains that have one too, before a file
    // without effects removes them altogether.
    ASSERT_TRUE(load(again)) << errorText;
    ASSERT_TRUE(load(again)) << errorText;
    EXPECT_GT(gainUnit("test.sfz.gain")->notices, 0);
    ASSERT_TRUE(load("<region> sample=*sine\n")) << errorText;
    EXPECT_EQ(instrument->effects(), nullptr);
}

TEST_F(InstrumentEffectChains, TargetStateReachesControllersAndEffects)
{
    ASSERT_TRUE(load("<effect> type=test.sfz.gain param_offset=300\n<region> sample=*sine ampeg_release=0.001\n"))
        << errorText;
    run({midi(EngineEvent::NoteOn, 60, 1.0f, 0)});
    Preset preset;
    // The target named Root holds the instrument's own controllers by number. Values of an
    // effect's target are numbered within the effect, so its 0 becomes cell 300 through
    // param_offset=300.
    ControllerValueMap& root = preset.targets["Root"].values;
    root[64] = 1.0f;
    root[74] = 0.6f;
    root[1000] = 0.3f;
    SerialTarget effect("test.sfz.gain", "test.sfz.gain");
    effect.values[0] = 0.25f;
    preset.targets[effect.name] = effect;
    EngineEventList events;
    // Called through the Processor base, with the resulting events collected in a list for the
    // checks below.
    static_cast<Processor&>(*instrument).applyPreset(nullptr, preset, events);

    EXPECT_EQ(values[74], 0.6f);
    EXPECT_EQ(values[1000], 0.3f);
    EXPECT_EQ(values[300], 0.25f);
    EXPECT_EQ(gainUnit("test.sfz.gain")->gain, 0.25f);
    for (const EngineEvent& e : events) {
        SCOPED_TRACE(e.number);
        // Numbers below 128 exist as MIDI messages, so those events carry both low flag bits and
        // the controller status 0xB0. The higher ones, 300 and 1000 among them, have no raw form
        // and carry neither bit.
        const bool raw = e.number < 128;
        EXPECT_EQ(e.flags & 3, raw ? 3 : 0);
        if (raw) {
            EXPECT_EQ(e.status, 0xB0);
        }
    }
    // The pedal went down through its handler: the note-off leaves the voice playing.
    run({midi(EngineEvent::NoteOff, 60, 0.0f, 0)});
    for (int i = 0; i < 10; ++i)
        run({});
    EXPECT_EQ(instrument->activeVoices(), 1);
}

TEST_F(InstrumentEffectChains, BlocksWithEveryChainNeverAllocate)
{
    ASSERT_TRUE(load("<control> hint_max_channels=1\n<midi> type=test.sfz.octave\n"
                     "<effect> bus=pre_mix_mono type=test.sfz.gain param_offset=300\n"
                     "<effect> type=test.sfz.gain2 param_offset=400\n"
                     "<region> sample=*sine ampeg_release=0.01\n<region> sample=*saw trigger=release\n"))
        << errorText;
    // Makes sure that the file really filled all three chains, otherwise the count of zero would
    // say little.
    ASSERT_EQ(instrument->effects()->midiChain.size(), 1u);
    ASSERT_EQ(instrument->effects()->monoPreMixChain.size(), 1u);
    ASSERT_EQ(instrument->effects()->postMixChain.size(), 1u);
    // The blocks cover notes, pedal down and up, a bend, an effect parameter, all notes off and an
    // empty block, several of them inside the block and not at its start. They are built once,
    // ahead of the counting.
    const std::vector<EngineEventList> blocks = {
        {midi(EngineEvent::NoteOn, 60, 1.0f, 0), midi(EngineEvent::NoteOn, 64, 0.5f, 16)},
        {midi(EngineEvent::Controller, 64, 1.0f, 0), midi(EngineEvent::PitchBend, 128, 0.5f, 8),
         midi(EngineEvent::Controller, 300, 0.7f, 20)},
        {midi(EngineEvent::NoteOff, 60, 0.0f, 0), midi(EngineEvent::Controller, 64, 0.0f, 32)},
        {midi(EngineEvent::Controller, 123, 1.0f, 0)},
        {},
    };
    std::vector<float> l(64), r(64);
    float* outs[2] = {l.data(), r.data()};
    EngineEventList thruList;
    thruList.reserve(4096);
    const auto cycle = [&] {
        for (const EngineEventList& block : blocks) {
            thruList.clear();
            instrument->process(block, thruList, outs, 64, &hostTime);
        }
    };
    hostTime.tempo = 120.0;
    // This pass is not counted: lists and buffers may grow to their working size here, and the
    // counted cycles must then manage with that.
    cycle(); // first use of every path
    tessiv::test::AllocationCounter counter(true);
    for (int i = 0; i < 4; ++i)
        cycle();
    EXPECT_EQ(counter.count(), 0u);
    // Cell 302 is the peak reported by the mono pre-mix unit, so a value above zero shows that
    // audio went through it.
    EXPECT_GT(values[302], 0.0f); // the chains ran
}

} // namespace
