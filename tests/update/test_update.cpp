// Whole update runs: the real window, the simulated module and a real local
// HTTPS update server with firmware images and a remote database.
#include "AppTestMain.h"
#include "LocalUpdateServer.h"
#include "TestFiles.h"
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "device/KvoWait.h"

#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>

using zadirsim::Memory;
using Bytes = std::vector<uint8_t>;

namespace {

// Images: where they lie and what they hold.
constexpr uint32_t kControllerBase = 0x1000;
constexpr uint32_t kControllerSize = 0x1000;
constexpr uint32_t kDspBase = 0x10000;
constexpr uint32_t kDspSize = 0x1800;
constexpr uint32_t kXmosBase = 0x0000;
constexpr uint32_t kXmosSize = 0x1200;
constexpr uint32_t kBoardBase = 0x0000;
constexpr uint32_t kBoardSize = 0x0800;

Bytes Random(size_t size, quint32 seed) {
    QRandomGenerator generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = uint8_t(generator.generate());
    return bytes;
}

// Intel HEX written by binutils, not by us.
QString WriteHex(const QString& folder, const QString& name, const Bytes& data, uint32_t base) {
    const QString bin = folder + "/" + name + ".bin";
    QFile file(bin);
    if (!file.open(QIODevice::WriteOnly))
        return "cannot write " + bin;
    file.write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
    file.close();
    QProcess objcopy;
    objcopy.start("objcopy", {"-I", "binary", "-O", "ihex", "--change-addresses",
                              QString("0x%1").arg(base, 0, 16), bin, folder + "/" + name});
    objcopy.waitForFinished();
    QFile::remove(bin);
    return objcopy.exitCode() == 0 ? QString() : QString::fromLocal8Bit(objcopy.readAllStandardError());
}

Bytes Entry(const std::string& version, const std::string& prefix) {
    Bytes entry(48, 0);
    std::copy(version.begin(), version.end(), entry.begin());
    std::copy(prefix.begin(), prefix.end(), entry.begin() + 16);
    return entry;
}

Bytes BoardText(const std::string& version) {
    Bytes block(32, 0);
    for (size_t k = 0; k < version.size() && k < 16; ++k)
        block[2 * k] = uint8_t(version[k]);
    return block;
}

QString Text(const Bytes& bytes) {
    QString text;
    for (uint8_t b : bytes) {
        if (b == 0 || b == 0xFF)
            break;
        text.append(QChar(b));
    }
    return text;
}

bool InOrder(const QStringList& lines, const QStringList& expected, QString* missing) {
    int at = 0;
    for (const QString& line : expected) {
        while (at < lines.size() && lines[at] != line)
            ++at;
        if (at == lines.size()) {
            *missing = line;
            return false;
        }
        ++at;
    }
    return true;
}

const char* const kDatabase = R"([PROGRAMMER]
Version=2.017
CurrentHelpVersion=1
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
[PWMDAC_PIC_FIRMWARE]
Version=P001.00.003
FilenamePrefix=PwmPic
[PWMDAC_DSP_FIRMWARE]
Version=W001.00.002
FilenamePrefix=PwmDsp
)";

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT
    QTemporaryDir FWork;
    TLocalUpdateServer FUpdateServer;
    THttpsTestServer& FServer = FUpdateServer.Server();
    Bytes FController = Random(kControllerSize, 1), FDsp = Random(kDspSize, 2), FXmos = Random(kXmosSize, 3),
          FBoardController = Random(kBoardSize, 4), FBoardDsp = Random(kBoardSize, 5);
    std::unique_ptr<TfrmMain> FWindow;
    zadirsim::ModuleId FModule = 0;
    QStringList FMessages;

    QString ServerFolder(const QString& model) const { return FWork.path() + "/server/" + model + "/ZadIr"; }

    // A module of the given model carrying older firmware everywhere; with a current bundle the
    // user's own choice of targets stands, with an outdated one DSP and XMOS are always chosen.
    void PlugOutdated(const std::wstring& serial, bool bootloader, bool bundleCurrent = false) {
        zadirsim::ModuleConfig config;
        config.serial = serial;
        config.bootloader = bootloader;
        FModule = zadirsim::Plug(config);
        Bytes application = Random(0x3000, 9);
        application[6] = 0x0D;
        application[7] = 0x60;
        zadirsim::WriteMemory(FModule, Memory::Controller, 0x1000, application);
        const uint32_t block = zadirsim::kVersionBlockAddress;
        Bytes bundle(17, 0);
        bundle[0] = 13;
        const std::string text = bundleCurrent ? "B001.04.000" : "B001.03.000";
        std::copy(text.begin(), text.end(), bundle.begin() + 1);
        zadirsim::WriteMemory(FModule, Memory::Controller, block + 0x2F, bundle);
        zadirsim::WriteMemory(FModule, Memory::Controller, block + 0x40, Entry("C001.02.003", "Zadir Pic"));
        zadirsim::WriteMemory(FModule, Memory::Controller, block + 0x80, Entry("D001.01.000", "ZadirDsp"));
        zadirsim::WriteMemory(FModule, Memory::Controller, block + 0xC0, Entry("X002.00.001", "ZadirXmos"));
        zadirsim::WriteMemory(FModule, Memory::BoardController, 0x1E1A0, BoardText("P001.00.002"));
        zadirsim::WriteMemory(FModule, Memory::BoardController, 0x1E1C0, BoardText("W001.00.001"));
    }

    // The window with the module read and the server's database in use.
    void OpenWindow() {
        FWindow = std::make_unique<TfrmMain>(QStringList{});
        FWindow->show();
        QTRY_VERIFY_WITH_TIMEOUT(FWindow->FDeviceAttached && !FWindow->FAppIsBooting, 5000);
        FWindow->SetDeviceStatus(0);
        QVERIFY(FWindow->mmLog->toPlainText().contains("Firmware versions loaded:"));
        QCOMPARE(FWindow->LblOriginFirmwareUpdate->text(), QString("Vendrel database (online)"));
    }

    // The user's own choice, box by box, as clicks make it.
    void Choose(bool pic, bool dsp, bool xmos, bool pwmPic = false, bool pwmDsp = false) {
        const QList<QPair<QCheckBox*, bool>> boxes = {{FWindow->cbPicInstall, pic},
                                                      {FWindow->cbDspInstall, dsp},
                                                      {FWindow->cbXmosInstall, xmos},
                                                      {FWindow->cbPWMDACPicInstall, pwmPic},
                                                      {FWindow->cbPWMDACDspInstall, pwmDsp}};
        for (const auto& [box, checked] : boxes) {
            FWindow->FDisableIsCheckedOnce = true;
            box->setChecked(checked);
        }
        FWindow->SetUpdateEnable();
    }

    // Presses Update; returns the final message's text.
    QString RunUpdate() {
        FMessages.clear();
        if (!FWindow->bUpdate->isEnabled())
            return "Update disabled";
        QTest::mouseClick(FWindow->bUpdate, Qt::LeftButton);
        return FMessages.isEmpty() ? QString() : FMessages.last();
    }

    QStringList Log() const { return LogLines(*FWindow); }

    void CheckControllerProgrammed() {
        const Bytes memory =
            zadirsim::ReadMemory(FModule, Memory::Controller, kControllerBase, kControllerSize);
        Bytes expected = FController;
        expected[6] = 0x0D; // the signature
        expected[7] = 0x60;
        expected[0x16] = memory[0x16]; // the module's own check value
        expected[0x17] = memory[0x17];
        QVERIFY(memory == expected);
    }

    QString EntryVersion(int offset) {
        return Text(
            zadirsim::ReadMemory(FModule, Memory::Controller, zadirsim::kVersionBlockAddress + offset, 16));
    }

