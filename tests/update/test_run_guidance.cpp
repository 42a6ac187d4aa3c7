// What the window tells the user before, during and after an update run: the question before the
// first command, where the run stands, no state that looks like a failure for a normal step, and a
// final message that tells success from failure.
#include "AppTestMain.h"
#include "UpdateRig.h"
#include "app/TargetWidgets.h"
#include "host/ShutdownSignals.h"

#include <QAction>
#include <QGroupBox>
#include <QProgressBar>
#include <QScopeGuard>
#include <csignal>
#include <memory>

using namespace updaterig;

Q_DECLARE_METATYPE(TTarget)

namespace {

// Samples the window every few milliseconds while a run goes on (the run's waits process events)
// and keeps every text that a user could take for a failure.
class TRunWatch : public QObject {
public:
    explicit TRunWatch(QWidget& Window) : FWindow(Window) {
        connect(&FTimer, &QTimer::timeout, this, [this] { Sample(); });
        FTimer.start(5);
    }

    void Sample() {
        const auto Text = [this](const char* Name) { return Control<QLabel>(FWindow, Name)->text(); };
        Note("status", Text("lblDeviceStatus"), {"no device attached"});
        Note("log title", Control<QGroupBox>(FWindow, "gbLog")->title(), {"Update"});
        Note("origin", Text("LblOriginFirmwareUpdate"), {"No firmware versions available"});
        for (const TTargetInfo& Info : Targets) {
            if (!Control<QLabel>(FWindow, TargetWidgets(Info.Target).DeviceLabel)->isVisible())
                continue;
            Note(TargetWidgets(Info.Target).DeviceLabel, Text(TargetWidgets(Info.Target).DeviceLabel),
                 {"...", "not found"});
            Note(TargetWidgets(Info.Target).DatabaseLabel, Text(TargetWidgets(Info.Target).DatabaseLabel),
                 {"...", "not found"});
        }
        const auto* Run = Control<QProgressBar>(FWindow, "pbRun");
        if (Run->isVisible()) {
            if (FLines.isEmpty() || FLines.last() != Run->text())
                FLines << Run->text();
            FFigures << Run->value();
            FBothShown = FBothShown || Control<QPushButton>(FWindow, "bUpdate")->isVisible();
        }
        const QString Device = Control<QGroupBox>(FWindow, "gbAttachedDevice")->title();
        Note("device title", Device.startsWith(' ') ? Device : QString(), {Device.isEmpty() ? "-" : Device});
    }

    QStringList Alarms() const { return FAlarms; }
    // Every text the run's line showed, in order, each once.
    QStringList Lines() const { return FLines; }
    QList<int> Figures() const { return FFigures; }
    bool UpdateButtonShownWithLine() const { return FBothShown; }

private:
    void Note(const char* Where, const QString& Text, const QStringList& Alarming) {
        if (Alarming.contains(Text) && !FAlarms.contains(QString("%1: %2").arg(Where, Text)))
            FAlarms << QString("%1: %2").arg(Where, Text);
    }

    QWidget& FWindow;
    QTimer FTimer;
    QStringList FAlarms;
    QStringList FLines;
    QList<int> FFigures;
    bool FBothShown = false;
};

} // namespace

class TestRunGuidance : public QObject, public TUpdateRig {
    Q_OBJECT
    std::unique_ptr<TShutdownSignals> FSignals;

private slots:
    void initTestCase() {
        StartRig();
        FSignals = std::make_unique<TShutdownSignals>();
        FSignals->SetHandler([this](int signal) {
            if (FWindow)
                FWindow->HandleShutdownSignal(TShutdownSignals::SignalName(signal));
        });
    }
    void cleanupTestCase() {
        FSignals.reset();
        StopRig();
    }
    void init() { InitRun(); }
    void cleanup() { CleanupRun(); }
    void noFalseAlarmsDuringRun_data();
    void noFalseAlarmsDuringRun();
    void questionBeforeTheFirstCommand_data();
    void questionBeforeTheFirstCommand();
    void questionSaysTheWindowsWords();
    void lineThroughAWholeRun();
    void finalMessageTellsTheCause_data();
    void finalMessageTellsTheCause();
    void nextStepAfterAnUnplugHolds_data();
    void nextStepAfterAnUnplugHolds();
    void anotherModuleDuringTheQuestionIsTakenIn();
    void sameModuleReplugedDuringTheQuestionIsReadAgain();
    void helpDuringRunOpensNoWindow();
    void causeNamesTheBoardTargetThatFailed();
    void closingEndsADownload_data();
    void closingEndsADownload();
    void signalDuringStartupHelpShowsNothingMore();
};

