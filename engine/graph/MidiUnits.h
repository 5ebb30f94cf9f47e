// Built-in event-only units an instrument declares as effects by identifier, with a
// short parameter text "a|b": a program-change-to-keyswitch converter and a velocity
// curve with a floor. Neither touches audio.
#pragma once

#include "Processor.h"

#include <cstdint>
#include <string>

namespace tessiv::Vexa {

class Factory;

// Program changes low..high become a keyswitch: note-on (value 127.0) then note-off
// of the program number at the program change's offset. Program changes outside the
// range are dropped; every other event passes.
class MIDIProg2KS : public Processor {
public:
    // "low|high"; an unreadable or missing part leaves 0.
    explicit MIDIProg2KS(const std::string& parameterText = {});

    void getParameterEvents(EngineEventList&) override {}
    int initEx(int) override { return 1; }
    bool setIOChannels(const IOConfig*) override { return true; }
    bool getIOChannels(IOConfig*) override { return false; }
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void setSettings(const EngineSettings*) override {}
    void resume() override {}
    void suspend() override {}

    uint8_t low = 0;
    uint8_t high = 0;
};

// Note-on velocities through a 128-entry curve (doubles 0..1) held in a custom-data
// block of type 0x575F, never below floor / 127.
class MIDIVelocityScaler : public Processor {
public:
    static constexpr int32_t kCurveType = 22367; // 0x575F
    static constexpr size_t kCurveOffset = 32;   // 128 doubles from here

    // "minimum|floor"; an unreadable or missing part leaves 1.
    explicit MIDIVelocityScaler(const std::string& parameterText = {});

    void getParameterEvents(EngineEventList&) override {}
    int initEx(int) override { return 1; }
    bool setIOChannels(const IOConfig*) override { return true; }
    bool getIOChannels(IOConfig*) override { return false; }
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void setSettings(const EngineSettings*) override {}
    void resume() override {}
    void suspend() override {}

    void getCustomDataTypes(std::vector<CustomDataTypeRequest>& requests) override;
    // The first block is kept; later ones are copied into it. A block that holds no
    // curve from elsewhere (flag bit 1 clear) gets the default v / 127.
    void onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument) override;

    uint8_t minimumVelocity = 1;
    uint8_t floorIndex = 1;
    CustomData* curveBlock = nullptr; // the provider's, not owned
};

// "com.Tessiv.Castine.MIDI.Prog2KS" and "com.Tessiv.Castine.MIDI.Velocity.Scaler"
// (exact); null for any other identifier. The registry is not consulted.
Processor* createBuiltinMIDIProcessor(Factory* registry, const std::string& identifier,
                                      const std::string& parameterText);

} // namespace tessiv::Vexa
