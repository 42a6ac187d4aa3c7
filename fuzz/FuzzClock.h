// Virtual time for the device layer's waits. FuzzClock.cpp defines the functions of
// device/KvoWait.h, so a target that links it waits no real time: each wait moves the clock on and
// runs, in order, the events scheduled up to its end, as the GUI thread would handle the reader's
// hand-overs inside the wait. A second wait helper linked beside it fails at link time.
#pragma once

#include <cstdint>
#include <functional>

namespace fuzzclock {

uint64_t NowMs();
// Runs Event in the wait that reaches AtMs; events due at the same time run in the order given.
void At(uint64_t AtMs, std::function<void()> Event);
// Runs every event still due, as if they arrived between commands.
void RunPending();

// The waits that watch for a condition (the driver's answer waits) since the last call: how many
// there were, and how many ended because the condition held.
struct TConditionWaits {
    unsigned Waits = 0;
    unsigned Satisfied = 0;
};
TConditionWaits TakeConditionWaits();

} // namespace fuzzclock
