// The window's other transfers against the ideal client, painting included: the PWM DAC board's
// two images in a Durnic update run, and the three firmware exports of the File menu. Each runs
// through the window (on a virtual X server when scripts/bench finds one), then its reports are
// sent again by the ideal client to a fresh module in the same state (bench/WindowRun.h). The
// module answers after 1 ms, the pause before each command is the usual 5 ms.
//
//   <transfer>_ideal_ratio = the window's time / the ideal client's time      goal: <= 1.02
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "app/ZadirStyle.h"
#include "bench/BenchMain.h"
#include "bench/BenchModule.h"
#include "bench/WindowRun.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "firmware/Targets.h"
#include "sim/SimControl.h"
#include "tests/support/SimulatedProgram.h"
#include "tests/support/WindowProbe.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned kPauseMs = 5;

// The board's images fill their 32 KiB, as real ones do.
constexpr uint32_t BoardBase = 0x0000;
constexpr uint32_t BoardSize = 0x8000;

const QString BoardMessage = QStringLiteral("The update completed successfully\r"
                                            "PWMDAC controller firmware updated to: P001.00.003\r"
                                            "PWMDAC DSP firmware updated to: W001.00.002");

const std::vector<TTransfer> BoardTransfers = {
    {"pwmdac-controller", "Programming PWMDAC controller...", "Verify OK"},
    {"pwmdac-dsp", "Programming PWMDAC DSP's...", "Verify OK"},
};

// The local database of the Durnic model with the board's two images.
bool WriteDurnicDatabase() {
    return WriteBenchDatabase("Durnic", {{"PwmPic P001.00.003.hex", BoardBase, BoardSize, 4},
                                         {"PwmDsp W001.00.002.hex", BoardBase, BoardSize, 5}});
}

const wchar_t* const DurnicSerial = L"ZD120001";

// A Durnic module whose own firmware is current and whose board carries older images than the
// database offers: the run that the window proposes programs the board alone.
zadirsim::ModuleId PlugDurnicModule() {
    return PlugBenchModule(DurnicSerial, {"B001.04.000", "C001.02.004", "D001.01.001", "X002.00.002",
                                          "P001.00.002", "W001.00.001"});
}

void BM_BoardUpdateRun(benchmark::State& State) {
    const unsigned PauseMs = unsigned(State.range(0));
    CommandDelayMs = PauseMs;
    kvo::SetPauseScale(1.0);
    if (!WriteDurnicDatabase()) {
        State.SkipWithError("local database not written");
        return;
    }
    std::vector<TTransferTimes> Times;
    for (auto _ : State) {
        zadirsim::Reset();
        const zadirsim::ModuleId Id = PlugDurnicModule();
        QString Error;
        std::unique_ptr<TfrmMain> Window = OpenBenchWindow(Error);
        if (!Window) {
            State.SkipWithError(qPrintable(Error));
            break;
        }
        if (!ProposesExactly(*Window, [](TTarget Target) { return TargetInfo(Target).PwmDac; })) {
            State.SkipWithError("the window does not propose the board alone");
            break;
        }
        TRunRecorder Recorder(*Window, Id);
        const QString Message = PressUpdate(*Window, Recorder);
        State.SetIterationTime(Recorder.Marks().back().Ms / 1000.0);
        if (Message != BoardMessage) {
            std::fprintf(stderr, "%s\n", qPrintable(LogText(*Window)));
            State.SkipWithError(qPrintable("the run did not succeed (its log is above): " + Message));
            break;
        }
        const std::vector<TSegment> Segments = TransferSegments(Recorder, Id, BoardTransfers, Error);
        Window.reset();
        zadirsim::ModuleConfig Config;
        Config.serial = DurnicSerial;
        Config.boardBootloader = true;
        Config.frontTransmission = false;
        if (Segments.empty() || !ReplaySegments(Segments, BoardTransfers, Config, Times, Error)) {
            State.SkipWithError(qPrintable(Error));
            break;
        }
    }
    ReportTransfers(State, BoardTransfers, Times, PauseMs);
    CommandDelayMs = kPauseMs;
}
// With the usual pause, and without one.
BENCHMARK(BM_BoardUpdateRun)
    ->Arg(kPauseMs)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

struct TExport {
    const char* Name;
    const char* Action;
};
const TExport Exports[] = {
    {"controller", "miExportControllerFirmware"},
    {"dsp", "miExportDspFirmware"},
    {"xmos", "miExportXmosFirmware"},
};

// One export from the File menu, its dialogs answered at once: the save dialog names the file,
// the closing message must be the one of a finished export.
void BM_WindowExport(benchmark::State& State) {
    const TExport& Export = Exports[State.range(0)];
    CommandDelayMs = kPauseMs;
    const std::vector<TTransfer> Transfers = {{Export.Name, "", ""}};
    const QString File =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/bench-export.hex";
    std::vector<TTransferTimes> Times;
    for (auto _ : State) {
        zadirsim::Reset();
        const zadirsim::ModuleId Id = zadirsim::Plug();
        zadirsim::SetAnswerLatencyMs(Id, kBenchAnswerLatencyMs);
        QString Error;
        std::unique_ptr<TfrmMain> Window = OpenBenchWindow(Error);
        if (!Window) {
            State.SkipWithError(qPrintable(Error));
            break;
        }
        QString Outcome;
        SetDialogResponder([&Outcome, &File](QDialog& Dialog) {
            if (auto* Files = qobject_cast<QFileDialog*>(&Dialog)) {
                Files->selectFile(File);
                return int(QDialog::Accepted);
            }
            Outcome = Dialog.windowTitle();
            return int(mrYes);
        });
        TRunRecorder Recorder(*Window, Id);
        Recorder.Start(QStringLiteral("(export chosen)"));
        MenuAction(*Window, Export.Action)->trigger();
        Recorder.Stop();
        SetDialogResponder({});
        State.SetIterationTime(Recorder.Marks().back().Ms / 1000.0);
        if (Outcome != "Information") {
            State.SkipWithError("the export failed");
            break;
        }
        const std::vector<TSegment> Segments = TransferSegments(Recorder, Id, Transfers, Error);
        Window.reset();
        if (Segments.empty() ||
            !ReplaySegments(Segments, Transfers, zadirsim::ModuleConfig(), Times, Error)) {
            State.SkipWithError(qPrintable(Error));
            break;
        }
    }
    ReportTransfers(State, Transfers, Times, kPauseMs);
    QFile::remove(File);
}
BENCHMARK(BM_WindowExport)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    TSimulatedProgram Program;
    QApplication App(argc, argv);
    ApplyZadirStyle(App);
    return RunBenchmarks(argc, argv);
}
