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

uint64_t WakeCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_wakeCount;
}

// Sleeps until `deadline` or until a worker calls WakeWaiter after `seen` was
// read; returns the wake count to wait against next.
uint64_t SleepUntil(Clock::time_point deadline, uint64_t seen) {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_wake.wait_until(lock, deadline, [seen] { return g_wakeCount != seen; });
    return g_wakeCount;
}

void ProcessEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

void WakeWaiter() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_wakeCount;
    }
    g_wake.notify_all();
}

bool WaitMs(unsigned ms, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // Reading the count before processing closes the gap in which a hand-over
    // could be posted after the processing but before the sleep.
    uint64_t seen = WakeCount();
    for (;;) {
        ProcessEvents();
        if (done && done())
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        if (deadline - now > kAwakeTail)
            seen = SleepUntil(deadline - kAwakeTail, seen);
        else
            std::this_thread::yield();
    }
}

void SleepSteps(unsigned count, unsigned stepMs) {
    for (unsigned i = 0; i < count; ++i)
        WaitMs(stepMs);
}

void PauseMs(unsigned ms) {
    const double scaled = ms * g_pauseScale.load();
    const auto total = std::chrono::microseconds(static_cast<long long>(scaled * 1000.0));
    const auto deadline = Clock::now() + total;
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        WaitMs(static_cast<unsigned>(std::min<long long>(10, std::max<long long>(1, left.count()))));
    }
}

void SetPauseScale(double scale) {
    g_pauseScale = scale;
}
double PauseScale() {
    return g_pauseScale;
}

} // namespace kvo
