// Host overhead of one command: the simulated module answers at once and there
// is no pause before the command, so what is measured is the driver, the
// reader thread and the hand-over to the GUI thread.
#include "bench/BenchMain.h"
#include "device/KorvoDriver.h"
#include "sim/SimControl.h"
#include "tests/support/SimulatedProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

bool Query() {
    QString Result;
    if (!InitCommand(Result, true))
        return false;
    ActiveDriver->Fill_BufferOut(0x02);
    const bool Ok = ActiveDriver->ExecuteCommand(ActiveDriver->BufferOut(), 1000);
    EndCommand(Ok, Result);
    return Ok;
}

void BM_CommandRoundTrip(benchmark::State& state) {
    zadirsim::Reset();
    zadirsim::Plug();
    TKorvoUSBDriver Driver;
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QElapsedTimer Wait;
    Wait.start();
    while (!Driver.DeviceAttached() && Wait.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!Driver.DeviceAttached()) {
        state.SkipWithError("simulated module did not attach");
        return;
    }
    CommandDelayMs = 0;
    for (auto _ : state) {
        if (!Query()) {
            state.SkipWithError("command was not answered");
            break;
        }
    }
    state.counters["overhead_ms_per_command"] = benchmark::Counter(
        double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    CommandDelayMs = 5;
    zadirsim::Reset();
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    TScratchHome Home;
    TSimulatedBus Bus;
    QCoreApplication App(argc, argv);
    return RunBenchmarks(argc, argv);
}
