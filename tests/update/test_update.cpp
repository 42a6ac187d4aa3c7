// Whole update runs: the real window, the simulated module and a real local
// HTTPS update server with firmware images and a remote database.
#include "AppTestMain.h"
#include "UpdateRig.h"
#include "device/KorvoCommands.h"

#include <QProgressBar>

#include <array>
#include <optional>

using namespace updaterig;

// Each test follows one order: plug a simulated module with old versions, open the window, tick
// boxes, set up the fault if there is one, then call RunUpdate, which drives the whole run and
// returns the final message. The checks then compare that message with what the simulator holds
// (memory, version texts, received commands) and with the window's log. The module, window and
// server belong to the rig and are shared by the steps, so a fault has to be set before RunUpdate,
// or be tied to a log line that appears while it runs.
class TestUpdate : public QObject, public TUpdateRig {
    Q_OBJECT
private slots:
    void initTestCase() { StartRig(); }
    void cleanupTestCase() { StopRig(); }
    // Qt Test calls init and cleanup around each data row as well as each plain test, so a row
    // starts with its own run set up and cannot lean on the module or window of the row before it.
    void init() { InitRun(); }
    void cleanup() { CleanupRun(); }

    void pelvarEverythingWithRealTimings();
    void durnicBoard_data();
    void durnicBoard();
    void noBoxTicked();
    void failedDownload();
    void onlyDspFromApplication();
    void controllerFromBootloader();
    void failingControllerStep();
    void summaryKeepsEveryLine();
    void boardBoxesIgnoredOnPelvar();
    void faults_data();
    void faults();
    void refusedImage_data();
    void refusedImage();
    void anotherModuleMidRun_data();
    void anotherModuleMidRun();
    void secondRunRightAfterTheFirst();
    void programmingBarOnEachRow();
};

void TestUpdate::pelvarEverythingWithRealTimings() {
    // Pauses have to run at their full length here, because the elapsed time is checked below.
    // With shortened pauses a correct run would end well before 20 seconds.
    kvo::SetPauseScale(1.0);
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    // Everything outdated: the automatic choice proposes all three.
    for (TTarget Target : {tgController, tgDsp, tgXmos})
        QVERIFY(InstallBox(Target)->isChecked());
    // The clock starts once the window is open, so the time for opening it and reading the old
    // versions does not count towards the 20 seconds.
    QElapsedTimer Watch;
    Watch.start();
    const QString Message = RunUpdate();
    // The summary has one line per installed target, split by '\r', in the order of installation.
    // The bundle version changes in this run too, as the check on entry 0x30 shows, but a
    // successful bundle write adds no line.
    QCOMPARE(Message, QString("The update completed successfully\r"
                              "Controller firmware updated to: C001.02.004\r"
                              "DSP firmware updated to: D001.01.001\r"
                              "XMOS firmware updated to: X002.00.002"));
    // Two fixed pauses of ten seconds each lie in the run.
    QVERIFY(Watch.elapsed() >= 20000);
    // The message alone proves little, so the simulated memory is compared byte by byte with the
    // served images, and the version texts are read from the module itself, not from the window's
    // labels.
    CheckControllerProgrammed();
    QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, FSizes.Dsp) == FDsp);
    QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kXmosBase, FSizes.Xmos) == FXmos);
    QCOMPARE(EntryVersion(0x40), QString("C001.02.004"));
    QCOMPARE(EntryVersion(0x80), QString("D001.01.001"));
    QCOMPARE(EntryVersion(0xC0), QString("X002.00.002"));
    QCOMPARE(EntryVersion(0x30), QString("B001.04.000"));
    QCOMPARE(zadirsim::ReadMemory(FModule, Memory::Controller, zadirsim::kVersionBlockAddress + 0x2F, 1)[0],
             uint8_t(14));
    // InOrder looks for the lines in the given sequence and names the one it could not find in
    // Missing. The sequence matters as much as the texts: downloads come before the switch to the
    // bootloader, signing comes after the verify, and the bundle version is written after the
    // reset.
    QString Missing;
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
                &Missing),
        qPrintable(Missing));
    // The window takes a new run while the old versions still show.
    QVERIFY(UpdateButton()->isEnabled());
    // The countdown after the run reads the new versions, and nothing is left to update.
    QTRY_COMPARE_WITH_TIMEOUT(Shown("LblAttachedController"), QString("C001.02.004"), 15000);
    // The bundle label is read once the controller label has changed, as until then the window
    // still shows the old versions.
    QCOMPARE(Shown("LblAttachedBundleVersion"), QString("B001.04.000"));
    QVERIFY(!UpdateButton()->isEnabled());
}

