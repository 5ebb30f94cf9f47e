/*
 * Turns a channel's stream of control changes into whole parameter entries. feed moves the
 * channel's state from one half of the number to the matching other half and on to a data byte,
 * then lets dispatch report the entry. Before a data byte has arrived, a controller that does not
 * fit the current state throws away what was gathered, so the messages of one number must not be
 * interleaved with other controllers on that channel.
 */
#include "RpnParser.h"

namespace QSB {

void RpnParser::feed(uint8_t channel, uint8_t cc, uint8_t value)
{
    const uint8_t ch = channel & 0x0F;
    cc &= 0x7F;
    value &= 0x7F;
    XrpnChannelState& s = m_channels[ch];
    // The halves of a number may come in either order; registered is passed as true only by the
    // step that completes 101 with 100 or 100 with 101.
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
            s = XrpnChannelState();
        }
        break;
    case DataMsb:
        // The run 101=0, 100=1, 6=64, 38=0 ends here with number 1, msb 64 and lsb 0; with another
        // controller in place of 38, lsb stays 0.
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

void RpnParser::dispatch(uint8_t ch)
{
    // Reset before calling out, so a listener that feeds the parser sees it idle.
    const XrpnChannelState s = m_channels[ch];
    m_channels[ch] = XrpnChannelState();
    const uint16_t number = static_cast<uint16_t>(s.numberMsb * 128 + s.numberLsb);
    if (!m_listener)
        return;
    if (s.isRegistered)
        m_listener->rpn(ch, number, s.dataMsb, s.dataLsb);
    else
        m_listener->nrpn(ch, number, s.dataMsb, s.dataLsb);
}

} // namespace QSB