private slots:
    void initTestCase() {
        QVERIFY(FWork.isValid());
        QString error = FUpdateServer.Start(FWork.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const QString model : {"Pelvar", "Durnic"}) {
            const QString folder = ServerFolder(model);
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(WriteFile(folder + "/vendreldigin.vdl", kDatabase));
            for (auto [name, data, base] :
                 {std::tuple{"Zadir Pic C001.02.004.hex", &FController, kControllerBase},
                  std::tuple{"ZadirDsp D001.01.001.hex", &FDsp, kDspBase},
                  std::tuple{"ZadirXmos X002.00.002.hex", &FXmos, kXmosBase},
                  std::tuple{"PwmPic P001.00.003.hex", &FBoardController, kBoardBase},
                  std::tuple{"PwmDsp W001.00.002.hex", &FBoardDsp, kBoardBase}}) {
                error = WriteHex(folder, name, *data, base);
                QVERIFY2(error.isEmpty(), qPrintable(error));
            }
        }
        qputenv("VENDREL_UPDATE_URL", FServer.BaseUrl().toUtf8());
        SetDialogResponder([this](QDialog& dialog) {
            // The dialog shows the message's carriage returns as line breaks.
            if (auto* message = qobject_cast<TFrmMessageDialog*>(&dialog))
                FMessages.append(message->LblInfo->text().replace('\n', '\r'));
            return int(mrYes);
        });
    }
    void cleanupTestCase() {
        SetDialogResponder({});
        FUpdateServer.Stop();
    }
    void init() {
        kvo::SetPauseScale(0.02);
        FServer.SetControl(QJsonObject());
        zadirsim::Reset();
        // Every run starts without a local database, as on a new computer.
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel")
            .removeRecursively();
    }
    void cleanup() {
        FWindow.reset();
        zadirsim::Reset();
        kvo::SetPauseScale(1.0);
    }

    void pelvarEverythingWithRealTimings();
    void durnicBoard_data();
    void durnicBoard();
    void noBoxTicked();
    void failedDownload();
    void onlyDspFromApplication();
    void controllerFromBootloader();
    void failingControllerStep();
    void summaryIsCut();
    void boardBoxesIgnoredOnPelvar();
    void faults_data();
    void faults();
};

