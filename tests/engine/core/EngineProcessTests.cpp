#include "EngineFixture.h"

#include <AllocationCounter.h>

#include <HostEvents.h>

#include <ISlotDetails.h>
#include <ProgramRequest.h>
#include <Processor.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

using namespace tessiv::Vexa;
using tessiv::test::EngineCase;
using tessiv::test::kCanary;
using tessiv::test::LogCapture;
using tessiv::test::kOutputDelay;

using EngineProcess = EngineCase;

TEST_F(EngineProcess, NoteOnSoundsFromItsFrame)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    settle(*engine);
    play(*engine, 128, block({midi(0x90, 69, 127, 100)}));
    EXPECT_EQ(onset(), 100 + kOutputDelay);
    EXPECT_NEAR(m_out[0][100 + kOutputDelay], 0.25f, 1e-6);
    EXPECT_EQ(m_out[0][128], kCanary) << "wrote past the block";
    play(*engine, 128);
    EXPECT_NE(onset(), -1);
}

TEST_F(EngineProcess, RestingSlotsAreNotRunUntilSomethingReachesThem)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    settle(*engine);
    const uint32_t resting = engine->renderCalls();
    for (int i = 0; i < 8; ++i) {
        play(*engine, 128);
        ASSERT_EQ(onset(), -1);
        ASSERT_EQ(m_out[0][127], 0.0f) << "the skipped block is still written";
    }
    EXPECT_EQ(engine->renderCalls(), resting);
    m_rendered.clear();

    // A note wakes it and sounds as it would after blocks that all ran.
    play(*engine, 128, block({midi(0x90, 69, 127, 100)}));
    EXPECT_EQ(engine->renderCalls(), resting + 1);
    EXPECT_EQ(onset(), 100 + kOutputDelay);
    EXPECT_NEAR(m_out[0][100 + kOutputDelay], 0.25f, 1e-6);

    // The note ends in the frames the adapter holds back: the skipped block after it
    // still plays them out, in their place.
    play(*engine, 128, block({midi(0x80, 69, 0, 127)}));
    play(*engine, 126);
    EXPECT_EQ(engine->renderCalls(), resting + 2) << "rests again once the note ended";
    EXPECT_NE(m_out[0][1], 0.0f) << "the held frames of the note were lost";
    EXPECT_EQ(m_out[0][2], 0.0f);
    const std::vector<float> skipped = m_rendered;
    play(*engine, 128);
    EXPECT_EQ(onset(), -1);
    EXPECT_EQ(engine->renderCalls(), resting + 2);

    // The same script on an engine kept awake by a controller nobody reads gives the
    // same bits.
    auto awake = openProduct("probe-sine");
    ASSERT_TRUE(awake);
    settle(*awake);
    const uint32_t awakeFrom = awake->renderCalls();
    const auto nudge = [] { return block({midi(0xB0, 3, 0, 0)}); };
    for (int i = 0; i < 8; ++i)
        play(*awake, 128, nudge());
    m_rendered.clear();
    play(*awake, 128, block({midi(0x90, 69, 127, 100)}));
    play(*awake, 128, block({midi(0x80, 69, 0, 127)}));
    play(*awake, 126, nudge());
    EXPECT_EQ(awake->renderCalls(), awakeFrom + 11) << "every block ran";
    EXPECT_EQ(m_rendered, skipped);
}

