// Events and user actions that arrive while an update run waits: whatever comes, the run installs
// exactly the images chosen when it started, nothing else reaches the module meanwhile, and the
// final message tells the truth.
#include "AppTestMain.h"
#include "UpdateRig.h"
#include "host/ShutdownSignals.h"

#include <QAbstractButton>
#include <QAction>
#include <QVariantAnimation>
#include <csignal>

using namespace updaterig;

namespace {

// Small images keep the 52 runs short; every target is still programmed and verified.
TImageSizes SmallImages() {
    TImageSizes Sizes;
    Sizes.Controller = 0x300;
    Sizes.Dsp = 0x300;
    Sizes.Xmos = 0x300;
    Sizes.Board = 0x300;
    return Sizes;
}

// The moment of the run at which an event comes: the log line after which it is posted, and
// whether the run restarts the module after it.
struct TPhase {
    QString Name;
    QString Line;
    bool RestartFollows;
};
const QList<TPhase> kPhases = {
    {"first pause", "PWMDAC DSP firmware \"PwmDsp W001.00.002.hex\" downloaded", true},
    {"controller", "Programming controller...", true},
    {"DSP", "Programming DSP...", true},
    {"board", "Programming PWMDAC controller...", false},
};

const QStringList kEvents = {"countdown end", "failing refresh at an attach",
                             "force local",   "import",
                             "sync",          "export",
                             "tools",         "modal windows",
                             "exit",          "close",
                             "SIGTERM"};

// The commands that a run holds back, by object name: the user finds them disabled and presses them
// all the same.
const QMap<QString, QStringList> kHeldBack = {
    {"force local", {"miForceLocalDatabase"}},
    {"import", {"miImport"}},
    {"sync", {"miSync"}},
    {"export", {"miExportDspFirmware"}},
    {"tools", {"miSwitchToBootloader", "miSwitchToApplication", "bSwitchToApplication", "miUseDelay"}},
    {"modal windows", {"miSaveLog", "miAbout", "bInfoUpdate"}},
};
// The held-back menu items whose status tip says why.
const QStringList kTipped = {
    "miImport",   "miSaveLog", "miSync", "miSwitchToBootloader", "miSwitchToApplication",
    "miUseDelay", "miAbout"};
const QString kBusyTip = "Not available while an update is running";

const char* const kAllUpdated = "The update completed successfully\r"
                                "Controller firmware updated to: C001.02.004\r"
                                "DSP firmware updated to: D001.01.001\r"
                                "XMOS firmware updated to: X002.00.002\r"
                                "PWMDAC controller firmware updated to: P001.00.003\r"
                                "PWMDAC DSP firmware updated to: W001.00.002";

} // namespace

class TestRunEvents : public QObject, public TUpdateRig {
    Q_OBJECT
    std::unique_ptr<TShutdownSignals> FSignals;

    // What was wrong with the held-back commands when they were pressed.
    QStringList FHeldBackFindings;

    std::function<void()> Action(const QString& event) {
        TfrmMain& W = *FWindow;
        if (event == "countdown end")
            return [&W] {
                // A running countdown ends now; without one, its end arrives all the same.
                if (!EndCountdown(W))
                    emit Control<QVariantAnimation>(W, "faPosition")->finished();
            };
        if (event == "failing refresh at an attach")
            // The attach is the one of the run's next restart of the module.
            return [this] {
                FServer.SetControl({{"status", QJsonObject{{"/Durnic/ZadIr/vendreldigin.vdl", 500}}}});
            };
        if (kHeldBack.contains(event))
            return [this, &W, event] { PressHeldBack(W, kHeldBack.value(event)); };
        if (event == "exit")
            return [&W] { MenuAction(W, "miExit")->trigger(); };
        if (event == "close")
            return [&W] { W.close(); };
        return [] { std::raise(SIGTERM); };
    }

