/*
 * Sorts events into those that must go on and points of continuous streams, fits a call's events
 * into limited room, queues what has to wait, and words a short report of such calls.
 * classifyEvent() supplies the role and key on which both the thinner and the carry work. For one
 * call the thinner needs begin(), count() over the events, plan(), then keep() over the same
 * events in the same order; events answered Carry belong in EventCarry, whose pop() returns them
 * oldest first. Both stream tables use open addressing and are emptied by raising a generation
 * number instead of being wiped.
 */
#include "EventThinning.h"

#include "BoundaryRecords.h"
#include "EngineEvent.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace {

// The shifted copies of h make the order of the fields count: channel 1, number 2 gives another
// key than channel 2, number 1.
uint64_t mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

// Each step can be undone (xor with a right shift, multiplication by an odd constant), so two
// different inputs never give the same output here. It also spreads the input into the low bits,
// which pick the table slot.
uint64_t finalise(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// The tables compare this hash alone, not the fields behind it. The defaulted fields are mixed in
// as zeros, so leaving them out equals passing 0.
uint64_t streamKey(uint64_t kind, uint64_t channel, uint64_t number, uint64_t extra = 0, uint64_t more = 0)
{
    // Each field stirred in whole: small neighbouring values must not meet.
    uint64_t h = finalise(kind);
    for (const uint64_t v : {channel, number, extra, more})
        h = finalise(mix(h, v));
    return h;
}

// Controllers whose order is their meaning: bank select, data entry and the RPN and
// NRPN numbers. Thinning them would send data to the wrong address.
bool sequenceController(uint32_t n) { return n == 0 || n == 32 || n == 6 || n == 38 || (n >= 96 && n <= 101); }

EventClass controller(uint32_t channel, uint32_t number)
{
    // Mode messages, sequences and the pedals (whose thresholds are the instrument's)
    // go whole.
    if (number >= 120 || sequenceController(number) || (number >= 64 && number <= 69))
        return EventClass{};
    EventClass c;
    c.role = EventClass::Stream;
    // The same 0xB0 serves raw and decoded controllers, so both forms of controller 7 on one
    // channel meet in one stream.
    c.key = streamKey(0xB0, channel, number);
    return c;
}

EventClass stream(uint64_t key)
{
    EventClass c;
    c.role = EventClass::Stream;
    c.key = key;
    return c;
}

EventClass whole()
{
    return EventClass{};
}

} // namespace

// Events must get the same class in count() and keep(), so the answer depends on the event's
// fields alone.
EventClass classifyEvent(const EngineEvent& e)
{
    if (e.flags & 0x03) {
        const uint32_t kind = e.status & 0xF0u, channel = e.status & 0x0Fu;
        // Masked to seven bits, so an unmasked byte such as 0x87 is classed as number 7.
        const uint32_t d1 = e.data1 & 0x7Fu;
        switch (kind) {
        case 0xA0: return stream(streamKey(0xA0, channel, d1));
        case 0xB0: return controller(channel, d1);
        case 0xD0: return stream(streamKey(0xD0, channel, 0));
        case 0xE0: return stream(streamKey(0xE0, channel, 0));
        default: return whole();
        }
    }
    const uint32_t channel = e.channel;
    switch (e.type) {
    case EngineEvent::Controller:
        // decodeMIDI() writes channel pressure as controller 129, so it shares the key of the
        // pressure type.
        if (e.number == 129)
            return stream(streamKey(0xD0, channel, 0));
        if (e.number >= 0 && e.number <= 127)
            return controller(channel, uint32_t(e.number));
        // Numbers outside 0 to 127 are streams of their own; a negative one wraps to a large
        // unsigned value, which still makes a distinct key.
        return stream(streamKey(0xB0, channel, uint32_t(e.number)));
    case EngineEvent::PolyPressure: return stream(streamKey(0xA0, channel, uint32_t(e.number)));
    case EngineEvent::ChannelPressure: return stream(streamKey(0xD0, channel, 0));
    case EngineEvent::PitchBend: return stream(streamKey(0xE0, channel, 0));
    case EngineEvent::HostParameter:
    case EngineEvent::HostModulation:
    case EngineEvent::NoteExpression:
        // The note id and kind are part of the key, so expression points of two notes do not fold
        // into each other.
        return stream(streamKey(uint32_t(e.type), channel, uint32_t(e.number), uint32_t(e.noteId), e.kind));
    default: return whole();
    }
}

// Has to run before the first count(): the generation starts at 0, which the untouched slots also
// carry, so they would all look occupied.
void EventThinner::begin()
{
    // On wrap-around, old stamps could match a new generation, so they are all cleared and 0 stays
    // the mark of a free slot.
    if (++m_generation == 0) {
        for (Stream& s : m_streams)
            s.generation = 0;
        m_generation = 1;
    }
    m_usedCount = 0;
    m_index = 0;
    m_total = m_whole = m_points = 0;
    m_room = m_taken = 0;
    m_earlier = Spread{};
}

