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
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "app/ZadirStyle.h"
#include "bench/BenchMain.h"
#include "bench/IdealClient.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "sim/SimControl.h"
#include "tests/hex/HexTestSupport.h"
#include "tests/support/SimulatedProgram.h"
#include "tests/support/WindowProbe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QVariantAnimation>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using zadirsim::Memory;

// The images, a few KiB each, so that the commands weigh beside the fixed pauses.
constexpr uint32_t ControllerBase = 0x1000;
constexpr uint32_t ControllerSize = 0x2000;
constexpr uint32_t DspBase = 0x10000;
constexpr uint32_t DspSize = 0x2000;
constexpr uint32_t XmosBase = 0x0000;
constexpr uint32_t XmosSize = 0x2000;
constexpr int RecordLength = 16;

// The run's fixed waits.
constexpr double LongPauseMs = 10000;
constexpr double UnansweredTimeoutMs = 10;
constexpr double RestartStepMs = 10;
constexpr double SwitchMs = UnansweredTimeoutMs + 151 * RestartStepMs;
constexpr double ResetMs = UnansweredTimeoutMs + 51 * RestartStepMs + 101 * RestartStepMs;
constexpr uint8_t ResetCode = 0x08;
constexpr uint8_t SwitchCode = 0x80;

constexpr double Goal = 1.03;

const char* const Database = R"([PROGRAMMER]
Version=2.017
CurrentHelpVersion=0
[ZADIR_UPDATE]
Version=B001.04.000
ShortVersion=14
InfoTitle=Bundle 1.4
InfoLines=1
Info1=Everything new
[PIC_FIRMWARE]
Version=C001.02.004
FilenamePrefix=Zadir Pic
[DSP_FIRMWARE]
Version=D001.01.001
FilenamePrefix=ZadirDsp
[XMOS_FIRMWARE]
Version=X002.00.002
FilenamePrefix=ZadirXmos
)";

const QString ExpectedMessage = QStringLiteral("The update completed successfully\r"
                                               "Controller firmware updated to: C001.02.004\r"
                                               "DSP firmware updated to: D001.01.001\r"
                                               "XMOS firmware updated to: X002.00.002");

Bytes Random(size_t Size, quint32 Seed) {
    QRandomGenerator Generator(Seed);
    Bytes Data(Size);
    for (uint8_t& Byte : Data)
        Byte = static_cast<uint8_t>(Generator.generate());
    return Data;
}

// Real images end their lines with CR LF.
QByteArray HexLine(uint8_t Type, uint16_t Address, const QByteArray& Data) {
    return HexRecord(Type, Address, Data) + "\r\n";
}

bool WriteHexImage(const QString& Path, uint32_t Base, const Bytes& Data) {
    QByteArray Hex;
    int UpperAddress = -1;
    for (size_t At = 0; At < Data.size(); At += RecordLength) {
        const uint32_t Address = Base + static_cast<uint32_t>(At);
        if (static_cast<int>(Address >> 16) != UpperAddress) {
            UpperAddress = static_cast<int>(Address >> 16);
            QByteArray Upper;
            Upper.append(static_cast<char>(UpperAddress >> 8));
            Upper.append(static_cast<char>(UpperAddress));
            Hex += HexLine(4, 0, Upper);
        }
        const size_t Length = std::min<size_t>(RecordLength, Data.size() - At);
        Hex += HexLine(0, static_cast<uint16_t>(Address),
                       QByteArray(reinterpret_cast<const char*>(Data.data() + At), static_cast<int>(Length)));
    }
    Hex += HexLine(1, 0, {});
    QFile File(Path);
    return File.open(QIODevice::WriteOnly) && File.write(Hex) == Hex.size();
}

// The local database of the Pelvar model with its three images; the server stays unreachable.
bool WriteLocalDatabase() {
    const QString Folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel/Pelvar/ZadIr/";
    if (!QDir().mkpath(Folder))
        return false;
    QFile File(Folder + "vendreldigin.vdl");
    if (!File.open(QIODevice::WriteOnly) || File.write(Database) < 0)
        return false;
    File.close();
    return WriteHexImage(Folder + "Zadir Pic C001.02.004.hex", ControllerBase, Random(ControllerSize, 1)) &&
           WriteHexImage(Folder + "ZadirDsp D001.01.001.hex", DspBase, Random(DspSize, 2)) &&
           WriteHexImage(Folder + "ZadirXmos X002.00.002.hex", XmosBase, Random(XmosSize, 3));
}

Bytes Entry(const std::string& Version, const std::string& Prefix) {
    Bytes Block(48, 0);
    std::copy(Version.begin(), Version.end(), Block.begin());
    std::copy(Prefix.begin(), Prefix.end(), Block.begin() + 16);
    return Block;
}

