/*
 * Keeps a millisecond counter and a queue of callbacks, and builds the kvo waits on them. At
 * queues a callback, WaitMs runs those due by its deadline and advances the counter, and
 * RunPending drains the rest. The state is global and unlocked, so all calls belong on one thread.
 */
#include "FuzzClock.h"

#include "device/KvoWait.h"

#include <queue>
#include <vector>

namespace {

struct TEvent {
    uint64_t AtMs;
    uint64_t Order;
    std::function<void()> Run;
};

// The queue keeps its greatest element on top, so ordering by "later" puts the earliest event
// there.
struct TLater {
    bool operator()(const TEvent& A, const TEvent& B) const {
        return A.AtMs != B.AtMs ? A.AtMs > B.AtMs : A.Order > B.Order;
    }
};

uint64_t Now = 0;
uint64_t NextOrder = 0;
std::priority_queue<TEvent, std::vector<TEvent>, TLater> Events;
fuzzclock::TConditionWaits ConditionWaits;
double PauseScaleValue = 1.0;

// Runs the next event due by Deadline; false when there is none.
bool RunNext(uint64_t Deadline) {
    if (Events.empty() || Events.top().AtMs > Deadline)
        return false;
    // Taken off the queue before it runs, since Run may call At and change the queue.
    TEvent Event = Events.top();
    Events.pop();
    // An event dated in the past runs without turning the clock back.
    if (Event.AtMs > Now)
        Now = Event.AtMs;
    Event.Run();
    return true;
}

} // namespace

namespace fuzzclock {

uint64_t NowMs() {
    return Now;
}

void At(uint64_t AtMs, std::function<void()> Event) {
    Events.push({AtMs, NextOrder++, std::move(Event)});
}

void RunPending() {
    while (RunNext(UINT64_MAX)) {
    }
}

TConditionWaits TakeConditionWaits() {
    const TConditionWaits Taken = ConditionWaits;
    ConditionWaits = {};
    return Taken;
}

} // namespace fuzzclock

namespace kvo {

void WakeWaiter() {}

// Done is tested after each event and at the deadline, not on entry. From 100 with Ms 50, an event
// at 120 that fulfils it ends the wait at 120; otherwise the clock reaches 150.
bool WaitMs(unsigned Ms, const std::function<bool()>& Done) {
    const uint64_t Deadline = Now + Ms;
    if (Done)
        ++ConditionWaits.Waits;
    // One event at a time, the condition checked after each: the reader hands reports over one by one.
    while (RunNext(Deadline)) {
        if (Done && Done()) {
            ++ConditionWaits.Satisfied;
            return true;
        }
    }
    Now = Deadline;
    if (Done && Done()) {
        ++ConditionWaits.Satisfied;
        return true;
    }
    return false;
}

void SleepSteps(unsigned Count, unsigned StepMs) {
    for (unsigned I = 0; I < Count; ++I)
        WaitMs(StepMs);
}

void PauseMs(unsigned Ms) {
    // The fraction is dropped: 5 ms at scale 0.5 waits 2.
    WaitMs(static_cast<unsigned>(Ms * PauseScaleValue));
}

void SetPauseScale(double Scale) {
    PauseScaleValue = Scale;
}

double PauseScale() {
    return PauseScaleValue;
}

} // namespace kvo
