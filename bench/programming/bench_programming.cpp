// The controller step of an update run with an image covering 0x1000-0x7FFF: erase, program and
// verify passes, signing and version entry, with the module answering after 1 ms and the usual
// pause before each command. The goal is the commands' own time:
// ratio = elapsed / (commands x (CommandDelayMs + 1 ms)) <= 1.03.
#include "bench/BenchMain.h"
#include "bench/BenchRun.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "sim/SimControl.h"
#include "tests/support/SimulatedProgram.h"
#include "update/UpdateRun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t ImageStart = 0x1000;
constexpr uint32_t ImageEnd = 0x8000;

void BM_ControllerStep(benchmark::State& State) {
    zadirsim::Reset();
    zadirsim::ModuleConfig Config;
    Config.bootloader = true;
    const zadirsim::ModuleId Id = zadirsim::Plug(Config);
    zadirsim::SetAnswerLatencyMs(Id, 1);
    CommandDelayMs = 5;
    {
        TKorvoUSBDriver Driver;
        Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        if (!kvo::WaitMs(5000, [&Driver] { return Driver.DeviceAttached(); })) {
            State.SkipWithError("simulated module did not attach");
            return;
        }
        QTemporaryDir Folder;
        TUpdateFirwmareVersion Database(nullptr, Folder.path(), 2.017);
        TVersionInfo Record;
        Record.SetVersion("C001.00.001");
        Record.SetFilenamePrefix("Firmware");
        if (!WriteBenchImage(Database.VendrelDatabasePath() + Record.FullFilename(), ImageStart,
                             ImageEnd - ImageStart, 1)) {
            State.SkipWithError("image not written");
            return;
        }
        TUpdatePlan Plan;
        Plan.Model = mdPelvar;
        Plan.ImageFolder = Database.VendrelDatabasePath();
        Plan.Targets[tgController].Chosen = true;
        Plan.Targets[tgController].Record = Record;
        TVersionInfo Bundle, Controller, Dsp, Xmos;
        const TDeviceVersionRecords Records{&Bundle, &Controller, &Dsp, &Xmos};
        TUnwatchedRun Observer;
        double Commands = 0, Milliseconds = 0;
        for (auto _ : State) {
            zadirsim::ClearWrittenReports(Id);
            TUpdateRun Run(Plan, Database, Records, Observer);
            QElapsedTimer Watch;
            Watch.start();
            const TCheckResult Ok = RunSingleStep(Run, TSingleStep::Controller);
            const double Elapsed = Watch.nsecsElapsed() / 1e6;
            if (!Ok) {
                State.SkipWithError(qPrintable("controller step failed: " + Ok.Reason));
                break;
            }
            State.SetIterationTime(Elapsed / 1000.0);
            Milliseconds += Elapsed;
            Commands += static_cast<double>(zadirsim::ReceivedCommands(Id).size());
        }
        if (Commands > 0) {
            State.counters["commands"] = Commands / static_cast<double>(State.iterations());
            State.counters["ratio"] = Milliseconds / (Commands * (CommandDelayMs + 1.0));
        }
    }
    zadirsim::Reset();
}
BENCHMARK(BM_ControllerStep)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    TSimulatedProgram Program;
    QApplication App(argc, argv);
    return RunBenchmarks(argc, argv);
}
