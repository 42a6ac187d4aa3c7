// Command round trips through the simulated module, the way the device layer makes them: the command
// is written on one thread and its answer arrives through a reader blocked in hid_read on another.
#include "sim/SimControl.h"

#include <hidapi.h>

#include <benchmark/benchmark.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Report = std::array<unsigned char, zadirsim::kReportSize>;

Report QueryCommand() {
    Report Command{};
    Command[1] = 0x02;
    return Command;
}

void BM_RoundTripSameThread(benchmark::State& state) {
    zadirsim::Reset();
    zadirsim::Plug();
    hid_device* Device = hid_open(zadirsim::kVendorId, zadirsim::kProductId, nullptr);
    const Report Command = QueryCommand();
    Report Answer{};
    for (auto _ : state) {
        hid_write(Device, Command.data(), Command.size());
        if (hid_read_timeout(Device, Answer.data(), Answer.size(), 1000) != zadirsim::kReportSize)
            state.SkipWithError("no answer");
    }
    hid_close(Device);
    zadirsim::Reset();
}
BENCHMARK(BM_RoundTripSameThread);

// The answer is handed from the reader thread to the writer as the device layer hands it to the GUI.
void BM_RoundTripReaderThread(benchmark::State& state) {
    zadirsim::Reset();
    zadirsim::Plug();
    hid_device* device = hid_open(zadirsim::kVendorId, zadirsim::kProductId, nullptr);
    std::mutex mutex;
    std::condition_variable answered;
    int Answers = 0;
    std::thread Reader([&] {
        Report Answer{};
        while (hid_read(device, Answer.data(), Answer.size()) >= 0) {
            std::lock_guard<std::mutex> Lock(mutex);
            ++Answers;
            answered.notify_one();
        }
    });
    const Report Command = QueryCommand();
    int Sent = 0;
    for (auto _ : state) {
        hid_write(device, Command.data(), Command.size());
        ++Sent;
        std::unique_lock<std::mutex> Lock(mutex);
        answered.wait(Lock, [&] { return Answers == Sent; });
    }
    zadirsim::Reset(); // wakes the reader with -1
    Reader.join();
    hid_close(device);
}
BENCHMARK(BM_RoundTripReaderThread)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
