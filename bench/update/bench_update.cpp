// A whole update run through the window: a Pelvar module in its application with every target
// outdated, the images in the local database, the module answering after 1 ms, the usual pause
// before each command and the run's real pauses. The goal is the run's own protocol time:
//
//   ratio = elapsed / (fixed waits + waits for the module + answered commands x (CommandDelayMs + 1 ms)
//                      + restart commands x CommandDelayMs) <= 1.03
//
// The restart commands (switch to bootloader, reset) get no answer: their ten 1 ms answer waits
// count as fixed waits. How long the run waits for the module to come back depends on the
// simulated restart and the 250 ms bus poll, so it is measured, from the window's log lines and
// the start of the status countdown that opens the until-attached wait.
//
// Then each transfer of the run (a program pass with its verify pass) is sent again by the ideal
// client (bench/WindowRun.h), and the window's time for it is divided by the ideal client's
// (goal: <= 1.02), as is the whole run with every answered command at the ideal client's pace.
// The resident memory is read with the window open and the module attached, and after the run.
#include "app/MainForm.h"
#include "app/ZadirStyle.h"
#include "bench/BenchMain.h"
#include "bench/BenchModule.h"
#include "bench/WindowRun.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "sim/SimControl.h"
#include "tests/support/SimulatedProgram.h"
#include "tests/support/WindowProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The images, 16 KiB each: about 700 commands a transfer, enough for its time to vary by less
// than a percent from run to run, and the commands weigh beside the fixed pauses.
constexpr uint32_t ControllerBase = 0x1000;
constexpr uint32_t ControllerSize = 0x4000;
constexpr uint32_t DspBase = 0x10000;
constexpr uint32_t DspSize = 0x4000;
constexpr uint32_t XmosBase = 0x0000;
constexpr uint32_t XmosSize = 0x4000;

// The run's fixed waits.
constexpr double LongPauseMs = 10000;
constexpr double UnansweredTimeoutMs = 10;
constexpr double RestartStepMs = 10;
constexpr double SwitchMs = UnansweredTimeoutMs + 151 * RestartStepMs;
constexpr double ResetMs = UnansweredTimeoutMs + 51 * RestartStepMs + 101 * RestartStepMs;

constexpr double Goal = 1.03;

const QString ExpectedMessage = QStringLiteral("The update completed successfully\r"
                                               "Controller firmware updated to: C001.02.004\r"
                                               "DSP firmware updated to: D001.01.001\r"
                                               "XMOS firmware updated to: X002.00.002");

// The local database of the Pelvar model with its three images.
bool WriteLocalDatabase() {
    return WriteBenchDatabase("Pelvar", {{"Zadir Pic C001.02.004.hex", ControllerBase, ControllerSize, 1},
                                         {"ZadirDsp D001.01.001.hex", DspBase, DspSize, 2},
                                         {"ZadirXmos X002.00.002.hex", XmosBase, XmosSize, 3}});
}

// A Pelvar module running its application, every target and the bundle one version behind.
zadirsim::ModuleId PlugOutdatedModule() {
    return PlugBenchModule(L"ZD1A0001", {"B001.03.000", "C001.02.003", "D001.01.000", "X002.00.001", "", ""});
}

// How the module waits of a phase are measured.
enum class TModuleWait {
    None,
    // The whole phase is the wait for the bootloader to attach.
    WholePhase,
    // From the countdown start of the until-attached wait to the end of the phase.
    SinceCountdown
};

// The run's phases, each ended by the first log line that begins with EndsAt.
struct TPhase {
    const char* Name;
    const char* EndsAt; // nullptr: the run's return
    double FixedMs;
    TModuleWait ModuleWait;
};

const TPhase Phases[] = {
    {"files, pause before programming", "Application active, switching to bootloader...", LongPauseMs,
     TModuleWait::None},
    {"switch to bootloader", "Bootloader booting...", SwitchMs, TModuleWait::None},
    {"wait for the bootloader", "Device restarted, fetching info...", 0, TModuleWait::WholePhase},
    {"query, controller, reset", "Controller firmware updated to: ", ResetMs, TModuleWait::None},
    {"pause before DSP and XMOS", "Erase DSP firmware...", LongPauseMs, TModuleWait::None},
    {"DSP", "Erase XMOS firmware...", 0, TModuleWait::None},
    {"XMOS, bundle version", "Resetting device...", 0, TModuleWait::None},
    {"reset, wait until attached", "Bundleversion update complete", ResetMs, TModuleWait::SinceCountdown},
    {"end of the run", "Update completed successfully", 0, TModuleWait::None},
    {"final message", nullptr, 0, TModuleWait::None},
};

struct TPhaseResult {
    const TPhase* Phase;
    double MeasuredMs, ModuleWaitMs, CommandMs;
    size_t Commands, Restarts;
    double ExpectedMs() const { return Phase->FixedMs + ModuleWaitMs + CommandMs; }
};