// A resting engine stops asking its slots whether they rest; each change that may
// end the rest, made from another thread between two blocks, makes it ask again, so
// the next block runs the slot, which then rests again.
TEST_F(EngineProcess, EveryChangeThatMayReachARestingSlotWakesIt)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    ISlotDetails* slot = engine->instrumentSlots[0];
    ProgramRequest program;
    program.name = "*Tessiv.ProbeSine|-";
    program.bankId = -1;
    const struct {
        const char* change;
        std::function<void()> make;
    } cases[] = {
        {"a call into the plug-in", [&] { slot->processor->resume(); }},
        {"a send moved", [&] { slot->setSetting(SettingFirstMainSend, 0.5f, 48000.0); }},
        {"a program load", [&] { ASSERT_TRUE(engine->setProgram(0, program)); }},
        {"new settings", [&] {
             EngineSettingsRecord settings;
             settings.sampleRate = 48000;
             settings.maxBlock = 128;
             ASSERT_TRUE(engine->setSettings(settings));
         }},
        // Last: a slot without a program runs every block.
        {"the slot emptied", [&] { slot->empty(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        settle(*engine, 400);
        const uint32_t resting = engine->renderCalls(), quiet = engine->quietCalls();
        play(*engine, 128);
        play(*engine, 128);
        ASSERT_EQ(engine->renderCalls(), resting) << "rests before the change";
        ASSERT_EQ(engine->quietCalls(), quiet + 2) << "a resting block after a resting block is the silence alone";
        c.make();
        play(*engine, 128);
        EXPECT_GT(engine->renderCalls(), resting) << "the change was not seen";
        if (!slot->processor)
            break;
        settle(*engine, 400);
        const uint32_t again = engine->renderCalls();
        play(*engine, 128);
        EXPECT_EQ(engine->renderCalls(), again) << "rests again after it";
    }
}

// The same changes made while the audio thread plays resting blocks: each block is
// silence, whichever way it was made, and a note afterwards sounds in its place.
TEST_F(EngineProcess, ChangesWhileTheAudioThreadRestsKeepItSilentAndReady)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    settle(*engine, 400);
    ISlotDetails* slot = engine->instrumentSlots[0];
    ProgramRequest program;
    program.name = "*Tessiv.ProbeSine|-";
    program.bankId = -1;
    std::atomic<bool> done{false};
    bool silent = true;
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        float* outputs[2] = {left.data(), right.data()};
        while (!done.load()) {
            left.assign(128, kCanary);
            EngineProcessRecord record;
            record.version = 2;
            record.outputs = outputs;
            record.frames = 128;
            engine->process(record);
            for (const float v : left)
                silent = silent && v == 0.0f;
        }
    });
    for (int i = 0; i < 40; ++i) {
        slot->setSetting(SettingFirstMainSend, i % 2 ? 1.0f : 0.5f, 48000.0);
        EXPECT_TRUE(engine->setProgram(0, program));
    }
    done.store(true);
    audio.join();
    EXPECT_TRUE(silent);
    settle(*engine, 400);
    play(*engine, 128, block({midi(0x90, 69, 127, 100)}));
    EXPECT_EQ(onset(), 100 + kOutputDelay);
}

TEST_F(EngineProcess, BusyEngineGivesSilenceAndKeepsEventsForTheNextBlock)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    settle(*engine);
    EngineEventBlock out;
    out.count = 77;
    ASSERT_TRUE(engine->engineMutex().lock());
    play(*engine, 128, block({midi(0x90, 69, 127, 100)}), &out);
    engine->engineMutex().unlock();
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(m_out[0][i], 0.0f) << i;
    EXPECT_EQ(out.count, 0u);

    play(*engine, 128);
    EXPECT_EQ(onset(), kOutputDelay) << "the kept note-on plays at the start of the next block";
}

// A restart asked for on the audio thread drops what waited from before it (here a
// note the busy engine kept) and waits for nothing: while a slot is busy its blocks
// are silent and keep their own events, which play once the restart is done.
TEST_F(EngineProcess, ARestartDropsWhatWaitedBeforeItAndWaitsForABusySlot)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    settle(*engine);
    ASSERT_TRUE(engine->engineMutex().lock());
    play(*engine, 128, block({midi(0x90, 69, 127, 100)}));
    engine->engineMutex().unlock();
    engine->requestRestart();
    uint64_t allocations = 1;
    {
        tessiv::test::AllocationCounter counter(true);
        play(*engine, 128);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(onset(), -1) << "the note kept from before the restart plays";

    WakingMutex& slotMutex = *engine->instrumentSlots[0]->mutex;
    engine->requestRestart();
    ASSERT_TRUE(slotMutex.lock());
    const uint32_t rendered = engine->renderCalls();
    play(*engine, 128, block({midi(0x90, 69, 127, 100)}));
    play(*engine, 128);
    slotMutex.unlock();
    EXPECT_EQ(firstNonZero(std::vector<float>(m_rendered.end() - 256, m_rendered.end())), -1)
        << "sound while the slot was busy";
    EXPECT_EQ(engine->renderCalls(), rendered);
    play(*engine, 128);
    EXPECT_EQ(onset(), kOutputDelay) << "the note of the busy block plays once the restart is done";
}