void TestUpdate::pelvarEverythingWithRealTimings() {
    kvo::SetPauseScale(1.0);
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    // Everything outdated: the automatic choice proposes all three.
    QVERIFY(FWindow->cbPicInstall->isChecked());
    QVERIFY(FWindow->cbDspInstall->isChecked());
    QVERIFY(FWindow->cbXmosInstall->isChecked());
    QElapsedTimer watch;
    watch.start();
    const QString message = RunUpdate();
    QCOMPARE(message, QString("The update completed successfully\r"
                              "Controller firmware updated to: C001.02.004\r"
                              "DSP firmware updated to: D001.01.001\r"
                              "XMOS firmware updated to: X002.00.002"));
    // Two fixed pauses of ten seconds each lie in the run.
    QVERIFY(watch.elapsed() >= 20000);
    CheckControllerProgrammed();
    QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, kDspSize) == FDsp);
    QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kXmosBase, kXmosSize) == FXmos);
    QCOMPARE(EntryVersion(0x40), QString("C001.02.004"));
    QCOMPARE(EntryVersion(0x80), QString("D001.01.001"));
    QCOMPARE(EntryVersion(0xC0), QString("X002.00.002"));
    QCOMPARE(EntryVersion(0x30), QString("B001.04.000"));
    QCOMPARE(zadirsim::ReadMemory(FModule, Memory::Controller, zadirsim::kVersionBlockAddress + 0x2F, 1)[0],
             uint8_t(14));
    QString missing;
    QVERIFY2(
        InOrder(Log(),
                {"Controller firmware \"Zadir Pic C001.02.004.hex\" downloaded",
                 "DSP firmware \"ZadirDsp D001.01.001.hex\" downloaded",
                 "Xmos firmware \"ZadirXmos X002.00.002.hex\" downloaded",
                 "Application active, switching to bootloader...", "Bootloader booting...",
                 "Device restarted, fetching info...", "Erase application...",
                 "Verify OK, signing application...",
                 "Application written successfully, writing version info...",
                 "Version update completed successfully", "Controller firmware updated to: C001.02.004",
                 "Erase DSP firmware...", "DSP firware update complete with no errors",
                 "Erase XMOS firmware...", "XMOS firware update complete with no errors",
                 "Resetting device...", "Bundleversion update complete", "Update completed successfully"},
                &missing),
        qPrintable(missing));
    QVERIFY(!FWindow->FUpdateStarted);
    // The countdown after the run reads the new versions.
    QTRY_COMPARE_WITH_TIMEOUT(FWindow->LblAttachedController->text(), QString("C001.02.004"), 15000);
    QCOMPARE(FWindow->LblAttachedBundleVersion->text(), QString("B001.04.000"));
}

void TestUpdate::durnicBoard_data() {
    QTest::addColumn<bool>("controller");
    QTest::addColumn<bool>("dsp");
    QTest::newRow("both") << true << true;
    QTest::newRow("controller alone") << true << false;
    QTest::newRow("DSP alone") << false << true;
}