void TestRunGuidance::noFalseAlarmsDuringRun_data() {
    QTest::addColumn<bool>("durnic");
    QTest::addColumn<unsigned>("restartMs"); // how long the module is away at each restart
    QTest::newRow("Pelvar") << false << 0u;
    QTest::newRow("Durnic") << true << 0u;
    // Longer than the restart commands wait for the module themselves.
    QTest::newRow("Pelvar, slow restarts") << false << 2000u;
}

void TestRunGuidance::noFalseAlarmsDuringRun() {
    QFETCH(bool, durnic);
    QFETCH(unsigned, restartMs);
    PlugOutdated(durnic ? L"ZD120001" : L"ZD1A0001", false);
    OpenWindow();
    if (restartMs) {
        // The run's own waits at their real length, as a slow module needs them.
        kvo::SetPauseScale(1.0);
        zadirsim::SetRestartDelayMs(FModule, restartMs);
    }
    const int LinesBefore = Log().size();
    TRunWatch Watch(*FWindow);
    const QString Message = RunUpdate();
    QVERIFY2(Message.startsWith("The update completed successfully"), qPrintable(Message));
    const QStringList RunLines = Log().mid(LinesBefore);
    QCOMPARE(RunLines.filter(QRegularExpression("fail|not found|no device|not sent|did not",
                                                QRegularExpression::CaseInsensitiveOption)),
             QStringList());
    QVERIFY2(Watch.Alarms().isEmpty(), qPrintable(Watch.Alarms().join(" | ")));
}

// A version that the module lacks reads in the question as it does in the window's table.
void TestRunGuidance::questionSaysTheWindowsWords() {
    zadirsim::ModuleConfig Config;
    Config.serial = L"ZD1A0001";
    FModule = PlugModuleCarrying(Config, {"B001.03.000", "C001.02.003", "", "X002.00.001", "", ""}, 13);
    OpenWindow();
    QCOMPARE(Shown("LblAttachedDSP"), QString("Not found"));
    FAnswer = [](TFrmMessageDialog&) { return int(mrNo); };
    RunUpdate();
    QCOMPARE(FQuestions.size(), 1);
    QVERIFY2(FQuestions.first().split('\r').contains(QString::fromUtf8("DSP: Not found \u2192 D001.01.001")),
             qPrintable(FQuestions.first()));
}

void TestRunGuidance::questionBeforeTheFirstCommand_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("Yes") << "Yes";
    QTest::newRow("No") << "No";
    QTest::newRow("Cancel") << "Cancel";
    QTest::newRow("window closed") << "close";
    QTest::newRow("module unplugged") << "unplug";
}

