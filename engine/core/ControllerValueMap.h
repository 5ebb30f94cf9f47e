// Default and current controller states of graphs and slots: parameter number ->
// value, and the functions that move values between maps, arrays and event lists.
// The arrays are a slot's parameter values, which other threads read while the audio
// thread writes them: every store into them is a relaxed atomic one (RelaxedValue.h).
#pragma once

#include "EngineEvent.h"

#include <cstddef>
#include <cstdint>
#include <map>

class ControllerValueMap : public std::map<uint16_t, float> {
public:
    // Every controller event's value under (offset + number) kept to 16 bits.
    void setFromEvents(const EngineEventList& events, uint16_t offset);
    // Every entry of other under (key + offset) kept to 16 bits, overwriting.
    void mergeWithOffset(const ControllerValueMap& other, uint16_t offset);
    // One controller event per entry, in key order (appendControllerEvents).
    void appendEvents(EngineEventList& events, uint16_t offset) const;
};

// array[(key + offset) & 0xFFFF] = value where that index is below length.
void copyControllerMap(float* array, size_t length, const ControllerValueMap& map, uint16_t offset);
// array[number + offset] = value for controller events; the sum does not wrap.
void copyControllerValues(float* array, size_t length, const EngineEventList& events, uint16_t offset);
// As copyControllerValues; pitch bend also lands at 128 when the array is longer than 128.
void copyControllerValuesWithBend(float* array, size_t length, const EngineEventList& events, uint16_t offset);
// Controller events for the map's entries; raw bytes only for numbers <= 127 and values in 0..1.
void appendControllerEvents(EngineEventList& events, const ControllerValueMap& map, uint16_t offset);