// A Pelvar module running its application, every target and the bundle one version behind.
zadirsim::ModuleId PlugOutdatedModule() {
    zadirsim::ModuleConfig Config;
    Config.serial = L"ZD1A0001";
    const zadirsim::ModuleId Id = zadirsim::Plug(Config);
    Bytes Application = Random(0x3000, 9);
    Application[6] = 0x0D;
    Application[7] = 0x60;
    zadirsim::WriteMemory(Id, Memory::Controller, ControllerBase, Application);
    const uint32_t Block = zadirsim::kVersionBlockAddress;
    Bytes Bundle(17, 0);
    Bundle[0] = 13;
    const std::string BundleText = "B001.03.000";
    std::copy(BundleText.begin(), BundleText.end(), Bundle.begin() + 1);
    zadirsim::WriteMemory(Id, Memory::Controller, Block + 0x2F, Bundle);
    zadirsim::WriteMemory(Id, Memory::Controller, Block + 0x40, Entry("C001.02.003", "Zadir Pic"));
    zadirsim::WriteMemory(Id, Memory::Controller, Block + 0x80, Entry("D001.01.000", "ZadirDsp"));
    zadirsim::WriteMemory(Id, Memory::Controller, Block + 0xC0, Entry("X002.00.001", "ZadirXmos"));
    zadirsim::SetAnswerLatencyMs(Id, 1);
    return Id;
}

// A log line of the window as it was written: when, and how many commands the module had by then.
struct TLogMark {
    double Ms;
    QString Line;
    size_t Commands;
};

// Everything the run shows while it runs, stamped on the benchmark's clock.
class TRunRecorder {
public:
    TRunRecorder(const TfrmMain& Window, zadirsim::ModuleId Id)
        : FLog(Control<QPlainTextEdit>(Window, "mmLog")), FId(Id) {
        FBlocks = FLog->blockCount();
        FLogConnection = QObject::connect(FLog, &QPlainTextEdit::textChanged, [this] { OnLogChanged(); });
        FCountdownConnection =
            QObject::connect(Control<QVariantAnimation>(Window, "faPosition"),
                             &QAbstractAnimation::stateChanged, [this](QAbstractAnimation::State State) {
                                 if (State == QAbstractAnimation::Running)
                                     FCountdownStarts.push_back(Now());
                             });
    }
    ~TRunRecorder() {
        QObject::disconnect(FLogConnection);
        QObject::disconnect(FCountdownConnection);
    }
    TRunRecorder(const TRunRecorder&) = delete;
    TRunRecorder& operator=(const TRunRecorder&) = delete;

    void Start() {
        FCommandsBefore = zadirsim::ReceivedCommands(FId).size();
        FWatch.start();
        FMarks.push_back({0, QStringLiteral("(Update pressed)"), FCommandsBefore});
    }
    void Stop() {
        FCommands = zadirsim::ReceivedCommands(FId);
        FMarks.push_back({Now(), QStringLiteral("(run returned)"), FCommands.size()});
    }
    double Now() const { return FWatch.nsecsElapsed() / 1e6; }

    const std::vector<TLogMark>& Marks() const { return FMarks; }
    const std::vector<double>& CountdownStarts() const { return FCountdownStarts; }
    // The restart commands among those the module received between two marks.
    size_t Restarts(size_t From, size_t To) const {
        size_t Result = 0;
        for (size_t I = From; I < To && I < FCommands.size(); ++I)
            if (FCommands[I] == ResetCode || FCommands[I] == SwitchCode)
                ++Result;
        return Result;
    }

private:
    void OnLogChanged() {
        const int Blocks = FLog->blockCount();
        if (Blocks == FBlocks || !FWatch.isValid())
            return;
        FBlocks = Blocks;
        FMarks.push_back(
            {Now(), FLog->document()->lastBlock().text(), zadirsim::ReceivedCommands(FId).size()});
    }

    QPlainTextEdit* FLog;
    zadirsim::ModuleId FId;
    int FBlocks = 0;
    QElapsedTimer FWatch;
    size_t FCommandsBefore = 0;
    std::vector<uint8_t> FCommands;
    std::vector<TLogMark> FMarks;
    std::vector<double> FCountdownStarts;
    QMetaObject::Connection FLogConnection, FCountdownConnection;
};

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

struct TTotals {
    double MeasuredMs = 0, FixedMs = 0, ModuleWaitMs = 0, CommandMs = 0, Commands = 0;
    // The answered commands and the restarts among the commands.
    double Answered = 0, Restarts = 0;
    double ExpectedMs() const { return FixedMs + ModuleWaitMs + CommandMs; }
};

// A transfer of the run, from the log line that starts its program pass to the one that ends its
// verify pass: the window's time for it, and the ideal client's for the same reports.
struct TTransfer {
    const char* Name;
    const char* From;
    const char* To;
};
const TTransfer Transfers[] = {
    {"controller", "Programming controller...", "Verify OK, signing application..."},
    {"dsp", "Programming DSP...", "DSP Verify OK, writing version info..."},
    {"xmos", "Programming XMOS...", "XMOS Verify OK, writing version info..."},
};
struct TTransferTimes {
    double WindowMs = 0, IdealMs = 0, Commands = 0;
};
using TTransferTotals = std::array<TTransferTimes, std::size(Transfers)>;