// The run asks once the images are in and checked, before anything reaches the module; only Yes
// sends anything, with the window still open and the module still there.
void TestRunGuidance::questionBeforeTheFirstCommand() {
    QFETCH(QString, answer);
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    size_t CommandsAtQuestion = 0;
    FAnswer = [&](TFrmMessageDialog& Question) {
        CommandsAtQuestion = zadirsim::ReceivedCommands(FModule).size();
        if (answer == "close") {
            FWindow->close();
            // The window waits for the question to end, and answers it with Cancel itself.
            return int(Question.result() == mrNone ? mrCancel : Question.result());
        }
        if (answer == "unplug") {
            zadirsim::Unplug(FModule);
            QTest::qWait(500);
            return int(mrYes);
        }
        return int(answer == "Yes" ? mrYes : answer == "No" ? mrNo : mrCancel);
    };
    const size_t CommandsBefore = zadirsim::ReceivedCommands(FModule).size();
    const QString Message = RunUpdate();

    QCOMPARE(FQuestions.size(), 1);
    const QStringList Lines = FQuestions.first().split('\r');
    QCOMPARE(Lines.mid(0, 4), QStringList({QString::fromUtf8("Controller: C001.02.003 \u2192 C001.02.004"),
                                           QString::fromUtf8("DSP: D001.01.000 \u2192 D001.01.001"),
                                           QString::fromUtf8("XMOS: X002.00.001 \u2192 X002.00.002"),
                                           QString::fromUtf8("Bundle: B001.03.000 \u2192 B001.04.000")}));
    QVERIFY2(QRegularExpression("^This takes about (\\d+ s|\\d+ min( \\d+ s)?)\\.$")
                 .match(Lines.value(4))
                 .hasMatch(),
             qPrintable(Lines.value(4)));
    QCOMPARE(Lines.size(), 5);
    // The warning stands apart from the list: below it, marked, in a colour of its own.
    QCOMPARE(FQuestionWarnings,
             QStringList{QString::fromUtf8("\u26A0 The module restarts several times. Do not unplug it or "
                                           "close this program until the final message.")});
    // Downloads and checks come first; the question comes before the first command.
    QCOMPARE(CommandsAtQuestion, CommandsBefore);
    if (answer == "Yes") {
        QVERIFY2(Message.startsWith("The update completed successfully"), qPrintable(Message));
        return;
    }
    QCOMPARE(FMessages, QStringList());
    QCOMPARE(zadirsim::ReceivedCommands(FModule).size(), CommandsBefore);
    QVERIFY(Log().contains("Update cancelled: nothing was sent to the module"));
    QVERIFY(!FWindow->UpdateRunInProgress());
    if (answer == "close") {
        QVERIFY(!FWindow->isVisible());
    } else if (answer == "unplug") {
        QVERIFY(Log().contains("Update: the module changed while the question was open"));
        QCOMPARE(Shown("lblDeviceStatus"), QString("no device attached"));
    } else {
        // Nothing changed: the same run can be started again.
        QVERIFY(UpdateButton()->isEnabled());
        QVERIFY(UpdateButton()->isVisible());
    }
}

