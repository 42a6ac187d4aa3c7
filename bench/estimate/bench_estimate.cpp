// How well the run's time estimate holds: whole runs of every kind against the simulated module,
// with full-size images and every pause and wait at its real length. The figure is the estimate
// that the user first sees, when the first stage starts, against the time the run then took:
//
//   estimate_ratio = shown / measured                                goal: 0.85 to 1.15
//
// where measured is Program() from its call to its return. Beside it stands the estimate once the
// first programming stage begins (the time passed since Program's call plus what is then left),
// by when the module has answered the run's first commands. The slower answers show whether the
// estimate follows the module rather than a fixed pace. Each stage's estimate and actual length go
// to stderr. One run of each kind: the program takes about 11 minutes.
#include "bench/BenchMain.h"
#include "bench/BenchRun.h"
#include "common/ZadirProduct.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "firmware/VersionBlock.h"
#include "sim/SimControl.h"
#include "tests/support/SimulatedProgram.h"
#include "update/UpdateRun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using zadirsim::Memory;

constexpr double GoalLow = 0.85;
constexpr double GoalHigh = 1.15;

// The images as released ones fill their targets: the controller's application area, DSP blocks
// 1 and 2, XMOS block 0, and 32 KiB for each of the board's memories, in 16-byte records.
struct TImage {
    TTarget Target;
    const char* Version;
    const char* Prefix;
    uint32_t Base;
    uint32_t Size;
};
constexpr TImage kImages[] = {
    {tgController, "C001.02.004", "Zadir Pic", 0x1000, 0x7000},
    {tgDsp, "D001.01.001", "ZadirDsp", 0x10000, 0x20000},
    {tgXmos, "X002.00.002", "ZadirXmos", 0x0000, 0x10000},
    {tgPwmDacController, "P001.00.003", "PwmPic", 0x0000, 0x8000},
    {tgPwmDacDsp, "W001.00.002", "PwmDsp", 0x0000, 0x8000},
};

// One kind of run: the module as it stands before it, what the run installs, how fast it answers.
struct TCase {
    bool Durnic;
    // Runs its bootloader, without an application.
    bool Bootloader;
    bool Controller, Dsp, Xmos, PwmDacController, PwmDacDsp;
    unsigned AnswerMs;
    bool Chosen(TTarget Target) const {
        switch (Target) {
        case tgController:
            return Controller;
        case tgDsp:
            return Dsp;
        case tgXmos:
            return Xmos;
        case tgPwmDacController:
            return PwmDacController;
        case tgPwmDacDsp:
            return PwmDacDsp;
        case tgBundle:
            break;
        }
        return false;
    }
    bool ModuleTargets() const { return Controller || Dsp || Xmos; }
};

constexpr TCase kPelvar1{false, false, true, true, true, false, false, 1};
constexpr TCase kPelvar5{false, false, true, true, true, false, false, 5};
constexpr TCase kPelvar10{false, false, true, true, true, false, false, 10};
constexpr TCase kDurnic1{true, false, true, true, true, true, true, 1};
constexpr TCase kBoardOnly1{true, false, false, false, false, true, true, 1};
constexpr TCase kBootloader1{false, true, true, true, true, false, false, 1};

std::vector<uint8_t> VersionEntry(const std::string& Version, const std::string& Prefix) {
    std::vector<uint8_t> Entry(48, 0);
    std::copy(Version.begin(), Version.end(), Entry.begin());
    std::copy(Prefix.begin(), Prefix.end(), Entry.begin() + 16);
    return Entry;
}

// The board keeps its version texts one character in every second byte.
std::vector<uint8_t> BoardText(const std::string& Version) {
    std::vector<uint8_t> Text(32, 0);
    for (size_t K = 0; K < Version.size() && K < 16; ++K)
        Text[2 * K] = uint8_t(Version[K]);
    return Text;
}