// The user-interface thread runs a block of its own when the host's audio seems stopped
// (a parameter set from the editor); the host's audio thread may come back meanwhile.
// The two never run the engine at once: every block is either rendered or silent.
TEST_F(EngineProcess, BlocksOfTwoThreadsNeverOverlap)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    settle(*engine);
    engine->postParameter(256, 0xFFFE, 0xFFFE, 0.5f);
    bool finite = true;
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        float* outputs[2] = {left.data(), right.data()};
        EngineEventBlock notes{};
        notes.count = 1;
        notes.events[0] = midi(0x90, 69, 127, 0);
        for (int i = 0; i < 300; ++i) {
            left.assign(128, kCanary);
            EngineProcessRecord record;
            record.version = 2;
            record.inEvents = i % 50 == 0 ? &notes : nullptr;
            record.outputs = outputs;
            record.frames = 128;
            engine->process(record);
            for (const float v : left)
                finite = finite && std::isfinite(v) && v != kCanary;
        }
    });
    for (int i = 0; i < 300; ++i)
        engine->handleRequest(1, nullptr, nullptr);
    audio.join();
    EXPECT_TRUE(finite) << "a block was left unwritten or not finite";
    EXPECT_FLOAT_EQ(engine->hostParameterValue(256, 0xFFFE, 0xFFFE), 0.5f);
    play(*engine, 128, block({midi(0x90, 69, 127, 0)}));
    EXPECT_NE(onset(), -1);
}

TEST_F(EngineProcess, MidiThruCopiesThePlainBlock)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    EngineEventBlock* in = block({midi(0x90, 60, 100, 3), midi(0xF8, 0, 0, 5), midi(0xB0, 7, 90, 9)});
    EngineEventBlock in2 = *in;
    for (int mode : {2, 1}) {
        engine->midiOutMode = mode;
        auto out = std::make_unique<EngineEventBlock>();
        out->count = 99;
        play(*engine, 128, &in2, out.get());
        if (mode == 2)
            EXPECT_EQ(std::memcmp(out.get(), &in2, sizeof(EngineEventBlock)), 0);
        else
            EXPECT_EQ(out->count, 0u);
    }
}

TEST_F(EngineProcess, ZeroFramesStillApplyQueuedParameters)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    const float before = engine->getStatistic(DID_CHANGES);
    EXPECT_EQ(engine->postParameter(256, 0xFFFE, 0xFFFE, 0.5f), before + 1.0f);
    EXPECT_EQ(engine->midiShare().queuedCount(), 1u);
    engine->handleRequest(1, nullptr, nullptr); // the empty block the user interface runs
    EXPECT_FLOAT_EQ(engine->hostParameterValue(256, 0xFFFE, 0xFFFE), 0.5f);
    const ParameterInfo* info = engine->hostParameterInfo(256, 0, 0);
    ASSERT_NE(info, nullptr);

    // Unknown kinds and slots post nothing but still count.
    EXPECT_EQ(engine->postParameter(256, 0, 1, 0.1f), before + 2.0f);
    EXPECT_EQ(engine->postParameter(256, 5, 0, 0.1f), before + 3.0f);
    EXPECT_EQ(engine->midiShare().queuedCount(), 0u);
    EXPECT_EQ(engine->hostParameterValue(256, 0, 3), 0.0f);
    EXPECT_EQ(engine->hostParameterInfo(256, 0, 1), nullptr);
    int32_t record[2] = {0, 0};
    engine->changeCount(record);
    EXPECT_EQ(record[1], int32_t(before) + 3);
}

TEST_F(EngineProcess, OversizedBlocksAreRefusedUntouchedAndLoggedOnce)
{
    auto engine = openProduct("probe-sine", 128);
    ASSERT_TRUE(engine);
    LogCapture log;
    for (int i = 0; i < 19; ++i) {
        play(*engine, 256, block({midi(0x90, 69, 127, 0)}));
        ASSERT_EQ(m_out[0][0], kCanary);
    }
    EXPECT_EQ(log.count(" BAD sampleFrames:256 max:128"), 1);
    play(*engine, 128);
    EXPECT_EQ(onset(), -1) << "a refused block's events were read";

    Engine fresh; // no settings yet: the maximum is 0
    play(fresh, 4);
    EXPECT_EQ(m_out[0][0], kCanary);
}