// The run's line names every stage in order, counts down and its figure never goes back; a wait
// counts its own seconds, and the window shows each of them.
void TestRunGuidance::lineThroughAWholeRun() {
    kvo::SetPauseScale(1.0);
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    TRunWatch Watch(*FWindow);
    const QString Message = RunUpdate();
    QVERIFY2(Message.startsWith("The update completed successfully"), qPrintable(Message));

    const QRegularExpression Pattern(
        "^Step (\\d+) of 8: (.+), (about \\d+ s|about \\d+ min( \\d+ s)?|less than 5 s) left "
        "\\((\\d+)%\\)$");
    // A wait counts its own seconds down: "Waiting for the module to restart: 7 s".
    const QRegularExpression Countdown("^(Waiting .+): (\\d+) s$");
    QStringList Stages;
    QMap<QString, QList<int>> Seconds;
    int LastStep = 0;
    for (const QString& Line : Watch.Lines()) {
        const QRegularExpressionMatch Match = Pattern.match(Line);
        QVERIFY2(Match.hasMatch(), qPrintable(Line));
        const int Step = Match.captured(1).toInt();
        QVERIFY2(Step >= LastStep, qPrintable(Line));
        QString Stage = Match.captured(2);
        if (const QRegularExpressionMatch Wait = Countdown.match(Stage); Wait.hasMatch()) {
            Stage = Wait.captured(1);
            QList<int>& Shown = Seconds[Stage];
            if (Shown.isEmpty() || Shown.last() != Wait.captured(2).toInt())
                Shown << Wait.captured(2).toInt();
        }
        if (Step != LastStep)
            Stages << Stage;
        LastStep = Step;
    }
    QCOMPARE(Stages, QStringList({"Waiting for the module to get ready", "Switching to the bootloader",
                                  "Controller: programming", "Waiting for the module to restart",
                                  "DSP: programming", "XMOS: programming", "Writing the bundle version",
                                  "Checking that the module runs"}));
    // The window moves through every wait: each second of it is shown, none skipped. The first wait
    // runs its whole length; the restart ends as soon as the module is back.
    QCOMPARE(Seconds.value("Waiting for the module to get ready").mid(0, 10),
             QList<int>({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    const QList<int> Restart = Seconds.value("Waiting for the module to restart");
    QVERIFY(!Restart.isEmpty() && Restart.first() == 10);
    for (qsizetype I = 1; I < Restart.size(); ++I)
        QVERIFY2(Restart[I] == Restart[I - 1] - 1, qPrintable(QString::number(Restart[I])));
    const QList<int> Figures = Watch.Figures();
    QVERIFY(std::is_sorted(Figures.begin(), Figures.end()));
    QVERIFY(Figures.last() > 80);
    QVERIFY(!Watch.UpdateButtonShownWithLine());
    // After the run the button is back in its place.
    QVERIFY(Control<QProgressBar>(*FWindow, "pbRun")->isHidden());
    QVERIFY(UpdateButton()->isVisible());
}

void TestRunGuidance::finalMessageTellsTheCause_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause"); // empty: the run succeeds
    QTest::newRow("success") << ""
                             << "";
    QTest::newRow("no answer while erasing the DSP")
        << "dsp"
        << "DSP: erase of block 3 failed: no answer from the module (!Command timeout)";
    QTest::newRow("bootloader never comes") << "switch"
                                            << "Bootloader: the module did not come back within 5000 ms";
    QTest::newRow("controller image damaged")
        << "image"
        << "Controller: firmware file \"Zadir Pic C001.02.004.hex\" not usable: line 2: checksum error";
}

// The first line tells success from failure; a failure's cause follows in words, the summary after it.
void TestRunGuidance::finalMessageTellsTheCause() {
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    if (fault == "dsp")
        zadirsim::DropAnswerTo(FModule, 0x0A, 3);
    else if (fault == "switch")
        zadirsim::NeverReturnAfterRestart(FModule);
    TLogTrigger Trigger(*FWindow);
    if (fault == "image")
        // The second line's checksum spoilt in the folder, after a good download.
        Trigger.On("Controller firmware \"Zadir Pic C001.02.004.hex\" downloaded", [] {
            const QString Kept = DatabaseFolder("Pelvar") + "Zadir Pic C001.02.004.hex";
            QList<QByteArray> Lines = ReadFile(Kept).split('\n');
            QByteArray& Second = Lines[1];
            const int Last = Second.endsWith('\r') ? Second.size() - 2 : Second.size() - 1;
            Second[Last] = Second[Last] == '0' ? '1' : '0';
            QVERIFY(WriteFile(Kept, Lines.join('\n')));
        });
    const QString Message = RunUpdate();
    QVERIFY(Trigger.Fired() || !Trigger.Armed());
    // Told apart at a glance: the message's mark and colour.
    QCOMPARE(FKinds, QStringList{cause.isEmpty() ? "success" : "failure"});
    const QStringList Lines = Message.split('\r');
    if (cause.isEmpty()) {
        QCOMPARE(Lines.first(), QString("The update completed successfully"));
        QVERIFY(Lines.filter("Cause:").isEmpty());
        return;
    }
    QCOMPARE(Lines.first(), QString("The update FAILED. Check log!"));
    QCOMPARE(Lines.value(1), "Cause: " + cause);
    QVERIFY(Lines.size() > 2);
}

void TestRunGuidance::nextStepAfterAnUnplugHolds_data() {
    QTest::addColumn<TTarget>("target");
    QTest::addColumn<QString>("moment"); // the module leaves the bus some commands after this line
    QTest::newRow("controller") << tgController << "Programming controller...";
    QTest::newRow("DSP") << tgDsp << "Programming DSP...";
    QTest::newRow("PWM DAC DSP") << tgPwmDacDsp << "Programming PWMDAC DSP's...";
}

// The module leaves the USB bus in the middle of a target's programming: the message ends by telling
// the user to plug it in again and start the update again, and doing just that installs the target.
void TestRunGuidance::nextStepAfterAnUnplugHolds() {
    QFETCH(TTarget, target);
    QFETCH(QString, moment);
    const bool Board = TargetInfo(target).PwmDac;
    PlugOutdated(Board ? L"ZD120001" : L"ZD1A0001", false);
    OpenWindow();
    TLogTrigger Trigger(*FWindow);
    Trigger.On(moment, [this] { zadirsim::LeaveBusAfterCommands(FModule, 20, zadirsim::kLeaveForever); });
    const QString Message = RunUpdate();
    QVERIFY(Trigger.Fired());
    const QString Next =
        NextStepText({TFailedStep::Target, target, ufProgram, TFailureMode::ModuleLeft}, false);
    QVERIFY2(Message.startsWith("The update FAILED. Check log!\r"), qPrintable(Message));
    QVERIFY2(Message.endsWith('\r' + Next), qPrintable(Message));
    QVERIFY2(Next.contains(QString("during the %1 step")
                               .arg(target == tgController ? "controller"
                                    : target == tgDsp      ? "DSP"
                                                           : "PWM DAC DSP")),
             qPrintable(Next));
    QTRY_COMPARE(Shown("lblDeviceStatus"), QString("no device attached"));

    // Plugged in again, the module starts as after any power-up: its application if it has one.
    zadirsim::ModuleSnapshot Left = zadirsim::Snapshot(FModule);
    zadirsim::Unplug(FModule);
    Left.config.bootloader = !Left.config.applicationPresent;
    FModule = zadirsim::PlugSnapshot(Left);
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*FWindow), 5000);
    EndCountdown(*FWindow);
    QTRY_VERIFY(Log().filter("Firmware versions loaded:").size() >= 2);
    // The target is chosen again without anybody ticking it, and the run installs it.
    QTRY_VERIFY(UpdateButton()->isEnabled());
    QVERIFY(InstallBox(target)->isChecked());
    const QString Again = RunUpdate();
    QVERIFY2(Again.startsWith("The update completed successfully"), qPrintable(Again));
    if (target == tgController)
        CheckControllerProgrammed();
    else if (target == tgDsp)
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, FSizes.Dsp) == FDsp);
    else
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::BoardDsp, kBoardBase, FSizes.Board) == FBoardDsp);
}

