// The thinning of a call over the event room and the one line an episode of such
// calls gives.
#include <BoundaryRecords.h>
#include <EngineEvent.h>
#include <EventThinning.h>
#include <HostEvents.h>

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

// The pedal's states one after another, each change once.
std::vector<bool> pedalPath(const std::vector<EngineEvent>& events, uint8_t status, uint8_t number)
{
    std::vector<bool> path;
    for (const EngineEvent& e : events)
        if (e.status == status && e.data1 == number && (path.empty() || path.back() != pedalDown(uint32_t(e.data2))))
            path.push_back(pedalDown(uint32_t(e.data2)));
    return path;
}

int countOf(const std::vector<EngineEvent>& events, uint8_t status, uint8_t data1)
{
    return int(std::count_if(events.begin(), events.end(),
                             [&](const EngineEvent& e) { return e.status == status && e.data1 == data1; }));
}

TEST(EventThinning, PastTheRoomWhatHasNoEffectAtTheEndGoesFirst)
{
    // Channel 0 key 60 sounds from an earlier call in each case.
    const std::set<int> before = {60};
    struct Case {
        const char* what;
        std::vector<EngineEvent> events;
        std::function<void(const std::vector<EngineEvent>&)> check;
    };
    std::vector<Case> cases;
    {
        // 2048 notes that start and end in the call, their note-ons first, then the
        // note-off of the note that sounded before.
        Case c{"a sounding note's note-off behind 2048 pairs", {}, {}};
        for (int batch = 0; batch < 2; ++batch) {
            for (int i = 0; i < 1024; ++i)
                c.events.push_back(rawEvent(uint8_t(0x91 + i / 128), uint8_t(i % 128), 90, batch * 200));
            for (int i = 0; i < 1024; ++i)
                c.events.push_back(rawEvent(uint8_t(0x81 + i / 128), uint8_t(i % 128), 0, batch * 200 + 100));
        }
        c.events.push_back(rawEvent(0x80, 60, 0, 500));
        c.check = [](const std::vector<EngineEvent>& kept) {
            // Pairs go whole: no note-on without its note-off, no note-off alone.
            EXPECT_EQ(countOf(kept, 0x80, 60), 1);
            int ons = 0, offs = 0;
            for (const EngineEvent& e : kept) {
                ons += (e.status & 0xF0) == 0x90;
                offs += (e.status & 0xF0) == 0x80;
            }
            EXPECT_EQ(offs, ons + 1);
            EXPECT_GT(ons, 1000) << "the pairs share the room that is left";
        };
        cases.push_back(std::move(c));
    }
    {
        // Keys struck twice before their note-off, 1,400 times: a pair's second
        // note-on may be kept where its first was left, and the note-off goes with it.
        Case c{"keys struck twice before their note-off", {}, {}};
        for (int i = 0; i < 1400; ++i) {
            const auto status = uint8_t(0x91 + i % 4), key = uint8_t(i % 97);
            c.events.push_back(rawEvent(status, key, 90, i / 3));
            c.events.push_back(rawEvent(status, key, 80, i / 3));
            c.events.push_back(rawEvent(uint8_t(status - 0x10), key, 0, i / 3));
        }
        c.check = [](const std::vector<EngineEvent>&) {};
        cases.push_back(std::move(c));
    }
    for (const int n : {2049, 3001}) {
        // Every point a change, the last a lift.
        Case c{n == 2049 ? "2049 sustain changes ending up" : "3001 sustain changes ending up", {}, {}};
        for (int i = 0; i < n; ++i)
            c.events.push_back(rawEvent(0xB0, 64, i % 2 ? 127 : 0, i / 8));
        c.check = [n](const std::vector<EngineEvent>& kept) {
            const std::vector<bool> path = pedalPath(kept, 0xB0, 64);
            ASSERT_FALSE(path.empty());
            EXPECT_FALSE(path.back()) << "the pedal is left down";
            EXPECT_GT(path.size(), size_t(n) / 2) << "the changes share the room";
        };
        cases.push_back(std::move(c));
    }
    {
        Case c{"3000 sostenuto changes, then a sustain lift", {}, {}};
        c.events.push_back(rawEvent(0xB0, 64, 127, 0));
        for (int i = 0; i < 3000; ++i)
            c.events.push_back(rawEvent(0xB0, 66, i % 2 ? 0 : 127, 1 + i / 8));
        c.events.push_back(rawEvent(0xB0, 64, 0, 400));
        c.check = [](const std::vector<EngineEvent>& kept) {
            const std::vector<bool> path = pedalPath(kept, 0xB0, 64);
            ASSERT_FALSE(path.empty()) << "the lift was lost";
            EXPECT_FALSE(path.back());
        };
        cases.push_back(std::move(c));
    }
    {
        Case c{"a note-on, 3000 sustain changes and its note-off", {}, {}};
        c.events.push_back(rawEvent(0x90, 72, 100, 0));
        for (int i = 0; i < 3000; ++i)
            c.events.push_back(rawEvent(0xB0, 64, i % 2 ? 0 : 127, i / 8));
        c.events.push_back(rawEvent(0x80, 72, 0, 400));
        c.check = [](const std::vector<EngineEvent>& kept) {
            EXPECT_EQ(countOf(kept, 0x90, 72), 1) << "the note is lost";
            EXPECT_EQ(countOf(kept, 0x80, 72), 1);
        };
        cases.push_back(std::move(c));
    }
    {
        // Single changes: the pedal goes down, lifts once in the middle of 3000
        // wheel points, goes down again and lifts at the end, with 1968 notes left
        // sounding and note-offs of 40 keys, twice (the second time nothing sounds).
        Case c{"an isolated lift among notes and points", {}, {}};
        for (int i = 0; i < 1968; ++i)
            c.events.push_back(rawEvent(uint8_t(0x90 + i / 128), uint8_t(i < 1920 ? i % 128 : 80 + i - 1920), 90, 0));
        for (int i = 0; i < 40; ++i)
            c.events.push_back(rawEvent(0x8F, uint8_t(i), 0, 1));
        for (int i = 0; i < 40; ++i)
            c.events.push_back(rawEvent(0x8F, uint8_t(i), 0, 2));
        c.events.push_back(rawEvent(0xB0, 64, 127, 3));
        for (int i = 0; i < 3000; ++i) {
            c.events.push_back(rawEvent(0xB0, 1, uint8_t(i % 128), 4 + i / 8));
            if (i == 1500)
                c.events.push_back(rawEvent(0xB0, 64, 0, 4 + i / 8));
            if (i == 2000)
                c.events.push_back(rawEvent(0xB0, 64, 127, 4 + i / 8));
        }
        c.events.push_back(rawEvent(0xB0, 64, 0, 500));
        c.check = [](const std::vector<EngineEvent>& kept) {
            EXPECT_EQ(pedalPath(kept, 0xB0, 64), (std::vector<bool>{true, false, true, false}))
                << "the lift in the middle was thinned away";
            // The note-offs of keys not sounding go before anything else.
            int offs = 0;
            for (int key = 0; key < 40; ++key) {
                EXPECT_GE(countOf(kept, 0x8F, uint8_t(key)), 1) << key;
                offs += countOf(kept, 0x8F, uint8_t(key));
            }
            EXPECT_LT(offs, 80);
        };
        cases.push_back(std::move(c));
    }
    {
        // Down to 1, once to 0, up to 40: the 0 is the one lift the instruments hear.
        for (const int n : {100, 3000, 10000}) {
            Case c{n == 100 ? "half pedal, 100 points" : n == 3000 ? "half pedal, 3000 points" : "half pedal, 10000 points",
                   {}, {}};
            for (int i = 0; i < n; ++i) {
                const int at = i * 512 / n;
                const int value = i < n / 2 ? 127 - 126 * i / (n / 2 - 1) : i == n / 2 ? 0 : 1 + 39 * (i - n / 2 - 1) / (n - n / 2 - 2);
                c.events.push_back(rawEvent(0xB0, 64, uint8_t(value), at));
            }
            c.check = [](const std::vector<EngineEvent>& kept) {
                EXPECT_EQ(pedalPath(kept, 0xB0, 64), (std::vector<bool>{true, false, true}));
                EXPECT_EQ(countOf(kept, 0xB0, 64) > 0 ? kept.back().data2 : -1, 40) << "the last point";
            };
            cases.push_back(std::move(c));
        }
    }

    auto t = std::make_unique<EventThinner>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<EngineEvent> kept = thin(*t, c.events, kMaxCallEvents);
        // A pair taken or left together may leave one place free.
        const size_t room = std::min(c.events.size(), size_t(kMaxCallEvents));
        EXPECT_LE(kept.size(), room);
        EXPECT_GE(kept.size(), room - 1);
        EXPECT_TRUE(endOf(kept, before) == endOf(c.events, before)) << "the call ends elsewhere";
        c.check(kept);
    }
}

