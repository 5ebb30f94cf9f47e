/*
 * Checks the pedal state machine of one key against a full table of transitions, then along
 * typical playing sequences. Each event moves the state and returns an action: Start, Release or
 * None. Events are numbered 0 to 5 and states 0 to 10, and these numbers index the table directly.
 */
#include "KeyPedalState.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tessiv::Vexa;

namespace {
using A = KeyPedalAction;
constexpr int X = -1; // the event leaves the state alone

struct Cell {
    // Implicit on purpose of the table below: {2} means state 2 without an action, and {X} no
    // change at all.
    constexpr Cell(int n, A a = A::None) : next(n), action(a) {}
    int next;
    A action;
};

// Next state and action for every (state, event): KeyDown, KeyUp, SustainUp,
// SustainDown, SostenutoUp, SostenutoDown.
const Cell kExpected[11][6] = {
    {{1, A::Start}, {X}, {X}, {2}, {X}, {X}},
    {{X}, {0, A::Release}, {X}, {8}, {X}, {6}},
    {{8, A::Start}, {X}, {0}, {X}, {X}, {4}},
    {{6, A::Start}, {X}, {X}, {4}, {0}, {X}},
    {{7, A::Start}, {X}, {3}, {X}, {2}, {X}},
    {{6}, {X}, {X}, {9}, {0, A::Release}, {X}},
    {{X}, {5}, {X}, {7}, {1}, {X}},
    {{X}, {9}, {6}, {X}, {8}, {X}},
    {{X}, {10}, {1}, {X}, {X}, {7}},
    {{7}, {X}, {5}, {X}, {10}, {X}},
    {{8}, {X}, {0, A::Release}, {X}, {X}, {9}},
};
} // namespace

TEST(KeyPedalState, EveryCellOfTheTable)
{
    for (int s = 0; s <= 10; ++s)
        for (int e = 0; e <= 5; ++e) {
            // A fresh object with its state written directly tests each cell by itself, whatever
            // events would lead there.
            KeyPedalState k;
            k.state = s;
            const A got = k.handle(e);
            const Cell& want = kExpected[s][e];
            EXPECT_EQ(k.state, want.next == X ? s : want.next) << s << "," << e;
            EXPECT_EQ(got, want.next == X ? A::None : want.action) << s << "," << e;
        }
}

TEST(KeyPedalState, SequencesAndResets)
{
    struct Case {
        std::vector<int> events;
        std::vector<int> states;
        std::vector<A> actions;
    };
    // With sustain down, KeyUp goes from 8 to 10 without an action, and the Release comes with
    // SustainUp. Sostenuto pressed in state 0 is ignored, so the next key ends at its KeyUp.
    const Case cases[] = {
        {{KeyDown, KeyUp}, {1, 0}, {A::Start, A::Release}},
        {{KeyDown, SustainDown, KeyUp, SustainUp}, {1, 8, 10, 0}, {A::Start, A::None, A::None, A::Release}},
        {{KeyDown, SostenutoDown, KeyUp, SostenutoUp}, {1, 6, 5, 0}, {A::Start, A::None, A::None, A::Release}},
        {{SostenutoDown, KeyDown, KeyUp}, {0, 1, 0}, {A::None, A::Start, A::Release}},
        {{SustainDown, SostenutoDown, SustainUp, KeyDown, KeyUp},
         {2, 4, 3, 6, 5},
         {A::None, A::None, A::None, A::Start, A::None}},
    };
    for (const Case& c : cases) {
        KeyPedalState k;
        k.reset(false, false);
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(k.handle(c.events[i]), c.actions[i]) << i;
            EXPECT_EQ(k.state, c.states[i]) << i;
        }
    }
    KeyPedalState k;
    k.reset(true, true);
    EXPECT_EQ(k.state, KeyPedalState::BothPedalsArmed);
    // Sostenuto held without sustain arms nothing at a reset.
    k.reset(false, true);
    EXPECT_EQ(k.state, KeyPedalState::Idle);
    k.reset(true, false);
    EXPECT_EQ(k.state, KeyPedalState::SustainArmed);
    // Out-of-range events and states change nothing.
    EXPECT_EQ(k.handle(6), A::None);
    // 6 and -1 are the nearest values on either side of the valid events.
    EXPECT_EQ(k.handle(-1), A::None);
    EXPECT_EQ(k.state, KeyPedalState::SustainArmed);
}
