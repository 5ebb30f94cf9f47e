// The thinning of a call over the event room and the one line an episode of such
// calls gives.
#include <BoundaryRecords.h>
#include <EngineEvent.h>
#include <EventThinning.h>
#include <HostEvents.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessiv::test::rawEvent;

EngineEvent decoded(EngineEvent e)
{
    e.decodeMIDI();
    e.flags = 0;
    return e;
}

// Both walks over the events; the ones kept, in order.
std::vector<EngineEvent> thin(EventThinner& t, const std::vector<EngineEvent>& events, uint32_t room)
{
    t.begin();
    for (const EngineEvent& e : events)
        t.count(classifyEvent(e));
    t.plan(room);
    std::vector<EngineEvent> kept;
    for (const EngineEvent& e : events)
        if (t.keep(classifyEvent(e)))
            kept.push_back(e);
    return kept;
}

bool same(const EngineEvent& a, const EngineEvent& b)
{
    return a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2 && a.frame == b.frame;
}

} // namespace

TEST(EventThinning, RawAndDecodedFormsOfAStreamAreOneStream)
{
    const struct {
        const char* what;
        EngineEvent event;
        EventClass::Role role;
    } cases[] = {
        {"note-on", rawEvent(0x91, 60, 100), EventClass::Start},
        {"note-on at velocity 0", rawEvent(0x91, 60, 0), EventClass::End},
        {"note-off", rawEvent(0x81, 60, 0), EventClass::End},
        {"all notes off", rawEvent(0xB1, 123, 0), EventClass::End},
        {"RPN number", rawEvent(0xB1, 101, 0), EventClass::Start},
        {"data entry", rawEvent(0xB1, 6, 2), EventClass::Start},
        {"bank select", rawEvent(0xB1, 0, 1), EventClass::Start},
        {"program", rawEvent(0xC1, 5, 0), EventClass::Start},
        {"sustain", rawEvent(0xB1, 64, 127), EventClass::Pedal},
        {"sostenuto", rawEvent(0xB1, 66, 0), EventClass::Pedal},
        {"volume", rawEvent(0xB1, 7, 99), EventClass::Stream},
        {"bend", rawEvent(0xE1, 0, 64), EventClass::Stream},
        {"channel pressure", rawEvent(0xD1, 40, 0), EventClass::Stream},
        {"poly pressure", rawEvent(0xA1, 60, 40), EventClass::Stream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EventClass fromBytes = classifyEvent(c.event);
        const EventClass fromFields = classifyEvent(decoded(c.event));
        EXPECT_EQ(fromBytes.role, c.role);
        EXPECT_EQ(fromFields.role, c.role);
        EXPECT_EQ(fromFields.key, fromBytes.key);
        EXPECT_EQ(fromFields.on, fromBytes.on);
    }
    // Streams apart: another channel, another controller, another key.
    EXPECT_NE(classifyEvent(rawEvent(0xE1, 0, 64)).key, classifyEvent(rawEvent(0xE2, 0, 64)).key);
    EXPECT_NE(classifyEvent(rawEvent(0xB1, 7, 1)).key, classifyEvent(rawEvent(0xB1, 1, 1)).key);
    EXPECT_NE(classifyEvent(rawEvent(0xA1, 60, 1)).key, classifyEvent(rawEvent(0xA1, 61, 1)).key);
    EXPECT_NE(classifyEvent(rawEvent(0xD1, 1, 0)).key, classifyEvent(rawEvent(0xE1, 1, 0)).key);
    EngineEvent parameter;
    parameter.type = EngineEvent::HostParameter;
    parameter.number = 3;
    EngineEvent other = parameter;
    other.number = 4;
    EXPECT_EQ(classifyEvent(parameter).role, EventClass::Stream);
    EXPECT_NE(classifyEvent(parameter).key, classifyEvent(other).key);
}

TEST(EventThinning, ACallOverTheRoomKeepsNotesPedalChangesSequencesAndLastPoints)
{
    // 3000 events in one call: a note, an RPN bend-range sequence, a sustain pedal
    // that goes down and up ten times with repeated points between, 2 volume and
    // bend streams, and the note-off last.
    std::vector<EngineEvent> events;
    events.push_back(rawEvent(0x90, 69, 100, 0));
    for (uint8_t cc : {101, 100, 6, 38})
        events.push_back(rawEvent(0xB0, cc, 0, 0));
    int changes = 0;
    for (int i = 0; events.size() < 2999; ++i) {
        const int32_t frame = int32_t(events.size() / 6);
        events.push_back(rawEvent(0xB0, 7, uint8_t(i & 0x7F), frame));
        events.push_back(rawEvent(0xE0, 0, uint8_t(i & 0x7F), frame));
        if (i % 50 == 0 && changes < 20) {
            // A change, then the same state again: only the change must stay.
            events.push_back(rawEvent(0xB0, 64, changes % 2 ? 0 : 127, frame));
            events.push_back(rawEvent(0xB0, 64, changes % 2 ? 10 : 120, frame));
            ++changes;
        }
    }
    events.resize(2999);
    events.push_back(rawEvent(0x80, 69, 0, 511));
    const EngineEvent lastVolume = *std::find_if(events.rbegin(), events.rend(), [](const EngineEvent& e) {
        return e.status == 0xB0 && e.data1 == 7;
    });
    const EngineEvent lastBend = *std::find_if(events.rbegin(), events.rend(), [](const EngineEvent& e) {
        return e.status == 0xE0;
    });

    auto t = std::make_unique<EventThinner>();
    const std::vector<EngineEvent> kept = thin(*t, events, kMaxCallEvents);
    ASSERT_EQ(kept.size(), size_t(kMaxCallEvents));
    EXPECT_EQ(t->total(), 3000u);
    EXPECT_EQ(t->dropped(), 3000u - kMaxCallEvents);
    // In call order, a subsequence of the call.
    size_t at = 0;
    for (const EngineEvent& e : kept) {
        while (at < events.size() && !same(events[at], e))
            ++at;
        ASSERT_LT(at, events.size()) << "out of order or made up";
        ++at;
    }
    int notes = 0, sequence = 0, pedalChanges = 0;
    bool volumeEnd = false, bendEnd = false;
    int previousPedal = -1;
    for (const EngineEvent& e : kept) {
        notes += (e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90;
        sequence += e.status == 0xB0 && (e.data1 == 101 || e.data1 == 100 || e.data1 == 6 || e.data1 == 38);
        if (e.status == 0xB0 && e.data1 == 64) {
            const int down = e.data2 >= 64;
            pedalChanges += down != previousPedal;
            previousPedal = down;
        }
        volumeEnd = volumeEnd || same(e, lastVolume);
        bendEnd = bendEnd || same(e, lastBend);
    }
    EXPECT_EQ(notes, 2);
    EXPECT_EQ(sequence, 4);
    EXPECT_EQ(pedalChanges, 20) << "a pedal change was thinned away";
    EXPECT_TRUE(volumeEnd && bendEnd) << "a stream lost its last point";

    // The earlier points are spread over the call: no stretch of the volume stream
    // loses more than its share in a row.
    int32_t previous = 0, widest = 0;
    for (const EngineEvent& e : kept)
        if (e.status == 0xB0 && e.data1 == 7) {
            widest = std::max(widest, e.frame - previous);
            previous = e.frame;
        }
    EXPECT_LE(widest, 2) << "thinned unevenly";
}

TEST(EventThinning, NotesAloneOverTheRoomKeepTheEndsFirst)
{
    std::vector<EngineEvent> events;
    for (int i = 0; i < 3000; ++i)
        events.push_back(i % 3 == 2 ? rawEvent(0x80, uint8_t(i & 0x7F), 0, i) : rawEvent(0x90, uint8_t(i & 0x7F), 99, i));
    events.push_back(rawEvent(0xE0, 0, 64, 3000));
    auto t = std::make_unique<EventThinner>();
    const std::vector<EngineEvent> kept = thin(*t, events, 1500);
    ASSERT_EQ(kept.size(), 1500u);
    size_t offs = 0;
    int32_t lastOn = -1;
    for (const EngineEvent& e : kept) {
        offs += (e.status & 0xF0) == 0x80;
        if ((e.status & 0xF0) == 0x90)
            lastOn = e.frame;
        EXPECT_NE(e.status, 0xE0) << "a point before a note";
    }
    EXPECT_EQ(offs, 1000u) << "every note-off before any note-on";
    EXPECT_EQ(lastOn, 748) << "then the first note-ons in call order";

    // Within the room nothing goes.
    EXPECT_EQ(thin(*t, events, 4000).size(), events.size());
    EXPECT_EQ(t->dropped(), 0u);
}

TEST(EventThinning, AnEpisodeIsOneLineWithItsCounts)
{
    EventOverflowEpisodes episodes;
    std::string line;
    EXPECT_FALSE(episodes.look(0.0, line, "Too many events!"));
    // Ten seconds of calls of 512 frames at 48 kHz, each over the room, each looked at.
    double now = 100.0;
    int lines = 0;
    for (int call = 0; call < 938; ++call, now += 512.0 / 48000.0) {
        episodes.note(52, now);
        lines += episodes.look(now + 0.001, line, "Too many events!");
    }
    EXPECT_EQ(lines, 0) << "told while it goes on";
    EXPECT_FALSE(episodes.look(now + 0.5, line, "Too many events!"));
    ASSERT_TRUE(episodes.look(now + 1.0, line, "Too many events!"));
    EXPECT_EQ(line, "Too many events! 938 calls over the room of 2048 events, 48776 events thinned out");
    EXPECT_FALSE(episodes.look(now + 2.0, line, "Too many events!"));
    EXPECT_FALSE(episodes.untold());

    // One that does not end is told each minute; what is left at the end is told then.
    auto calls = [](const std::string& text) {
        unsigned long n = 0;
        EXPECT_EQ(std::sscanf(text.c_str(), "Too many events! %lu calls", &n), 1) << text;
        return n;
    };
    now = 1000.0;
    unsigned long told = 0;
    for (int call = 0; call < 7000; ++call, now += 0.01) {
        episodes.note(1, now);
        if (episodes.look(now, line, "Too many events!")) {
            ++lines;
            told += calls(line);
        }
    }
    EXPECT_EQ(lines, 1);
    EXPECT_NEAR(double(told), 6000.0, 2.0);
    EXPECT_TRUE(episodes.untold());
    ASSERT_TRUE(episodes.finish(line, "Too many events!"));
    EXPECT_EQ(told + calls(line), 7000u);
    EXPECT_FALSE(episodes.finish(line, "Too many events!"));
}
