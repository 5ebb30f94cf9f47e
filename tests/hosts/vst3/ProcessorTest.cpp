// The processor against the fake engine: what one host call hands the engine.
#include "Vst3Fixture.h"

#include <pluginterfaces/vst/ivstnoteexpression.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace vst3host {
namespace {

using namespace Steinberg::Vst;

// The "ev" lines of the engine's process calls made during fn, without "ev ".
struct Sent {
    // Kept whole, prefix included, since the tests compare the frame and event counts at its
    // start.
    std::vector<std::string> calls;  // the "42 ..." lines
    std::vector<std::string> events; // every event line, in order
};

// Clears the log, runs fn and sorts the new lines into the two lists; lines of other kinds are
// dropped. The log is read as soon as fn returns, so fn has to wait for its work on the audio
// thread.
Sent capture(FakeCastine& fake, const std::function<void()>& fn)
{
    fake.clearLog();
    fn();
    Sent sent;
    for (const std::string& line : fake.lines()) {
        if (line.rfind("42 ", 0) == 0)
            sent.calls.push_back(line);
        else if (line.rfind("ev ", 0) == 0)
            sent.events.push_back(line.substr(3));
    }
    return sent;
}

// The expected line of an event that carries a type and a note id, with its raw bytes at zero. The
// value is passed as text because it is matched character by character: "0.5", not "0.50".
std::string typed(int type, int pitch, const char* value, int id, int offset, const char* tuning = "0")
{
    char line[200];
    std::snprintf(line, sizeof(line), "type=0x%X number=%d value=%s raw=00 00 00 flags=0 ch=0 port=0 id=%d tuning=%s "
                                      "offset=%d",
                  type, pitch, value, id, tuning, offset);
    return line;
}

// The counterpart of typed for plain MIDI bytes: type, value and id are zero and flags is 1. The
// channel sits in the low half of the status byte, so 0xB3 is a controller on channel 3 while ch
// stays 0.
std::string raw(int status, int data1, int data2, int offset)
{
    char line[200];
    std::snprintf(line, sizeof(line), "type=0x0 number=0 value=0 raw=%02X %02X %02X flags=1 ch=0 port=0 id=0 "
                                      "tuning=0 offset=%d",
                  status, data1, data2, offset);
    return line;
}

// Builds a note expression event; noteId ties it to the note started with the same id.
Event expression(int32 offset, NoteExpressionTypeID type, double value, int32 noteId)
{
    Event e{};
    e.type = Event::kNoteExpressionValueEvent;
    e.sampleOffset = offset;
    e.noteExpressionValue.typeId = type;
    e.noteExpressionValue.value = value;
    e.noteExpressionValue.noteId = noteId;
    return e;
}

// Table test: fill puts events and parameter points into one block, and expected lists every event
// line the engine must get, in order. The proxy ids follow from the cases: 10000 + 128 * channel +
// controller, 12048 + channel for pressure, 12064 + channel for bend and 12080 + channel for
// program. So 10391 is controller 7 on channel 3.
TEST_F(Vst3Test, vst3_processor_translates_each_call_into_one_engine_call)
{
    struct Case {
        const char* what;
        const char* host;
        std::function<void(Block&)> fill;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"note id on and off", "Test Host",
         [](Block& b) {
             // With a note id the velocity stays a fraction and the id travels along.
             b.events->events = {noteOn(3, 60, 0.5f, 5), noteOff(7, 60, 0.25f, 5)};
         },
         {typed(0x390, 60, "0.5", 5, 3), typed(0x480, 60, "0.25", 5, 7)}},
        {"no note id", "Test Host",
         [](Block& b) {
             // An id of -1 means none, so the notes go as MIDI bytes. 0.5 * 127 is 63.5, which is
             // sent as 64.
             b.events->events = {noteOn(3, 60, 0.5f, -1), noteOff(7, 60, 0.5f, -1)};
         },
         {raw(0x90, 60, 64, 3), raw(0x80, 60, 64, 7)}},
        {"velocity 0 with id", "Test Host", [](Block& b) { b.events->events = {noteOn(0, 62, 0.0f, 9)}; },
         {typed(0x480, 62, "0", 9, 0)}},
        {"host without note ids", "Reason",
         [](Block& b) {
             // The events do carry id 5, but for this host name they are sent as plain MIDI
             // without it.
             b.events->events = {noteOn(1, 60, 1.0f, 5), noteOff(2, 60, 0.0f, 5)};
         },
         {raw(0x90, 60, 127, 1), raw(0x80, 60, 0, 2)}},
        {"controller proxy", "Test Host", [](Block& b) { b.changes->add(10391, 4, 1.0); }, {raw(0xB3, 7, 127, 4)}},
        {"pitch bend proxy", "Test Host", [](Block& b) { b.changes->add(12066, 0, 0.75); }, {raw(0xE2, 0, 0x60, 0)}},
        {"aftertouch and program", "Test Host",
         [](Block& b) {
             // 12049 is pressure on channel 1, so status 0xD1; 12081 is the program on channel 1,
             // so status 0xC1.
             b.changes->add(12049, 0, 0.5);
             b.changes->add(12081, 1, 1.0);
         },
         {raw(0xD1, 64, 0, 0), raw(0xC1, 127, 0, 1)}},
        {"tuning expression", "Test Host",
         [](Block& b) {
             // Tuning is centred on 0.5 and spans 24000: (0.75 - 0.5) * 24000 gives 6000, and 0.5
             // gives 0. The value of type 100000 passes through unchanged as 0.25.
             b.events->events = {expression(2, kTuningTypeID, 0.75, 5), expression(3, kTuningTypeID, 0.5, 5),
                                 expression(4, 100000, 0.25, 5)};
         },
         {typed(0x500, 2, "6000", 5, 2), typed(0x500, 2, "0", 5, 3), typed(0x500, 6, "0.25", 5, 4)}},
        {"every point of a mapped controller, pressure and bend", "Test Host",
         [](Block& b) {
             // The points of three parameters are merged by offset, none dropped; at offset 9,
             // where two meet, the pedal comes before the bend.
             b.changes->add(10064, 1, 1.0);
             b.changes->add(10064, 2, 0.0);
             b.changes->add(10064, 9, 1.0);
             b.changes->add(12048, 3, 0.5);
             b.changes->add(12048, 4, 0.0);
             // A bend is a 14-bit number sent low seven bits first: 0.75 * 16384 is 12288, or
             // 0x3000, which splits into 0 and 0x60.
             b.changes->add(12064, 0, 0.75);
             b.changes->add(12064, 9, 0.5);
         },
         {raw(0xE0, 0, 0x60, 0), raw(0xB0, 64, 127, 1), raw(0xB0, 64, 0, 2), raw(0xD0, 64, 0, 3),
          raw(0xD0, 0, 0, 4), raw(0xB0, 64, 127, 9), raw(0xE0, 0, 0x40, 9)}},
        {"only the last point of a program change and the first-channel bend", "Test Host",
         [](Block& b) {
             // Each of the two parameters has two points here and only the later one is sent: the
             // program at offset 2 and the bend at offset 5.
             b.changes->add(12081, 1, 0.0);
             b.changes->add(12081, 2, 1.0);
             b.changes->add(9002, 3, 1.0);
             b.changes->add(9002, 5, 0.5);
         },
         {raw(0xC1, 127, 0, 2), raw(0xE0, 0, 0x40, 5)}},
        {"proxy points and notes in sample order", "Test Host",
         [](Block& b) {
             // The full bend of 1.0 is held at 0x3FFF, sent as 0x7F 0x7F. At offsets 10 and 20 a
             // proxy point meets a note and goes first.
             b.events->events = {noteOn(10, 60, 1.0f, -1), noteOff(20, 60, 1.0f, -1)};
             b.changes->add(12064, 0, 1.0);
             b.changes->add(12064, 10, 0.5);
             b.changes->add(12064, 30, 0.0);
             b.changes->add(10064, 5, 1.0);
             b.changes->add(10064, 20, 0.0);
         },
         {raw(0xE0, 0x7F, 0x7F, 0), raw(0xB0, 64, 127, 5), raw(0xE0, 0, 0x40, 10), raw(0x90, 60, 127, 10),
          raw(0xB0, 64, 0, 20), raw(0x80, 60, 127, 20), raw(0xE0, 0, 0, 30)}},
        {"parameter change before a note at the same offset", "Test Host",
         [](Block& b) {
             // The host's list is out of order here, offset 5 before 2, and still has to reach the
             // engine sorted.
             b.events->events = {noteOn(5, 60, 1.0f, -1), noteOn(2, 61, 1.0f, -1)};
             b.changes->add(10391, 5, 1.0);
         },
         {raw(0x90, 61, 127, 2), raw(0xB3, 7, 127, 5), raw(0x90, 60, 127, 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The host name is given when an instance is created, so each case needs its own. It is
        // destroyed and dropped from the list before the next case starts.
        Instance& instance = makeInstance(c.host);
        Block block(64);
        c.fill(block);
        const Sent sent = capture(*fake, [&] { audio.run([&] { instance.processor->process(block.data); }); });
        ASSERT_EQ(sent.calls.size(), 1u);
        EXPECT_EQ(sent.calls[0].rfind("42 frames=64 ", 0), 0u) << sent.calls[0];
        EXPECT_EQ(sent.events, c.expected);
        instance.destroy();
        instances.clear();
    }
}

TEST_F(Vst3Test, vst3_processor_sends_at_most_2048_events_and_says_so_once_an_episode)
{
    Instance& instance = makeInstance();
    Block block(64);
    // 2049 is 32 * 64 + 1, so offset 0 gets 33 notes and every other offset 32, one more in total
    // than a call can hold.
    for (int i = 0; i < 2049; ++i)
        block.events->events.push_back(noteOn(i % 64, 60, 1.0f, -1));
    const size_t logBefore = moduleLogText().size();
    for (int call = 0; call < 3; ++call) {
        const Sent sent = capture(*fake, [&] { audio.run([&] { instance.processor->process(block.data); }); });
        ASSERT_EQ(sent.calls.size(), 1u);
        EXPECT_EQ(sent.calls[0].rfind("42 frames=64 events=2048 ", 0), 0u) << sent.calls[0];
        // Notes alone over the room: what does not fit (the last of offset 63) waits
        // for the next call, at its first frame, ahead of that call's own.
        ASSERT_EQ(sent.events.size(), 2048u);
        // Offset 0 holds this call's 33 notes plus those carried over. The first call leaves 1
        // over, the second has 2050 and leaves 2, the third has 2051 and leaves 3. The counts are
        // therefore 33, 34 and 35, and 1 + 2 + 3 makes the 6 carried events of the message.
        EXPECT_EQ(std::count(sent.events.begin(), sent.events.end(), raw(0x90, 60, 127, 0)), 33 + call);
        // Neither the audio thread nor a look while the episode goes on writes a line.
        instance.controller->getParamNormalized(0);
    }
    EXPECT_EQ(moduleLogText().substr(logBefore).find("Too many events!"), std::string::npos);
    // Stopping ends the episode, and only then is the summary due.
    audio.run([&] { instance.processor->setProcessing(false); });
    // The stop comes on the audio thread too: its line is queued and written just after.
    EXPECT_TRUE(tessiv::test::eventually(
        [&] { return moduleLogText().substr(logBefore).find("Too many events!") != std::string::npos; }));
    const std::string added = moduleLogText().substr(logBefore);
    const size_t at = added.find("Too many events! 3 calls over the room of 2048 events: 6 events carried to later "
                                 "calls, 0 stream points folded");
    ASSERT_NE(at, std::string::npos) << added;
    // The last "E:" before the message must stand right after a line break. If there is none,
    // rfind returns npos and adding 1 wraps to 0, so the first line of the text passes too.
    EXPECT_EQ(added.rfind("E:", at), added.rfind("\n", at) + 1);
    // Three full calls make one line, not three.
    EXPECT_EQ(added.find("Too many events!", at + 1), std::string::npos);
}

TEST_F(Vst3Test, vst3_processor_thins_proxy_points_to_the_list_and_keeps_notes_and_last_points)
{
    // 2000 notes, a bend swinging over 1000 points and a pedal going down and up 40
    // times: the notes, every pedal change and the bend's last point go, its earlier
    // points share the 7 places left, spread over the call.
    Instance& instance = makeInstance();
    Block block(1024);
    for (int i = 0; i < 2000; ++i)
        block.events->events.push_back(noteOn(i % 1000, 60, 1.0f, -1));
    for (int i = 0; i < 1000; ++i)
        block.changes->add(12064, i, i % 2 ? 1.0 : 0.0);
    // The pedal points fall on offsets 0, 2 and so on up to 78. The last has i = 39, which is odd,
    // so the pedal ends down at offset 78.
    for (int i = 0; i < 40; ++i)
        block.changes->add(10064, 2 * i, i % 2 ? 1.0 : 0.0);
    const size_t logBefore = moduleLogText().size();
    const Sent sent = capture(*fake, [&] { audio.run([&] { instance.processor->process(block.data); }); });
    ASSERT_EQ(sent.calls.size(), 1u);
    EXPECT_EQ(sent.calls[0].rfind("42 frames=1024 events=2048 ", 0), 0u) << sent.calls[0];
    ASSERT_EQ(sent.events.size(), 2048u);
    size_t notes = 0, bends = 0, pedals = 0;
    int previous = -1, firstBend = -1, lastBend = -1;
    for (const std::string& e : sent.events) {
        // Reads the number behind the last "offset=", which is seven characters long.
        const int offset = std::atoi(e.c_str() + e.rfind("offset=") + 7);
        // Offsets may repeat but must not go back, even after the thinning.
        EXPECT_GE(offset, previous) << e;
        previous = offset;
        if (e.find("raw=90 ") != std::string::npos)
            ++notes;
        if (e.find("raw=B0 ") != std::string::npos)
            ++pedals;
        if (e.find("raw=E0 ") != std::string::npos) {
            ++bends;
            firstBend = firstBend < 0 ? offset : firstBend;
            lastBend = offset;
        }
    }
    EXPECT_EQ(notes, 2000u);
    EXPECT_EQ(pedals, 40u);
    // 2048 - 2000 notes - 40 pedal points leaves 8 places: one for the last bend point and 7 for
    // the earlier ones. The other 992 of the 1000 points are what the message counts as folded.
    EXPECT_EQ(bends, 8u);
    // 1000 / 7 + 2 is 144: with 7 places spread evenly, the first kept point must lie within about
    // the first seventh of the swing.
    EXPECT_LT(firstBend, 1000 / 7 + 2);
    EXPECT_EQ(lastBend, 999);
    // The pedal's last change, down at offset 78, has to survive.
    EXPECT_NE(std::find(sent.events.begin(), sent.events.end(), raw(0xB0, 64, 127, 78)), sent.events.end());
    audio.run([&] { instance.processor->setProcessing(false); });
    // Queued on the audio thread, written just after.
    EXPECT_TRUE(tessiv::test::eventually([&] {
        return moduleLogText().substr(logBefore).find("Too many events! 1 call over the room of 2048 events: 0 events "
                                                      "carried to later calls, 992 stream points folded") !=
               std::string::npos;
    })) << moduleLogText().substr(logBefore);
    // The stop above ended the episode, so processing is started again for the second half.
    audio.run([&] { instance.processor->setProcessing(true); });

    // Within the room nothing is thinned and nothing is said.
    Block ramp(1024);
    // 1024 bend points and one note make 1025 events, well under the room of 2048.
    for (int i = 0; i < 1024; ++i)
        ramp.changes->add(12064, i, i / 1023.0);
    ramp.events->events = {noteOn(512, 60, 1.0f, -1)};
    const size_t quietBefore = moduleLogText().size();
    const Sent all = capture(*fake, [&] { audio.run([&] { instance.processor->process(ramp.data); }); });
    ASSERT_EQ(all.events.size(), 1025u);
    // 512 / 1023 * 16384 is about 8200, or 0x2008: low bits 0x08, high bits 0x40. The bend at 512
    // comes before the note at 512, which therefore stands at index 513.
    EXPECT_EQ(all.events[512], raw(0xE0, 0x08, 0x40, 512));
    EXPECT_EQ(all.events[513], raw(0x90, 60, 127, 512));
    // A look from the controller, after which the log must still hold no message.
    instance.controller->getParamNormalized(0);
    EXPECT_EQ(moduleLogText().substr(quietBefore).find("Too many events!"), std::string::npos);
}

// Processing off and on again comes on the host's audio thread: the engine is only
// asked to restart at its next block, which waits for nothing; activation, on the
// main thread, suspends and resumes it.
TEST_F(Vst3Test, vst3_processor_restarts_the_engine_on_the_audio_thread_without_waiting)
{
    Instance& instance = makeInstance();
    // The cases share one instance and build on each other, so their order matters: "processing on
    // again" is silent only because processing is already on.
    const struct {
        const char* what;
        std::function<void()> call;
        std::vector<std::string> expected;
    } cases[] = {
        {"processing off", [&] { audio.run([&] { instance.processor->setProcessing(false); }); }, {}},
        {"processing on after a stop", [&] { audio.run([&] { instance.processor->setProcessing(true); }); }, {"36"}},
        {"processing on again", [&] { audio.run([&] { instance.processor->setProcessing(true); }); }, {}},
        {"activation", [&] { instance.component->setActive(true); }, {"12", "13 offline=0 latency=0"}},
    };
    for (const auto& c : cases) {
        fake->clearLog();
        c.call();
        // The whole log is compared, not a filtered part, so an unexpected engine line fails the
        // case as well.
        EXPECT_EQ(fake->lines(), c.expected) << c.what;
    }
}

TEST_F(Vst3Test, vst3_processor_reports_bends_and_pedals_at_rest_after_a_restart)
{
    Instance& instance = makeInstance();
    Block moved(64);
    // This block sets up each situation once. Only what is still bent or held at its last point
    // should be reported later, so the second points at offsets 5 and 9 decide.
    moved.changes->add(12065, 0, 0.25);    // channel 1 bent
    moved.changes->add(10000 + 64, 0, 1.0); // channel 0 sustain down
    moved.changes->add(10000 + 128 * 3 + 66, 0, 1.0);
    moved.changes->add(10000 + 128 * 3 + 66, 9, 0.6); // channel 3 sostenuto down at its last point
    moved.changes->add(10000 + 128 + 64, 0, 1.0);
    moved.changes->add(10000 + 128 + 64, 5, 0.0); // channel 1 sustain down and up again
    moved.changes->add(10000 + 1, 0, 1.0);        // the modulation wheel stays where it is
    // Controller 67 on channel 2 is left on too and, like the wheel, is not expected in the
    // report.
    moved.changes->add(10000 + 128 * 2 + 67, 0, 1.0);
    audio.run([&] { instance.processor->process(moved.data); });
    // A full stop and restart: processing off, deactivate, activate, processing on.
    audio.run([&] { instance.processor->setProcessing(false); });
    instance.component->setActive(false);
    instance.component->setActive(true);
    audio.run([&] { instance.processor->setProcessing(true); });

    Block next(64);
    // This keeps 10064 out of the report, although channel 0's sustain was down before the
    // restart.
    next.changes->add(10000 + 64, 3, 1.0); // the host's own sustain wins in this call
    auto* reported = new ParamChanges;
    next.data.outputParameterChanges = reported;
    audio.run([&] { instance.processor->process(next.data); });
    // Keyed by parameter id, so the comparison does not depend on the order of the queues.
    std::map<ParamID, std::pair<int32, double>> values;
    for (int32 q = 0; q < reported->getParameterCount(); ++q) {
        IParamValueQueue* queue = reported->getParameterData(q);
        // A reset is a single point; more than one in a queue would be wrong here.
        ASSERT_EQ(queue->getPointCount(), 1);
        int32 offset = -1;
        double value = -1.0;
        ASSERT_EQ(queue->getPoint(0, offset, value), kResultOk);
        values[queue->getParameterId()] = {offset, value};
    }
    // The bend on channel 1 goes back to its centre 0.5 and controller 66 on channel 3 to 0, both
    // at offset 0. Channel 1's sustain had already been released at offset 5 and is absent.
    EXPECT_EQ(values, (std::map<ParamID, std::pair<int32, double>>{{12065, {0, 0.5}}, {10000 + 128 * 3 + 66, {0, 0.0}}}));
    reported->clear();
    audio.run([&] { instance.processor->process(next.data); });
    EXPECT_EQ(reported->getParameterCount(), 0) << "reported once";
    // Detached from the block before the object is released, so the block keeps no pointer to it.
    next.data.outputParameterChanges = nullptr;
    reported->release();
}

TEST_F(Vst3Test, vst3_processor_bypass_silences_and_keeps_notes)
{
    Instance& instance = makeInstance();
    Block bypassed(64);
    // Parameter 9000 is the bypass; above 0.5 it is on.
    bypassed.changes->add(9000, 0, 1.0);
    bypassed.events->events = {noteOn(10, 69, 1.0f, 5)};
    Sent sent = capture(*fake, [&] { audio.run([&] { instance.processor->process(bypassed.data); }); });
    EXPECT_TRUE(sent.calls.empty());
    EXPECT_EQ(bypassed.left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(bypassed.right, std::vector<float>(64, 0.0f));
    // One bit for each output channel: 1 + 2 is 3, so both are marked silent.
    EXPECT_EQ(bypassed.out.silenceFlags, 3u);

    // Exactly 0.5 is not bypassed: the kept note sounds, moved to offset 0.
    Block half(64);
    half.changes->add(9000, 0, 0.5);
    sent = capture(*fake, [&] { audio.run([&] { instance.processor->process(half.data); }); });
    ASSERT_EQ(sent.calls.size(), 1u);
    EXPECT_EQ(sent.calls[0].rfind("42 frames=64 events=1 ", 0), 0u) << sent.calls[0];
    // The note was played at offset 10 in the bypassed block, keeps its id 5 and now starts at 0.
    EXPECT_EQ(sent.events, (std::vector<std::string>{typed(0x390, 69, "1", 5, 0)}));
    EXPECT_EQ(half.out.silenceFlags, 0u);
    float peak = 0.0f;
    // The loudest sample shows that the output really carries sound and is not only marked as
    // such.
    for (float v : half.left)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);

    // Bypassed again: a call of 0 frames without host events flushes what was kept.
    Block again(64);
    again.changes->add(9000, 0, 1.0);
    // This note-off arrives during bypass and must not be lost, or the note started above would
    // have no end.
    again.events->events = {noteOff(3, 69, 0.0f, 5)};
    sent = capture(*fake, [&] { audio.run([&] { instance.processor->process(again.data); }); });
    EXPECT_TRUE(sent.calls.empty());
    // No point for 9000 is given, so the bypass from the last block still holds, and yet the
    // engine is called.
    Block flush(0);
    sent = capture(*fake, [&] { audio.run([&] { instance.processor->process(flush.data); }); });
    ASSERT_EQ(sent.calls.size(), 1u);
    EXPECT_EQ(sent.calls[0], "42 frames=0 events=1 time=0");
    // The note-off is moved from offset 3 to 0, the only place for it in a call without frames.
    EXPECT_EQ(sent.events, (std::vector<std::string>{typed(0x480, 69, "0", 5, 0)}));
}

TEST_F(Vst3Test, vst3_processor_without_engine_writes_silence)
{
    // No engine path configured: initialize fails and the processor stays inert.
    const std::string root = std::getenv("TESSIV_SYSTEM_ROOT");
    // The configuration file lies under the test's own root directory, named by the environment
    // variable, which has to be set: a std::string cannot be built from a null pointer.
    std::remove((root + "/.config").c_str());
    Instance instance;
    // create reports the failure, but the processor object is there and can still be called by a
    // host.
    EXPECT_FALSE(instance.create("Test Host", true));
    ASSERT_NE(instance.processor, nullptr);
    Block block(32);
    // A note is given on purpose, so the silence below does not come from an empty block.
    block.events->events = {noteOn(0, 60, 1.0f, 1)};
    audio.run([&] { instance.processor->process(block.data); });
    EXPECT_EQ(block.left, std::vector<float>(32, 0.0f));
    EXPECT_EQ(block.out.silenceFlags, 3u);
    // The call to process must not have started an engine either.
    EXPECT_EQ(fake->engineCount(), 0);
    instance.destroy();
}

TEST_F(Vst3Test, vst3_processor_bus_arrangements)
{
    Instance& instance = makeInstance();
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // Even the arrangement already in use is answered with kResultFalse, and the output bus stays
    // stereo as the next check shows.
    EXPECT_EQ(instance.processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultFalse);
    // Starts at 0, so the comparison shows that the call filled it in.
    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(instance.processor->getBusArrangement(kOutput, 0, arrangement), kResultTrue);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    EXPECT_EQ(instance.processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(instance.processor->getLatencySamples(), 0u);
    // An instrument without audio input: notes arrive on its single event bus.
    EXPECT_EQ(instance.component->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(instance.component->getBusCount(kEvent, kInput), 1);
}

} // namespace
} // namespace vst3host