// Linear probing from the key's low bits. Nothing is removed within a generation, so the first
// stale slot proves the key absent. The cap of 3072 streams in 4096 slots keeps stale slots
// available to end a search; at the cap, known streams are still found but new ones get null.
EventThinner::Stream* EventThinner::find(uint64_t key, bool insert)
{
    uint32_t slot = uint32_t(key) & (kSlots - 1);
    for (uint32_t probe = 0; probe < kSlots; ++probe, slot = (slot + 1) & (kSlots - 1)) {
        Stream& s = m_streams[slot];
        if (s.generation != m_generation) {
            if (!insert || m_usedCount >= kMaxStreams)
                return nullptr;
            s = Stream{};
            s.key = key;
            s.generation = m_generation;
            m_used[m_usedCount++] = uint16_t(slot);
            return &s;
        }
        if (s.key == key)
            return &s;
    }
    return nullptr;
}

bool EventThinner::Spread::take()
{
    ++seen;
    // The allowance grows in proportion to the points seen. With total 10 and quota 3 it first
    // reaches 1, 2 and 3 at points 4, 7 and 10, and those are kept. As quota never exceeds total,
    // it rises by at most one per point.
    const uint64_t allowed = total ? std::min(quota, seen * quota / total) : 0;
    if (kept + 1 > allowed)
        return false;
    ++kept;
    return true;
}

void EventThinner::count(const EventClass& c)
{
    // Whole events advance the index too, so that keep() arrives at the same number for the same
    // event.
    const uint32_t index = m_index++;
    ++m_total;
    // A stream without a place of its own is kept whole: any point may be its last.
    Stream* s = c.role == EventClass::Whole ? nullptr : find(c.key, true);
    if (!s) {
        ++m_whole;
        return;
    }
    s->last = index;
    ++m_points;
}

// With room 100, 20 whole events and 200 points in 5 streams, 25 events must go on, and 75 of the
// 195 earlier points are kept.
void EventThinner::plan(uint32_t room)
{
    // Each stream's last point goes on; the earlier ones share what is left.
    const uint64_t must = m_whole + m_usedCount;
    // Cannot go below zero: a stream enters the table only together with a counted point.
    m_earlier.total = m_points - m_usedCount;
    m_earlier.quota = must < room ? std::min(m_earlier.total, room - must) : 0;
    m_room = room;
    m_index = 0;
}

bool EventThinner::whole(const EventClass& c, uint32_t index)
{
    if (c.role == EventClass::Whole)
        return true;
    const Stream* s = find(c.key, false);
    // A stream refused a place in count() is not found here either, so it is kept whole just as it
    // was counted.
    return !s || s->last == index;
}

EventThinner::Fate EventThinner::keep(const EventClass& c)
{
    const uint32_t index = m_index++;
    if (whole(c, index)) {
        // Runs out only when the events that must go on exceed the room. The quota is then 0, so
        // they alone fill the room in order and the rest of them wait.
        if (m_taken < m_room) {
            ++m_taken;
            return Take;
        }
        return Carry;
    }
    if (m_taken < m_room && m_earlier.take()) {
        ++m_taken;
        return Take;
    }
    return Fold;
}

// Both live in calloc'ed storage, copied in and out whole.
static_assert(std::is_trivially_copyable_v<EngineEvent> && std::is_trivially_destructible_v<EngineEvent>);

// The storage comes from calloc, so it has to go back through free, not delete.
void EventCarry::Free::operator()(void* p) const { std::free(p); }

EventCarry::EventCarry()
    : m_ring(static_cast<EngineEvent*>(std::calloc(kReserve, sizeof(EngineEvent)))),
      m_streams(static_cast<Stream*>(std::calloc(kSlots, sizeof(Stream))))
{
    // A zeroed stream is one of no generation yet: free.
    if (!m_ring || !m_streams)
        throw std::bad_alloc();
}

EventCarry::Stream* EventCarry::find(uint64_t key, bool insert)
{
    uint32_t slot = uint32_t(key) & (kSlots - 1);
    for (uint32_t probe = 0; probe < kSlots; ++probe, slot = (slot + 1) & (kSlots - 1)) {
        Stream& s = m_streams[slot];
        if (s.generation != m_generation) {
            if (!insert || m_usedCount >= kMaxStreams)
                return nullptr;
            // Resets the position to its all-ones default, which lies beyond any tail, so a new
            // stream is not mistaken for one with a waiting point.
            s = Stream{};
            s.key = key;
            s.generation = m_generation;
            ++m_usedCount;
            return &s;
        }
        if (s.key == key)
            return &s;
    }
    return nullptr;
}