// A row's two flags are both the choice made in the window and the result expected for that
// target. The case with neither flag is left out, as a run with nothing ticked is covered by
// noBoxTicked.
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
    // Choose takes the ticks in the order controller, DSP, XMOS, board controller, board DSP. The
    // module's own three are off here, which is why its controller version must still be the old
    // one at the end.
    Choose(false, false, false, controller, dsp);
    const QString Message = RunUpdate();
    QVERIFY2(Message.startsWith("The update completed successfully"), qPrintable(Message));
    const Bytes BoardController =
        zadirsim::ReadMemory(FModule, Memory::BoardController, kBoardBase, FSizes.Board);
    const Bytes BoardDsp = zadirsim::ReadMemory(FModule, Memory::BoardDsp, kBoardBase, FSizes.Board);
    // The comparison result is matched with the flag, so an unticked target must differ from the
    // new image. In the row "controller alone" the controller memory has to equal FBoardController
    // and the DSP memory must not equal FBoardDsp.
    QCOMPARE(BoardController == FBoardController, controller);
    QCOMPARE(BoardDsp == FBoardDsp, dsp);
    QCOMPARE(BoardVersionText(0x1E1A0), QString(controller ? "P001.00.003" : "P001.00.002"));
    QCOMPARE(BoardVersionText(0x1E1C0), QString(dsp ? "W001.00.002" : "W001.00.001"));
    // The board has to be back in its application whichever target was chosen, since both are
    // reached through the board's bootloader.
    QVERIFY(zadirsim::State(FModule).boardPresent);
    QVERIFY(!zadirsim::State(FModule).boardBootloader);
    QString Missing;
    // The expected log is put together from the flags: preparation and reboot come once per run,
    // and the lines between them appear for the chosen targets, the controller's before the DSP's.
    QStringList Expected{"Preparing PWMDAC for programming..."};
    if (controller)
        Expected << "PWMDAC controller versioninfo erased"
                 << "Writing new controller versioninfo to PWMDAC..."
                 << "PWMDAC controller versioninfo updated with P001.00.003";
    if (dsp)
        Expected << "PWMDAC DSP versioninfo erased"
                 << "Writing new DSP versioninfo to PWMDAC..."
                 << "PWMDAC DSP versioninfo updated W001.00.002";
    Expected << "Rebooting PWMDAC..."
             << "PWMDAC application active"
             << "Update completed successfully";
    QVERIFY2(InOrder(Log(), Expected, &Missing), qPrintable(Missing));
    // The module's own targets were left alone.
    QCOMPARE(EntryVersion(0x40), QString("C001.02.003"));
}

void TestUpdate::noBoxTicked() {
    PlugOutdated(L"ZD1A0001", false);
    // Partner DAC mode, given on the command line, on a module without the board proposes nothing.
    OpenWindow({ZADIR_ORVAN_DAC_WORD_FOR_TESTS});
    for (TTarget Target : ImageTargets)
        QVERIFY(!InstallBox(Target)->isChecked());
    // The outdated bundle keeps Update enabled.
    QVERIFY(UpdateButton()->isEnabled());
    // The list of received commands keeps growing and already holds what opening the window sent.
    // Its size at this point marks where the run begins, and the loop below looks at the entries
    // after it.
    const std::vector<uint8_t> Before = zadirsim::ReceivedCommands(FModule);
    FServer.ClearRequests();
    // With nothing installed the summary is empty, so the message ends right after the '\r' that
    // would separate the two. The run still counts as a success.
    QCOMPARE(RunUpdate(), QString("The update completed successfully\r"));
    QCOMPARE(FServer.Requests().filter(".hex").size(), 0);
    // Nothing was programmed: only queries and reads reached the module.
    const std::vector<uint8_t> After = zadirsim::ReceivedCommands(FModule);
    for (size_t I = Before.size(); I < After.size(); ++I)
        QVERIFY2(After[I] == 0x02 || After[I] == 0x07 || After[I] == 0x10,
                 qPrintable(QString::number(After[I])));
    // A run that installs nothing leaves the bundle version as it was, although the database
    // offers B001.04.000. Compare onlyDspFromApplication, where a single installed target is
    // enough to have it written.
    QCOMPARE(EntryVersion(0x30), QString("B001.03.000"));
}

void TestUpdate::failedDownload() {
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    FServer.SetControl({{"status", QJsonObject{{"/Pelvar/ZadIr/ZadirDsp D001.01.001.hex", 500}}}});
    FServer.ClearRequests();
    const size_t Before = zadirsim::ReceivedCommands(FModule).size();
    QCOMPARE(
        RunUpdate(),
        QString("The update FAILED. Check log!\r"
                "Cause: DSP: download of \"ZadirDsp D001.01.001.hex\" failed: the server answered HTTP 500\r"
                "firmware download failure\r"
                "Failed download DSP firmware \"ZadirDsp D001.01.001.hex\": the server answered HTTP 500\r") +
            NextStepText({TFailedStep::Download, tgBundle, ufDownload, TFailureMode::Failed}, false));
    // The other chosen files were still fetched, and nothing reached the module.
    QVERIFY(FServer.Requests().contains("GET /Pelvar/ZadIr/ZadirXmos%20X002.00.002.hex"));
    QCOMPARE(zadirsim::ReceivedCommands(FModule).size(), Before);
    QVERIFY(Log().contains("Failed download DSP firmware \"ZadirDsp D001.01.001.hex\""));
    QVERIFY(UpdateButton()->isEnabled());
}

void TestUpdate::onlyDspFromApplication() {
    PlugOutdated(L"ZD1A0001", false, true);
    OpenWindow();
    Choose(false, true, false);
    const QString Message = RunUpdate();
    QCOMPARE(Message, QString("The update completed successfully\rDSP firmware updated to: D001.01.001"));
    const std::vector<uint8_t> Commands = zadirsim::ReceivedCommands(FModule);
    // Installing the DSP works from the running application, so command 0x80 must be absent. The
    // whole list is searched, from before the run as well, which makes the check stricter and
    // needs no start index.
    QVERIFY(std::find(Commands.begin(), Commands.end(), 0x80) == Commands.end());
    QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, FSizes.Dsp) == FDsp);
    QCOMPARE(EntryVersion(0x30), QString("B001.04.000"));
    QString Missing;
    QVERIFY2(InOrder(Log(), {"Erase DSP firmware...", "Resetting device...", "Bundleversion update complete"},
                     &Missing),
             qPrintable(Missing));
}

