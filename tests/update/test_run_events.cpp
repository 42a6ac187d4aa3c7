// Events and user actions that arrive while an update run waits: whatever comes, the run installs
// exactly the images chosen when it started, nothing else reaches the module meanwhile, and the
// final message tells the truth.
#include "AppTestMain.h"
#include "UpdateRig.h"
#include "app/ShutdownSignals.h"

#include <QAction>
#include <QVariantAnimation>
#include <csignal>

using namespace updaterig;

namespace {

// Small images keep the 52 runs short; every target is still programmed and verified.
TImageSizes SmallImages() {
    TImageSizes sizes;
    sizes.Controller = 0x300;
    sizes.Dsp = 0x300;
    sizes.Xmos = 0x300;
    sizes.Board = 0x300;
    return sizes;
}

// The moment of the run at which an event comes: the log line after which it is posted.
const QList<QPair<QString, QString>> kPhases = {
    {"first pause", "PWMDAC DSP firmware \"PwmDsp W001.00.002.hex\" downloaded"},
    {"controller", "Programming controller..."},
    {"DSP", "Programming DSP..."},
    {"board", "Programming PWMDAC controller..."},
};

const QStringList kEvents = {"countdown end", "failing refresh at an attach",
                             "force local",   "import",
                             "sync",          "export",
                             "tools",         "exit",
                             "close",         "SIGTERM"};

// The menu commands that a run refuses, by the name their refusal gives.
const QMap<QString, QStringList> kRefusals = {
    {"force local", {"Force use local firmware"}},
    {"import", {"Import firmware"}},
    {"sync", {"Sync local with web"}},
    {"export", {"Export DSP firmware"}},
    {"tools", {"Switch to Bootloader", "Switch to Application", "Switch to application", "Use USB Delay"}},
    {"modal windows", {"Save log as", "About", "Release information"}},
};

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

    std::function<void()> Action(const QString& event) {
        TfrmMain& w = *FWindow;
        if (event == "countdown end")
            return [&w] { emit w.faPosition->finished(); };
        if (event == "failing refresh at an attach")
            return [this, &w] {
                FServer.SetControl({{"status", QJsonObject{{"/Durnic/ZadIr/vendreldigin.vdl", 500}}}});
                w.HandleAttachDetachEvent(sadAttached, "Vendrel ZADIR", "ZD120001");
            };
        if (event == "force local")
            return [&w] {
                w.miForceLocalDatabase->trigger();
                w.miForceLocalDatabaseClick(w.miForceLocalDatabase);
            };
        if (event == "import")
            return [&w] { w.miImportClick(w.miImport); };
        if (event == "sync")
            return [&w] { w.miSyncClick(w.miSync); };
        if (event == "export")
            return [&w] {
                w.miExportDspFirmware->trigger();
                w.miExportDspFirmwareClick(w.miExportDspFirmware);
            };
        if (event == "tools")
            return [&w] {
                w.miSwitchToBootloaderClick(w.miSwitchToBootloader);
                w.miSwitchToApplicationClick(w.miSwitchToApplication);
                w.bSwitchToApplicationClick(w.bSwitchToApplication);
                w.miUseDelay->setChecked(!w.miUseDelay->isChecked());
                w.miUseDelayClick(w.miUseDelay);
            };
        if (event == "modal windows")
            return [&w] {
                w.miSaveLogClick(w.miSaveLog);
                w.miAboutClick(w.miAbout);
                w.bInfoUpdateClick(w.bInfoUpdate);
            };
        if (event == "exit")
            return [&w] { w.miExitClick(w.miExit); };
        if (event == "close")
            return [&w] { w.close(); };
        return [] { std::raise(SIGTERM); };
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
    void init() { InitRun(); }
    void cleanup() { CleanupRun(); }

    void eventDuringRun_data();
    void eventDuringRun();
};

void TestRunEvents::eventDuringRun_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("moment");
    for (const QString& event : kEvents)
        for (const auto& [phase, line] : kPhases)
            QTest::newRow(qPrintable(event + " during the " + phase)) << event << line;
}

void TestRunEvents::eventDuringRun() {
    QFETCH(QString, event);
    QFETCH(QString, moment);
    PlugOutdated(L"ZD120001", false);
    OpenWindow();
    Choose(true, true, true, true, true);
    const int readsBefore = Log().filter("Firmware versions loaded:").size();
    const std::vector<uint8_t> before = zadirsim::ReceivedCommands(FModule);

    TLogTrigger trigger(*FWindow);
    trigger.On(moment, Action(event), true);
    const QString message = RunUpdate();
    QVERIFY2(trigger.Fired(), "the moment never came");

    const QStringList log = Log();
    // Nothing read the versions while the run went on: that comes once, after it.
    QCOMPARE(log.filter("Firmware versions loaded:").size(), readsBefore);
    QCOMPARE(log.filter("failed to read firmware versions").size(), 0);
    if (event == "SIGTERM") {
        QVERIFY(FMessages.isEmpty());
        QVERIFY(log.contains("Closing on SIGTERM after the update run"));
        QVERIFY(log.contains("Update completed successfully"));
        QVERIFY(log.contains("PWMDAC DSP firmware updated to: W001.00.002"));
        QVERIFY(!FWindow->isVisible());
    } else {
        QCOMPARE(message, QString(kAllUpdated));
        QVERIFY(FWindow->isVisible());
    }
    if (event == "exit" || event == "close") {
        QVERIFY(log.contains("An update is running: the updater stays open until it has finished"));
        auto* notice = FWindow->findChild<QDialog*>("KorvoNotice");
        QVERIFY(notice && notice->isVisible());
    }
    for (const QString& command : kRefusals.value(event))
        QVERIFY2(log.contains(command + ": Not available while an update is running"), qPrintable(command));
    CheckEverythingInstalled();
    // Of the relay commands, none but the run's own went out: no version read switched the board's
    // front transmission on in the middle (the simulated board reports such a violation).
    QVERIFY(zadirsim::ReceivedCommands(FModule).size() > before.size());
    // After the run the window works as before, with the records it had.
    if (event != "SIGTERM") {
        // Ending the countdown now reads the versions, as its end would in five seconds.
        FWindow->SetDeviceStatus(0);
        QTRY_VERIFY_WITH_TIMEOUT(Log().filter("Firmware versions loaded:").size() > readsBefore, 15000);
        QCOMPARE(FWindow->LblOriginFirmwareUpdate->text(), QString("Vendrel database (online)"));
        QVERIFY(FWindow->miImport->isEnabled());
        QVERIFY(FWindow->miExportDspFirmware->isEnabled());
    }
}

ZADIR_WINDOW_TEST_MAIN(TestRunEvents)
#include "test_run_events.moc"
