/*
 * Checks how a slot's tuning turns note numbers into frequencies, shifts note events and chooses
 * its source. Without a scale or client it answers equal temperament; a loaded Scala file replaces
 * that, and an attached MTS client takes precedence over both until it is switched off.
 * Transposition is tested apart from this, first as arithmetic on the settings and then as edits
 * to a block of events. ScriptedKit stands in for the MTS library through a process-wide pointer,
 * which has to be cleared before the kit goes away.
 */
#include "ISlotTuningData.h"
#include "MTSClient.h"

#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace tessiv::Vexa;

namespace {

// Fills the decoded fields and the raw bytes alike, so a test can tell whether a change reached
// both.
EngineEvent note(int32_t type, int32_t number)
{
    EngineEvent e;
    e.type = type;
    e.number = number;
    e.value = 0.5f;
    e.status = uint8_t(type);
    e.data1 = uint8_t(number);
    e.flags = EngineEvent::RawFromHost;
    return e;
}

EngineEvent controller(int32_t number)
{
    EngineEvent e;
    e.type = EngineEvent::Controller;
    e.number = number;
    return e;
}

bool isAllNotesOff(const EngineEvent& e)
{
    // Controller 123 is 0x7B, and 0xB0 is a control change on channel 0. Both forms must agree.
    return e.type == 0xB0 && e.number == 123 && e.status == 0xB0 && e.data1 == 0x7B && e.channel == 0;
}

TEST(SlotTuning, EqualTemperamentWithoutScalaOrClient)
{
    ISlotTuningData tuning;
    EXPECT_EQ(tuning.noteToFrequency(69), 440.0);
    // Numbers above 127 wrap to the key: 197 - 128 = 69, the A at 440 Hz.
    EXPECT_EQ(tuning.noteToFrequency(128 + 69), 440.0);
    // The single-precision table value, widened.
    EXPECT_EQ(tuning.noteToFrequency(60), double(float(440.0 * std::pow(2.0, -9.0 / 12.0))));
    EXPECT_EQ(tuning.retuningCents(61), 0.0);
    // No client: every note plays.
    for (uint32_t n : {0u, 60u, 127u, 200u})
        EXPECT_FALSE(tuning.shouldFilterNote(n)) << n;
}

TEST(SlotTuning, TranspositionSettingsCombine)
{
    struct Case {
        int32_t transpose, octave, timbre;
        int32_t transposition;
        float offsetCents;
    };
    // Transposition is transpose + 12 * octave - timbre, and the offset gives the timbre part back
    // in cents: 2 + 12 - 3 = 11 with 3 * 100 = 300. The 7 cents of tuning are added on top, making
    // 307.
    const Case cases[] = {
        {2, 1, 3, 11, 300.0f},
        {0, 0, 20, -12, 1200.0f},   // timbre shift clamped to 12
        {0, 0, -20, 12, -1200.0f},  // and to -12
        {-3, -1, 0, -15, 0.0f},
    };
    for (const Case& c : cases) {
        ISlotTuningData tuning;
        tuning.tuneCents = 7.0f;
        EXPECT_EQ(tuning.setMidiTranspose(c.transpose), c.transpose);
        tuning.setMidiOctave(c.octave);
        tuning.setTimbreShift(c.timbre);
        EXPECT_EQ(tuning.noteTransposition, c.transposition) << c.timbre;
        EXPECT_EQ(tuning.totalOffsetCents(), 7.0f + c.offsetCents) << c.timbre;
    }
}

TEST(SlotTuning, TranspositionActsOnTheBlock)
{
    ISlotTuningData tuning;
    EngineEventList events;
    events.reserve(8);

    // [note-on 60] after 0 -> 12 becomes [All-Notes-Off, note-on 72], raw byte too.
    tuning.setMidiOctave(1);
    events = {note(0x90, 60)};
    // Leaves room for the event that applyTransposition() may insert.
    events.reserve(8);
    tuning.applyTransposition(events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(isAllNotesOff(events[0]));
    EXPECT_EQ(events[1].number, 72);
    EXPECT_EQ(events[1].data1, 72);

    // Same transposition: no All-Notes-Off; a note pushed past 127 is removed.
    events = {note(0x90, 120), note(0x80, 50)};
    events.reserve(8);
    tuning.applyTransposition(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 0x80);
    EXPECT_EQ(events[0].number, 62);

    // A controller-only block after a change: the All-Notes-Off comes behind it.
    tuning.setMidiOctave(0);
    events = {controller(1)};
    events.reserve(8);
    tuning.applyTransposition(events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].number, 1);
    EXPECT_TRUE(isAllNotesOff(events[1]));

    // After reset: nothing added, notes untouched.
    tuning.setMidiTranspose(5);
    tuning.reset();
    events = {note(0x90, 120)};
    events.reserve(8);
    tuning.applyTransposition(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, 120);
}

TEST(SlotTuning, ScalaFileRetunesAndMissingFileKeepsTuning)
{
    ISlotTuningData tuning;
    tuning.loadScala({tessiv::test::fixturePath("slots/five-note.scl"), "", 60});
    ASSERT_TRUE(tuning.scalaLoaded);
    // Key 60 is the reference. The scale puts the next key 240 cents away instead of 100, so 61 is
    // off by 240 - 100 = 140, and 59 by the same amount downwards.
    EXPECT_NEAR(tuning.retuningCents(61), 140.0, 1e-9);
    EXPECT_NEAR(tuning.retuningCents(59), -140.0, 1e-9);
    // 277.1826 Hz is key 61 in equal temperament; raised by 140 cents it is about 300.53 Hz.
    EXPECT_NEAR(tuning.noteToFrequency(61), 277.1826 * std::pow(2.0, 140.0 / 1200.0), 1e-3);

    tessiv::test::LogCapture log;
    const std::string missing = tessiv::test::testDir() + "/none.scl";
    // Here name and folder come separately, and the logged path must be the two joined. The
    // earlier load passed a full path and an empty folder.
    tuning.loadScala({"none.scl", tessiv::test::testDir(), 60});
    EXPECT_EQ(log.count("W:"), 1);
    EXPECT_EQ(log.count("Scala open() " + missing + " cannot be found!"), 1);
    EXPECT_NEAR(tuning.retuningCents(61), 140.0, 1e-9);
    // An empty request keeps the loaded scale too; it does not return to equal temperament.
    tuning.loadScala({"", "", 60});
    EXPECT_NEAR(tuning.retuningCents(61), 140.0, 1e-9);
}

// Gives answers that neither equal temperament nor the test scale would produce, so a result shows
// who was asked.
class ScriptedKit : public MTSClientKit {
public:
    MTSClient* registerClient() override
    {
        ++registered;
        // Just a non-null token: the kit's methods ignore the pointer, and nothing here reads
        // through it.
        return reinterpret_cast<MTSClient*>(&registered);
    }
    void deregisterClient(MTSClient*) override { ++deregistered; }
    double noteToFrequency(MTSClient*, uint8_t note, int8_t channel) override
    {
        lastChannel = channel;
        return 1000.0 + note;
    }
    double retuningInSemitones(MTSClient*, uint8_t, int8_t) override { return 0.5; }
    bool shouldFilterNote(MTSClient*, uint8_t note, int8_t) override { return note == 61; }