// A module one version behind everywhere, running its signed application; or, in its bootloader,
// one whose application is gone, its controller flash and version block erased.
zadirsim::ModuleId PlugModule(const TCase& Case) {
    zadirsim::ModuleConfig Config;
    Config.serial = Case.Durnic ? L"ZD120001" : L"ZD1A0001";
    Config.bootloader = Case.Bootloader;
    Config.applicationPresent = !Case.Bootloader;
    const zadirsim::ModuleId Id = zadirsim::Plug(Config);
    if (!Case.Bootloader) {
        std::vector<uint8_t> Application(0x3000, 0x5A);
        Application[6] = 0x0D;
        Application[7] = 0x60;
        zadirsim::WriteMemory(Id, Memory::Controller, 0x1000, Application);
        const uint32_t Block = zadirsim::kVersionBlockAddress;
        std::vector<uint8_t> Bundle(17, 0);
        const std::string BundleVersion = "B001.03.000";
        Bundle[0] = 13;
        std::copy(BundleVersion.begin(), BundleVersion.end(), Bundle.begin() + 1);
        zadirsim::WriteMemory(Id, Memory::Controller, Block + 0x2F, Bundle);
        zadirsim::WriteMemory(Id, Memory::Controller, Block + 0x40, VersionEntry("C001.02.003", "Zadir Pic"));
        zadirsim::WriteMemory(Id, Memory::Controller, Block + 0x80, VersionEntry("D001.01.000", "ZadirDsp"));
        zadirsim::WriteMemory(Id, Memory::Controller, Block + 0xC0, VersionEntry("X002.00.001", "ZadirXmos"));
    }
    if (Case.Durnic) {
        zadirsim::WriteMemory(Id, Memory::BoardController, 0x1E1A0, BoardText("P001.00.002"));
        zadirsim::WriteMemory(Id, Memory::BoardController, 0x1E1C0, BoardText("W001.00.001"));
    }
    zadirsim::SetAnswerLatencyMs(Id, Case.AnswerMs);
    return Id;
}

// What the run shows of its stages, stamped on the clock that starts just before Program.
class TEstimateWatch : public TUnwatchedRun {
public:
    void Start() { FClock.start(); }
    void RunLog(const QString& Line) override { FLog << Line; }
    void RunStage(const TRunTimeline& Timeline) override {
        const double Now = double(FClock.nsecsElapsed()) / 1e6;
        if (!FMarks.empty())
            FMarks.back().ActualMs = Now - FMarks.back().StartMs;
        if (Timeline.Finished() || Timeline.Current() < 0)
            return;
        const TRunStage& Stage = Timeline.Stages()[size_t(Timeline.Current())];
        if (!FShownMs)
            FShownMs = Timeline.LeftMs();
        if (Stage.Programming && !FAtProgrammingMs)
            FAtProgrammingMs = Now + Timeline.LeftMs();
        FMarks.push_back({Stage.Label, Stage.EstimateMs, Now, 0});
    }

    std::optional<double> ShownMs() const { return FShownMs; }
    std::optional<double> AtProgrammingMs() const { return FAtProgrammingMs; }

    void PrintLog() const {
        for (const QString& Line : FLog)
            std::fprintf(stderr, "  | %s\n", qPrintable(Line));
    }
    void PrintStages() const {
        std::fprintf(stderr, "  %-52s %10s %10s\n", "stage", "estimate", "actual");
        for (const TMark& Mark : FMarks)
            std::fprintf(stderr, "  %-52s %10u %10.0f\n", qPrintable(Mark.Label), Mark.EstimateMs,
                         Mark.ActualMs);
    }

private:
    struct TMark {
        QString Label;
        unsigned EstimateMs;
        double StartMs, ActualMs;
    };
    QElapsedTimer FClock;
    std::optional<double> FShownMs, FAtProgrammingMs;
    std::vector<TMark> FMarks;
    QStringList FLog;
};

