// The firmware export of the DSP range (14336 reads) against a simulated
// module that answers at once, with no pause before each command: what is
// measured is the menu command with its dialogs answered at once, the read
// loop, the Intel HEX text and the buffered file writes.
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "bench/BenchMain.h"
#include "device/KorvoDriver.h"
#include "sim/SimControl.h"
#include "tests/support/SimulatedProgram.h"
#include "tests/support/WindowProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <benchmark/benchmark.h>

namespace {

QString ExportFile;

void BM_ExportDspRange(benchmark::State& state) {
    zadirsim::Reset();
    zadirsim::Plug();
    auto Window = std::make_unique<TfrmMain>(QStringList{});
    QElapsedTimer Wait;
    Wait.start();
    while (!ModuleShown(*Window) && Wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!ModuleShown(*Window)) {
        state.SkipWithError("simulated module did not attach");
        return;
    }
    EndCountdown(*Window);
    CommandDelayMs = 0;
    // The save dialog names the file; the closing message tells how the export went.
    QString Outcome;
    SetDialogResponder([&Outcome](QDialog& dialog) {
        if (auto* Files = qobject_cast<QFileDialog*>(&dialog)) {
            Files->selectFile(ExportFile);
            return int(QDialog::Accepted);
        }
        Outcome = dialog.windowTitle();
        return int(mrYes);
    });
    QAction* ExportDsp = MenuAction(*Window, "miExportDspFirmware");
    for (auto _ : state) {
        Outcome.clear();
        ExportDsp->trigger();
        if (Outcome != "Information") {
            state.SkipWithError("export failed");
            break;
        }
    }
    SetDialogResponder({});
    state.counters["reads_per_s"] =
        benchmark::Counter(double(state.iterations()) * 14336, benchmark::Counter::kIsRate);
    state.counters["file_bytes"] = double(QFileInfo(ExportFile).size());
    CommandDelayMs = DefaultUsbDelayMs;
    Window.reset();
    zadirsim::Reset();
}
BENCHMARK(BM_ExportDspRange)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    TSimulatedProgram Program;
    ExportFile = Program.Home().FilePath("export.hex");
    QApplication App(argc, argv);
    return RunBenchmarks(argc, argv);
}