// Head and tail are running sequence numbers, reduced modulo kReserve only to reach the ring.
void EventCarry::add(const EngineEvent& e, const EventClass& c)
{
    Stream* s = c.role == EventClass::Stream ? find(c.key, true) : nullptr;
    // With head 10 and tail 15, a point at 12 still waits and is overwritten in place; one at 8
    // has been popped, so the new point is appended. Testing this before the full check lets a
    // waiting stream update even in a full ring.
    if (s && s->at >= m_head && s->at < m_tail) {
        m_ring[s->at % kReserve] = e;
        ++m_folded;
        return;
    }
    if (m_tail - m_head >= kReserve) {
        ++m_lost;
        return;
    }
    // Set only once a place is certain, so the stream never refers to an entry that was not
    // written.
    if (s)
        s->at = m_tail;
    ++m_carried;
    m_ring[m_tail++ % kReserve] = e;
}

bool EventCarry::pop(EngineEvent& e)
{
    if (m_head == m_tail)
        return false;
    e = m_ring[m_head++ % kReserve];
    e.frame = 0;
    // Draining the queue also frees the stream table; until then, streams whose points were popped
    // still count toward its cap.
    if (m_head == m_tail)
        clear();
    return true;
}

// Discards what waits but leaves the carried, folded and lost tallies for their take calls. The
// new generation is essential: numbering restarts at 0, and old positions would otherwise seem to
// be waiting again.
void EventCarry::clear()
{
    m_head = m_tail = 0;
    m_usedCount = 0;
    if (++m_generation == 0) {
        for (uint32_t i = 0; i < kSlots; ++i)
            m_streams[i].generation = 0;
        m_generation = 1;
    }
}

void EventOverflowEpisodes::note(uint64_t carried, uint64_t folded, uint64_t lost, double now)
{
    m_lastTime.store(now, std::memory_order_relaxed);
    m_carried.fetch_add(carried, std::memory_order_relaxed);
    m_folded.fetch_add(folded, std::memory_order_relaxed);
    m_lost.fetch_add(lost, std::memory_order_relaxed);
    // Must come last: the release pairs with the acquire in look() and finish(), so a reader that
    // sees this call counted also sees its amounts.
    m_calls.fetch_add(1, std::memory_order_release);
}

namespace {
void counted(std::string& line, uint64_t n, const char* one, const char* many)
{
    line += std::to_string(n);
    line += n == 1 ? one : many;
}
} // namespace

void EventOverflowEpisodes::compose(uint64_t calls, uint64_t carried, uint64_t folded, uint64_t lost,
                                    std::string& line, const char* prefix) const
{
    line = prefix;
    line += " ";
    counted(line, calls, " call", " calls");
    line += " over the room of ";
    line += std::to_string(kMaxCallEvents);
    line += " events: ";
    counted(line, carried, " event carried to later calls, ", " events carried to later calls, ");
    counted(line, folded, " stream point folded", " stream points folded");
    if (lost) {
        line += ", ";
        counted(line, lost, " event lost past the reserve", " events lost past the reserve");
    }
}

// The totals are never reset; the line reports the difference from what was last told. The
// caller's call count is used instead of a fresh read, so a call noted meanwhile remains untold.
void EventOverflowEpisodes::tell(uint64_t calls, std::string& line, const char* prefix)
{
    const uint64_t carried = m_carried.load(std::memory_order_relaxed);
    const uint64_t folded = m_folded.load(std::memory_order_relaxed);
    const uint64_t lost = m_lost.load(std::memory_order_relaxed);
    compose(calls - m_toldCalls.load(std::memory_order_relaxed), carried - m_toldCarried, folded - m_toldFolded,
            lost - m_toldLost, line, prefix);
    m_toldCalls.store(calls, std::memory_order_relaxed);
    m_toldCarried = carried;
    m_toldFolded = folded;
    m_toldLost = lost;
}

bool EventOverflowEpisodes::look(double now, std::string& line, const char* prefix)
{
    const uint64_t calls = m_calls.load(std::memory_order_acquire);
    if (calls == m_toldCalls.load(std::memory_order_relaxed))
        return false;
    // An episode opens at the first look that finds untold calls, so the minute runs from that
    // look and not from the first call.
    if (!m_open) {
        m_open = true;
        m_openedAt = now;
    }
    // Both times must come from one clock in seconds. With the last call at 10.0, a look at 10.5
    // waits and one at 11.0 tells.
    if (now - m_lastTime.load(std::memory_order_relaxed) < 1.0 && now - m_openedAt < 60.0)
        return false;
    tell(calls, line, prefix);
    m_open = false;
    return true;
}

// Skips the time tests and closes the episode; without untold calls the line is left untouched.
bool EventOverflowEpisodes::finish(std::string& line, const char* prefix)
{
    const uint64_t calls = m_calls.load(std::memory_order_acquire);
    m_open = false;
    if (calls == m_toldCalls.load(std::memory_order_relaxed))
        return false;
    tell(calls, line, prefix);
    return true;
}
