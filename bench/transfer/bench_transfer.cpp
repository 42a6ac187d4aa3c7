// The program's own share of every transfer: each programming step (erase, program and verify
// passes, version entry) and each export runs through the program, and then the very reports it
// sent are sent again by an ideal client (bench/IdealClient.h) in the same process and the same
// minute, with the same pause before each command. The module answers after 1 ms.
//
//   ratio = the program's time / the ideal client's time            goal: <= 1.02
//
// With no pause before the commands ("Use USB Delay" off), the program pass of the controller is
// measured in bytes per second against the ideal client's:      goal: >= 0.9 of its rate.
#include "bench/BenchMain.h"
#include "bench/BenchRun.h"
#include "bench/IdealClient.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "firmware/FirmwareExport.h"
#include "sim/SimControl.h"
#include "tests/support/SimulatedProgram.h"
#include "update/UpdateRun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

constexpr unsigned kAnswerLatencyMs = 1;

// Where each target's image lies, and how much of it the benchmark writes: the controller's whole
// application area, 64 KiB of the external flash, 16 KiB of the board's memories (whose packets
// are smaller).
struct TImage {
    TTarget Target;
    const char* Version;
    uint32_t Base;
    uint32_t Size;
};
constexpr TImage kImages[] = {
    {tgController, "C001.00.001", 0x1000, 0x7000}, {tgDsp, "D001.00.001", 0x10000, 0x10000},
    {tgXmos, "X001.00.001", 0x0000, 0x10000},      {tgPwmDacController, "P001.00.001", 0x0000, 0x4000},
    {tgPwmDacDsp, "W001.00.001", 0x0000, 0x4000},
};

// A module of the Durnic model, and the program's driver attached to it: for the module's own
// targets and the exports the module runs its bootloader; for the board's it runs its application,
// with the board in its bootloader and its front transmission stopped, as the run leaves them.
class TBench {
public:
    explicit TBench(bool Board) {
        zadirsim::Reset();
        zadirsim::ModuleConfig Config;
        Config.serial = L"ZD120001";
        Config.bootloader = !Board;
        Config.boardBootloader = Board;
        Config.frontTransmission = !Board;
        FModule = zadirsim::Plug(Config);
        zadirsim::SetAnswerLatencyMs(FModule, kAnswerLatencyMs);
    }
    ~TBench() {
        FDriver.reset();
        zadirsim::Reset();
    }

    bool Attach() {
        FDriver = std::make_unique<TKorvoUSBDriver>();
        FDriver->Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        return kvo::WaitMs(5000, [this] { return FDriver->DeviceAttached(); });
    }
    // The program's driver lets the module go, so that the ideal client alone hears its answers.
    void Detach() { FDriver.reset(); }
    zadirsim::ModuleId Module() const { return FModule; }

private:
    zadirsim::ModuleId FModule = 0;
    std::unique_ptr<TKorvoUSBDriver> FDriver;
};

// Runs Work through the program, then its reports through the ideal client; adds both times.
bool Measure(benchmark::State& State, TBench& Bench, unsigned PauseMs, const std::function<bool()>& Work,
             double& ProgramMs, double& IdealMs, double& Commands) {
    CommandDelayMs = PauseMs;
    zadirsim::ClearWrittenReports(Bench.Module());
    QElapsedTimer Watch;
    Watch.start();
    if (!Work()) {
        State.SkipWithError("the program's transfer failed");
        return false;
    }
    const double Program = double(Watch.nsecsElapsed()) / 1e6;
    const TIdealClient::TReports Reports = zadirsim::WrittenReports(Bench.Module());
    Bench.Detach();
    double Ideal = -1;
    {
        TIdealClient Client;
        if (Client.Opened())
            Ideal = Client.Replay(Reports, PauseMs);
    }
    if (Ideal <= 0 || !Bench.Attach()) {
        State.SkipWithError("the ideal client did not get through");
        return false;
    }
    State.SetIterationTime(Program / 1000.0);
    ProgramMs += Program;
    IdealMs += Ideal;
    Commands += double(Reports.size());
    return true;
}

