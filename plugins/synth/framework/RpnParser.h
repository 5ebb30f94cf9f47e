// Assembles registered and non-registered parameter numbers from runs of control
// changes, one state machine per MIDI channel. An entry is delivered when the
// controller after its first data byte arrives; the number is forgotten afterwards.
#pragma once

#include "FrameworkConfig.h"

#include <cstdint>

namespace QSB {

class XRPNListener {
public:
    virtual ~XRPNListener() = default;
    virtual void rpn(uint64_t channel, uint16_t number, uint8_t msb, uint8_t lsb) = 0;
    virtual void nrpn(uint64_t, uint16_t, uint8_t, uint8_t) {}
};

struct XrpnChannelState {
    uint8_t numberMsb = 127;
    uint8_t numberLsb = 127;
    uint8_t dataMsb = 0;
    uint8_t dataLsb = 0;
    uint8_t state = 0;
    uint8_t isRegistered = 0;
};

class RpnParser {
public:
    enum State : uint8_t {
        Idle = 0, RpnMsb, RpnLsb, NrpnMsb, NrpnLsb, NumberComplete, DataMsb, DataLsb
    };

    explicit RpnParser(XRPNListener* listener = nullptr) : m_listener(listener) {}
    void setListener(XRPNListener* listener) { m_listener = listener; }

    // channel 0..15, controller and value 0..127 (masked here as well).
    void feed(uint8_t channel, uint8_t controller, uint8_t value);
    const XrpnChannelState& channel(uint8_t ch) const { return m_channels[ch & 0x0F]; }

private:
    void dispatch(uint8_t ch);

    XRPNListener* m_listener;
    XrpnChannelState m_channels[kMidiChannels];
};

} // namespace QSB
