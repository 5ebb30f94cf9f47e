/*
 * Drives one key's pedal state from a table: the row is the current state, the column the event,
 * and the cell gives the next state and the action to return. reset picks a starting row from the
 * sustain pedal, then feeds the sostenuto pedal through handle.
 */
#include "KeyPedalState.h"

namespace tessiv::Vexa {

namespace {
struct Cell {
    int8_t next; // -1: the event leaves the state alone
    KeyPedalAction action;
};

constexpr Cell _{-1, KeyPedalAction::None};
constexpr Cell go(int8_t s) { return {s, KeyPedalAction::None}; }
constexpr Cell start(int8_t s) { return {s, KeyPedalAction::Start}; }
constexpr Cell release(int8_t s) { return {s, KeyPedalAction::Release}; }

// Rows: states 0-10; columns: KeyDown, KeyUp, SustainUp, SustainDown, SostenutoUp, SostenutoDown.
constexpr Cell kTable[11][6] = {
    {start(1), _, _, go(2), _, _},
    {_, release(0), _, go(8), _, go(6)},
    {start(8), _, go(0), _, _, go(4)},
    {start(6), _, _, go(4), go(0), _},
    {start(7), _, go(3), _, go(2), _},
    {go(6), _, _, go(9), release(0), _},
    {_, go(5), _, go(7), go(1), _},
    {_, go(9), go(6), _, go(8), _},
    {_, go(10), go(1), _, _, go(7)},
    {go(7), _, go(5), _, go(10), _},
    {go(8), _, release(0), _, _, go(9)},
};
} // namespace

void KeyPedalState::reset(bool sustainDown, bool sostenutoDown)
{
    state = sustainDown ? SustainArmed : Idle;
    if (sostenutoDown)
        handle(SostenutoDown);
}

KeyPedalAction KeyPedalState::handle(int32_t event)
{
    // state is a public field, so it is range-checked along with the event before either indexes
    // the table.
    if (state < Idle || state > SustainHeld || event < KeyDown || event > SostenutoDown)
        return KeyPedalAction::None;
    // A note under sustain: KeyDown takes 0 to 1 with Start, SustainDown leads to 8, KeyUp to 10
    // with no action, and SustainUp back to 0 with Release.
    const Cell& c = kTable[state][event];
    if (c.next < 0)
        return KeyPedalAction::None;
    state = c.next;
    return c.action;
}

} // namespace tessiv::Vexa
