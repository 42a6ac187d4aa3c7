// The firmware export of the DSP range (14336 reads) against a simulated
// module that answers at once, with no pause before each command: what is
// measured is the read loop, the Intel HEX text and the buffered file writes.
#include "app/MainForm.h"
#include "device/KorvoDriver.h"
#include "log/KvoLog.h"
#include "sim/SimControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <hidapi.h>

namespace {

QString ExportFile;

void BM_ExportDspRange(benchmark::State& state) {
    zadirsim::Reset();
    zadirsim::Plug();
    auto window = std::make_unique<TfrmMain>(QStringList{});
    QElapsedTimer wait;
    wait.start();
    while (!window->FDeviceAttached && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!window->FDeviceAttached) {
        state.SkipWithError("simulated module did not attach");
        return;
    }
    window->SetDeviceStatus(0);
    CommandDelayMs = 0;
    for (auto _ : state) {
        if (!window->ExportData('D', ExportFile)) {
            state.SkipWithError("export failed");
            break;
        }
    }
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
    // A home of its own, so the window's documents folder and log are not the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + "/Documents").toUtf8());
    qputenv("VENDREL_UPDATE_URL", "https://127.0.0.1:9/");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ExportFile = home.filePath("export.hex");
    hid_init();
    TProgramLogScope programLog;
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    zadirsim::Reset();
    hid_exit();
    return 0;
}
