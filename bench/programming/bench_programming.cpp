// Program and verify passes of a controller image covering 0x1000-0x7FFF through the window, with
// the module answering after 1 ms and the usual pause before each command. The goal is the
// commands' own time: ratio = elapsed / (commands x (CommandDelayMs + 1 ms)) <= 1.03.
#include "app/MainForm.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "firmware/HexStreaming.h"
#include "log/KvoLog.h"
#include "sim/SimControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <hidapi.h>

#include <memory>

namespace {

constexpr uint32_t ImageStart = 0x1000;
constexpr uint32_t ImageEnd = 0x8000;
constexpr int RecordLength = 16;
const QString ImageName = QStringLiteral("Firmware C001.00.001.hex");

QByteArray HexLine(uint8_t Type, uint16_t Address, const QByteArray& Data) {
    QByteArray Record;
    Record.append(static_cast<char>(Data.size()));
    Record.append(static_cast<char>(Address >> 8));
    Record.append(static_cast<char>(Address));
    Record.append(static_cast<char>(Type));
    Record.append(Data);
    uint8_t Sum = 0;
    for (char Byte : Record)
        Sum = static_cast<uint8_t>(Sum + static_cast<uint8_t>(Byte));
    Record.append(static_cast<char>(-Sum));
    return ":" + Record.toHex().toUpper() + "\r\n";
}

// The module's bootloader commands, as the update run streams an image through them.
THexModuleTarget ModuleCommands() {
    THexModuleTarget Target;
    Target.WriteData = [](bool External, uint32_t Address, const TOperandArray& Data) {
        QString Result;
        return KDLL_WriteDeviceData(External, Address, uint8_t(Data.size()), Data, Result);
    };
    Target.ReadData = [](bool External, uint32_t Address, TOperandArray& Data) {
        QString Result;
        return KDLL_ReadDeviceData(External, Address, uint8_t(Data.size()), Data, Result);
    };
    Target.ProgramComplete = [] {
        QString Result;
        return KDLL_ProgramComplete(Result);
    };
    return Target;
}

bool WriteControllerImage(const QString& Path) {
    QByteArray Hex;
    uint32_t Seed = 1;
    for (uint32_t Address = ImageStart; Address < ImageEnd; Address += RecordLength) {
        QByteArray Data(RecordLength, 0);
        for (char& Byte : Data) {
            Seed = Seed * 1103515245u + 12345u;
            Byte = static_cast<char>(Seed >> 16);
        }
        Hex += HexLine(0, static_cast<uint16_t>(Address), Data);
    }
    Hex += HexLine(1, 0, {});
    QFile File(Path);
    return File.open(QIODevice::WriteOnly) && File.write(Hex) == Hex.size();
}

void BM_ControllerProgramAndVerify(benchmark::State& state) {
    zadirsim::Reset();
    zadirsim::ModuleConfig Config;
    Config.bootloader = true;
    const zadirsim::ModuleId Id = zadirsim::Plug(Config);
    zadirsim::SetAnswerLatencyMs(Id, 1);
    CommandDelayMs = 5;
    {
        auto Window = std::make_unique<TfrmMain>(QStringList{});
        Window->show();
        if (!kvo::WaitMs(5000, [&Window] { return Window->FDeviceAttached; })) {
            state.SkipWithError("simulated module did not attach");
            return;
        }
        // Reads the versions now instead of at the end of the attach countdown, in the middle of a pass.
        Window->SetDeviceStatus(0);
        if (!WriteControllerImage(Window->FUpdateFirwmareVersion->VendrelDatabasePath() + ImageName)) {
            state.SkipWithError("image not written");
            return;
        }
        double Commands = 0, Milliseconds = 0;
        TOperandArray Page(FirstApplicationPageSize, 0);
        THexProgressState Progress;
        for (auto _ : state) {
            zadirsim::ClearWrittenReports(Id);
            QElapsedTimer Watch;
            Watch.start();
            const QString Path = Window->FUpdateFirwmareVersion->VendrelDatabasePath() + ImageName;
            const bool Ok = UploadHexFile(ModuleCommands(), false, Path, true, Page, Progress) &&
                            UploadHexFile(ModuleCommands(), false, Path, false, Page, Progress);
            const double Elapsed = Watch.nsecsElapsed() / 1e6;
            if (!Ok) {
                state.SkipWithError("program or verify pass failed");
                break;
            }
            state.SetIterationTime(Elapsed / 1000.0);
            Milliseconds += Elapsed;
            Commands += static_cast<double>(zadirsim::ReceivedCommands(Id).size());
        }
        if (Commands > 0) {
            state.counters["commands"] = Commands / static_cast<double>(state.iterations());
            state.counters["ratio"] = Milliseconds / (Commands * (CommandDelayMs + 1.0));
        }
    }
    zadirsim::Reset();
}
BENCHMARK(BM_ControllerProgramAndVerify)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // A home of its own, so the window's documents folder and log are scratch; no update server.
    QTemporaryDir Home;
    qputenv("HOME", Home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (Home.path() + "/.config").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (Home.path() + "/Documents").toUtf8());
    qputenv("VENDREL_UPDATE_URL", "https://127.0.0.1:9/");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    hid_init();
    TProgramLogScope ProgramLogScope;
    {
        QApplication App(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    zadirsim::Reset();
    hid_exit();
    return 0;
}
