// What goes on when a process call brings more events than its room
// (kMaxCallEvents): nothing that changes a note's life is lost. Note-ons and
// note-offs, pedal changes (controllers 64 to 69 crossing their middle), the channel
// mode messages, program changes and the controllers of bank, RPN and NRPN
// sequences are all kept; each controller, pressure, bend, note expression and host
// parameter keeps its last point, and the earlier points share the room that is left,
// thinned evenly over the call. Only when ends and starts alone pass the room are
// some lost: ends go first, then starts, then last points, each in call order.
//
// The engine and both plug-in modules thin with this one class, so a list a module
// hands on fits the engine unchanged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct EngineEvent;

// What an event is to the thinning.
struct EventClass {
    enum Role : uint8_t {
        End,    // note-off, mode message: always kept first
        Start,  // note-on, program, sequence controller, anything unknown: kept
        Pedal,  // a pedal point: kept when it changes the pedal, else a stream point
        Stream, // a point of a continuous stream: the last one kept, earlier ones thinned
    };
    Role role = Start;
    bool on = false;  // Pedal: down
    uint64_t key = 0; // Pedal, Stream: which stream (type, channel, number, note...)
};

// Raw-byte events (flags bit 0 or 1) are classed by their bytes, others by their
// decoded or extended fields.
EventClass classifyEvent(const EngineEvent& event);

// Two passes over the same events in the same order: count() every one, plan(room),
// then keep() every one, which answers whether it goes on. Fixed storage; nothing
// allocates or waits.
// [one thread at a time]
class EventThinner {
public:
    EventThinner();
    void begin();
    void count(const EventClass& c);
    void plan(uint32_t room);
    bool keep(const EventClass& c);
    // The events a list already holds when a call's new ones join them: counted
    // before the new ones, and after plan() closed up in place to the ones kept,
    // answering how many.
    void countHeld(const EngineEvent* events, size_t n);
    size_t keepHeld(EngineEvent* events, size_t n);
    // Events counted, and (after the second pass) how many were left out.
    uint64_t total() const { return m_total; }
    uint64_t dropped() const { return m_total - m_kept; }

private:
    // Streams followed per call; points of further streams count as earlier points.
    static constexpr uint32_t kSlots = 4096;
    static constexpr uint32_t kMaxStreams = kSlots * 3 / 4;
    struct Stream {
        uint64_t key = 0;
        uint32_t generation = 0;
        uint32_t last = 0;       // index of its last point
        int8_t pedal = -1;       // pedal state while walking: -1 unknown, 0 up, 1 down
        bool lastIsChange = false;
    };
    Stream* find(uint64_t key, bool insert);
    bool take(uint64_t& used, uint64_t quota);
    bool pedalChange(Stream* s, bool on);

    Stream m_streams[kSlots];
    uint16_t m_used[kMaxStreams];
    uint32_t m_usedCount = 0;
    uint32_t m_generation = 0;
    uint32_t m_index = 0;
    uint64_t m_total = 0, m_kept = 0;
    uint64_t m_ends = 0, m_starts = 0, m_streamPoints = 0, m_lasts = 0, m_earlier = 0;
    uint64_t m_quotaEnds = 0, m_quotaStarts = 0, m_quotaLasts = 0, m_quotaEarlier = 0;
    uint64_t m_usedEnds = 0, m_usedStarts = 0, m_usedLasts = 0, m_earlierSeen = 0, m_earlierKept = 0;
};

// Calls that had to be thinned, told as one line per episode. The audio thread
// notes each such call; one other thread (or the audio thread itself) looks now and
// then. An episode is over at a look a second or more after its last thinned call;
// one that goes on for a minute is told and a new one begins.
class EventOverflowEpisodes {
public:
    // [audio thread] thinned: the events this call left out.
    void note(uint64_t thinned, double now);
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
    void compose(uint64_t calls, uint64_t events, std::string& line, const char* prefix) const;

    std::atomic<uint64_t> m_calls{0};
    std::atomic<uint64_t> m_events{0};
    std::atomic<double> m_lastTime{0.0};
    std::atomic<uint64_t> m_toldCalls{0};
    uint64_t m_toldEvents = 0;
    bool m_open = false;
    double m_openedAt = 0.0;
};