    void PressHeldBack(TfrmMain& w, const QStringList& names) {
        for (const QString& Name : names) {
            auto* Command = w.findChild<QObject*>(Name);
            auto* Action = qobject_cast<QAction*>(Command);
            auto* Button = qobject_cast<QAbstractButton*>(Command);
            if (!Action && !Button) {
                FHeldBackFindings << Name + " not found";
                continue;
            }
            if (Action ? Action->isEnabled() : Button->isEnabled())
                FHeldBackFindings << Name + " enabled";
            if (kTipped.contains(Name) && Action->statusTip() != kBusyTip)
                FHeldBackFindings << Name + " tip \"" + Action->statusTip() + "\"";
            const bool Checked = Action && Action->isChecked();
            if (Action)
                Action->trigger();
            else
                Button->click();
            if (Action && Action->isChecked() != Checked)
                FHeldBackFindings << Name + " changed its check mark";
            // A press that gets through all the same (one queued before the run disabled the command)
            // is refused by the command itself, which says so in the log.
            const qsizetype Refusals = Log().filter(kBusyTip).size();
            if (Action) {
                Action->setEnabled(true);
                Action->trigger();
                Action->setEnabled(false);
            } else {
                Button->setEnabled(true);
                Button->click();
                Button->setEnabled(false);
            }
            if (Log().filter(kBusyTip).size() != Refusals + 1)
                FHeldBackFindings << Name + " not refused";
            if (Action && Action->isChecked() != Checked)
                FHeldBackFindings << Name + " changed its check mark when refused";
        }
    }

public:
    TestRunEvents() : TUpdateRig(SmallImages()) {
        // Over forty whole runs in one table: more than Qt Test's default five minutes per function.
        qputenv("QTEST_FUNCTION_TIMEOUT", "1500000");
    }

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
    void init() {
        InitRun();
        FHeldBackFindings.clear();
    }
    void cleanup() { CleanupRun(); }

    void eventDuringRun_data();
    void eventDuringRun();
};

void TestRunEvents::eventDuringRun_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("restartFollows");
    for (const QString& Event : kEvents)
        for (const TPhase& Phase : kPhases) {
            // Only a restart brings the attach that this event needs.
            if (Event == "failing refresh at an attach" && !Phase.RestartFollows)
                continue;
            QTest::newRow(qPrintable(Event + " during the " + Phase.Name))
                << Event << Phase.Line << Phase.RestartFollows;
        }
}

void TestRunEvents::eventDuringRun() {
    QFETCH(QString, event);
    QFETCH(QString, moment);
    QFETCH(bool, restartFollows);
    PlugOutdated(L"ZD120001", false);
    OpenWindow();
    Choose(true, true, true, true, true);
    const int ReadsBefore = Log().filter("Firmware versions loaded:").size();
    const std::vector<uint8_t> Before = zadirsim::ReceivedCommands(FModule);

    TLogTrigger Trigger(*FWindow);
    Trigger.On(moment, Action(event), true);
    RunUpdate();
    QVERIFY2(Trigger.Fired(), "the moment never came");

    const QStringList RunLog = Log();
    // Nothing read the versions while the run went on: that comes once, after it.
    QCOMPARE(RunLog.filter("Firmware versions loaded:").size(), ReadsBefore);
    QCOMPARE(RunLog.filter("failed to read firmware versions").size(), 0);
    if (event == "SIGTERM") {
        QVERIFY(FMessages.isEmpty());
        QVERIFY(RunLog.contains("Closing on SIGTERM after the update run"));
        QVERIFY(RunLog.contains("Update completed successfully"));
        QVERIFY(RunLog.contains("PWMDAC DSP firmware updated to: W001.00.002"));
        QVERIFY(!FWindow->isVisible());
    } else {
        // The final message, and no other: nothing the event did reached the user as a message.
        QCOMPARE(FMessages, QStringList{kAllUpdated});
        QVERIFY(FWindow->isVisible());
    }
    if (event == "exit" || event == "close") {
        QVERIFY(RunLog.contains("An update is running: the updater stays open until it has finished"));
        auto* Notice = FWindow->findChild<QDialog*>("KorvoNotice");
        QVERIFY(Notice && Notice->isVisible());
    }
    QVERIFY2(FHeldBackFindings.isEmpty(), qPrintable(FHeldBackFindings.join(", ")));
    if (event == "failing refresh at an attach" && restartFollows) {
        const int At = RunLog.indexOf(QRegularExpression("^" + QRegularExpression::escape(moment)));
        QVERIFY(!RunLog.mid(At).filter(QRegularExpression(" connected$")).isEmpty());
    }
    CheckEverythingInstalled();
    // Of the relay commands, none but the run's own went out: no version read switched the board's
    // front transmission on in the middle (the simulated board reports such a violation).
    QVERIFY(zadirsim::ReceivedCommands(FModule).size() > Before.size());
    // After the run the window works as before, with the records it had.
    if (event != "SIGTERM") {
        // Ending the countdown now reads the versions, as its end would in five seconds.
        EndCountdown(*FWindow);
        QTRY_VERIFY_WITH_TIMEOUT(Log().filter("Firmware versions loaded:").size() > ReadsBefore, 15000);
        QCOMPARE(Shown("LblOriginFirmwareUpdate"), QString("Vendrel database (online)"));
        QVERIFY(MenuAction(*FWindow, "miImport")->isEnabled());
        QVERIFY(MenuAction(*FWindow, "miExportDspFirmware")->isEnabled());
    }
}

ZADIR_WINDOW_TEST_MAIN(TestRunEvents)
#include "test_run_events.moc"