// Another module plugged in while the question is open: the run is refused, and the window then
// takes the new module in with its own model's database, so the next run installs its firmware.
void TestRunGuidance::anotherModuleDuringTheQuestionIsTakenIn() {
    // The Durnic folder offers a controller of its own.
    const QString Durnic = ServerFolder("Durnic");
    const QByteArray OldDb = ReadFile(Durnic + "/vendreldigin.vdl");
    auto RestoreDb = qScopeGuard([&] { WriteFile(Durnic + "/vendreldigin.vdl", OldDb); });
    QByteArray NewDb = OldDb;
    NewDb.replace("Version=C001.02.004", "Version=C001.02.009");
    QVERIFY(WriteFile(Durnic + "/vendreldigin.vdl", NewDb));
    QCOMPARE(WriteHex(Durnic, "Zadir Pic C001.02.009.hex", Random(FSizes.Controller, 77), kControllerBase),
             QString());

    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    QCOMPARE(Shown("LblRemoteDbController"), QString("C001.02.004"));
    const zadirsim::ModuleId Pelvar = FModule;
    FAnswer = [&](TFrmMessageDialog&) {
        zadirsim::Unplug(Pelvar);
        QTest::qWait(600);
        PlugOutdated(L"ZD120001", false);
        QTest::qWait(1500);
        return int(mrNo);
    };
    RunUpdate();
    FAnswer = nullptr;
    QVERIFY(Log().contains("Update cancelled: nothing was sent to the module"));
    QTRY_COMPARE_WITH_TIMEOUT(Shown("LblRemoteDbController"), QString("C001.02.009"), 5000);
    EndCountdown(*FWindow);
    QTRY_VERIFY(UpdateButton()->isEnabled());
    const QString Message = RunUpdate();
    QVERIFY2(Message.startsWith("The update completed successfully"), qPrintable(Message));
    QCOMPARE(EntryVersion(0x40), QString("C001.02.009"));
}

