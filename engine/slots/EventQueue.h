// Appending to a slot's event queue without ever growing it: the queue's capacity is
// reserved once, and the audio thread must not allocate. When the queue is full,
// events that end sounds (note-offs, controllers 120 and 123) make room by pushing
// out the newest other event; any other event is dropped.
#pragma once

#include "EngineEvent.h"

#include <vector>

namespace tessiv::Vexa {

inline bool isSoundEnding(const EngineEvent& e)
{
    if (e.type == EngineEvent::NoteOff)
        return true;
    if (e.type == EngineEvent::NoteOn && e.value == 0.0f)
        return true;
    return e.type == EngineEvent::Controller && (e.number == 120 || e.number == 123);
}

// False when the event was dropped.
inline bool appendWithinCapacity(EngineEventList& queue, const EngineEvent& event)
{
    if (queue.size() < queue.capacity()) {
        queue.push_back(event);
        return true;
    }
    if (!isSoundEnding(event) || queue.empty())
        return false;
    for (size_t i = queue.size(); i-- > 0;) {
        if (!isSoundEnding(queue[i])) {
            queue.erase(queue.begin() + std::ptrdiff_t(i));
            queue.push_back(event);
            return true;
        }
    }
    return false;
}

} // namespace tessiv::Vexa