// Events the frame adapter holds back join the next block's: they share its room,
// and the note-on and note-off behind them go on.
TEST_F(EngineProcess, HeldBackEventsAndTheNextBlocksAreThinnedTogether)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    auto list = [](const std::vector<EngineEvent>& events) {
        std::vector<uint8_t> bytes(sizeof(EngineEventListHeader) + events.size() * sizeof(EngineEvent));
        const EngineEventListHeader header{uint32_t(events.size()), 1};
        std::memcpy(bytes.data(), &header, sizeof header);
        std::memcpy(bytes.data() + sizeof header, events.data(), events.size() * sizeof(EngineEvent));
        return bytes;
    };
    const auto raw = tessiv::test::rawEvent;
    // 2040 volume points on the last frame of a 127-frame block, which the adapter
    // renders a frame or more short; then a block of a note, 2000 points and the
    // note-off, 4042 events for the room of 2048.
    std::vector<EngineEvent> tail(2040, raw(0xB0, 7, 100, 126));
    std::vector<EngineEvent> next{raw(0x90, 69, 127, 0)};
    for (int i = 0; i < 2000; ++i)
        next.push_back(raw(0xB0, 7, uint8_t(i & 0x7F), i * 64 / 2000));
    next.push_back(raw(0x80, 69, 0, 64));
    std::vector<uint8_t> first = list(tail), second = list(next);
    LogCapture log;
    settle(*engine);
    play(*engine, 127, first.data());
    play(*engine, 128, second.data());
    EXPECT_NE(onset(), -1) << "the note-on was lost";
    play(*engine, 128);
    EXPECT_EQ(firstNonZero(std::vector<float>(m_out[0].begin() + kOutputDelay, m_out[0].begin() + 128)), -1)
        << "the note-off behind the points was lost";
    engine.reset();
    EXPECT_EQ(log.count(" Engine::process: 1 call over the room of 2048 events: 0 events carried to later calls, "
                        "1994 stream points folded"),
              1)
        << log.text();
}

// A block tells the episode once it is over: on the audio thread, so the line is
// queued for the log, never written there, and the blocks allocate nothing for it.
TEST_F(EngineProcess, TheEpisodeLineABlockTellsIsQueuedNotWrittenOnTheAudioThread)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    constexpr uint32_t kCount = 3000;
    std::vector<uint8_t> bytes(sizeof(EngineEventListHeader) + kCount * sizeof(EngineEvent));
    const EngineEventListHeader header{kCount, 1};
    std::memcpy(bytes.data(), &header, sizeof header);
    for (uint32_t i = 0; i < kCount; ++i) {
        const EngineEvent e = tessiv::test::rawEvent(0xB0, 7, uint8_t(i & 0x7F), int32_t(i * 128 / kCount));
        std::memcpy(bytes.data() + sizeof header + i * sizeof e, &e, sizeof e);
    }
    LogCapture log;
    settle(*engine);
    play(*engine, 128, bytes.data());

    const std::string line =
        " Engine::process: 1 call over the room of 2048 events: 0 events carried to later calls, 952 stream points "
        "folded";
    std::atomic<bool> stop{false};
    uint64_t allocations = ~0ull;
    std::thread::id audioId;
    std::thread audio([&] {
        audioId = std::this_thread::get_id();
        std::vector<float> left(132), right(132);
        float* outputs[2] = {left.data(), right.data()};
        EngineProcessRecord record;
        record.version = 2;
        record.outputs = outputs;
        record.frames = 128;
        tessiv::test::AllocationCounter counter(true);
        while (!stop.load())
            engine->process(record);
        allocations = counter.count();
    });
    // The episode is over a second after its call: blocks run until one tells it.
    const bool told = tessiv::test::eventually([&] { return log.count(line) == 1; }, 60);
    stop = true;
    audio.join();
    EXPECT_TRUE(told) << log.text();
    EXPECT_FALSE(log.writtenBy(audioId)) << "the audio thread wrote into the log";
    EXPECT_EQ(allocations, 0u);
    engine.reset();
    EXPECT_EQ(log.count("over the room of 2048"), 1) << log.text();
}

