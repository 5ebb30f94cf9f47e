// What the chip controller tells the plug-in that owns it. Every operation has an
// empty default so the controller can run without a plug-in (tools, tests).
#pragma once

#include <cstdint>

class ChipControllerListener {
public:
    virtual ~ChipControllerListener() = default;
    virtual void reportOwnValue(uint32_t /*index*/, float /*value*/) {}
    virtual void reportChipValue(uint32_t /*chip*/, uint32_t /*index*/, int32_t /*mode*/, float /*value*/) {}
    virtual void reportLayerValue(uint32_t /*layer*/, uint32_t /*index*/, int32_t /*mode*/, float /*value*/) {}
    virtual void reportSynthValue(uint32_t /*index*/, int32_t /*mode*/, float /*value*/) {}
    virtual void reportControlValue(uint32_t /*index*/, int32_t /*mode*/, float /*value*/) {}
    virtual void reportAutomValue(uint32_t /*slot*/, uint32_t /*index*/, int32_t /*mode*/, float /*value*/) {}
    virtual void pushEvent(uint32_t /*part*/, uint32_t /*status*/, uint32_t /*number*/, float /*value*/) {}
    virtual void parametersChanged(uint32_t /*first*/, uint32_t /*last*/) {}
    virtual void listenerReserved9() {}
    virtual void setTextA(const char* /*text*/) {}
    virtual void setTextB(const char* /*text*/) {}
    virtual void showPatchText(const char* /*text*/) {}
    virtual void publishImage(const uint8_t* /*bytes*/, uint64_t /*length*/) {}
    virtual void publishKeyInfo(const uint8_t* /*bytes128*/) {}
    virtual void publishBlock(uint32_t /*block*/, uint32_t /*a*/, uint32_t /*b*/) {}
    virtual void sendMidiOut(const void* /*record*/) {}
    virtual void setOutputGain(uint32_t /*channel*/, uint32_t /*n*/) {}
    virtual void setLowPassCutoff(uint32_t /*channel*/, float /*value*/) {}
    virtual void setHighPassCutoff(uint32_t /*channel*/, float /*value*/) {}
};
