#include "EventThinning.h"

#include "BoundaryRecords.h"
#include "EngineEvent.h"

#include <algorithm>

namespace {

uint64_t mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t finalise(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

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

EventClass controller(uint32_t channel, uint32_t number, bool down)
{
    EventClass c;
    if (number >= 120 && number <= 127)
        c.role = EventClass::End;
    else if (sequenceController(number))
        c.role = EventClass::Start;
    else if (number >= 64 && number <= 69) {
        c.role = EventClass::Pedal;
        c.on = down;
        c.key = streamKey(0xB0, channel, number);
    } else {
        c.role = EventClass::Stream;
        c.key = streamKey(0xB0, channel, number);
    }
    return c;
}

EventClass stream(uint64_t key)
{
    EventClass c;
    c.role = EventClass::Stream;
    c.key = key;
    return c;
}

EventClass role(EventClass::Role r)
{
    EventClass c;
    c.role = r;
    return c;
}

// A note-on (start) or note-off of one note: a key of a channel, or a note id.
EventClass note(bool start, uint64_t key)
{
    EventClass c;
    c.role = start ? EventClass::Start : EventClass::End;
    c.note = true;
    c.key = key;
    return c;
}

uint64_t keyNote(uint32_t channel, uint32_t number) { return streamKey(0x90, channel, number & 0x7Fu); }

} // namespace

EventClass classifyEvent(const EngineEvent& e)
{
    if (e.flags & 0x03) {
        const uint32_t kind = e.status & 0xF0u, channel = e.status & 0x0Fu;
        const uint32_t d1 = e.data1 & 0x7Fu, d2 = e.data2 & 0x7Fu;
        switch (kind) {
        case 0x80: return note(false, keyNote(channel, d1));
        case 0x90: return note(d2 != 0, keyNote(channel, d1));
        case 0xA0: return stream(streamKey(0xA0, channel, d1));
        case 0xB0: return controller(channel, d1, pedalDown(d2));
        case 0xD0: return stream(streamKey(0xD0, channel, 0));
        case 0xE0: return stream(streamKey(0xE0, channel, 0));
        default: return role(EventClass::Start);
        }
    }
    const uint32_t channel = e.channel;
    switch (e.type) {
    case EngineEvent::NoteOff: return note(false, keyNote(channel, uint32_t(e.number)));
    case EngineEvent::NoteOn: return note(e.value > 0.0f, keyNote(channel, uint32_t(e.number)));
    case EngineEvent::NoteOnId:
    case EngineEvent::NoteOffId:
        return note(e.type == EngineEvent::NoteOnId,
                    streamKey(0x390, channel, uint32_t(e.number), uint32_t(e.noteId), e.kind));
    case EngineEvent::Controller:
        if (e.number == 129)
            return stream(streamKey(0xD0, channel, 0));
        if (e.number >= 0 && e.number <= 127)
            return controller(channel, uint32_t(e.number), pedalDown(e.value));
        return stream(streamKey(0xB0, channel, uint32_t(e.number)));
    case EngineEvent::PolyPressure: return stream(streamKey(0xA0, channel, uint32_t(e.number)));
    case EngineEvent::ChannelPressure: return stream(streamKey(0xD0, channel, 0));
    case EngineEvent::PitchBend: return stream(streamKey(0xE0, channel, 0));
    case EngineEvent::HostParameter:
    case EngineEvent::HostModulation:
    case EngineEvent::NoteExpression:
        return stream(streamKey(uint32_t(e.type), channel, uint32_t(e.number), uint32_t(e.noteId), e.kind));
    default: return role(EventClass::Start);
    }
}

EventThinner::EventThinner() = default;

void EventThinner::begin()
{
    if (++m_generation == 0) {
        for (Stream& s : m_streams)
            s.generation = 0;
        m_generation = 1;
    }
    m_usedCount = 0;
    m_index = 0;
    m_total = m_kept = 0;
    m_ends = m_starts = m_streamPoints = m_lasts = m_earlier = 0;
    m_idleOffs = m_pairOns = m_pairOffs = m_pedalChanges = 0;
    m_quotaEnds = m_quotaStarts = m_quotaLasts = m_quotaIdle = 0;
    m_usedEnds = m_usedStarts = m_usedLasts = m_usedIdle = 0;
    m_pairs = m_undone = m_earlierPoints = Spread{};
}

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

bool EventThinner::pedalChange(Stream* s, bool on)
{
    // A pedal without a place of its own is kept whole: it may be a change.
    if (!s)
        return true;
    const int8_t state = on ? 1 : 0;
    const bool change = s->pedal != state;
    s->pedal = state;
    return change;
}

bool EventThinner::Spread::take(uint32_t cost)
{
    // A unit left may be offered again at a higher cost (a pair's second note-on
    // after its first was left), so seen can pass total: never past the quota.
    seen += cost;
    const uint64_t allowed = total ? std::min(quota, seen * quota / total) : 0;
    if (kept + cost > allowed)
        return false;
    kept += cost;
    return true;
}

void EventThinner::count(const EventClass& c)
{
    const uint32_t index = m_index++;
    ++m_total;
    switch (c.role) {
    case EventClass::End:
    case EventClass::Start: {
        Stream* s = c.note ? find(c.key, true) : nullptr;
        if (!s) {
            ++(c.role == EventClass::End ? m_ends : m_starts);
            return;
        }
        s->isNote = true;
        if (c.role == EventClass::Start) {
            s->pedal = 1;
            ++s->ons;
            return;
        }
        // A note-off ends a note sounding from before the call (it matters), one of
        // the call's own note-ons (a pair), or nothing.
        if (s->pedal < 0)
            ++m_ends;
        else if (s->pedal == 0)
            ++m_idleOffs;
        else {
            ++m_pairOffs;
            m_pairOns += s->ons;
            s->ons = 0;
        }
        s->pedal = 0;
        s->last = index;
        s->hasOff = true;
        return;
    }
    case EventClass::Pedal:
    case EventClass::Stream: {
        Stream* s = find(c.key, true);
        const bool change = c.role == EventClass::Pedal && pedalChange(s, c.on);
        if (change && !s)
            ++m_ends;
        else if (change)
            ++s->changes;
        else
            ++m_streamPoints;
        if (s) {
            s->last = index;
            s->lastIsChange = change;
        }
        return;
    }
    }
}

void EventThinner::plan(uint32_t room)
{
    m_lasts = 0;
    for (uint32_t i = 0; i < m_usedCount; ++i) {
        Stream& s = m_streams[m_used[i]];
        if (s.isNote) {
            // Note-ons no note-off follows leave their notes sounding: starts.
            m_starts += s.ons;
            s.ons = 0;
        } else {
            if (!s.lastIsChange)
                ++m_lasts;
            // A pedal's last change is its state at the end; the others are undone.
            if (s.changes > 0) {
                ++m_ends;
                m_pedalChanges += s.changes - 1;
            }
            s.walked = 0;
        }
        s.pedal = -1;
        s.keepNext = false;
    }
    m_earlier = m_streamPoints - m_lasts;
    uint64_t left = room;
    auto share = [&left](uint64_t wanted) {
        const uint64_t given = std::min(wanted, left);
        left -= given;
        return given;
    };
    m_quotaEnds = share(m_ends);
    m_quotaStarts = share(m_starts);
    m_quotaLasts = share(m_lasts);
    m_pairs.total = m_pairOns + m_pairOffs;
    m_pairs.quota = share(m_pairs.total);
    m_undone.total = m_pedalChanges;
    m_undone.quota = share(m_undone.total);
    m_quotaIdle = share(m_idleOffs);
    m_earlierPoints.total = m_earlier;
    m_earlierPoints.quota = share(m_earlier);
    m_index = 0;
}

bool EventThinner::take(uint64_t& used, uint64_t quota)
{
    if (used >= quota)
        return false;
    ++used;
    ++m_kept;
    return true;
}

bool EventThinner::keepNoteOn(Stream* s, uint32_t index)
{
    s->pedal = 1;
    if (!(s->hasOff && index < s->last))
        return take(m_usedStarts, m_quotaStarts);
    // The first note-on kept of a pair takes its note-off's place too.
    if (!m_pairs.take(s->keepNext ? 1 : 2))
        return false;
    s->keepNext = true;
    ++m_kept;
    return true;
}

bool EventThinner::keepNoteOff(Stream* s)
{
    const int8_t state = s->pedal;
    s->pedal = 0;
    if (state < 0)
        return take(m_usedEnds, m_quotaEnds);
    if (state == 0)
        return take(m_usedIdle, m_quotaIdle);
    // The note-off of a pair stays with its note-on.
    const bool kept = s->keepNext;
    s->keepNext = false;
    m_kept += kept;
    return kept;
}

bool EventThinner::keepPedalChange(Stream* s)
{
    const uint32_t n = s->walked++;
    if (n + 1 >= s->changes)
        return take(m_usedEnds, m_quotaEnds);
    // The changes before the last go two by two (a press and its lift), the odd one
    // before the last alone.
    if (n % 2) {
        const bool kept = s->keepNext;
        s->keepNext = false;
        m_kept += kept;
        return kept;
    }
    const bool pair = n + 2 < s->changes;
    if (!m_undone.take(pair ? 2 : 1))
        return false;
    s->keepNext = pair;
    ++m_kept;
    return true;
}

bool EventThinner::keep(const EventClass& c)
{
    const uint32_t index = m_index++;
    switch (c.role) {
    case EventClass::End:
    case EventClass::Start: {
        Stream* s = c.note ? find(c.key, false) : nullptr;
        if (!s)
            return c.role == EventClass::End ? take(m_usedEnds, m_quotaEnds) : take(m_usedStarts, m_quotaStarts);
        return c.role == EventClass::Start ? keepNoteOn(s, index) : keepNoteOff(s);
    }
    case EventClass::Pedal:
    case EventClass::Stream: {
        Stream* s = find(c.key, false);
        if (c.role == EventClass::Pedal && pedalChange(s, c.on))
            return s ? keepPedalChange(s) : take(m_usedEnds, m_quotaEnds);
        if (s && s->last == index)
            return take(m_usedLasts, m_quotaLasts);
        // Earlier points: kept where the even spread of the quota over them steps on.
        if (!m_earlierPoints.take(1))
            return false;
        ++m_kept;
        return true;
    }
    }
    return false;
}

void EventThinner::countHeld(const EngineEvent* events, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        count(classifyEvent(events[i]));
}

size_t EventThinner::keepHeld(EngineEvent* events, size_t n)
{
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (keep(classifyEvent(events[i])))
            events[kept++] = events[i];
    return kept;
}

void EventOverflowEpisodes::note(uint64_t thinned, double now)
{
    m_lastTime.store(now, std::memory_order_relaxed);
    m_events.fetch_add(thinned, std::memory_order_relaxed);
    m_calls.fetch_add(1, std::memory_order_release);
}

void EventOverflowEpisodes::compose(uint64_t calls, uint64_t events, std::string& line, const char* prefix) const
{
    line = prefix;
    line += " ";
    line += std::to_string(calls);
    line += calls == 1 ? " call" : " calls";
    line += " over the room of ";
    line += std::to_string(kMaxCallEvents);
    line += " events, ";
    line += std::to_string(events);
    line += events == 1 ? " event thinned out" : " events thinned out";
}

bool EventOverflowEpisodes::look(double now, std::string& line, const char* prefix)
{
    const uint64_t calls = m_calls.load(std::memory_order_acquire);
    const uint64_t told = m_toldCalls.load(std::memory_order_relaxed);
    if (calls == told)
        return false;
    if (!m_open) {
        m_open = true;
        m_openedAt = now;
    }
    if (now - m_lastTime.load(std::memory_order_relaxed) < 1.0 && now - m_openedAt < 60.0)
        return false;
    const uint64_t events = m_events.load(std::memory_order_relaxed);
    compose(calls - told, events - m_toldEvents, line, prefix);
    m_toldCalls.store(calls, std::memory_order_relaxed);
    m_toldEvents = events;
    m_open = false;
    return true;
}

bool EventOverflowEpisodes::finish(std::string& line, const char* prefix)
{
    const uint64_t calls = m_calls.load(std::memory_order_acquire);
    const uint64_t told = m_toldCalls.load(std::memory_order_relaxed);
    m_open = false;
    if (calls == told)
        return false;
    const uint64_t events = m_events.load(std::memory_order_relaxed);
    compose(calls - told, events - m_toldEvents, line, prefix);
    m_toldCalls.store(calls, std::memory_order_relaxed);
    m_toldEvents = events;
    return true;
}