TEST_F(EngineProcess, OverfullEventListsAreThinnedKeepingTheNotesWithOneLineAnEpisode)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    // A note from the first frame to the last behind 2998 volume points: past the
    // room, and the note-off the last event of the list.
    constexpr uint32_t kCount = 3000;
    std::vector<uint8_t> bytes(sizeof(EngineEventListHeader) + kCount * sizeof(EngineEvent));
    EngineEventListHeader header{kCount, 1};
    std::memcpy(bytes.data(), &header, sizeof header);
    for (uint32_t i = 0; i < kCount; ++i) {
        EngineEvent e;
        e.status = i == 0 ? 0x90 : i == kCount - 1 ? 0x80 : 0xB0;
        e.data1 = i == 0 || i == kCount - 1 ? 69 : 7;
        e.data2 = i == 0 ? 127 : uint8_t(i & 0x7F);
        e.flags = EngineEvent::RawFromHost;
        e.frame = int32_t(uint64_t(i) * 128 / kCount);
        std::memcpy(bytes.data() + sizeof header + i * sizeof e, &e, sizeof e);
    }
    LogCapture log;
    settle(*engine);
    for (int i = 0; i < 3; ++i) {
        play(*engine, 128, bytes.data());
        EXPECT_NE(onset(), -1) << "call " << i;
        play(*engine, 128);
        EXPECT_EQ(firstNonZero(std::vector<float>(m_out[0].begin() + kOutputDelay, m_out[0].begin() + 128)), -1)
            << "the note-off behind the points was lost, call " << i;
    }
    EXPECT_EQ(log.count("over the room of 2048"), 0) << "told while the episode goes on";
    engine.reset();
    EXPECT_EQ(log.count(" Engine::process: 3 calls over the room of 2048 events: 0 events carried to later calls, "
                        "2856 stream points folded"),
              1)
        << log.text();
    engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);

    // +Inf in the annex skips a list event: the note never sounds.
    EngineEvent note;
    note.status = 0x90;
    note.data1 = 69;
    note.data2 = 127;
    note.flags = EngineEvent::RawFromHost;
    note.annex = INFINITY;
    header.count = 1;
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, &note, sizeof note);
    play(*engine, 128, bytes.data());
    play(*engine, 128);
    EXPECT_EQ(onset(), -1);
    // A version-1 record ignores the list form altogether.
    note.annex = 0.0f;
    std::memcpy(bytes.data() + sizeof header, &note, sizeof note);
    play(*engine, 128, bytes.data(), nullptr, 1);
    EXPECT_EQ(onset(), -1);
    play(*engine, 128, bytes.data());
    EXPECT_EQ(onset(), kOutputDelay);
}

TEST_F(EngineProcess, EveryBlockSizeRendersTheSameThreeFramesLate)
{
    // A note at frame 12003, the blocks cut in different ways: sizes that are not a
    // multiple of 4 leave frames waiting in the adapter, and the note lands in them.
    auto renderCut = [&](int32_t maxBlock, const std::vector<int32_t>& sizes) {
        m_rendered.clear();
        auto engine = openProduct("probe-sine", maxBlock);
        EXPECT_TRUE(engine);
        if (!engine)
            return std::vector<float>();
        constexpr int32_t kNote = 12003, kFrames = 14000;
        for (int32_t start = 0, i = 0; start < kFrames; ++i) {
            const int32_t n = std::min(sizes[size_t(i) % sizes.size()], kFrames - start);
            const bool here = kNote >= start && kNote < start + n;
            play(*engine, n, here ? block({midi(0x90, 69, 127, kNote - start)}) : nullptr);
            start += n;
        }
        return m_rendered;
    };
    LogCapture log;
    const std::vector<float> reference = renderCut(128, {128});
    EXPECT_EQ(log.count("buffer adapting!"), 0);
    EXPECT_EQ(firstNonZero(reference), 12003 + kOutputDelay);
    for (const std::vector<int32_t>& sizes : std::vector<std::vector<int32_t>>{{130}, {7}, {1, 2, 3, 5, 128}, {127}})
        EXPECT_EQ(renderCut(130, sizes), reference) << "blocks of " << sizes[0] << "...";
    EXPECT_EQ(log.count(" buffer adapting! remIns: 2 bs:130"), 1);
}

