// What goes on when a process call brings more events than its room
// (kMaxCallEvents): nothing that changes a note's life is lost. Notes, pedal changes
// (controllers 64 to 69 going down or up by the rule below), the channel mode
// messages, program changes and the controllers of bank, RPN and NRPN sequences are
// kept; each controller, pressure, bend, note expression and host parameter keeps its
// last point, and the earlier points share the room that is left, thinned evenly
// over the call.
//
// When that is not enough, what has no effect at the end of the call goes first:
// note-offs of keys not sounding, then pedal changes a later change of the same pedal
// undoes (two by two, so what stays still alternates), then notes that start and end
// inside the call (note-on and note-off together), both thinned evenly; then the
// streams' last points, then the starts (note-ons left sounding, programs,
// sequences). A note-off of a note that sounds, each pedal's last change and the
// mode messages go only when they alone pass the room, the latest first.
//
// The engine and both plug-in modules thin with this one class, so a list a module
// hands on fits the engine unchanged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct EngineEvent;

// The pedal rule the instruments play by (the synth's voice manager, the sampler's
// default sustain_lo and sostenuto_lo): a pedal is down at any value above 0 and up
// at 0; a normalised value is down from 1/127.
constexpr bool pedalDown(uint32_t value7) { return value7 > 0; }
constexpr float kPedalDownValue = 1.0f / 127.0f;
constexpr bool pedalDown(float value) { return value >= kPedalDownValue; }

// What an event is to the thinning.
struct EventClass {
    enum Role : uint8_t {
        End,    // note-off, mode message: kept first when it ends something
        Start,  // note-on, program, sequence controller, anything unknown: kept
        Pedal,  // a pedal point: kept when it changes the pedal, else a stream point
        Stream, // a point of a continuous stream: the last one kept, earlier ones thinned
    };
    Role role = Start;
    bool on = false;   // Pedal: down
    bool note = false; // End, Start: a note-off or note-on of the note `key`
    uint64_t key = 0;  // Pedal, Stream, notes: which stream (type, channel, number, note...)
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
    // Streams and notes followed per call; points of further streams count as
    // earlier points, notes past them are kept as if they mattered.
    static constexpr uint32_t kSlots = 4096;
    static constexpr uint32_t kMaxStreams = kSlots * 3 / 4;
    struct Stream {
        uint64_t key = 0;
        uint32_t generation = 0;
        uint32_t last = 0;       // index of its last point; of a note, its last note-off
        int8_t pedal = -1;       // pedal or note state while walking: -1 unknown, 0 up, 1 down
        bool lastIsChange = false;
        bool keepNext = false;   // pedal: the second change of a pair kept; note: the sounding run kept
        bool isNote = false;
        bool hasOff = false;     // note: a note-off was counted
        uint32_t changes = 0;    // pedal: changes counted
        uint32_t walked = 0;     // pedal: changes walked while keeping
        uint32_t ons = 0;        // note: note-ons counted since its last note-off
    };
    // A share of the room thinned evenly over its events: of `total` events, `quota`
    // are kept, in units of one or two taken or left together.
    struct Spread {
        uint64_t total = 0, quota = 0, seen = 0, kept = 0;
        bool take(uint32_t cost);
    };
    Stream* find(uint64_t key, bool insert);
    bool take(uint64_t& used, uint64_t quota);
    bool pedalChange(Stream* s, bool on);
    bool keepNoteOn(Stream* s, uint32_t index);
    bool keepNoteOff(Stream* s);
    bool keepPedalChange(Stream* s);

    Stream m_streams[kSlots];
    uint16_t m_used[kMaxStreams];
    uint32_t m_usedCount = 0;
    uint32_t m_generation = 0;
    uint32_t m_index = 0;
    uint64_t m_total = 0, m_kept = 0;
    // Counted: what must stay (mode messages, note-offs of sounding notes, pedals'
    // last changes), the starts, the streams' points, note-offs of keys not
    // sounding, and the notes of pairs that start and end in the call.
    uint64_t m_ends = 0, m_starts = 0, m_streamPoints = 0, m_lasts = 0, m_earlier = 0;
    uint64_t m_idleOffs = 0, m_pairOns = 0, m_pairOffs = 0, m_pedalChanges = 0;
    uint64_t m_quotaEnds = 0, m_quotaStarts = 0, m_quotaLasts = 0, m_quotaIdle = 0;
    uint64_t m_usedEnds = 0, m_usedStarts = 0, m_usedLasts = 0, m_usedIdle = 0;
    Spread m_pairs, m_undone, m_earlierPoints;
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