TEST(EventThinning, WhenWhatMattersAlonePassesTheRoomTheFirstInCallOrderStay)
{
    // 2048 note-offs of notes sounding before the call and a sustain lift, then
    // 100 note-ons left sounding: the note-offs stay, in call order, then the lift,
    // nothing else.
    std::vector<EngineEvent> events;
    for (int i = 0; i < 2048; ++i)
        events.push_back(rawEvent(uint8_t(0x80 + i / 128), uint8_t(i % 128), 0, i / 8));
    events.push_back(rawEvent(0xB0, 64, 0, 300));
    for (int i = 0; i < 100; ++i)
        events.push_back(rawEvent(0x90, uint8_t(i), 90, 301));
    auto t = std::make_unique<EventThinner>();
    std::vector<EngineEvent> kept = thin(*t, events, 1024);
    ASSERT_EQ(kept.size(), 1024u);
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(same(kept[i], events[i])) << i;
    kept = thin(*t, events, 2049);
    EXPECT_EQ(countOf(kept, 0xB0, 64), 1);
    EXPECT_EQ(countOf(kept, 0x90, 0), 0);
    // Within the room nothing goes.
    EXPECT_EQ(thin(*t, events, 4000).size(), events.size());
    EXPECT_EQ(t->dropped(), 0u);
}

TEST(EventThinning, ThePedalRuleIsTheInstrumentsOne)
{
    // Down at any value above 0, up at 0, in bytes and in normalised values alike.
    for (const int v : {0, 1, 40, 63, 64, 127}) {
        SCOPED_TRACE(v);
        const EventClass bytes = classifyEvent(rawEvent(0xB0, 64, uint8_t(v)));
        const EventClass fields = classifyEvent(decoded(rawEvent(0xB0, 64, uint8_t(v))));
        EXPECT_EQ(bytes.on, v > 0);
        EXPECT_EQ(fields.on, v > 0);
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