// Second argument true plugs the module in with its bootloader already running. The run must
// notice this and skip the switch, which the absence of "Bootloader booting..." in the log shows,
// and yet end with the same message as a run from the application.
void TestUpdate::controllerFromBootloader() {
    PlugOutdated(L"ZD1A0001", true, true);
    OpenWindow();
    QCOMPARE(Shown("lblDeviceStatus"), QString("bootloader running (v1.2)"));
    Choose(true, false, false);
    QElapsedTimer Watch;
    Watch.start();
    const QString Message = RunUpdate();
    QCOMPARE(Message,
             QString("The update completed successfully\rController firmware updated to: C001.02.004"));
    QVERIFY(!Log().contains("Bootloader booting..."));
    CheckControllerProgrammed();
}

void TestUpdate::failingControllerStep() {
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    zadirsim::CorruptReadBack(FModule, Memory::Controller, kControllerBase + 0x200);
    const QString Message = WithoutCause(RunUpdate());
    QVERIFY2(Matches(Message,
                     "The update FAILED. Check log!\rController firmare update FAILED: verify failure: "
                     "verify at 0x1200: read 0x*, expected 0x*\r" +
                         NextStepText({TFailedStep::Target, tgController, ufVerify, TFailureMode::Differs},
                                      false)),
             qPrintable(Message));
    // The summary line goes to the log as well, after the failure and its reason.
    const QString SummaryLine = Message.section('\r', 1, 1);
    QString Missing;
    QVERIFY2(InOrder(Log(),
                     {"Verify failed", "Reason: " + SummaryLine.section(": ", 2), SummaryLine,
                      "Skipped bundleversion update", "Update failed"},
                     &Missing),
             qPrintable(Missing));
    QVERIFY(!Log().contains("Erase DSP firmware..."));
    // The module was still reset, and the entry stays marked erased.
    const std::vector<uint8_t> Commands = zadirsim::ReceivedCommands(FModule);
    QVERIFY(std::find(Commands.begin(), Commands.end(), 0x08) != Commands.end());
    QCOMPARE(
        Text(zadirsim::ReadMemory(FModule, Memory::Controller, zadirsim::kVersionBlockAddress + 0x50, 32)),
        QString("Erased"));
}

void TestUpdate::summaryKeepsEveryLine() {
    // However long the summary grows, every line stays: a FAILED line at the end must show.
    TUpdateSummary Summary;
    // Six lines of 50 characters and the five separators between them make 305 characters, already
    // more than the 255 allowed for one line. This shows that the limit applies to a line and not
    // to the whole text.
    for (int I = 0; I < 6; ++I)
        Summary.Add(QString(50, QChar('a' + I)));
    // This line has 301 characters. After the cut at 255 it keeps the 'X' and 254 of the 300 'x'.
    Summary.Add("X" + QString(300, 'x'));
    const QStringList Lines = Summary.Text().split('\r');
    QCOMPARE(Lines.size(), 7);
    for (int I = 0; I < 6; ++I)
        QCOMPARE(Lines[I], QString(50, QChar('a' + I)));
    // A single line is cut at 255 characters.
    QCOMPARE(Lines[6], ("X" + QString(300, 'x')).left(255));
}

void TestUpdate::boardBoxesIgnoredOnPelvar() {
    PlugOutdated(L"ZD1A0001", false, true);
    OpenWindow();
    // The boxes are cleared first, so a tick found further down could come only from typing the
    // word.
    Choose(false, false, false);
    // Partner DAC mode ticks the board's boxes; a module without the board hides and clears them.
    TypeWord(*FWindow, ZADIR_ORVAN_DAC_WORD_FOR_TESTS);
    for (TTarget Target : {tgPwmDacController, tgPwmDacDsp}) {
        // Hiding a check box does not change its tick, so the two are checked separately. A box
        // that is hidden but still ticked would pass the first check and fail the second.
        QVERIFY(InstallBox(Target)->isHidden());
        QVERIFY(!InstallBox(Target)->isChecked());
    }
    TypeWord(*FWindow, ZADIR_ORVAN_DAC_WORD_FOR_TESTS);
    QVERIFY(ToolsShown());
    QCOMPARE(RunUpdate(), QString("The update completed successfully\r"));
    // Module without the board: no relay command went out.
    const std::vector<uint8_t> Commands = zadirsim::ReceivedCommands(FModule);
    // The list is searched from its start, so opening the window and typing the word must not have
    // sent a 0x10 either.
    QVERIFY(std::find(Commands.begin(), Commands.end(), 0x10) == Commands.end());
    QVERIFY(!Log().contains("Preparing PWMDAC for programming..."));
}

