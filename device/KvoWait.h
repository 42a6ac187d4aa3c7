// Every wait of the program goes through here: the GUI thread sleeps in short
// steps and processes pending events after each, so device hand-overs, timers
// and user input are served while a command or an update step waits.
#pragma once

#include <functional>

namespace kvo {

// Worker threads call this after posting a hand-over to the GUI thread, so that
// a wait in progress wakes at once instead of at the end of its current step.
void WakeWaiter();

// Waits up to `Ms` milliseconds, processing pending events whenever woken, at
// least every 20 ms, and once at the end; returns early as soon as `Done` (when
// given) holds.
// Returns whether `Done` held.
bool WaitMs(unsigned Ms, const std::function<bool()>& Done = {});

// `Count` times: sleep `StepMs`, then process pending events.
void SleepSteps(unsigned Count, unsigned StepMs);

// The long fixed pauses of an update run. Tests may shorten them through
// SetPauseScale; every other wait keeps its real length.
void PauseMs(unsigned Ms);
void SetPauseScale(double Scale);
double PauseScale();

} // namespace kvo
