// Events as a host hands them to the engine: raw MIDI bytes at a frame.
#pragma once

#include <EngineEvent.h>

#include <cstdint>

namespace tessiv::test {

inline EngineEvent rawEvent(uint8_t status, uint8_t data1, uint8_t data2, int32_t frame = 0)
{
    EngineEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.flags = EngineEvent::RawFromHost;
    e.frame = frame;
    return e;
}

} // namespace tessiv::test