namespace {

// The module a faulty run starts from, and the targets chosen for it.
struct TFaultSetup {
    const wchar_t* Serial = L"ZD1A0001";
    bool BundleCurrent = false;
    // The boxes in the order Choose takes them; none keeps the window's automatic choice.
    std::optional<std::array<bool, 5>> Chosen;
};

// What a faulty run leaves behind, besides its summary and its log line.
enum TFaultEnd : unsigned {
    // The run failed before its first command: there is no reason line either.
    feNothingSent = 1 << 0,
    // The module never comes back, so there is no next attempt to try.
    feModuleGone = 1 << 1,
    // The board's audio is back on after the run, or stays off for the next attempt.
    feBoardTransmits = 1 << 2,
    feBoardSilent = 1 << 3,
    feBoardInApplication = 1 << 4,
    // The new DSP firmware starts only with the reset, which follows whatever the bundle write gave.
    feResetSent = 1 << 5,
    feBoardDspInstalled = 1 << 6,
};

struct TFault {
    // The log line the fault waits for; none arms it before the run.
    QString Moment;
    std::function<void()> Arm;
    // A first fault armed before the run, for a fault of two parts.
    std::function<void()> First;
};

// A fault armed before the run, or once its moment comes.
TFault AtStart(std::function<void()> arm) {
    return {QString(), std::move(arm), {}};
}
TFault When(const QString& line, std::function<void()> arm) {
    return {line, std::move(arm), {}};
}
TFault ThenWhen(std::function<void()> first, const QString& line, std::function<void()> arm) {
    return {line, std::move(arm), std::move(first)};
}

struct TFaultRow {
    const char* Name = "";
    TFaultSetup Setup;
    TFault Fault;
    // The final message after its first line; '*' stands for any text (read-back values).
    QString Summary;
    QString LogLine;
    // Where and how the run failed, whose next step ends the message.
    TRunFailure Next;
    unsigned End = 0;
};

} // namespace

Q_DECLARE_METATYPE(TFaultRow)

