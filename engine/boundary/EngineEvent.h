// The engine's 32-byte event: a MIDI channel message, a parameter change or an
// extended note event of the plug-in hosts. It crosses the library boundary inside
// the process records, so its layout is a wire format (asserted below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct EngineEvent {
    enum : int32_t {
        NoteOff = 0x80,
        NoteOn = 0x90,
        PolyPressure = 0xA0,
        Controller = 0xB0,
        ProgramChange = 0xC0,
        ChannelPressure = 0xD0,
        PitchBend = 0xE0,
        HostParameter = 0x100,
        HostModulation = 0x200,
        NoteOnId = 0x390,
        NoteOffId = 0x480,
        NoteExpression = 0x500,
    };
    // Raw-byte flags: bit 0 alone for bytes taken from a host MIDI event, both bits
    // for bytes the engine derived from a value.
    static constexpr uint8_t RawFromHost = 0x01;
    static constexpr uint8_t RawDerived = 0x03;

    int32_t type = 0;
    int32_t number = 0;
    float value = 0.0f;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t flags = 0;
    uint16_t channel = 0;
    uint16_t kind = 0;     // slot kind of posted events, port of extended host events
    int32_t noteId = 0;    // -1 in events made from a controller map
    float annex = 0.0f;    // +inf bit pattern marks an event skipped in the list form
    int32_t frame = 0;     // frame offset inside the block

    // Fills type, channel, number and value from the raw bytes.
    void decodeMIDI();

    // A controller event as units report their parameters: every other byte zero,
    // the last field -1.
    static EngineEvent parameter(int32_t number, float value)
    {
        EngineEvent e;
        e.type = Controller;
        e.number = number;
        e.value = value;
        e.frame = -1;
        return e;
    }
};

static_assert(sizeof(EngineEvent) == 32, "EngineEvent is a 32-byte wire record");
static_assert(offsetof(EngineEvent, type) == 0);
static_assert(offsetof(EngineEvent, number) == 4);
static_assert(offsetof(EngineEvent, value) == 8);
static_assert(offsetof(EngineEvent, status) == 12);
static_assert(offsetof(EngineEvent, data1) == 13);
static_assert(offsetof(EngineEvent, data2) == 14);
static_assert(offsetof(EngineEvent, flags) == 15);
static_assert(offsetof(EngineEvent, channel) == 16);
static_assert(offsetof(EngineEvent, kind) == 18);
static_assert(offsetof(EngineEvent, noteId) == 20);
static_assert(offsetof(EngineEvent, annex) == 24);
static_assert(offsetof(EngineEvent, frame) == 28);

using EngineEventList = std::vector<EngineEvent>;
