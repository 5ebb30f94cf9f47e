/*
 * Two event filters that copy an input list to an output list, changing some events on the way,
 * and a function that creates them by identifier. Each takes its two settings from a short text
 * through readTwoBytes(). The program converter needs nothing else, while the velocity scaler
 * passes notes through unchanged until onCustomData() has given it a curve block. Both append to
 * the output list and never clear it.
 */
#include "MidiUnits.h"

#include <TVK/Strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessiv::Vexa {

namespace {

// Reads the first two "|" parts as decimal integers, keeping each value's low byte.
void readTwoBytes(const std::string& text, uint8_t& first, uint8_t& second)
{
    // Both fields keep their defaults for empty text, as does a field whose part has no leading
    // number.
    if (text.empty())
        return;
    std::vector<vktstring> parts;
    splitString(vktstring(text), vktstring("|"), parts);
    uint8_t* fields[2] = {&first, &second};
    for (size_t i = 0; i < 2 && i < parts.size(); ++i) {
        const char* begin = parts[i].c_str();
        char* end = nullptr;
        const long long value = std::strtoll(begin, &end, 10);
        // Values wrap instead of clamping: "300" becomes 44 and "-1" becomes 255. Text after the
        // digits is ignored, so "12x" reads as 12.
        if (end != begin)
            *fields[i] = static_cast<uint8_t>(static_cast<unsigned long long>(value) & 0xFF);
    }
}

bool isPlusInfinity(float value)
{
    // Compares the bit pattern, so NaN and minus infinity do not match, and the result holds even
    // under compiler options that assume finite math.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == 0x7F800000u;
}

double* curveOf(CustomData* block) { return reinterpret_cast<double*>(block->payload()); }

} // namespace

// ---------------------------------------------------------------------------
// MIDIProg2KS

MIDIProg2KS::MIDIProg2KS(const std::string& parameterText) { readTwoBytes(parameterText, low, high); }

uint32_t MIDIProg2KS::process(const EngineEventList& in, EngineEventList& out, float**, int, const HostTimeInfo*)
{
    for (const EngineEvent& event : in) {
        if (event.type != EngineEvent::ProgramChange) {
            out.push_back(event);
            continue;
        }
        const auto program = static_cast<uint8_t>(event.number & 0x7F);
        // Both ends are included. If low is greater than high, no program can pass and every
        // program change is dropped.
        if (program < low || program > high)
            continue;
        // Copying the event keeps its remaining fields. The note-on must be appended before the
        // note-off, as both carry the same position.
        EngineEvent on = event;
        on.type = EngineEvent::NoteOn;
        on.number = program;
        on.value = 127.0f;
        out.push_back(on);
        EngineEvent off = event;
        off.type = EngineEvent::NoteOff;
        off.number = program;
        off.value = 0.0f;
        out.push_back(off);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// MIDIVelocityScaler

MIDIVelocityScaler::MIDIVelocityScaler(const std::string& parameterText)
{
    readTwoBytes(parameterText, minimumVelocity, floorIndex);
}

void MIDIVelocityScaler::getCustomDataTypes(std::vector<CustomDataTypeRequest>& requests)
{
    requests.push_back(CustomDataTypeRequest{kCurveType, 1});
}

void MIDIVelocityScaler::onCustomData(const CustomDataKey& key, uint32_t, int32_t)
{
    if (!key.block)
        return;
    if (!curveBlock)
        curveBlock = key.block;
    else if (key.block != curveBlock)
        std::memcpy(curveBlock, key.block, kCustomDataSize);
    // This tests the flags after any copy, so a filled block that was copied in keeps its curve.
    if (curveBlock->flags & CDFilled)
        return;
    double* curve = curveOf(curveBlock);
    for (int v = 0; v < 128; ++v)
        curve[v] = static_cast<double>(v) / 127.0;
    curveBlock->flags |= CDClaimed;
}

uint32_t MIDIVelocityScaler::process(const EngineEventList& in, EngineEventList& out, float**, int,
                                     const HostTimeInfo*)
{
    uint32_t flags = 0;
    // The text allows floors up to 255; the table of MIDI values ends at 127.
    const float floorValue = static_cast<float>(floorIndex > 127 ? 127 : floorIndex) / 127.0f;
    for (const EngineEvent& event : in) {
        // Appended first, then edited in place through out.back(), so events that fail the test
        // below stay in the list unchanged.
        out.push_back(event);
        // A note softer than minimumVelocity skips the floor too: with a minimum of 20, velocity
        // 10 passes as it came.
        if (event.type != EngineEvent::NoteOn || !curveBlock || isPlusInfinity(event.annex) ||
            (event.flags & 0x03) == 0 || event.data2 < minimumVelocity)
            continue;
        EngineEvent& scaled = out.back();
        const auto curved = static_cast<float>(curveOf(curveBlock)[event.data2 & 0x7F]);
        // Clearing the flags makes the test above fail for this event in a second scaler, so a
        // velocity is not scaled twice.
        scaled.flags = 0;
        // With the default curve and a floor of 64, velocity 32 gives 0.252 and is raised to
        // 0.504, while velocity 100 keeps 0.787.
        scaled.value = curved > floorValue ? curved : floorValue;
        flags = 16; // velocities changed
    }
    return flags;
}

// ---------------------------------------------------------------------------

Processor* createBuiltinMIDIProcessor(Factory*, const std::string& identifier, const std::string& parameterText)
{
    // The caller owns the returned object.
    if (identifier == "com.Tessiv.Castine.MIDI.Prog2KS")
        return new MIDIProg2KS(parameterText);
    if (identifier == "com.Tessiv.Castine.MIDI.Velocity.Scaler")
        return new MIDIVelocityScaler(parameterText);
    return nullptr;
}

} // namespace tessiv::Vexa