void TestUpdate::faults_data() {
    QTest::addColumn<TFaultRow>("row");
    const QString Controller = "Controller firmare update FAILED: ";
    const QString ServedXmos = "/Pelvar/ZadIr/ZadirXmos X002.00.002.hex";
    const TFaultSetup Everything;
    const TFaultSetup ControllerAlone{L"ZD1A0001", true, std::array<bool, 5>{true, false, false}};
    const TFaultSetup DspAlone{L"ZD1A0001", true, std::array<bool, 5>{false, true, false}};
    const TFaultSetup XmosAlone{L"ZD1A0001", true, std::array<bool, 5>{false, false, true}};
    const TFaultSetup Board{L"ZD120001", true, std::array<bool, 5>{false, false, false, true, true}};
    using S = TFailedStep;
    using M = TFailureMode;
    const TRunFailure Download{S::Download, tgBundle, ufDownload, M::Failed};
    const auto Target = [](TTarget T, TUpdateResult Kind, M Mode) {
        return TRunFailure{S::Target, T, Kind, Mode};
    };
    const auto Step = [](S Where, TUpdateResult Kind, M Mode) {
        return TRunFailure{Where, tgBundle, Kind, Mode};
    };
    const TFaultRow Rows[] = {
        {"download", Everything, AtStart([this, ServedXmos] {
             FServer.SetControl({{"break", QJsonObject{{ServedXmos, 100}}}});
         }),
         "firmware download failure\rFailed download Xmos firmware "
         "\"ZadirXmos X002.00.002.hex\": *ZadirXmos X002.00.002.hex: *",
         "Failed download Xmos firmware \"ZadirXmos X002.00.002.hex\"", Download, feNothingSent},
        // The whole file, but with nothing that proves it whole: no length and no chunks, then a close.
        {"download without length", Everything, AtStart([this, ServedXmos] {
             FServer.SetControl({{"cut", QJsonObject{{ServedXmos, QJsonObject{{"framing", "none"}}}}}});
         }),
         "firmware download failure\rFailed download Xmos firmware "
         "\"ZadirXmos X002.00.002.hex\": *transfer incomplete*",
         "Failed download Xmos firmware \"ZadirXmos X002.00.002.hex\"", Download, feNothingSent},
        {"download chunked, cut", Everything, AtStart([this, ServedXmos] {
             FServer.SetControl(
                 {{"cut", QJsonObject{{ServedXmos, QJsonObject{{"framing", "chunked"}, {"bytes", 4096}}}}}});
         }),
         "firmware download failure\rFailed download Xmos firmware "
         "\"ZadirXmos X002.00.002.hex\": *transfer incomplete*",
         "Failed download Xmos firmware \"ZadirXmos X002.00.002.hex\"", Download, feNothingSent},
        {"bootloader switch", Everything, AtStart([this] { zadirsim::NeverReturnAfterRestart(FModule); }),
         Controller + "bootloader failure: the module did not come back within 5000 ms",
         "Failed to start bootloader...", Step(S::Bootloader, ufBootloaderSwitch, M::StillRestarting),
         feModuleGone},
        {"erase", Everything, AtStart([this] { zadirsim::DropAnswerTo(FModule, 0x04, 1); }),
         Controller + "erase failure: !Command timeout", "Reason: !Command timeout",
         Target(tgController, ufErase, M::NoAnswer)},
        {"program", Everything, AtStart([this] { zadirsim::DropAnswerTo(FModule, 0x05, 10); }),
         Controller + "program failure: write of 48 bytes at 0x1180 failed: !Command timeout",
         "Programming aborted", Target(tgController, ufProgram, M::NoAnswer)},
        {"verify", Everything,
         AtStart([this] { zadirsim::CorruptReadBack(FModule, Memory::Controller, kControllerBase + 0xFFF); }),
         Controller + "verify failure: verify at 0x1FFF: read 0x*, expected 0x*", "Verify failed",
         Target(tgController, ufVerify, M::Differs)},
        {"sign", Everything, AtStart([this] { zadirsim::DropAnswerTo(FModule, 0x09, 2); }),
         Controller + "program failure: signing step 1 failed: !Command timeout",
         "Failed to sign application, erasing device...", Target(tgController, ufSignApp, M::NoAnswer)},
        // The 0x05 writes of a controller step: the erased mark, 86 packets of the 4 KiB image, the version.
        {"version write", Everything, AtStart([this] { zadirsim::DropAnswerTo(FModule, 0x05, 88); }),
         Controller + "write version failure: !Command timeout",
         "Failed to write application version info...", Target(tgController, ufWriteVersion, M::NoAnswer)},
        {"reset after the controller", ControllerAlone,
         When("Version update completed successfully",
              [this] { zadirsim::NeverReturnAfterRestart(FModule); }),
         "Controller firmware updated to: C001.02.004\r"
         "Bundle version update FAILED: write version failure: *",
         "Failed to write the bundle version", Step(S::Bundle, ufWriteVersion, M::StillRestarting),
         feModuleGone},
        {"bundle write", ControllerAlone, AtStart([this] { zadirsim::DropAnswerTo(FModule, 0x05, 89); }),
         "Controller firmware updated to: C001.02.004\r"
         "Bundle version update FAILED: write version failure: !Command timeout",
         "Failed to write the bundle version", Step(S::Bundle, ufWriteVersion, M::NoAnswer)},
        {"bundle write, reset still sent", DspAlone,
         When("DSP firware update complete with no errors",
              [this] { zadirsim::DropAnswerTo(FModule, 0x05, 1); }),
         "DSP firmware updated to: D001.01.001\r"
         "Bundle version update FAILED: write version failure: !Command timeout",
         "Resetting device...", Step(S::Bundle, ufWriteVersion, M::NoAnswer), feResetSent},
        {"module gone after the last reset", DspAlone,
         When("Resetting device...", [this] { zadirsim::NeverReturnAfterRestart(FModule); }),
         "DSP firmware updated to: D001.01.001\rModule restart FAILED: no module on USB 10000 ms after the "
         "restart",
         "The module did not come back after its restart",
         Step(S::ModuleRestart, ufBootloaderSwitch, M::StillRestarting), feModuleGone},
        {"application does not start", ControllerAlone,
         When("Bundleversion update complete",
              [this] { zadirsim::SetQueryState(FModule, true, 0x0102, true); }),
         "Controller firmware updated to: C001.02.004\r"
         "Module restart FAILED: the module runs its bootloader, not its application",
         "The module did not start its application", Step(S::ModuleRestart, ufBootloaderSwitch, M::Failed)},
        {"DSP erase", DspAlone, AtStart([this] { zadirsim::DropAnswerTo(FModule, 0x0A, 3); }),
         "DSP firmware update FAILED: erase failure: erase of block 3 failed: !Command timeout",
         "Failed to erase DSP firmware", Target(tgDsp, ufErase, M::NoAnswer)},
        {"XMOS verify", XmosAlone,
         AtStart([this] { zadirsim::CorruptReadBack(FModule, Memory::ExternalFlash, kXmosBase + 0x10); }),
         "XMOS firmware update FAILED: verify failure: verify at 0x0010: read 0x*, expected 0x*",
         "XMOS verify failed", Target(tgXmos, ufVerify, M::Differs)},
        {"board prepare", Board, AtStart([this] { zadirsim::SetBoardRefusesBootloader(FModule, true); }),
         "PWMDAC preparation FAILED: bootloader not started: *", "Failed to start PWMDAC bootloader...",
         Step(S::BoardPrepare, ufPwmdacPrepare, M::Failed), feBoardTransmits | feBoardInApplication},
        // The board refuses its bootloader, and the answer to its restart into its application is
        // lost. The preparation's line comes first, with its own reason.
        {"board prepare, restart lost", Board,
         ThenWhen([this] { zadirsim::SetBoardRefusesBootloader(FModule, true); },
                  "Failed to start PWMDAC bootloader...", [this] { zadirsim::DropAnswers(FModule, 1); }),
         "PWMDAC preparation FAILED: bootloader not started: *\rPWMDAC restart FAILED: !Command timeout",
         "PWMDAC failed to start application", Step(S::BoardPrepare, ufPwmdacPrepare, M::Failed),
         feBoardTransmits | feBoardInApplication},
        {"board version erase", Board,
         When("PWMDAC bootloader active", [this] { zadirsim::DropAnswers(FModule, 1); }),
         "PWMDAC controller firmware update FAILED: erase version failure: !Command timeout",
         "Failed to erase PWMDAC controller versioninfo",
         Target(tgPwmDacController, ufEraseVersion, M::NoAnswer), feBoardTransmits | feBoardInApplication},
        {"board program", Board,
         When("Programming PWMDAC controller...", [this] { zadirsim::DropAnswerTo(FModule, 0x10, 20); }),
         "PWMDAC controller firmware update FAILED: program failure: * failed: !Command timeout",
         "Programming aborted", Target(tgPwmDacController, ufProgram, M::NoAnswer), feBoardSilent},
        {"board verify", Board,
         AtStart([this] { zadirsim::CorruptReadBack(FModule, Memory::BoardController, kBoardBase + 0x20); }),
         "PWMDAC controller firmware update FAILED: verify failure: verify of 16 bytes at "
         "0x000020 failed: *",
         "Verify failed", Target(tgPwmDacController, ufVerify, M::Differs), feBoardSilent},
        // The board is programmed all the same: its other target is installed and the board restarted.
        {"board version write", Board,
         When("Writing new controller versioninfo to PWMDAC...",
              [this] { zadirsim::DropAnswers(FModule, 1); }),
         "PWMDAC controller firmware updated to: P001.00.003\r"
         "PWMDAC controller versioninfo update FAILED: write version failure: !Command timeout\r"
         "PWMDAC DSP firmware updated to: W001.00.002",
         "Failed to update PWMDAC controller versioninfo",
         Target(tgPwmDacController, ufWriteVersion, M::NoAnswer),
         feBoardTransmits | feBoardInApplication | feBoardDspInstalled},
        {"board reboot", Board, When("Rebooting PWMDAC...", [this] { zadirsim::DropAnswers(FModule, 1); }),
         "PWMDAC controller firmware updated to: P001.00.003\r"
         "PWMDAC DSP firmware updated to: W001.00.002\r"
         "PWMDAC restart FAILED: !Command timeout",
         "PWMDAC failed to start application", Step(S::BoardRestart, ufNoFailure, M::NoAnswer),
         feBoardTransmits},
    };
    for (const TFaultRow& Row : Rows)
        QTest::newRow(Row.Name) << Row;
}