void Report(benchmark::State& State, double ProgramMs, double IdealMs, double Commands) {
    if (IdealMs <= 0)
        return;
    const double Iterations = double(State.iterations());
    State.counters["commands"] = Commands / Iterations;
    State.counters["program_ms"] = ProgramMs / Iterations;
    State.counters["ideal_ms"] = IdealMs / Iterations;
    State.counters["ratio"] = ProgramMs / IdealMs;
}

// The plan of one target's step, with its image in Folder.
TUpdatePlan PlanFor(const TImage& Image, const QString& Folder) {
    TUpdatePlan Plan;
    Plan.Model = mdDurnic;
    Plan.ImageFolder = Folder;
    TVersionInfo Record;
    Record.SetVersion(Image.Version);
    Record.SetFilenamePrefix("Bench");
    Plan.Targets[Image.Target].Chosen = true;
    Plan.Targets[Image.Target].Record = Record;
    return Plan;
}

void BM_Programming(benchmark::State& State) {
    const TImage& Image = kImages[State.range(0)];
    const unsigned PauseMs = unsigned(State.range(1));
    const bool Board = TargetInfo(Image.Target).PwmDac;
    TBench Bench(Board);
    QTemporaryDir Folder;
    TUpdateFirwmareVersion Database(nullptr, Folder.path(), 2.017);
    const TUpdatePlan Plan = PlanFor(Image, Database.VendrelDatabasePath());
    if (!Bench.Attach() ||
        !WriteBenchImage(Database.VendrelDatabasePath() + Plan.Targets[Image.Target].Record->FullFilename(),
                         Image.Base, Image.Size, 1 + uint32_t(Image.Target))) {
        State.SkipWithError("no module or no image");
        return;
    }
    State.SetLabel(TargetInfo(Image.Target).Key);
    TVersionInfo Bundle, Controller, Dsp, Xmos;
    const TDeviceVersionRecords Records{&Bundle, &Controller, &Dsp, &Xmos};
    TUnwatchedRun Observer;
    double ProgramMs = 0, IdealMs = 0, Commands = 0;
    for (auto _ : State) {
        TUpdateRun Run(Plan, Database, Records, Observer);
        const auto Step = [&Run, Target = Image.Target] {
            switch (Target) {
            case tgController:
                return RunSingleStep(Run, TSingleStep::Controller).Ok;
            case tgDsp:
                return RunSingleStep(Run, TSingleStep::Dsp).Ok;
            case tgXmos:
                return RunSingleStep(Run, TSingleStep::Xmos).Ok;
            case tgPwmDacController:
                return RunSingleStep(Run, TSingleStep::BoardController).Ok;
            case tgPwmDacDsp:
                return RunSingleStep(Run, TSingleStep::BoardDsp).Ok;
            case tgBundle:
                break;
            }
            return false;
        };
        if (!Measure(State, Bench, PauseMs, Step, ProgramMs, IdealMs, Commands))
            break;
    }
    Report(State, ProgramMs, IdealMs, Commands);
    if (PauseMs == 0 && ProgramMs > 0)
        State.counters["rate_share"] = IdealMs / ProgramMs;
    CommandDelayMs = 5;
}
BENCHMARK(BM_Programming)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {5}})
    ->Args({0, 0})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void BM_Export(benchmark::State& State) {
    const TTarget Target = static_cast<TTarget>(State.range(0));
    TBench Bench(false);
    QTemporaryDir Folder;
    if (!Bench.Attach()) {
        State.SkipWithError("no module");
        return;
    }
    State.SetLabel(TargetInfo(Target).Key);
    const QString File = Folder.filePath("export.hex");
    double ProgramMs = 0, IdealMs = 0, Commands = 0;
    for (auto _ : State) {
        const auto Export = [&] { return bool(ExportTargetFirmware(Target, File, nullptr)); };
        if (!Measure(State, Bench, 5, Export, ProgramMs, IdealMs, Commands))
            break;
    }
    Report(State, ProgramMs, IdealMs, Commands);
}
BENCHMARK(BM_Export)
    ->Arg(tgController)
    ->Arg(tgXmos)
    ->Arg(tgDsp)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    TSimulatedProgram Program;
    QApplication App(argc, argv);
    return RunBenchmarks(argc, argv);
}
