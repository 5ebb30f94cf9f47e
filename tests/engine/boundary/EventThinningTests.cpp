// A call over the event room: what goes on in it, what waits for the next calls,
// what folds, and the one line an episode of such calls gives.
#include <BoundaryRecords.h>
#include <EngineEvent.h>
#include <EventThinning.h>
#include <HostEvents.h>

#include "../../hosts/common/EndsPastTheRoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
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

// Both walks over the events; the ones taken into the room, in order, and how many
// were carried and folded.
struct Fates {
    std::vector<EngineEvent> taken, carried;
    size_t folded = 0;
};

Fates thin(EventThinner& t, const std::vector<EngineEvent>& events, uint32_t room)
{
    t.begin();
    for (const EngineEvent& e : events)
        t.count(classifyEvent(e));
    t.plan(room);
    Fates f;
    for (const EngineEvent& e : events)
        switch (t.keep(classifyEvent(e))) {
        case EventThinner::Take: f.taken.push_back(e); break;
        case EventThinner::Carry: f.carried.push_back(e); break;
        case EventThinner::Fold: ++f.folded; break;
        }
    return f;
}

bool same(const EngineEvent& a, const EngineEvent& b)
{
    return a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2 && a.frame == b.frame;
}

// A call's events through the room as the engine and the modules take them: what
// waits first, then the call's own. Each call's list in turn.
struct Room {
    std::unique_ptr<EventThinner> thinner = std::make_unique<EventThinner>();
    std::unique_ptr<EventCarry> carry = std::make_unique<EventCarry>();
    std::vector<EngineEvent> call(const std::vector<EngineEvent>& events, uint32_t room = kMaxCallEvents)
    {
        std::vector<EngineEvent> list;
        takeCallEvents(
            *thinner, *carry, room, 0, events.size(),
            [&](uint64_t i, EngineEvent& e) {
                e = events[i];
                return true;
            },
            [&](const EngineEvent& e) { list.push_back(e); }, [](uint64_t) {});
        return list;
    }
};

// The events of every class but stream points: what must go on, in its order.
std::vector<EngineEvent> played(const std::vector<EngineEvent>& events)
{
    std::vector<EngineEvent> out;
    for (const EngineEvent& e : events)
        if (classifyEvent(e).role == EventClass::Whole)
            out.push_back(e);
    return out;
}

} // namespace