void TestUpdate::faults() {
    QFETCH(TFaultRow, row);
    PlugOutdated(row.Setup.Serial, false, row.Setup.BundleCurrent);
    OpenWindow();
    if (const auto& C = row.Setup.Chosen)
        Choose((*C)[0], (*C)[1], (*C)[2], (*C)[3], (*C)[4]);
    TLogTrigger Trigger(*FWindow);
    if (row.Fault.First)
        row.Fault.First();
    if (row.Fault.Moment.isEmpty())
        row.Fault.Arm();
    else
        Trigger.On(row.Fault.Moment, row.Fault.Arm);

    const size_t CommandsBefore = zadirsim::ReceivedCommands(FModule).size();
    const QString Message = RunUpdate();
    QVERIFY2(Trigger.Fired() || !Trigger.Armed(), "the fault's moment never came");
    // The next step ends it, as the table has it for where and how the run failed.
    QVERIFY2(Matches(WithoutCause(Message),
                     "The update FAILED. Check log!\r" + row.Summary + "\r" + NextStepText(row.Next, false)),
             qPrintable(Message));
    QVERIFY2(Log().filter(row.LogLine).size() >= 1, qPrintable(row.LogLine));
    // The reason reaches the log where the failure happened, not only the summary.
    if (!(row.End & feNothingSent))
        QVERIFY(!Log().filter(QRegularExpression("^Reason: .+")).isEmpty());
    else
        QCOMPARE(zadirsim::ReceivedCommands(FModule).size(), CommandsBefore);
    // The window has left the run behind: the status line no longer tells of it, and a module that
    // is gone shows as gone.
    QVERIFY(!FWindow->UpdateRunInProgress());
    const bool Gone = row.End & feModuleGone;
    QCOMPARE(Shown("lblDeviceStatus"), QString(Gone ? "no device attached" : "collecting data..."));
    if (row.End & feResetSent) {
        const std::vector<uint8_t> Commands = zadirsim::ReceivedCommands(FModule);
        QVERIFY(std::find(Commands.begin(), Commands.end(), 0x08) != Commands.end());
    }
    if (row.End & feBoardDspInstalled) {
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::BoardDsp, kBoardBase, FSizes.Board) == FBoardDsp);
        QVERIFY(Log().contains("PWMDAC application active"));
    }
    // A board that runs its application gets its audio back from the run itself; one left in its
    // bootloader by failed programming stays addressed for the next attempt.
    if (row.End & (feBoardTransmits | feBoardSilent))
        QCOMPARE(zadirsim::State(FModule).frontTransmission, bool(row.End & feBoardTransmits));
    if (row.End & feBoardInApplication)
        QVERIFY2(!zadirsim::State(FModule).boardBootloader,
                 "a board with nothing programmed goes back to its application");
    if (Gone)
        return; // the module is gone for good
    // The window accepts a new run once it has read the versions, and the module still answers.
    const int Reads = VersionReads();
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*FWindow), 5000);
    EndCountdown(*FWindow);
    QTRY_VERIFY(VersionReads() > Reads);
    Choose(true, false, false);
    QVERIFY(UpdateButton()->isEnabled());
    QString Result;
    QVERIFY(KDLL_SwitchToBootloader(Result) || zadirsim::State(FModule).bootloader);
    QTRY_VERIFY_WITH_TIMEOUT(zadirsim::State(FModule).onBus && zadirsim::State(FModule).bootloader, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(KDLL_AskDeviceInfo(Result), 5000);
    QTRY_COMPARE(Shown("lblDeviceStatus"), QString("bootloader running (v1.2)"));
}

