// Assembles registered and non-registered parameter numbers from runs of control
// changes, one state machine per MIDI channel. An entry is delivered when the
// controller after its first data byte arrives; the number is forgotten afterwards.
// Header-only: the synth framework and the engine's sample instrument share it.
#pragma once

#include "FrameworkConfig.h"

#include <cstdint>

namespace QSB {

// Receives finished entries from RpnParser::dispatch, synchronously, inside the feed call that
// completed them. A listener must implement rpn but may leave nrpn alone, in which case
// non-registered entries go nowhere.
class XRPNListener {
public:
    virtual ~XRPNListener() = default;
    virtual void rpn(uint64_t channel, uint16_t number, uint8_t msb, uint8_t lsb) = 0;
    virtual void nrpn(uint64_t, uint16_t, uint8_t, uint8_t) {}
};

// What one channel has gathered so far. Assigning a default-constructed value is how the parser
// starts over, so these defaults must describe an idle channel: state 0 is Idle, and the number
// 127/127 is the MIDI null parameter, meaning that none is selected.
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
    // The four states after Idle name the half of the number that has arrived, which tells feed
    // the one controller that may follow. DataMsb and DataLsb likewise say which data byte is in
    // and which may still join it.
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

    // Not owned, and may be null: entries are then still consumed and the state reset, but nothing
    // is reported.
    XRPNListener* m_listener;
    XrpnChannelState m_channels[kMidiChannels];
};

inline void RpnParser::feed(uint8_t channel, uint8_t cc, uint8_t value)
{
    const uint8_t ch = channel & 0x0F;
    cc &= 0x7F;
    value &= 0x7F;
    XrpnChannelState& s = m_channels[ch];
    auto select = [&s](bool msb, uint8_t v, uint8_t next, bool registered) {
        (msb ? s.numberMsb : s.numberLsb) = v;
        s.state = next;
        s.isRegistered = registered ? 1 : 0;
    };
    switch (s.state) {
    case Idle:
        if (cc == 101)
            select(true, value, RpnMsb, false);
        else if (cc == 100)
            select(false, value, RpnLsb, false);
        else if (cc == 99)
            select(true, value, NrpnMsb, false);
        else if (cc == 98)
            select(false, value, NrpnLsb, false);
        else if (cc == 121)
            s = XrpnChannelState();
        break;
    case RpnMsb:
        if (cc == 100)
            select(false, value, NumberComplete, true);
        else
            s = XrpnChannelState();
        break;
    case RpnLsb:
        if (cc == 101)
            select(true, value, NumberComplete, true);
        else
            s = XrpnChannelState();
        break;
    case NrpnMsb:
        if (cc == 98)
            select(false, value, NumberComplete, false);
        else
            s = XrpnChannelState();
        break;
    case NrpnLsb:
        if (cc == 99)
            select(true, value, NumberComplete, false);
        else
            s = XrpnChannelState();
        break;
    case NumberComplete:
        if (cc == 6) {
            s.dataMsb = value;
            s.state = DataMsb;
        } else if (cc == 38) {
            s.dataLsb = value;
            s.state = DataLsb;
        } else {
            // Only 6 or 38 may follow a complete number. Data increment and decrement (96 and 97)
            // land here too and drop the selection.
            s = XrpnChannelState();
        }
        break;
    case DataMsb:
        if (cc == 38)
            s.dataLsb = value;
        dispatch(ch);
        break;
    case DataLsb:
        if (cc == 6)
            s.dataMsb = value;
        dispatch(ch);
        break;
    default:
        s = XrpnChannelState();
        break;
    }
}

inline void RpnParser::dispatch(uint8_t ch)
{
    // Reset before calling out, so a listener that feeds the parser sees it idle.
    const XrpnChannelState s = m_channels[ch];
    m_channels[ch] = XrpnChannelState();
    // Seven bits come from each half: 1 and 8 give 1 * 128 + 8 = 136, and the largest pair, 127
    // and 127, gives 16383, which fits 16 bits.
    const uint16_t number = static_cast<uint16_t>(s.numberMsb * 128 + s.numberLsb);
    if (!m_listener)
        return;
    if (s.isRegistered)
        m_listener->rpn(ch, number, s.dataMsb, s.dataLsb);
    else
        m_listener->nrpn(ch, number, s.dataMsb, s.dataLsb);
}

} // namespace QSB