    int registered = 0;
    int deregistered = 0;
    int lastChannel = 0;
};

TEST(SlotTuning, MTSClientAnswersWhileAttached)
{
    ScriptedKit kit;
    setMTSClientKit(&kit);
    {
        ISlotTuningData tuning;
        tuning.loadScala({tessiv::test::fixturePath("slots/five-note.scl"), "", 60});
        tuning.setMTSActive(true);
        // Switching on twice must register one client, not two.
        tuning.setMTSActive(true);
        EXPECT_EQ(kit.registered, 1);
        EXPECT_EQ(tuning.noteToFrequency(128 + 5), 1005.0);
        // The field starts at 0, so -1 proves that the call passed it, even for a number above
        // 127.
        EXPECT_EQ(kit.lastChannel, -1);
        // Half a semitone is 50 cents; the Scala table, still loaded, would say 140.
        EXPECT_EQ(tuning.retuningCents(61), 50.0);
        EXPECT_TRUE(tuning.shouldFilterNote(61));
        tuning.setMTSActive(false);
        EXPECT_EQ(kit.deregistered, 1);
        // Back to the Scala table.
        EXPECT_NEAR(tuning.retuningCents(61), 140.0, 1e-9);
        // Attached again so that the destructor has a client to release when the scope ends,
        // taking the count from 1 to 2.
        tuning.setMTSActive(true);
    }
    EXPECT_EQ(kit.deregistered, 2); // destruction lets go of the client
    setMTSClientKit(nullptr);

    // A library kit that finds no library, as the built-in one on a machine without
    // MTS-ESP: no master, equal temperament, nothing filtered. (The built-in kit
    // itself would find a test master another case left loaded in this process.)
    auto none = makeMTSLibraryKit({tessiv::test::testDir() + "/none/libMTS.so"});
    setMTSClientKit(none.get());
    {
        ISlotTuningData plain;
        plain.setMTSActive(true);
        EXPECT_NEAR(plain.noteToFrequency(69), 440.0, 1e-9);
        EXPECT_EQ(plain.retuningCents(69), 0.0);
        EXPECT_FALSE(plain.shouldFilterNote(69));
    }
    // Cleared while the kit still exists, since the pointer is process-wide and none is destroyed
    // when the test returns.
    setMTSClientKit(nullptr);
}

} // namespace