void TestUpdate::durnicBoard() {
    QFETCH(bool, controller);
    QFETCH(bool, dsp);
    PlugOutdated(L"ZD120001", false);
    OpenWindow();
    Choose(false, false, false, controller, dsp);
    const QString message = RunUpdate();
    QVERIFY2(message.startsWith("The update completed successfully"), qPrintable(message));
    const Bytes boardController =
        zadirsim::ReadMemory(FModule, Memory::BoardController, kBoardBase, kBoardSize);
    const Bytes boardDsp = zadirsim::ReadMemory(FModule, Memory::BoardDsp, kBoardBase, kBoardSize);
    QCOMPARE(boardController == FBoardController, controller);
    QCOMPARE(boardDsp == FBoardDsp, dsp);
    auto boardText = [this](uint32_t address) {
        Bytes block = zadirsim::ReadMemory(FModule, Memory::BoardController, address, 32);
        Bytes chars;
        for (size_t i = 0; i < block.size(); i += 2)
            chars.push_back(block[i]);
        return Text(chars);
    };
    QCOMPARE(boardText(0x1E1A0), QString(controller ? "P001.00.003" : "P001.00.002"));
    QCOMPARE(boardText(0x1E1C0), QString(dsp ? "W001.00.002" : "W001.00.001"));
    QVERIFY(zadirsim::State(FModule).boardPresent);
    QVERIFY(!zadirsim::State(FModule).boardBootloader);
    QString missing;
    QStringList expected{"Preparing PWMDAC for programming..."};
    if (controller)
        expected << "PWMDAC controller versioninfo erased"
                 << "Writing new controller versioninfo to PWMDAC..."
                 << "PWMDAC controller versioninfo updated with P001.00.003";
    if (dsp)
        expected << "PWMDAC DSP versioninfo erased"
                 << "Writing new DSP versioninfo to PWMDAC..."
                 << "PWMDAC DSP versioninfo updated W001.00.002";
    expected << "Rebooting PWMDAC..."
             << "PWMDAC application active"
             << "Update completed successfully";
    QVERIFY2(InOrder(Log(), expected, &missing), qPrintable(missing));
    // The module's own targets were left alone.
    QCOMPARE(EntryVersion(0x40), QString("C001.02.003"));
}

void TestUpdate::noBoxTicked() {
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    // Partner DAC mode on a module without the board proposes nothing.
    FWindow->CheckOption(ZADIR_ORVAN_DAC_WORD_FOR_TESTS);
    FWindow->SetDeviceStatus(0);
    QVERIFY(!FWindow->cbPicInstall->isChecked());
    QVERIFY(!FWindow->cbDspInstall->isChecked());
    QVERIFY(!FWindow->cbXmosInstall->isChecked());
    // The outdated bundle keeps Update enabled.
    QVERIFY(FWindow->bUpdate->isEnabled());
    const std::vector<uint8_t> before = zadirsim::ReceivedCommands(FModule);
    FServer.ClearRequests();
    QCOMPARE(RunUpdate(), QString("The update completed successfully\r"));
    QCOMPARE(FServer.Requests().filter(".hex").size(), 0);
    // Nothing was programmed: only queries and reads reached the module.
    const std::vector<uint8_t> after = zadirsim::ReceivedCommands(FModule);
    for (size_t i = before.size(); i < after.size(); ++i)
        QVERIFY2(after[i] == 0x02 || after[i] == 0x07 || after[i] == 0x10,
                 qPrintable(QString::number(after[i])));
    QCOMPARE(EntryVersion(0x30), QString("B001.03.000"));
}

void TestUpdate::failedDownload() {
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    FServer.SetControl({{"status", QJsonObject{{"/Pelvar/ZadIr/ZadirDsp D001.01.001.hex", 500}}}});
    FServer.ClearRequests();
    const size_t before = zadirsim::ReceivedCommands(FModule).size();
    QCOMPARE(RunUpdate(), QString("The update FAILED. Check log!\rfirmware download failure"));
    // The other chosen files were still fetched, and nothing reached the module.
    QVERIFY(FServer.Requests().contains("GET /Pelvar/ZadIr/ZadirXmos%20X002.00.002.hex"));
    QCOMPARE(zadirsim::ReceivedCommands(FModule).size(), before);
    QVERIFY(Log().contains("Failed download DSP firmware \"ZadirDsp D001.01.001.hex\""));
    QVERIFY(FWindow->bUpdate->isEnabled());
}

