/*
 * Converts controller states between maps, event lists and parameter arrays, shifting numbers by
 * an offset on the way. Map keys wrap at 16 bits, whereas event numbers do not, and array writes
 * outside the length are dropped. Where two entries meet at one place, the later one wins.
 */
#include "ControllerValueMap.h"

#include "RelaxedValue.h"

#include <TVK/MidiText.h>

void ControllerValueMap::setFromEvents(const EngineEventList& events, uint16_t offset)
{
    for (const EngineEvent& e : events)
        if (e.type == EngineEvent::Controller)
            (*this)[static_cast<uint16_t>(offset + e.number)] = e.value;
}

void ControllerValueMap::mergeWithOffset(const ControllerValueMap& other, uint16_t offset)
{
    for (const auto& [key, value] : other)
        (*this)[static_cast<uint16_t>(key + offset)] = value;
}

void ControllerValueMap::appendEvents(EngineEventList& events, uint16_t offset) const
{
    appendControllerEvents(events, *this, offset);
}

void copyControllerMap(float* array, size_t length, const ControllerValueMap& map, uint16_t offset)
{
    for (const auto& [key, value] : map) {
        // The sum wraps before the length check: key 0xFFF0 with offset 0x20 lands at index 0x10.
        const auto index = static_cast<uint16_t>(key + offset);
        if (index < length)
            relaxedStore(array[index], value);
    }
}

void copyControllerValues(float* array, size_t length, const EngineEventList& events, uint16_t offset)
{
    for (const EngineEvent& e : events) {
        if (e.type != EngineEvent::Controller)
            continue;
        // Going through uint32_t turns a negative number into a huge index, so -1 becomes
        // 4294967295 and fails the length check instead of reaching in front of the array.
        const int64_t index = static_cast<int64_t>(static_cast<uint32_t>(e.number)) + offset;
        if (index >= 0 && static_cast<uint64_t>(index) < length)
            relaxedStore(array[index], e.value);
    }
}

void copyControllerValuesWithBend(float* array, size_t length, const EngineEventList& events, uint16_t offset)
{
    // Controllers go first, so a pitch bend overrides a controller that also landed at 128; the
    // offset does not apply to the bend.
    copyControllerValues(array, length, events, offset);
    if (length <= 128)
        return;
    for (const EngineEvent& e : events)
        if (e.type == EngineEvent::PitchBend)
            relaxedStore(array[128], e.value);
}

void appendControllerEvents(EngineEventList& events, const ControllerValueMap& map, uint16_t offset)
{
    for (const auto& [key, value] : map) {
        EngineEvent e;
        e.type = EngineEvent::Controller;
        // Unlike copyControllerMap, this sum is not cut to 16 bits: key 65535 with offset 1 gives
        // 65536.
        e.number = static_cast<int32_t>(key) + offset;
        e.value = value;
        e.channel = 0xFFFF;
        e.kind = 0xFFFF;
        e.noteId = -1;
        if (e.number <= 127 && value >= 0.0f && value <= 1.0f) {
            e.status = 0xB0;
            e.data1 = static_cast<uint8_t>(e.number);
            e.data2 = static_cast<uint8_t>(floatToMIDI7(value));
            e.flags = EngineEvent::RawDerived;
        }
        events.push_back(e);
    }
}
