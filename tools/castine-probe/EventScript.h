// The probe's event scripts: one event per line,
//   FRAME on NOTE VEL [CH] | FRAME off NOTE [VEL] [CH] | FRAME cc NUM VAL [CH] | FRAME param NUM VALUE
//   FRAME bend V14 [CH] (0..16383, 8192 centre) | FRAME prog N [CH] | FRAME poly NOTE VAL [CH]
// FRAME in frames or seconds ("1.5s"); a trailing "inf" gives the event a +Inf
// annex; "#" starts a comment. Channels are 1..16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptEvent {
    int64_t frame = 0;
    bool isParam = false;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    int32_t paramNumber = 0;
    float paramValue = 0.0f;
    bool infAnnex = false;
};

// False with a message in error (naming the line) for anything it cannot read.
bool parseEventScript(const std::string& text, double sampleRate, std::vector<ScriptEvent>& events,
                      std::string& error);
