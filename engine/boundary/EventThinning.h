// What goes on when a process call brings more events than its room
// (kMaxCallEvents): nothing that is played is dropped. Notes, the pedals' controllers
// (64 to 69, every point: an instrument may set its own thresholds), mode messages,
// programs and the controllers of bank, RPN and NRPN sequences all go on, in order;
// what does not fit in the call is carried into the next calls at their first frame
// (EventCarry). Only the points of continuous streams (controllers, pressure, bend,
// note expression, host parameters) fold: each keeps its last point of the call, and
// the earlier ones share what room is left, thinned evenly over the call; a point that
// waits replaces the waiting point of its stream.
//
// The engine and both plug-in modules take their calls with these classes, so a list
// a module hands on fits the engine unchanged.
#pragma once

#include "EngineEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

// The pedal rule the instruments play by (the synth's voice manager, the sampler's
// default sustain_lo and sostenuto_lo): a pedal is down at any value above 0 and up
// at 0; a normalised value is down from 1/127.
constexpr bool pedalDown(uint32_t value7) { return value7 > 0; }
constexpr float kPedalDownValue = 1.0f / 127.0f;
constexpr bool pedalDown(float value) { return value >= kPedalDownValue; }

// What an event is to the room.
struct EventClass {
    enum Role : uint8_t {
        Whole,  // a note, pedal point, mode message, program, sequence controller, anything unknown
        Stream, // a point of a continuous stream: its last point stands for the earlier
    };
    Role role = Whole;
    uint64_t key = 0; // Stream: which stream (type, channel, number...)
};

// Raw-byte events (flags bit 0 or 1) are classed by their bytes, others by their
// decoded or extended fields.
EventClass classifyEvent(const EngineEvent& event);

// Two passes over a call's events in their order: count() every one, plan(room),
// then keep() every one, which answers its fate: into the call's list, carried to the
// next call, or folded (an earlier point of a stream whose later point goes on).
// Fixed storage; nothing allocates or waits.
// [one thread at a time]
class EventThinner {
public:
    enum Fate : uint8_t { Take, Carry, Fold };
    void begin();
    void count(const EventClass& c);
    void plan(uint32_t room);
    Fate keep(const EventClass& c);
    uint64_t total() const { return m_total; }

private:
    // Streams followed per call; points of further streams are kept whole.
    static constexpr uint32_t kSlots = 4096;
    static constexpr uint32_t kMaxStreams = kSlots * 3 / 4;
    struct Stream {
        uint64_t key = 0;
        uint32_t generation = 0;
        uint32_t last = 0; // index of its last point
    };
    // A share of the room thinned evenly over its events: of `total`, `quota` kept.
    struct Spread {
        uint64_t total = 0, quota = 0, seen = 0, kept = 0;
        bool take();
    };
    Stream* find(uint64_t key, bool insert);
    // While keeping: whether the event must go on (whole, or a stream's last point).
    bool whole(const EventClass& c, uint32_t index);

    Stream m_streams[kSlots];
    uint16_t m_used[kMaxStreams];
    uint32_t m_usedCount = 0;
    uint32_t m_generation = 0;
    uint32_t m_index = 0;
    uint64_t m_total = 0, m_whole = 0, m_points = 0;
    uint64_t m_room = 0, m_taken = 0;
    Spread m_earlier;
};

// The events that did not fit a call, waiting in order for the next ones: room for
// kReserve events taken when the owner is made. A stream point waiting replaces the
// waiting point of its stream, in that one's place. Past the reserve an event is lost
// and counted.
// [one thread at a time: the owner's audio thread]
class EventCarry {
public:
    static constexpr uint32_t kReserve = 65536;
    EventCarry();
    bool empty() const { return m_head == m_tail; }
    uint64_t size() const { return m_tail - m_head; }
    void add(const EngineEvent& e, const EventClass& c);
    void add(const EngineEvent& e) { add(e, classifyEvent(e)); }
    // The oldest waiting event, at frame 0.
    bool pop(EngineEvent& e);
    void clear();
    // Events that came to wait, points folded and events lost since the last take.
    uint64_t takeCarried() { return std::exchange(m_carried, 0); }
    uint64_t takeFolded() { return std::exchange(m_folded, 0); }
    uint64_t takeLost() { return std::exchange(m_lost, 0); }

private:
    static constexpr uint32_t kSlots = 16384;
    static constexpr uint32_t kMaxStreams = kSlots * 3 / 4;
    struct Stream {
        uint64_t key = 0;
        uint64_t at = ~uint64_t(0); // sequence number of its waiting point; none yet
        uint32_t generation = 0;
    };
    Stream* find(uint64_t key, bool insert);
    static_assert(std::is_trivially_copyable_v<Stream> && std::is_trivially_destructible_v<Stream>);