// Splits the recorded run into its phases; an empty result with Error set when the run took another path.
std::vector<TPhaseResult> SplitIntoPhases(const TRunRecorder& Recorder, QString& Error) {
    const std::vector<TLogMark>& Marks = Recorder.Marks();
    std::vector<TPhaseResult> Results;
    size_t At = 0;
    for (const TPhase& Phase : Phases) {
        size_t End = At + 1;
        if (Phase.EndsAt) {
            while (End + 1 < Marks.size() && !Marks[End].Line.startsWith(QLatin1String(Phase.EndsAt)))
                ++End;
            if (End + 1 >= Marks.size()) {
                Error = QString("no log line \"%1\"").arg(Phase.EndsAt);
                return {};
            }
        } else {
            End = Marks.size() - 1;
        }
        TPhaseResult Result{&Phase, Marks[End].Ms - Marks[At].Ms, 0, 0, 0, 0};
        const size_t From = Marks[At].Commands, To = Marks[End].Commands;
        Result.Commands = To - From;
        Result.Restarts = Recorder.Restarts(From, To);
        Result.CommandMs = double(Result.Commands - Result.Restarts) * (CommandDelayMs + 1.0) +
                           double(Result.Restarts) * CommandDelayMs;
        if (Phase.ModuleWait == TModuleWait::WholePhase) {
            // Whatever an event handler sent meanwhile is counted as commands already.
            Result.ModuleWaitMs = std::max(0.0, Result.MeasuredMs - Result.CommandMs);
        } else if (Phase.ModuleWait == TModuleWait::SinceCountdown) {
            double Started = -1;
            for (double Start : Recorder.CountdownStarts())
                if (Start >= Marks[At].Ms && Start <= Marks[End].Ms)
                    Started = Start;
            if (Started < 0) {
                Error = QString("no wait for the module in \"%1\"").arg(Phase.Name);
                return {};
            }
            Result.ModuleWaitMs = Marks[End].Ms - Started;
        }
        Results.push_back(Result);
        At = End;
    }
    return Results;
}

// When the module came back (its attach line) after each restart, counted from the line before it.
void PrintReturns(const std::vector<TLogMark>& Marks) {
    const QStringList Before = {"Application active, switching to bootloader...",
                                "Version update completed successfully", "Resetting device..."};
    double From = -1;
    QString FromLine;
    for (const TLogMark& Mark : Marks) {
        if (Before.contains(Mark.Line)) {
            From = Mark.Ms;
            FromLine = Mark.Line;
        } else if (From >= 0 && Mark.Line.endsWith(" connected")) {
            std::fprintf(stderr, "  module back %8.1f ms after \"%s\"\n", Mark.Ms - From,
                         qPrintable(FromLine));
            From = -1;
        }
    }
}

// Every log line of the run with the time and the commands since the line before, on request.
void PrintLogLines(const std::vector<TLogMark>& Marks) {
    if (qEnvironmentVariableIsEmpty("ZADIR_BENCH_LOG_LINES"))
        return;
    for (size_t I = 1; I < Marks.size(); ++I) {
        const double Ms = Marks[I].Ms - Marks[I - 1].Ms;
        const size_t Commands = Marks[I].Commands - Marks[I - 1].Commands;
        std::fprintf(stderr, "  %10.1f %+9.1f %5zu %+8.1f  %s\n", Marks[I].Ms, Ms, Commands,
                     Ms - double(Commands) * (CommandDelayMs + 1.0), qPrintable(Marks[I].Line));
    }
}

void PrintPhases(const std::vector<TPhaseResult>& Results, double TotalMs) {
    std::fprintf(stderr, "  %-34s %10s %10s %8s %8s %9s\n", "phase", "measured", "expected", "excess",
                 "commands", "mod.wait");
    for (const TPhaseResult& R : Results)
        std::fprintf(stderr, "  %-34s %10.1f %10.1f %8.1f %8zu %9.1f\n", R.Phase->Name, R.MeasuredMs,
                     R.ExpectedMs(), R.MeasuredMs - R.ExpectedMs(), R.Commands, R.ModuleWaitMs);
    double Expected = 0;
    for (const TPhaseResult& R : Results)
        Expected += R.ExpectedMs();
    std::fprintf(stderr, "  %-34s %10.1f %10.1f %8.1f\n", "whole run", TotalMs, Expected, TotalMs - Expected);
}

// Each transfer of the run, from the log line that starts its program pass to the one that ends
// its verify pass.
const std::vector<TTransfer> Transfers = {
    {"controller", "Programming controller...", "Verify OK, signing application..."},
    {"dsp", "Programming DSP...", "DSP Verify OK, writing version info..."},
    {"xmos", "Programming XMOS...", "XMOS Verify OK, writing version info..."},
};

struct TTotals {
    double MeasuredMs = 0, FixedMs = 0, ModuleWaitMs = 0, CommandMs = 0, Commands = 0;
    // The answered commands and the restarts among the commands.
    double Answered = 0, Restarts = 0;
    double ExpectedMs() const { return FixedMs + ModuleWaitMs + CommandMs; }
};

