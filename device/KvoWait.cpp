#include "device/KvoWait.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kvo {
namespace {

std::mutex g_mutex;
std::condition_variable g_wake;
uint64_t g_wakeCount = 0;
std::atomic<double> g_pauseScale{1.0};

using Clock = std::chrono::steady_clock;

// A sleeping thread wakes up to a tenth of a millisecond late (timer slack, scheduling),
// which every device command paid twice; the last stretch before a deadline is waited out
// awake, processing events, so that a wait ends on time.
constexpr auto kAwakeTail = std::chrono::microseconds(150);
// The longest sleep between two rounds of events: timers (the run's line, its countdown), repaints
// and input are served at least this often through every wait, also one that nothing wakes.
constexpr auto kLongestSleep = std::chrono::milliseconds(20);

uint64_t WakeCount() {
    std::lock_guard<std::mutex> Lock(g_mutex);
    return g_wakeCount;
}

// Sleeps until `deadline` or until a worker calls WakeWaiter after `seen` was
// read; returns the wake count to wait against next.
uint64_t SleepUntil(Clock::time_point Deadline, uint64_t Seen) {
    std::unique_lock<std::mutex> Lock(g_mutex);
    g_wake.wait_until(Lock, Deadline, [Seen] { return g_wakeCount != Seen; });
    return g_wakeCount;
}

void ProcessEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

void WakeWaiter() {
    {
        std::lock_guard<std::mutex> Lock(g_mutex);
        ++g_wakeCount;
    }
    g_wake.notify_all();
}

bool WaitMs(unsigned Ms, const std::function<bool()>& Done) {
    const auto Deadline = Clock::now() + std::chrono::milliseconds(Ms);
    // Reading the count before processing closes the gap in which a hand-over
    // could be posted after the processing but before the sleep.
    uint64_t Seen = WakeCount();
    for (;;) {
        ProcessEvents();
        if (Done && Done())
            return true;
        const auto Now = Clock::now();
        if (Now >= Deadline)
            return false;
        if (Deadline - Now > kAwakeTail)
            Seen = SleepUntil(std::min<Clock::time_point>(Deadline - kAwakeTail, Now + kLongestSleep), Seen);
        else
            std::this_thread::yield();
    }
}

void SleepSteps(unsigned Count, unsigned StepMs) {
    for (unsigned I = 0; I < Count; ++I)
        WaitMs(StepMs);
}

void PauseMs(unsigned Ms) {
    const double Scaled = Ms * g_pauseScale.load();
    const auto Total = std::chrono::microseconds(static_cast<long long>(Scaled * 1000.0));
    const auto Deadline = Clock::now() + Total;
    while (Clock::now() < Deadline) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
        WaitMs(static_cast<unsigned>(std::min<long long>(10, std::max<long long>(1, Left.count()))));
    }
}

void SetPauseScale(double Scale) {
    g_pauseScale = Scale;
}
double PauseScale() {
    return g_pauseScale;
}

} // namespace kvo