TEST(EventThinning, RawAndDecodedFormsOfAStreamAreOneStream)
{
    const struct {
        const char* what;
        EngineEvent event;
        EventClass::Role role;
    } cases[] = {
        {"note-on", rawEvent(0x91, 60, 100), EventClass::Whole},
        {"note-on at velocity 0", rawEvent(0x91, 60, 0), EventClass::Whole},
        {"note-off", rawEvent(0x81, 60, 0), EventClass::Whole},
        {"all notes off", rawEvent(0xB1, 123, 0), EventClass::Whole},
        {"RPN number", rawEvent(0xB1, 101, 0), EventClass::Whole},
        {"data entry", rawEvent(0xB1, 6, 2), EventClass::Whole},
        {"bank select", rawEvent(0xB1, 0, 1), EventClass::Whole},
        {"program", rawEvent(0xC1, 5, 0), EventClass::Whole},
        {"sustain", rawEvent(0xB1, 64, 127), EventClass::Whole},
        {"half pedal", rawEvent(0xB1, 64, 40), EventClass::Whole},
        {"sostenuto", rawEvent(0xB1, 66, 0), EventClass::Whole},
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
    // that goes down and up ten times with repeated points between, volume and bend
    // streams, and the note-off last.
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
            // A change, then the same state again at another value: both go on (an
            // instrument may set its own threshold).
            events.push_back(rawEvent(0xB0, 64, changes % 2 ? 0 : 127, frame));
            events.push_back(rawEvent(0xB0, 64, changes % 2 ? 0 : 20, frame));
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
    const Fates fates = thin(*t, events, kMaxCallEvents);
    const std::vector<EngineEvent>& kept = fates.taken;
    ASSERT_EQ(kept.size(), size_t(kMaxCallEvents));
    EXPECT_EQ(t->total(), 3000u);
    EXPECT_EQ(fates.folded, 3000u - kMaxCallEvents) << "the earlier points fold, nothing waits";
    EXPECT_TRUE(fates.carried.empty());
    // In call order, a subsequence of the call.
    size_t at = 0;
    for (const EngineEvent& e : kept) {
        while (at < events.size() && !same(events[at], e))
            ++at;
        ASSERT_LT(at, events.size()) << "out of order or made up";
        ++at;
    }
    int notes = 0, sequence = 0, pedalChanges = 0, pedalPoints = 0;
    bool volumeEnd = false, bendEnd = false;
    int previousPedal = -1;
    for (const EngineEvent& e : kept) {
        notes += (e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90;
        sequence += e.status == 0xB0 && (e.data1 == 101 || e.data1 == 100 || e.data1 == 6 || e.data1 == 38);
        if (e.status == 0xB0 && e.data1 == 64) {
            ++pedalPoints;
            const int down = pedalDown(uint32_t(e.data2));
            pedalChanges += down != previousPedal;
            previousPedal = down;
        }
        volumeEnd = volumeEnd || same(e, lastVolume);
        bendEnd = bendEnd || same(e, lastBend);
    }
    EXPECT_EQ(notes, 2);
    EXPECT_EQ(sequence, 4);
    EXPECT_EQ(pedalChanges, 20) << "a pedal change was thinned away";
    EXPECT_EQ(pedalPoints, 40) << "a pedal point was thinned away";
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

// What a list leaves at its end: the notes sounding (of those that sounded before
// it and those it starts), each pedal's state by the pedal rule, each controller's
// and bend's last value.
struct EndState {
    std::set<int> sounding;
    std::map<int, bool> pedals;
    std::map<int, int> values;
    bool operator==(const EndState&) const = default;
};

EndState endOf(const std::vector<EngineEvent>& events, const std::set<int>& before)
{
    EndState s;
    s.sounding = before;
    for (const EngineEvent& e : events) {
        const int kind = e.status & 0xF0, where = (e.status & 0x0F) << 8 | e.data1;
        if (kind == 0x90 && e.data2 > 0)
            s.sounding.insert(where);
        else if (kind == 0x80 || kind == 0x90)
            s.sounding.erase(where);
        else if (kind == 0xB0 && e.data1 >= 64 && e.data1 <= 69)
            s.pedals[where] = pedalDown(uint32_t(e.data2));
        else
            s.values[kind << 12 | where] = e.data2;
    }
    return s;
}

TEST(EventThinning, PastTheRoomEverythingPlayedGoesOnInOrderInTheNextCalls)
{
    // The host tests' scenes, their calls over the room as lists: every note, pedal
    // change and mode message reaches a call, in order, and the calls end where the
    // list does; no call passes the room, and once nothing more comes the waiting
    // ones drain.
    for (const auto& scene : tessiv::test::endsPastTheRoom())
        for (const auto* form : {&scene.ends, &scene.never}) {
            SCOPED_TRACE(scene.what + (form == &scene.ends ? " (ends)" : " (never)"));
            Room room;
            std::vector<EngineEvent> all, delivered;
            int64_t start = 0;
            int calls = 0;
            for (size_t i = 0; i < form->size() || !room.carry->empty(); start += 512, ++calls) {
                std::vector<EngineEvent> events;
                for (; i < form->size() && (*form)[i].frame < start + 512; ++i) {
                    const auto& e = (*form)[i];
                    events.push_back(rawEvent(e.status, e.data1, e.data2, int32_t(e.frame - start)));
                }
                all.insert(all.end(), events.begin(), events.end());
                const std::vector<EngineEvent> list = room.call(events);
                ASSERT_LE(list.size(), size_t(kMaxCallEvents));
                delivered.insert(delivered.end(), list.begin(), list.end());
                ASSERT_LT(calls, 1000);
            }
            const std::vector<EngineEvent> wanted = played(all), got = played(delivered);
            ASSERT_EQ(got.size(), wanted.size()) << "something played was dropped";
            // Waiting moves an event to frame 0.
            for (size_t k = 0; k < got.size(); ++k) {
                const EngineEvent &g = got[k], &w = wanted[k];
                ASSERT_TRUE(g.status == w.status && g.data1 == w.data1 && g.data2 == w.data2 &&
                            (g.frame == w.frame || g.frame == 0))
                    << "out of order at " << k;
            }
            EXPECT_TRUE(endOf(delivered, {}) == endOf(all, {})) << "the calls end elsewhere";
            EXPECT_EQ(room.carry->takeLost(), 0u);
        }
}

TEST(EventThinning, WhatDoesNotFitWaitsInOrderAndItsStreamPointsFold)
{
    // 2048 note-offs, a sustain lift and 100 note-ons: a room of 1024 takes the first
    // 1024; the rest go on in the next calls at frame 0, in order, each call's own
    // behind what still waits, and the wheel points of a call that waits fold.
    std::vector<EngineEvent> events;
    for (int i = 0; i < 2048; ++i)
        events.push_back(rawEvent(uint8_t(0x80 + i / 128), uint8_t(i % 128), 0, i / 8));
    events.push_back(rawEvent(0xB0, 64, 0, 300));
    for (int i = 0; i < 100; ++i)
        events.push_back(rawEvent(0x90, uint8_t(i), 90, 301));
    Room room;
    std::vector<EngineEvent> first = room.call(events, 1024);
    ASSERT_EQ(first.size(), 1024u);
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_TRUE(same(first[i], events[i])) << i;
    std::vector<EngineEvent> second;
    for (int i = 0; i < 100; ++i)
        second.push_back(rawEvent(0xB1, 1, uint8_t(i), i));
    second.push_back(rawEvent(0x92, 1, 90, 200));
    const std::vector<EngineEvent> next = room.call(second, 1024);
    ASSERT_EQ(next.size(), 1024u);
    for (size_t i = 0; i < next.size(); ++i) {
        ASSERT_EQ(next[i].status, events[1024 + i].status) << i;
        ASSERT_EQ(next[i].data1, events[1024 + i].data1) << i;
        ASSERT_EQ(next[i].frame, 0) << i;
    }
    const std::vector<EngineEvent> last = room.call({}, 1024);
    ASSERT_EQ(last.size(), 2149u - 2048u + 2u);
    EXPECT_EQ(last[last.size() - 3].data1, 99) << "the last note-on of the first call";
    EXPECT_EQ(last[last.size() - 2].status, 0xB1);
    EXPECT_EQ(last[last.size() - 2].data2, 99) << "the wheel's last point";
    EXPECT_EQ(last.back().status, 0x92);
    EXPECT_TRUE(room.carry->empty());
    EXPECT_EQ(room.carry->takeFolded(), 99u);
    // Within the room nothing waits or folds.
    const std::vector<EngineEvent> whole = room.call(events, 4000);
    EXPECT_EQ(whole.size(), events.size());
    EXPECT_TRUE(room.carry->empty());
}

TEST(EventThinning, WaitingPedalPointsNeverFoldAndOnlyPastTheReserveIsAnythingLost)
{
    // Every pedal value waits (an instrument may lift at 40), bend points fold.
    auto carry = std::make_unique<EventCarry>();
    for (const uint8_t v : {127, 40, 0, 0, 1}) {
        carry->add(rawEvent(0xB0, 64, v));
        carry->add(rawEvent(0xE0, 0, v));
    }
    std::vector<int> pedal, bend;
    for (EngineEvent e; carry->pop(e);)
        (e.status == 0xB0 ? pedal : bend).push_back(e.data2);
    EXPECT_EQ(pedal, (std::vector<int>{127, 40, 0, 0, 1}));
    EXPECT_EQ(bend, (std::vector<int>{1}));
    EXPECT_EQ(carry->takeFolded(), 4u);

    // The reserve full of notes: one more is lost and counted; a point of a stream
    // that waits still folds.
    for (uint32_t i = 0; i < EventCarry::kReserve - 1; ++i)
        carry->add(rawEvent(uint8_t(0x90 | (i % 16)), uint8_t(i / 16 % 128), 90));
    carry->add(rawEvent(0xE0, 0, 10));
    EXPECT_EQ(carry->size(), uint64_t(EventCarry::kReserve));
    carry->add(rawEvent(0x80, 5, 0));
    carry->add(rawEvent(0xE0, 0, 64));
    EXPECT_EQ(carry->takeLost(), 1u);
    EXPECT_EQ(carry->takeFolded(), 1u);
    EngineEvent e;
    uint64_t n = 0;
    while (carry->pop(e))
        ++n;
    EXPECT_EQ(n, uint64_t(EventCarry::kReserve));
    EXPECT_EQ(e.status, 0xE0);
    EXPECT_EQ(e.data2, 64);
}

TEST(EventThinning, ThePedalRuleIsTheInstrumentsOne)
{
    // Down at any value above 0, up at 0, in bytes and in normalised values alike.
    for (const int v : {0, 1, 40, 63, 64, 127}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(pedalDown(uint32_t(v)), v > 0);
        EXPECT_EQ(pedalDown(decoded(rawEvent(0xB0, 64, uint8_t(v))).value), v > 0);
    }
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
        episodes.note(0, 52, 0, now);
        lines += episodes.look(now + 0.001, line, "Too many events!");
    }
    EXPECT_EQ(lines, 0) << "told while it goes on";
    EXPECT_FALSE(episodes.look(now + 0.5, line, "Too many events!"));
    ASSERT_TRUE(episodes.look(now + 1.0, line, "Too many events!"));
    EXPECT_EQ(line, "Too many events! 938 calls over the room of 2048 events: 0 events carried to later calls, 48776 "
                    "stream points folded");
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
        episodes.note(2, 1, call == 6500 ? 3 : 0, now);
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
    const unsigned long rest = calls(line);
    EXPECT_EQ(line, "Too many events! " + std::to_string(rest) + " calls over the room of 2048 events: " +
                        std::to_string(2 * rest) + " events carried to later calls, " + std::to_string(rest) +
                        " stream points folded, 3 events lost past the reserve");
    EXPECT_FALSE(episodes.finish(line, "Too many events!"));
}