void TestUpdate::onlyDspFromApplication() {
    PlugOutdated(L"ZD1A0001", false, true);
    OpenWindow();
    Choose(false, true, false);
    const QString message = RunUpdate();
    QCOMPARE(message, QString("The update completed successfully\rDSP firmware updated to: D001.01.001"));
    const std::vector<uint8_t> commands = zadirsim::ReceivedCommands(FModule);
    QVERIFY(std::find(commands.begin(), commands.end(), 0x80) == commands.end());
    QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, kDspSize) == FDsp);
    QCOMPARE(EntryVersion(0x30), QString("B001.04.000"));
    QString missing;
    QVERIFY2(InOrder(Log(), {"Erase DSP firmware...", "Resetting device...", "Bundleversion update complete"},
                     &missing),
             qPrintable(missing));
}

void TestUpdate::controllerFromBootloader() {
    PlugOutdated(L"ZD1A0001", true, true);
    OpenWindow();
    QVERIFY(FWindow->FBootloaderAttached);
    Choose(true, false, false);
    QElapsedTimer watch;
    watch.start();
    const QString message = RunUpdate();
    QCOMPARE(message,
             QString("The update completed successfully\rController firmware updated to: C001.02.004"));
    QVERIFY(!Log().contains("Bootloader booting..."));
    CheckControllerProgrammed();
}

void TestUpdate::failingControllerStep() {
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    zadirsim::CorruptReadBack(FModule, Memory::Controller, kControllerBase + 0x200);
    const QString message = RunUpdate();
    QCOMPARE(message,
             QString("The update FAILED. Check log!\rController firmare update FAILED: verify failure"));
    QString missing;
    QVERIFY2(InOrder(Log(),
                     {"Verify failed", "Controller firmare update FAILED: verify failure",
                      "Skipped bundleversion update", "Update failed"},
                     &missing),
             qPrintable(missing));
    QVERIFY(!Log().contains("Erase DSP firmware..."));
    // The module was still reset, and the entry stays marked erased.
    const std::vector<uint8_t> commands = zadirsim::ReceivedCommands(FModule);
    QVERIFY(std::find(commands.begin(), commands.end(), 0x08) != commands.end());
    QCOMPARE(
        Text(zadirsim::ReadMemory(FModule, Memory::Controller, zadirsim::kVersionBlockAddress + 0x50, 32)),
        QString("Erased"));
}

void TestUpdate::summaryIsCut() {
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    FWindow->FUpdateResultStr.clear();
    for (int i = 0; i < 6; ++i)
        FWindow->AddToResultStr(QString(50, QChar('a' + i)));
    QCOMPARE(FWindow->FUpdateResultStr.size(), 255);
    QVERIFY(FWindow->FUpdateResultStr.startsWith(QString(50, QChar('a')) + "\r"));
}

void TestUpdate::boardBoxesIgnoredOnPelvar() {
    PlugOutdated(L"ZD1A0001", false, true);
    OpenWindow();
    Choose(false, false, false);
    // Ticked behind the window's back: a module without the board hides and clears them itself.
    for (QCheckBox* box : {FWindow->cbPWMDACPicInstall, FWindow->cbPWMDACDspInstall}) {
        const QSignalBlocker quiet(box);
        box->setChecked(true);
    }
    FWindow->CheckOption(ZADIR_SUPERUSER_WORD_FOR_TESTS);
    FWindow->SetUpdateEnable();
    QCOMPARE(RunUpdate(), QString("The update completed successfully\r"));
    // Module without the board: no relay command went out.
    const std::vector<uint8_t> commands = zadirsim::ReceivedCommands(FModule);
    QVERIFY(std::find(commands.begin(), commands.end(), 0x10) == commands.end());
    QVERIFY(!Log().contains("Preparing PWMDAC for programming..."));
}