    // Zeroed pages from the system, made resident only as far as events wait: an
    // instance that never passes the room pays no memory for its reserve.
    struct Free {
        void operator()(void* p) const;
    };
    std::unique_ptr<EngineEvent[], Free> m_ring;
    std::unique_ptr<Stream[], Free> m_streams;
    uint32_t m_usedCount = 0;
    uint32_t m_generation = 1;
    uint64_t m_head = 0, m_tail = 0;
    uint64_t m_carried = 0, m_folded = 0, m_lost = 0;
};

// A call's events into a list of `room` places that holds `count` already: the
// waiting ones first, then the call's own through the thinner when they pass the
// room. at(i, e) gives the call's event i (false: none), take(e) appends one to the
// list, use(i) is told of each that goes on or waits. Answers the points folded.
template <typename At, typename Take, typename Use>
uint64_t takeCallEvents(EventThinner& thinner, EventCarry& carry, uint64_t room, uint64_t count, uint64_t n, At at,
                        Take take, Use use)
{
    EngineEvent e;
    while (count < room && carry.pop(e)) {
        take(e);
        ++count;
    }
    uint64_t folded = 0;
    if (!carry.empty()) {
        for (uint64_t i = 0; i < n; ++i)
            if (at(i, e)) {
                use(i);
                carry.add(e);
            }
        return folded;
    }
    uint64_t valid = 0;
    bool counted = false;
    for (uint64_t i = 0; i < n && count + valid <= room; ++i)
        valid += at(i, e) ? 1 : 0;
    if (count + valid > room) {
        thinner.begin();
        for (uint64_t i = 0; i < n; ++i)
            if (at(i, e))
                thinner.count(classifyEvent(e));
        thinner.plan(uint32_t(room - count));
        counted = true;
    }
    for (uint64_t i = 0; i < n; ++i) {
        if (!at(i, e))
            continue;
        const EventClass c = counted ? classifyEvent(e) : EventClass{};
        switch (counted ? thinner.keep(c) : EventThinner::Take) {
        case EventThinner::Take:
            use(i);
            take(e);
            break;
        case EventThinner::Carry:
            use(i);
            carry.add(e, c);
            break;
        case EventThinner::Fold: ++folded; break;
        }
    }
    return folded;
}

// Calls over the room, told as one line per episode: how many events waited for later
// calls, how many points folded, and what was lost past the carry's reserve. The audio thread notes each such call; one
// other thread (or the audio thread itself) looks now and then. An episode is over at
// a look a second or more after its last such call; one that goes on for a minute is
// told and a new one begins.
class EventOverflowEpisodes {
public:
    // [audio thread] The events this call carried, the points it folded and the
    // events it lost.
    void note(uint64_t carried, uint64_t folded, uint64_t lost, double now);
    // [the looking thread] True and the line's text when an episode is over (finish:
    // whatever is pending is over now, as at deactivation or close).
    bool look(double now, std::string& line, const char* prefix);
    bool finish(std::string& line, const char* prefix);
    // [the looking thread] Whether a look may have something to tell.
    // [any thread]
    bool untold() const
    {
        return m_calls.load(std::memory_order_relaxed) != m_toldCalls.load(std::memory_order_relaxed);
    }

private:
    void compose(uint64_t calls, uint64_t carried, uint64_t folded, uint64_t lost, std::string& line,
                 const char* prefix) const;
    void tell(uint64_t calls, std::string& line, const char* prefix);

    std::atomic<uint64_t> m_calls{0};
    std::atomic<uint64_t> m_carried{0};
    std::atomic<uint64_t> m_folded{0};
    std::atomic<uint64_t> m_lost{0};
    std::atomic<double> m_lastTime{0.0};
    std::atomic<uint64_t> m_toldCalls{0};
    uint64_t m_toldCarried = 0, m_toldFolded = 0, m_toldLost = 0;
    bool m_open = false;
    double m_openedAt = 0.0;
};