TEST_F(EngineProcess, LatencyComesFromTheEffectsUnlessLive)
{
    auto engine = openProduct("probe-fx", 128, 48000);
    ASSERT_TRUE(engine);
    EngineLatencyRecord latency;
    engine->getLatencyInfo(&latency);
    EXPECT_EQ(latency.version, kCastineVersion) << "bytes 0-3 are the caller's";
    EXPECT_EQ(latency.frames, 64u);
    EXPECT_NEAR(latency.milliseconds, 1.333333, 1e-6);
    engine->liveMode = 1;
    engine->resume(true, &latency);
    EXPECT_EQ(latency.frames, 0u);
    EXPECT_EQ(latency.milliseconds, 0.0);
    EXPECT_TRUE(engine->offline());
    engine->getLatencyInfo(nullptr);

    engine->liveMode = 0;
    play(*engine, 128, block({midi(0x90, 69, 127, 10)}));
    play(*engine, 128);
    const int onset = firstNonZero(m_rendered);
    EXPECT_EQ(onset, 10 + 64 + kOutputDelay) << "the aux send feeds the delay; the main send is off";
}

TEST_F(EngineProcess, HostValuesFollowTheHostTime)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    const EngineSettings& settings = *engine;
    play(*engine, 128);
    EXPECT_EQ(settings.hostValue(DID_BPM), 120.0f);
    EXPECT_EQ(settings.audio.sampleRate, engine->audioSettings().sampleRate);

    HostTimeInfo time;
    time.playing = 1;
    time.sampleRate = settings.audio.sampleRate;
    time.tempo = 90.0;
    for (auto& channel : m_out)
        channel.assign(132, kCanary);
    float* outputs[2] = {m_out[0].data(), m_out[1].data()};
    EngineProcessRecord record;
    record.version = 2;
    record.outputs = outputs;
    record.frames = 128;
    record.time = &time;
    engine->process(record);
    EXPECT_EQ(settings.hostValue(DID_BPM), 90.0f);
    EXPECT_EQ(settings.hostValue(DID_BPM + 32), 90.0f) << "ids wrap at 32";
    EXPECT_EQ(settings.hostValue(DID_TRANSPORT), 1.0f);
}

// The editor-chosen input's messages came before the block: at its first frame,
// ahead of the host's events of later frames, a note-on ahead of the host's note-off.
// A ring too full to take a message counts it, told with the episode's line.
TEST_F(EngineProcess, DeviceInputPlaysAheadOfTheHostsLaterFramesAndAFullRingIsCounted)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    settle(*engine);
    engine->deviceInput().receiveShortMessage(0x90u | 69u << 8 | 127u << 16);
    play(*engine, 128, block({midi(0x80, 69, 0, 64)}));
    EXPECT_NE(onset(), -1) << "the device's note-on was not heard";
    play(*engine, 128);
    EXPECT_EQ(onset(), -1) << "the host's note-off came before the device's note-on";

    LogCapture log;
    for (int i = 0; i < 4200; ++i)
        engine->deviceInput().receiveShortMessage(0xB0u | 1u << 8 | uint32_t(i % 128) << 16);
    for (int i = 0; i < 3; ++i)
        play(*engine, 128);
    engine.reset();
    EXPECT_EQ(log.count("events lost past the reserve"), 1) << log.text();
    EXPECT_EQ(log.count(", 105 events lost past the reserve"), 1) << log.text();
}

// What an editor-chosen input holds down, let go when the input ends: notes by their
// note-offs (a note-on of velocity 0 too), the sustain pedal by the instruments' rule,
// so a half-down pedal (any value above 0) counts as held.
TEST(DeviceInput, HoldsWhatTheInstrumentsHoldDown)
{
    DeviceMIDIInput in;
    in.follow(0x90, 60, 100);
    in.follow(0x91, 61, 100);
    in.follow(0x91, 61, 0);
    EXPECT_EQ(in.heldNotes[0], 1ull << 60);
    EXPECT_EQ(in.heldNotes[2], 0u);
    struct Case {
        uint8_t value;
        bool held;
    } cases[] = {{127, true}, {64, true}, {30, true}, {1, true}, {0, false}};
    for (const Case& c : cases) {
        in.follow(0xB3, 64, c.value);
        EXPECT_EQ((in.heldPedals >> 3) & 1, c.held ? 1 : 0) << int(c.value);
    }
    in.follow(0x80, 60, 0);
    EXPECT_EQ(in.heldNotes[0], 0u);
}
