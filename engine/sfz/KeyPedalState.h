// Per-key sustain and sostenuto bookkeeping: decides when a key's sounding notes
// end. Key events come for one key; pedal events go to all 128 keys in key order.
#pragma once

#include <cstdint>

namespace tessiv::Vexa {

enum KeyPedalEvent : int32_t {
    KeyDown = 0,
    KeyUp = 1,
    SustainUp = 2,
    SustainDown = 3,
    SostenutoUp = 4,
    SostenutoDown = 5,
};

enum class KeyPedalAction : int32_t { None = 0, Start = 1, Release = 2 };

class KeyPedalState {
public:
    enum State : int32_t {
        Idle = 0,
        KeyHeld = 1,
        SustainArmed = 2,
        SostenutoArmed = 3,
        BothPedalsArmed = 4,
        SostenutoHeld = 5,
        KeyHeldSostenuto = 6,
        KeyHeldBothPedals = 7,
        KeyHeldSustain = 8,
        BothPedalsHeld = 9,
        SustainHeld = 10,
    };

    // Pedals held across a reset come back as armed states.
    void reset(bool sustainDown, bool sostenutoDown);
    // Events a state does not list change nothing and answer None.
    KeyPedalAction handle(int32_t event);
    // The key is up and a pedal keeps its notes sounding.
    bool holdsNotes() const { return state == SostenutoHeld || state == BothPedalsHeld || state == SustainHeld; }

    int32_t state = Idle;
};

} // namespace tessiv::Vexa
