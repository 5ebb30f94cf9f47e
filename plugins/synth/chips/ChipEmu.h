// The interface of every sound-chip emulator, and the description record each returns.
//
// An emulator is a register-level model of one chip. The caller writes registers,
// asks for frames at the chip's native rate (selected clock / clockDivider) and
// receives 32-bit integer sums in its own per-output buffers; turning them into
// float with ChipInfo::outputGains is the caller's job.
//
// Calling order every emulator supports:
//  1. Construct (with the chip variant where the class has variants).
//  2. getInfo: the caller sizes its buses from inputCount, outputCount, outputGains.
//  3. initialize(maxFrames, folder, value) whenever the host rate or block size changes.
//  4. selectClock whenever the clock choice or the host rate changes.
//  5. Any number of writeRegister, setParam and reset calls between renders; a
//     register write takes effect at the first frame of the next render.
//  6. render(buffers, n); the caller zeroes the buffers before the first emulator
//     adds into them.
//  7. Destruction frees everything the emulator owns.
//
// Rendering rules every emulator keeps, whatever the caller does:
//  - Before the first initialize, render renders nothing and returns 0.
//  - A frame count larger than maxFrames is rendered in chunks of maxFrames, so
//    work buffers sized by initialize are never overrun.
//  - A frame count of 0 changes nothing.
//  - render adds into the caller's buffers and never clears one (the OPL2/OPL3
//    emulators and the multi-chip host's OPL paths say where they store instead).
//  - render allocates nothing, takes no lock and uses integer arithmetic only.
//
// Other guarantees: writeRegister never fails and ignores registers or codes the
// chip does not have; readRegister returns the last value written, not a computed
// one; setParam with an unknown index has no effect.
//
// Not thread-safe: the caller serialises every call on one emulator.
#pragma once

#include <TVK/ParameterInfo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Read in place by the plug-in at fixed byte offsets: keep the field order.
struct ChipInfo {
    int64_t format = 1;
    int64_t inputCount = 0;
    int64_t outputCount = 0;
    int64_t clockDivider = 1;            // native rate = clock / clockDivider
    std::vector<double> clocks;          // selectable input clocks, Hz
    std::vector<ParameterInfo> options;  // position = setParam option index
    int64_t defaultClockIndex = 0;
    char chipName[64] = {};              // part name, at most 31 characters
    char shortName[64] = {};             // family, at most 31 characters
    float outputGains[4] = {};           // float sample = int32 sample * gain
};

#if defined(__x86_64__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ChipInfo, inputCount) == 8);
static_assert(offsetof(ChipInfo, outputCount) == 16);
static_assert(offsetof(ChipInfo, clockDivider) == 24);
static_assert(offsetof(ChipInfo, clocks) == 32);
static_assert(offsetof(ChipInfo, options) == 56);
static_assert(offsetof(ChipInfo, defaultClockIndex) == 80);
static_assert(offsetof(ChipInfo, outputGains) == 216);
#pragma GCC diagnostic pop
#endif

// Codes of the third writeRegister/readRegister argument on the multi-chip host;
// single-chip emulators take a port number there (only the OPL3 uses it).
enum ChipTypeCode : uint32_t {
    ChipCodeOPLL = 0,
    ChipCodeOPL2 = 1,
    ChipCodeOPL3Bank0 = 2,
    ChipCodeOPL3Bank1 = 3,
    ChipCodeAY = 4,
    ChipCodeDCSG = 5,
    ChipCodeOPK = 6,
};

// Virtual operations in their shared slot order; keep it when adding any.
class ChipEmu {
public:
    virtual ~ChipEmu() = default;

    // Sizes work buffers for renders of up to maxFrames and starts the generators
    // from power-on as each emulator states; returns 1.
    virtual int initialize(uint64_t maxFrames, const char* resourceFolder, uint32_t value) = 0;
    virtual void hardReset() { reset(); }
    // Power-on state as far as the emulator defines one; options are kept.
    virtual void reset() = 0;
    // Lives as long as the emulator.
    virtual const ChipInfo* getInfo() const = 0;
    virtual void selectClock(uint64_t /*clockIndex*/, double /*hostRate*/) {}
    virtual void reserved7() {}
    virtual void writeRegister(uint16_t reg, uint8_t value, uint32_t portOrCode) = 0;
    // What the real chip answers when the processor reads it.
    virtual uint8_t readChip(uint16_t /*reg*/, uint32_t /*port*/) { return 0; }
    // The last value written to the register.
    virtual uint8_t readRegister(uint16_t /*reg*/, uint32_t /*portOrCode*/) { return 0; }
    // Option index = position in ChipInfo::options, plus documented extras.
    // A switch is on when value > 0.
    virtual void setParam(uint64_t index, float value) = 0;
    virtual void reserved12() {}
    // Adds `frames` frames at the native rate into buffers[output]; returns 0.
    virtual int render(int32_t** buffers, uint64_t frames) = 0;
    // Mixed output as 16-bit samples; mono chips ignore b.
    virtual void renderInt16(int16_t* /*a*/, int16_t* /*b*/, uint64_t /*frames*/) {}
    virtual int reserved15() { return 0; }
    virtual int reserved16() { return 0; }
    virtual int reserved17() { return 0; }
    virtual void setOutputOffset(uint32_t /*firstOutput*/) {}
    virtual int reserved19() { return 0; }
    // Visualiser state; 0 (neutral) for emulators that have none.
    virtual uint32_t getVoiceState(uint32_t /*kind*/, uint32_t /*channel*/, uint32_t /*op*/) { return 0; }
    virtual uint8_t getRegisterShadow(uint32_t /*index*/) { return 0; }
    virtual void reserved22() {}
};