// The resident memory of this process, in MiB; 0 where it cannot be read.
double ResidentMiB() {
    QFile Status(QStringLiteral("/proc/self/status"));
    if (!Status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& Line : Status.readAll().split('\n'))
        if (Line.startsWith("VmRSS:"))
            return Line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct TMemory {
    // With the window open and the module attached, before the run; the most a run added to it.
    double AttachedMiB = 0, GrowthMiB = 0;
};

// One run on a fresh module and window, then its transfers through the ideal client; false with
// Error set when it could not be measured.
bool MeasureOneRun(TTotals& Totals, std::vector<TTransferTimes>& TransferTimes, TMemory& Memory,
                   QString& Error) {
    zadirsim::Reset();
    const zadirsim::ModuleId Id = PlugOutdatedModule();
    std::unique_ptr<TfrmMain> Window = OpenBenchWindow(Error);
    if (!Window)
        return false;
    if (!ProposesExactly(*Window, [](TTarget Target) { return !TargetInfo(Target).PwmDac; })) {
        Error = "the window does not propose all three targets";
        return false;
    }
    const double Attached = ResidentMiB();
    Memory.AttachedMiB = std::max(Memory.AttachedMiB, Attached);
    TRunRecorder Recorder(*Window, Id);
    const QString Message = PressUpdate(*Window, Recorder);
    Memory.GrowthMiB = std::max(Memory.GrowthMiB, ResidentMiB() - Attached);
    const double MeasuredMs = Recorder.Marks().back().Ms;
    if (Message != ExpectedMessage) {
        std::fprintf(stderr, "%s\n", qPrintable(LogText(*Window)));
        Error = "the run did not succeed (its log is above): " + Message;
        return false;
    }
    const std::vector<TPhaseResult> Results = SplitIntoPhases(Recorder, Error);
    if (Results.empty())
        return false;
    PrintLogLines(Recorder.Marks());
    PrintPhases(Results, MeasuredMs);
    PrintReturns(Recorder.Marks());
    const std::vector<TSegment> Segments = TransferSegments(Recorder, Id, Transfers, Error);
    if (Segments.empty())
        return false;
    Totals.MeasuredMs += MeasuredMs;
    for (const TPhaseResult& R : Results) {
        Totals.FixedMs += R.Phase->FixedMs;
        Totals.ModuleWaitMs += R.ModuleWaitMs;
        Totals.CommandMs += R.CommandMs;
        Totals.Commands += double(R.Commands);
        Totals.Answered += double(R.Commands - R.Restarts);
        Totals.Restarts += double(R.Restarts);
    }
    Window.reset();
    zadirsim::ModuleConfig Bootloader;
    Bootloader.bootloader = true;
    return ReplaySegments(Segments, Transfers, Bootloader, TransferTimes, Error);
}

void BM_PelvarUpdateRun(benchmark::State& state) {
    CommandDelayMs = 5;
    kvo::SetPauseScale(1.0);
    if (!WriteLocalDatabase()) {
        state.SkipWithError("local database not written");
        return;
    }
    TTotals Totals;
    std::vector<TTransferTimes> TransferTimes;
    TMemory Memory;
    for (auto _ : state) {
        const double Before = Totals.MeasuredMs;
        QString Error;
        if (!MeasureOneRun(Totals, TransferTimes, Memory, Error)) {
            state.SkipWithError(qPrintable(Error));
            break;
        }
        state.SetIterationTime((Totals.MeasuredMs - Before) / 1000.0);
    }
    const double Runs = double(state.iterations());
    if (Runs > 0 && Totals.ExpectedMs() > 0) {
        const double Ratio = Totals.MeasuredMs / Totals.ExpectedMs();
        state.counters["ratio"] = Ratio;
        state.counters["measured_ms"] = Totals.MeasuredMs / Runs;
        state.counters["expected_ms"] = Totals.ExpectedMs() / Runs;
        state.counters["fixed_ms"] = Totals.FixedMs / Runs;
        state.counters["module_wait_ms"] = Totals.ModuleWaitMs / Runs;
        state.counters["commands"] = Totals.Commands / Runs;
        state.counters["command_ms"] = Totals.CommandMs / Runs;
        state.SetLabel(Ratio <= Goal ? "within the goal of 1.03" : "ABOVE the goal of 1.03");
        state.counters["rss_attached_mib"] = Memory.AttachedMiB;
        state.counters["rss_run_growth_mib"] = Memory.GrowthMiB;
        // Against the ideal client: each transfer as it was, and the whole run with every answered
        // command at the ideal client's pace.
        ReportTransfers(state, Transfers, TransferTimes, CommandDelayMs);
        double IdealMs = 0, IdealCommands = 0;
        for (const TTransferTimes& T : TransferTimes) {
            IdealMs += T.IdealMs;
            IdealCommands += T.Commands;
        }
        if (IdealCommands > 0) {
            const double IdealRun = Totals.FixedMs + Totals.ModuleWaitMs +
                                    Totals.Answered * IdealMs / IdealCommands +
                                    Totals.Restarts * CommandDelayMs;
            state.counters["run_ideal_ratio"] = Totals.MeasuredMs / IdealRun;
        }
    }
}
BENCHMARK(BM_PelvarUpdateRun)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    TSimulatedProgram Program;
    QApplication App(argc, argv);
    ApplyZadirStyle(App);
    return RunBenchmarks(argc, argv);
}