// The same module out and in again while the question is open, answered No: its versions are read
// as after any attach.
void TestRunGuidance::sameModuleReplugedDuringTheQuestionIsReadAgain() {
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    const int Reads = VersionReads();
    FAnswer = [&](TFrmMessageDialog&) {
        zadirsim::Unplug(FModule);
        QTest::qWait(600);
        zadirsim::ModuleConfig Config;
        Config.serial = L"ZD1A0001";
        FModule = zadirsim::Plug(Config);
        QTest::qWait(1000);
        return int(mrNo);
    };
    RunUpdate();
    FAnswer = nullptr;
    QVERIFY(Log().contains("Update cancelled: nothing was sent to the module"));
    EndCountdown(*FWindow);
    QTRY_VERIFY_WITH_TIMEOUT(VersionReads() > Reads, 5000);
    QCOMPARE(Shown("lblDeviceStatus"), QString("application running"));
}

// A modal window opened inside the run's waits would hold the run up below it: Help is refused
// while a run goes on, as Save log and About are.
void TestRunGuidance::helpDuringRunOpensNoWindow() {
    PlugOutdated(L"ZD1A0001", false);
    OpenWindow();
    bool HelpEnabled = true;
    TLogTrigger Trigger(*FWindow);
    Trigger.On(
        "Bootloader booting...",
        [&] {
            QAction* Help = MenuAction(*FWindow, "miHelp");
            HelpEnabled = Help->isEnabled();
            Help->trigger();
            // F1 as well.
            QTest::keyClick(FWindow.get(), Qt::Key_F1);
        },
        true);
    const QString Message = RunUpdate();
    QVERIFY(Trigger.Fired());
    QVERIFY(!HelpEnabled);
    QVERIFY2(Message.startsWith("The update completed successfully"), qPrintable(Message));
    // The final message and nothing else.
    QCOMPARE(FMessages.size(), 1);
    QVERIFY(MenuAction(*FWindow, "miHelp")->isEnabled());
}

// The board's DSP version text cannot be erased after its controller went well: the cause names
// the board's DSP.
void TestRunGuidance::causeNamesTheBoardTargetThatFailed() {
    PlugOutdated(L"ZD120001", false, true);
    OpenWindow();
    Choose(false, false, false, true, true);
    TLogTrigger Trigger(*FWindow);
    Trigger.On("PWMDAC controller versioninfo updated with ",
               [this] { zadirsim::DropAnswerTo(FModule, 0x10, 1, 1000); });
    const QString Message = RunUpdate();
    QVERIFY(Trigger.Fired());
    const QStringList Lines = Message.split('\r');
    QCOMPARE(Lines.value(0), QString("The update FAILED. Check log!"));
    QVERIFY2(Lines.value(1).startsWith("Cause: PWMDAC DSP: "), qPrintable(Lines.value(1)));
}

void TestRunGuidance::closingEndsADownload_data() {
    QTest::addColumn<QString>("download");
    QTest::addColumn<QString>("how");
    for (const char* Download : {"a run's image", "a check's database", "a sync's image"})
        for (const char* How : {"close", "exit", "SIGTERM"})
            QTest::addRow("%s during %s", How, Download) << Download << How;
}