void TestUpdate::refusedImage_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // empty: the served image cut after its next-to-last line
    QTest::addColumn<QString>("target");     // as the summary names it
    QTest::addColumn<QString>("reason");
    // The standard Intel HEX end record. Rows with their own content end with it, so that they are
    // refused for their address and not for a missing end.
    const QByteArray Eof = ":00000001FF\n";
    struct TRow {
        const char* Name;
        const char* File;
        QByteArray Content;
        const char* Target;
        const char* Reason;
    };
    const TRow Rows[] = {
        {"controller cut at a line end", "Zadir Pic C001.02.004.hex", QByteArray(), "controller",
         "file ends at line * without an end-of-file record"},
        {"controller data above the application", "Zadir Pic C001.02.004.hex",
         ":10100000000102030405060708090A0B0C0D0E0F68\n:01800000552A\n" + Eof, "controller",
         "line 2: data at 0x8000-0x8000 outside the controller application area 0x1000-0x7FFF"},
        {"DSP data in the XMOS block", "ZadirDsp D001.01.001.hex",
         ":10000000000102030405060708090A0B0C0D0E0F78\n" + Eof, "DSP",
         "line 1: data at 0x0000-0x000F outside the DSP area *"},
        {"XMOS data in the DSP blocks", "ZadirXmos X002.00.002.hex",
         ":020000040001F9\n:10000000000102030405060708090A0B0C0D0E0F78\n" + Eof, "XMOS",
         "line 2: data at 0x10000-0x1000F outside the XMOS area *"},
    };
    // The four rows become eight, one pair per image. refusedImage tells the two ways apart by the
    // end of the tag, so "replaced" in the name is more than a label.
    for (const TRow& Row : Rows) {
        // Sent so by the server: the download refuses it.
        QTest::addRow("%s, served", Row.Name) << Row.File << Row.Content << Row.Target << Row.Reason;
        // Put in the folder by another program after a good download: the check before the first
        // command refuses it.
        QTest::addRow("%s, replaced", Row.Name) << Row.File << Row.Content << Row.Target << Row.Reason;
    }
}

void TestUpdate::refusedImage() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    const bool Replaced = QString(QTest::currentDataTag()).endsWith("replaced");
    const QString Served = ServerFolder("Pelvar") + "/" + file;
    const QByteArray Original = ReadFile(Served);
    if (content.isEmpty()) {
        // Cut right after a complete line: every remaining line is whole and correct.
        const QList<QByteArray> Lines = Original.split('\n');
        content = Original.left(Original.size() - Lines.at(Lines.size() - 2).size() - 1);
        QVERIFY(content.endsWith('\n'));
    }
    if (!Replaced)
        QVERIFY(WriteFile(Served, content));
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    Choose(true, true, true);
    TLogTrigger Trigger(*FWindow);
    const QString Kind = target == "XMOS"  ? QString("Xmos")
                         : target == "DSP" ? target
                                           : QString("Controller");
    if (Replaced)
        Trigger.On(Kind + " firmware \"" + file + "\" downloaded", [&] {
            const QString Kept = DatabaseFolder("Pelvar") + file;
            QVERIFY(QFileInfo::exists(Kept));
            QVERIFY(WriteFile(Kept, content));
        });
    const size_t Before = zadirsim::ReceivedCommands(FModule).size();
    const QString Message = RunUpdate();
    QVERIFY(WriteFile(Served, Original));
    QVERIFY2(Trigger.Fired() || !Replaced, "the download never finished");
    const QString Summary =
        Replaced
            ? QString(target == "controller" ? "Controller firmare" : target + " firmware") +
                  " update FAILED: firmware file \"" + file + "\" not usable: " + reason
            : "firmware download failure\rFailed download " + (target == "XMOS" ? QString("Xmos") : target) +
                  " firmware \"" + file + "\": * refused: " + reason;
    // Served or replaced, the image is what failed its check.
    const TRunFailure Next{TFailedStep::ImageCheck,
                           Replaced ? (target == "DSP"    ? tgDsp
                                       : target == "XMOS" ? tgXmos
                                                          : tgController)
                                    : tgBundle,
                           Replaced ? ufProgram : ufDownload, TFailureMode::Failed};
    QVERIFY2(Matches(WithoutCause(Message),
                     "The update FAILED. Check log!\r" + Summary + "\r" + NextStepText(Next, false)),
             qPrintable(Message));
    QCOMPARE(zadirsim::ReceivedCommands(FModule).size(), Before);
    if (Replaced)
        QVERIFY(Log().contains("Nothing was sent to the module"));
    QCOMPARE(EntryVersion(0x40), QString("C001.02.003"));
}

// Both moments are log lines written just before the module restarts, one on the way to the
// bootloader and one after the controller is done. These are the points where a run has to wait
// for a module and could take up the wrong one.
void TestUpdate::anotherModuleMidRun_data() {
    QTest::addColumn<QString>("moment");
    QTest::newRow("instead of the bootloader") << "Application active, switching to bootloader...";
    QTest::newRow("after the controller's reset") << "Version update completed successfully";
}