void BM_Estimate(benchmark::State& State, const TCase& Case) {
    zadirsim::Reset();
    CommandDelayMs = DefaultUsbDelayMs;
    PlugModule(Case);
    QTemporaryDir Folder;
    TUpdateFirwmareVersion Database(nullptr, Folder.path(), 2.017);
    TUpdatePlan Plan;
    Plan.Model = Case.Durnic ? mdDurnic : mdPelvar;
    Plan.ImageFolder = Database.VendrelDatabasePath();
    for (const TImage& Image : kImages) {
        if (!Case.Chosen(Image.Target))
            continue;
        TVersionInfo Record;
        Record.SetVersion(Image.Version);
        Record.SetFilenamePrefix(Image.Prefix);
        if (!WriteBenchImage(Plan.ImageFolder + Record.FullFilename(), Image.Base, Image.Size,
                             1 + uint32_t(Image.Target))) {
            State.SkipWithError("image not written");
            return;
        }
        Plan.Targets[Image.Target].Chosen = true;
        Plan.Targets[Image.Target].Record = Record;
    }
    if (Case.ModuleTargets()) {
        TVersionInfo Bundle;
        Bundle.SetVersion("B001.04.000");
        Bundle.SetShortVersion(14);
        Plan.Bundle = Bundle;
    }
    auto Driver = std::make_unique<TKorvoUSBDriver>();
    Driver->Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    if (!kvo::WaitMs(5000, [&Driver] { return Driver->DeviceAttached(); })) {
        State.SkipWithError("the simulated module did not attach");
        return;
    }
    Plan.Serial = Driver->AttachedProductSerialNumber();
    // The version block as the window reads it when the module attaches; an erased one reads as
    // defaults, which is what a module without its application gives.
    TVersionInfo Bundle, Controller, Dsp, Xmos;
    const TDeviceVersionRecords Records{&Bundle, &Controller, &Dsp, &Xmos};
    GetDeviceFirmwareInfo(Records);

    double ShownMs = 0, AtProgrammingMs = 0, MeasuredMs = 0;
    for (auto _ : State) {
        State.PauseTiming();
        TEstimateWatch Watch;
        TUpdateRun Run(Plan, Database, Records, Watch);
        const bool Prepared = Run.Prepare().Succeeded;
        State.ResumeTiming();
        QElapsedTimer Clock;
        Watch.Start();
        Clock.start();
        const bool Ok = Prepared && Run.Program().Succeeded;
        MeasuredMs = double(Clock.nsecsElapsed()) / 1e6;
        Watch.PrintStages();
        if (!Ok) {
            Watch.PrintLog();
            QString Summary = Run.Summary().Text();
            State.SkipWithError(qPrintable("the run failed: " + Summary.replace('\r', "; ")));
            break;
        }
        if (!Watch.ShownMs() || !Watch.AtProgrammingMs()) {
            State.SkipWithError("the run showed no estimate, or no programming stage");
            break;
        }
        ShownMs = *Watch.ShownMs();
        AtProgrammingMs = *Watch.AtProgrammingMs();
    }
    Driver.reset();
    zadirsim::Reset();
    if (MeasuredMs <= 0 || ShownMs <= 0)
        return;
    const double Ratio = ShownMs / MeasuredMs;
    State.counters["shown_ms"] = ShownMs;
    State.counters["measured_ms"] = MeasuredMs;
    State.counters["estimate_ratio"] = Ratio;
    State.counters["at_programming_ms"] = AtProgrammingMs;
    State.counters["estimate_ratio_at_programming"] = AtProgrammingMs / MeasuredMs;
    State.counters["answer_ms"] = Case.AnswerMs;
    State.SetLabel(Ratio >= GoalLow && Ratio <= GoalHigh ? "within the goal of 0.85-1.15"
                                                         : "OUTSIDE the goal of 0.85-1.15");
}

#define ESTIMATE_CASE(Name, Case)                                                                            \
    BENCHMARK_CAPTURE(BM_Estimate, Name, Case)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)

ESTIMATE_CASE(pelvar_1ms, kPelvar1);
ESTIMATE_CASE(pelvar_5ms, kPelvar5);
ESTIMATE_CASE(pelvar_10ms, kPelvar10);
ESTIMATE_CASE(durnic_1ms, kDurnic1);
ESTIMATE_CASE(board_only_1ms, kBoardOnly1);
ESTIMATE_CASE(bootloader_1ms, kBootloader1);

} // namespace

int main(int argc, char** argv) {
    TSimulatedProgram Program;
    QApplication App(argc, argv);
    return RunBenchmarks(argc, argv);
}