void TestUpdate::faults_data() {
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("summary"); // empty: the run succeeds
    QTest::addColumn<QString>("logLine");
    QTest::newRow("download") << "download"
                              << "firmware download failure"
                              << "Failed download Xmos firmware \"ZadirXmos X002.00.002.hex\"";
    QTest::newRow("bootloader switch") << "switch"
                                       << ""
                                       << "Failed to start bootloader...";
    QTest::newRow("erase") << "erase"
                           << "Controller firmare update FAILED: erase failure"
                           << "Update failed";
    QTest::newRow("program") << "program"
                             << "Controller firmare update FAILED: program failure"
                             << "Programming aborted";
    QTest::newRow("verify") << "verify"
                            << "Controller firmare update FAILED: verify failure"
                            << "Verify failed";
    QTest::newRow("sign") << "sign"
                          << "Controller firmare update FAILED: program failure"
                          << "Failed to sign application, erasing device...";
    // The 0x05 writes of a controller step: the erased mark, 86 packets of the 4 KiB image, the version.
    QTest::newRow("version write") << "versionWrite"
                                   << "Controller firmare update FAILED: write version failure"
                                   << "Failed to write application version info...";
    QTest::newRow("bundle write, which the run lets pass") << "bundleWrite"
                                                           << "success"
                                                           << "Controller firmware updated to: C001.02.004";
    QTest::newRow("DSP erase") << "dsp"
                               << "DSP firmware update FAILED: erase failure"
                               << "Failed to erase DSP firmware";
    QTest::newRow("XMOS verify") << "xmos"
                                 << "XMOS firmware update FAILED: verify failure"
                                 << "XMOS verify failed";
    QTest::newRow("board prepare") << "boardPrepare"
                                   << ""
                                   << "Failed to start PWMDAC bootloader...";
    QTest::newRow("board verify") << "boardVerify"
                                  << "PWMDAC controller firmware update FAILED: verify failure"
                                  << "Verify failed";
}

void TestUpdate::faults() {
    QFETCH(QString, phase);
    QFETCH(QString, summary);
    QFETCH(QString, logLine);
    const bool board = phase.startsWith("board");
    const bool single = board || phase == "dsp" || phase == "xmos" || phase == "bundleWrite";
    PlugOutdated(board ? L"ZD120001" : L"ZD1A0001", false, single);
    OpenWindow();
    if (board)
        Choose(false, false, false, true, true);
    else if (single)
        Choose(phase == "bundleWrite", phase == "dsp", phase == "xmos");
    if (phase == "download")
        FServer.SetControl({{"break", QJsonObject{{"/Pelvar/ZadIr/ZadirXmos X002.00.002.hex", 100}}}});
    else if (phase == "switch")
        zadirsim::NeverReturnAfterRestart(FModule);
    else if (phase == "erase")
        zadirsim::DropAnswerTo(FModule, 0x04, 1);
    else if (phase == "program")
        zadirsim::DropAnswerTo(FModule, 0x05, 10);
    else if (phase == "verify")
        zadirsim::CorruptReadBack(FModule, Memory::Controller, kControllerBase + 0xFFF);
    else if (phase == "versionWrite")
        zadirsim::DropAnswerTo(FModule, 0x05, 88);
    else if (phase == "bundleWrite")
        zadirsim::DropAnswerTo(FModule, 0x05, 89);
    else if (phase == "sign")
        zadirsim::DropAnswerTo(FModule, 0x09, 2);
    else if (phase == "dsp")
        zadirsim::DropAnswerTo(FModule, 0x0A, 3);
    else if (phase == "xmos")
        zadirsim::CorruptReadBack(FModule, Memory::ExternalFlash, kXmosBase + 0x10);
    else if (phase == "boardPrepare")
        zadirsim::SetBoardRefusesBootloader(FModule, true);
    else if (phase == "boardVerify")
        zadirsim::CorruptReadBack(FModule, Memory::BoardController, kBoardBase + 0x20);

    const QString message = RunUpdate();
    if (summary == "success") {
        QCOMPARE(message, "The update completed successfully\r" + logLine);
        QVERIFY(!Log().contains("Bundleversion update complete"));
        QCOMPARE(EntryVersion(0x40), QString("C001.02.004"));
    } else {
        QCOMPARE(message, "The update FAILED. Check log!\r" + summary);
        QVERIFY2(Log().filter(logLine).size() >= 1, qPrintable(logLine));
    }
    QVERIFY(!FWindow->FUpdateStarted);
    QVERIFY(!FWindow->FUpdateActive);
    if (phase == "switch")
        return; // the module is gone for good
    // The window accepts a new run and the module still answers.
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->FDeviceAttached, 5000);
    Choose(true, false, false);
    QVERIFY(FWindow->bUpdate->isEnabled());
    QString result;
    QVERIFY(KDLL_SwitchToBootloader(result) || zadirsim::State(FModule).bootloader);
    QTRY_VERIFY_WITH_TIMEOUT(zadirsim::State(FModule).onBus && zadirsim::State(FModule).bootloader, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(KDLL_AskDeviceInfo(result), 5000);
    QVERIFY(FWindow->FBootloaderAttached);
}

ZADIR_WINDOW_TEST_MAIN(TestUpdate)
#include "test_update.moc"