// The module goes away during a restart and another one is plugged in: the run stops before it
// sends the other module a single command of the update.
void TestUpdate::anotherModuleMidRun() {
    QFETCH(QString, moment);
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    Choose(true, true, false);
    zadirsim::ModuleId Other = 0;
    TLogTrigger Trigger(*FWindow);
    Trigger.On(moment, [this, &Other] {
        zadirsim::NeverReturnAfterRestart(FModule);
        // Plugged once the first module is gone from the bus, as a hand swapping cables would.
        QTimer::singleShot(700, FWindow.get(), [&Other] {
            zadirsim::ModuleConfig Config;
            Config.serial = L"ZD1A0777";
            Other = zadirsim::Plug(Config);
        });
    });
    const QString Message = RunUpdate();
    QVERIFY(Trigger.Fired());
    QVERIFY(Other != 0);
    QVERIFY2(Message.startsWith("The update FAILED. Check log!\r"), qPrintable(Message));
    QVERIFY2(
        Message.endsWith(
            "Update FAILED: module ZD1A0777 attached in the middle of the update of ZD1A0001\r" +
            NextStepText({TFailedStep::OtherModule, tgBundle, ufNoFailure, TFailureMode::Failed}, false)),
        qPrintable(Message));
    for (uint8_t Code : zadirsim::ReceivedCommands(Other))
        QVERIFY2(Code == 0x02 || Code == 0x07 || Code == 0x10, qPrintable(QString::number(Code, 16)));
}

// The versions after a run are read after a countdown; a run started before that must still find
// out itself where the module stands (here: back in its application after the reset).
void TestUpdate::secondRunRightAfterTheFirst() {
    // The first run starts in the bootloader and so needs no switch, while the second starts in
    // the application. The switch line can therefore come only from the second run, and
    // mid(Before) limits the search to its part of the log.
    PlugOutdated(L"ZD1A0001", true, true);
    OpenWindow();
    Choose(true, false, false);
    QVERIFY(RunUpdate().startsWith("The update completed successfully"));
    Choose(true, false, false);
    const int Before = Log().size();
    const QString Message = RunUpdate();
    QCOMPARE(Message,
             QString("The update completed successfully\rController firmware updated to: C001.02.004"));
    QVERIFY(Log().mid(Before).contains("Application active, switching to bootloader..."));
    CheckControllerProgrammed();
}

ZADIR_WINDOW_TEST_MAIN(TestUpdate)

// While a target is programmed the bar stands on that target's row of the database table and names
// the target; it counts the lines of the program pass and of the verify pass, and ends full.
void TestUpdate::programmingBarOnEachRow() {
    PlugOutdated(L"ZD120001", false);
    OpenWindow();
    Choose(true, true, true, true, true);
    // One record per time the bar appeared. Maximum and Value start at -1 and are filled in when
    // the bar is hidden, so a bar that never went away fails the comparison at the end.
    struct TShown {
        QString Format;
        int Y = 0;
        int Maximum = -1, Value = -1; // when the bar was hidden again
    };
    // Inside this method the name hides the rig's Shown(), which reads a label's text.
    QList<TShown> Shown;
    auto* Bar = Control<QProgressBar>(*FWindow, "pbUpdate");
    TEventWatch Watch(Bar, [&](QEvent::Type Type) {
        // Downloads show the bar too, as "download" or with the file's name.
        const bool Download = Bar->format().startsWith("download") || Bar->format().contains('.');
        // Show and hide events come in pairs, so a hide belongs to the record added last. A format
        // with a dot is taken for a file name, which works because none of the target formats
        // below contains one.
        if (Type == QEvent::Show && !Download)
            Shown.append({Bar->format(), Bar->y()});
        else if (Type == QEvent::Hide && !Download && !Shown.isEmpty())
            std::tie(Shown.last().Maximum, Shown.last().Value) = std::pair{Bar->maximum(), Bar->value()};
    });
    const QString Message = RunUpdate();
    QVERIFY2(Message.startsWith("The update completed successfully"), qPrintable(Message));

    const struct {
        const char* Format;
        const char* Row;
        const char* Image;
    } Expected[] = {
        {"Controller %p%", "LblRemoteDbController", "Zadir Pic C001.02.004.hex"},
        {"DSP %p%", "LblRemoteDbDSP", "ZadirDsp D001.01.001.hex"},
        {"XMOS %p%", "LblRemoteDbXMOS", "ZadirXmos X002.00.002.hex"},
        {"PWMDAC controller %p%", "LblRemotePWMDACPic", "PwmPic P001.00.003.hex"},
        {"PWMDAC DSP %p%", "LblRemotePWMDACdsp", "PwmDsp W001.00.002.hex"},
    };
    // Checked before the loop because Shown's size sets the number of passes and the index is also
    // used on Expected. An extra appearance of the bar would otherwise read past the end of that
    // array.
    QCOMPARE(Shown.size(), qsizetype(std::size(Expected)));
    for (qsizetype I = 0; I < Shown.size(); ++I) {
        const auto& Want = Expected[I];
        QCOMPARE(Shown[I].Format, QString(Want.Format));
        // The bar and the label are compared by y alone, which is measured from the parent widget,
        // so this relies on the two having the same parent.
        QCOMPARE(Shown[I].Y, Control<QLabel>(*FWindow, Want.Row)->y());
        const QByteArray Image = ReadFile(DatabaseFolder("Durnic") + Want.Image);
        // A last line without '\n' counts too: "a\nb" has one '\n' and gives 2, as does "a\nb\n"
        // with two.
        const int Lines = int(Image.count('\n') + (Image.endsWith('\n') ? 0 : 1));
        // The program pass and the verify pass each go through the file once, so an image of 100
        // lines gives a maximum of 200.
        QCOMPARE(Shown[I].Maximum, 2 * Lines);
        QCOMPARE(Shown[I].Value, Shown[I].Maximum);
    }
}

#include "test_update.moc"
