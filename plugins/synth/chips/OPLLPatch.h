// OPLL instruments: the 8-byte register form and the decoded record that channels play.
//
//  byte  bits  field
//  0,1   7     am            (0 modulator, 1 carrier)
//        6     vib
//        5     sustained     1 sustained tone, 0 percussive tone
//        4     ksr
//        3-0   mult
//  2     7-6   modulator ksl
//        5-0   modulator tl
//  3     7-6   carrier ksl
//        4     carrier waveform (0 sine, 1 half sine)
//        3     modulator waveform
//        2-0   feedback
//  4,5   7-4   ar            (4 modulator, 5 carrier)
//        3-0   dr
//  6,7   7-4   sl
//        3-0   rr
#pragma once

#include <cstdint>

struct OPLL_PatchOperator {
    uint8_t am = 0;
    uint8_t vib = 0;
    uint8_t sustained = 0;
    uint8_t ksr = 0;
    uint8_t mult = 0;
    uint8_t ksl = 0;
    uint8_t ar = 0;
    uint8_t dr = 0;
    uint8_t sl = 0;
    uint8_t rr = 0;
    uint8_t waveform = 0;
};

struct OPLL_Patch {
    OPLL_PatchOperator op[2]; // modulator, carrier
    uint8_t tl = 0;           // modulator only
    uint8_t feedback = 0;

    // Decodes byte n (0-7) of the register form into the fields it holds.
    constexpr void setByte(unsigned n, uint8_t v)
    {
        switch (n) {
        case 0:
        case 1: {
            OPLL_PatchOperator& o = op[n];
            o.am = (v >> 7) & 1;
            o.vib = (v >> 6) & 1;
            o.sustained = (v >> 5) & 1;
            o.ksr = (v >> 4) & 1;
            o.mult = v & 0x0F;
            break;
        }
        case 2:
            op[0].ksl = v >> 6;
            tl = v & 0x3F;
            break;
        case 3:
            op[1].ksl = v >> 6;
            op[1].waveform = (v >> 4) & 1;
            op[0].waveform = (v >> 3) & 1;
            feedback = v & 7;
            break;
        case 4:
        case 5:
            op[n - 4].ar = v >> 4;
            op[n - 4].dr = v & 0x0F;
            break;
        case 6:
        case 7:
            op[n - 6].sl = v >> 4;
            op[n - 6].rr = v & 0x0F;
            break;
        default:
            break;
        }
    }
};

constexpr OPLL_Patch OPLL_decodePatch(const uint8_t* bytes)
{
    OPLL_Patch p;
    for (unsigned n = 0; n < 8; ++n)
        p.setByte(n, bytes[n]);
    return p;
}
