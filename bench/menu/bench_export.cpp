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
    auto window = std::make_unique<TfrmMain>(QStringList{});
    QElapsedTimer wait;
    wait.start();
    while (!ModuleShown(*window) && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!ModuleShown(*window)) {
        state.SkipWithError("simulated module did not attach");
        return;
    }
    EndCountdown(*window);
    CommandDelayMs = 0;
    // The save dialog names the file; the closing message tells how the export went.
    QString outcome;
    SetDialogResponder([&outcome](QDialog& dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
            files->selectFile(ExportFile);
            return int(QDialog::Accepted);
        }
        outcome = dialog.windowTitle();
        return int(mrYes);
    });
    QAction* exportDsp = MenuAction(*window, "miExportDspFirmware");
    for (auto _ : state) {
        outcome.clear();
        exportDsp->trigger();
        if (outcome != "Information") {
            state.SkipWithError("export failed");
            break;
        }
    }
    SetDialogResponder({});
    state.counters["reads_per_s"] =
        benchmark::Counter(double(state.iterations()) * 14336, benchmark::Counter::kIsRate);
    state.counters["file_bytes"] = double(QFileInfo(ExportFile).size());
    CommandDelayMs = DefaultUsbDelayMs;
    window.reset();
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