struct TSegment {
    double WindowMs;
    TIdealClient::TReports Reports;
};

// The reports of each transfer as the window sent them, with the window's time for them.
std::vector<TSegment> TransferSegments(const TRunRecorder& Recorder, const TIdealClient::TReports& Written,
                                       QString& Error) {
    std::vector<TSegment> Segments;
    const std::vector<TLogMark>& Marks = Recorder.Marks();
    for (const TTransfer& Transfer : Transfers) {
        const auto Find = [&Marks](const char* Line, size_t From) {
            for (size_t I = From; I < Marks.size(); ++I)
                if (Marks[I].Line == QLatin1String(Line))
                    return I;
            return Marks.size();
        };
        const size_t Start = Find(Transfer.From, 0);
        const size_t End = Find(Transfer.To, Start);
        if (End >= Marks.size() || Marks[End].Commands > Written.size()) {
            Error = QString("no transfer of the %1 in the log").arg(Transfer.Name);
            return {};
        }
        Segments.push_back({Marks[End].Ms - Marks[Start].Ms,
                            TIdealClient::TReports(Written.begin() + long(Marks[Start].Commands),
                                                   Written.begin() + long(Marks[End].Commands))});
    }
    return Segments;
}

// The same reports sent by the ideal client to a fresh module in its bootloader.
bool ReplaySegments(const std::vector<TSegment>& Segments, TTransferTotals& Times, QString& Error) {
    zadirsim::Reset();
    zadirsim::ModuleConfig Config;
    Config.bootloader = true;
    const zadirsim::ModuleId Id = zadirsim::Plug(Config);
    zadirsim::SetAnswerLatencyMs(Id, 1);
    TIdealClient Client;
    for (size_t I = 0; I < Segments.size(); ++I) {
        const double Ms = Client.Opened() ? Client.Replay(Segments[I].Reports, CommandDelayMs) : -1;
        if (Ms <= 0) {
            Error = QString("the ideal client did not get through the %1").arg(Transfers[I].Name);
            return false;
        }
        Times[I].WindowMs += Segments[I].WindowMs;
        Times[I].IdealMs += Ms;
        Times[I].Commands += double(Segments[I].Reports.size());
    }
    zadirsim::Reset();
    return true;
}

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
bool MeasureOneRun(TTotals& Totals, TTransferTotals& TransferTimes, TMemory& Memory, QString& Error) {
    zadirsim::Reset();
    const zadirsim::ModuleId Id = PlugOutdatedModule();
    auto Window = std::make_unique<TfrmMain>(QStringList{});
    Window->show();
    if (!kvo::WaitMs(10000, [&Window] { return ModuleShown(*Window); })) {
        Error = "simulated module did not attach";
        return false;
    }
    // Reads the versions now instead of at the end of the attach countdown.
    EndCountdown(*Window);
    auto* Update = Control<QPushButton>(*Window, "bUpdate");
    bool Proposed = Update->isEnabled();
    for (const char* Box : {"cbPicInstall", "cbDspInstall", "cbXmosInstall"})
        Proposed = Proposed && Control<QCheckBox>(*Window, Box)->isChecked();
    if (!Proposed) {
        Error = "the window does not propose all three targets";
        return false;
    }
    QString Message;
    SetDialogResponder([&Message](QDialog& Dialog) {
        if (auto* Box = qobject_cast<TFrmMessageDialog*>(&Dialog))
            Message = Box->LblInfo->text().replace('\n', '\r');
        return int(mrYes);
    });
    const double Attached = ResidentMiB();
    Memory.AttachedMiB = std::max(Memory.AttachedMiB, Attached);
    TRunRecorder Recorder(*Window, Id);
    Recorder.Start();
    Update->click();
    Recorder.Stop();
    Memory.GrowthMiB = std::max(Memory.GrowthMiB, ResidentMiB() - Attached);
    SetDialogResponder({});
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
    const std::vector<TSegment> Segments = TransferSegments(Recorder, zadirsim::WrittenReports(Id), Error);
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
    return ReplaySegments(Segments, TransferTimes, Error);
}

void BM_PelvarUpdateRun(benchmark::State& state) {
    CommandDelayMs = 5;
    kvo::SetPauseScale(1.0);
    if (!WriteLocalDatabase()) {
        state.SkipWithError("local database not written");
        return;
    }
    TTotals Totals;
    TTransferTotals TransferTimes{};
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
        double IdealMs = 0, IdealCommands = 0;
        for (size_t I = 0; I < std::size(Transfers); ++I) {
            const TTransferTimes& T = TransferTimes[I];
            if (T.IdealMs <= 0)
                continue;
            state.counters[std::string(Transfers[I].Name) + "_ideal_ratio"] = T.WindowMs / T.IdealMs;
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