// Closing the window, by its close box, Exit or SIGTERM, ends a download at once: a check's or a sync's
// is not waited for, and a run's is part of a run that has sent nothing yet, so the run is cancelled. The
// server never ends these answers within the program's limits: only the closing ends them.
void TestRunGuidance::closingEndsADownload() {
    QFETCH(QString, download);
    QFETCH(QString, how);
    const bool InRun = download == "a run's image";
    const bool InCheck = download == "a check's database";
    const QString Name = InCheck ? "vendreldigin.vdl" : "Zadir Pic C001.02.004.hex";
    QJsonObject Drip;
    for (const char* Folder : {"/ZadIr/", "/Pelvar/ZadIr/"})
        Drip.insert(Folder + Name, 200);
    const auto Close = [this, how] {
        if (how == "close")
            FWindow->close();
        else if (how == "exit")
            MenuAction(*FWindow, "miExit")->trigger();
        else
            std::raise(SIGTERM);
    };
    // Closes once the slow answer has begun; the timer fires inside the transfer's wait.
    bool Closed = false;
    QTimer Watch;
    connect(&Watch, &QTimer::timeout, [&] {
        const QString Request =
            "GET .*/" + QRegularExpression::escape(QString(Name).replace(' ', "%20")) + "$";
        if (!Closed && !FServer.Requests().filter(QRegularExpression("^" + Request)).isEmpty()) {
            Closed = true;
            Close();
        }
    });

    PlugOutdated(L"ZD110001", false);
    size_t CommandsBefore = 0;
    if (!InCheck) {
        OpenWindow();
        FServer.SetControl(QJsonObject{{"drip", Drip}});
        FServer.ClearRequests();
        CommandsBefore = zadirsim::ReceivedCommands(FModule).size();
        Watch.start(20);
        if (InRun)
            RunUpdate();
        else
            MenuAction(*FWindow, "miSync")->trigger();
    } else {
        FServer.SetControl(QJsonObject{{"drip", Drip}});
        FServer.ClearRequests();
        Watch.start(20);
        FWindow = std::make_unique<TfrmMain>(QStringList());
        FWindow->show();
    }
    QTRY_VERIFY_WITH_TIMEOUT(Closed && !FWindow->isVisible(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        !Log()
             .filter(QRegularExpression("/" + QRegularExpression::escape(Name) + ": transfer cancelled$"))
             .isEmpty(),
        20000);
    QCOMPARE(FMessages, QStringList());
    const QString Local = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel/";
    if (InCheck) {
        QVERIFY(!QFileInfo::exists(Local + "Pelvar/remote.vdl"));
        return;
    }
    QVERIFY(!QFileInfo::exists(Local + "Pelvar/" + Name));
    if (!InRun) {
        // No error message: a cancelled sync is no failure, and the local database is as it was.
        QVERIFY(Log().contains("Sync local with web cancelled"));
        QVERIFY(!Log().contains("Local update database synced with web database"));
        return;
    }
    QVERIFY(Log().contains("Update cancelled: nothing was sent to the module"));
    QVERIFY(!FWindow->UpdateRunInProgress());
    QCOMPARE(zadirsim::ReceivedCommands(FModule).size(), CommandsBefore);
    QCOMPARE(Log().filter(QRegularExpression("^Failed download")), QStringList());
}

// SIGTERM while the start-up check fetches the help document, with a newer updater on the server:
// the window closes, and nothing is shown after that that would keep the program from ending.
void TestRunGuidance::signalDuringStartupHelpShowsNothingMore() {
    const QString Folder = ServerFolder("Pelvar");
    const QByteArray Database = ReadFile(Folder + "/vendreldigin.vdl");
    auto Restore = qScopeGuard([&] {
        WriteFile(Folder + "/vendreldigin.vdl", Database);
        QFile::remove(Folder + "/help.pdf");
    });
    QVERIFY(WriteFile(Folder + "/vendreldigin.vdl",
                      QByteArray(Database).replace("Version=2.017", "Version=9.000")));
    QVERIFY(WriteFile(Folder + "/help.pdf", "%PDF new help\n"));
    PlugOutdated(L"ZD110001", false);
    FServer.SetControl(QJsonObject{{"drip", QJsonObject{{"/Pelvar/ZadIr/help.pdf", 200}}}});
    FServer.ClearRequests();
    bool Signalled = false;
    QTimer Watch;
    connect(&Watch, &QTimer::timeout, [&] {
        if (!Signalled && FServer.Requests().contains("GET /Pelvar/ZadIr/help.pdf")) {
            Signalled = true;
            std::raise(SIGTERM);
        }
    });
    Watch.start(20);
    FWindow = std::make_unique<TfrmMain>(QStringList());
    FWindow->show();
    QTRY_VERIFY_WITH_TIMEOUT(Signalled && !FWindow->isVisible(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(Log().contains(FServer.BaseUrl() + "Pelvar/ZadIr/help.pdf: transfer cancelled"),
                             20000);
    // Whatever the check's end would still have shown comes right after it, or never.
    QCoreApplication::processEvents();
    QCOMPARE(FMessages, QStringList());
}

ZADIR_WINDOW_TEST_MAIN(TestRunGuidance)
#include "test_run_guidance.moc"
