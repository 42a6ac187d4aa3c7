// The window against a module that is plugged and unplugged a thousand times.
#include "AppTestMain.h"
#include "FileFixtures.h"
#include "StressSupport.h"
#include "WindowProbe.h"
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "device/KvoWait.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QThreadPool>
#include <random>

namespace {

std::unique_ptr<TfrmMain> MakeWindow() {
    auto Window = std::make_unique<TfrmMain>(QStringList{});
    Window->show();
    return Window;
}

// Every seventh module is the model with the PWM DAC board, whose version read differs.
zadirsim::ModuleConfig Module(int Number) {
    zadirsim::ModuleConfig Config;
    const QString Model = Number % 7 == 0 ? "2" : "1";
    Config.serial = QString("ZD1%1%2").arg(Model).arg(Number, 4, 10, QChar('0')).toStdWString();
    return Config;
}

// "connected" and "disconnected" lines of the log window, as 'c' and 'd'.
QString PresenceTrail(const TfrmMain& Window) {
    QString Trail;
    for (const QString& Line : LogText(Window).split('\n')) {
        if (Line.endsWith(" disconnected"))
            Trail += 'd';
        else if (Line.endsWith(" connected"))
            Trail += 'c';
    }
    return Trail;
}

QString DeviceStatus(const TfrmMain& Window) {
    return Control<QLabel>(Window, "lblDeviceStatus")->text();
}

bool CountdownShown(const TfrmMain& Window) {
    return Control<QProgressBar>(Window, "pbCollectData")->isVisible();
}

bool UpdateEnabled(const TfrmMain& Window) {
    return Control<QPushButton>(Window, "bUpdate")->isEnabled();
}

} // namespace

class TestStress : public QObject {
    Q_OBJECT
    QStringList FDialogs;

private slots:
    void initTestCase() {
        // A message in the middle of the cycles would be a finding, not a step to wait for.
        SetDialogResponder([this](QDialog& Dialog) {
            FDialogs << Dialog.windowTitle();
            return mrOk;
        });
        // Qt makes some threads of its own the first time a window runs; they are not ours to count.
        // Nor are those that its painting borrows from its global pool: they go once they are idle.
        QThreadPool::globalInstance()->setExpiryTimeout(0);
        zadirsim::Reset();
        auto WarmUp = MakeWindow();
        QTest::qWait(300);
    }
    void cleanupTestCase() { SetDialogResponder(nullptr); }
    void init() { zadirsim::Reset(); }
    void cleanup() { zadirsim::Reset(); }

    void thousandPlugCycles();
    void updateStaysOffWithoutModule();
};

// Most cycles are quicker than the 250 ms poll, so the window sees some of them and misses
// others; every hundredth waits until the window has seen the module come and go.
void TestStress::thousandPlugCycles() {
    constexpr int KCycles = 1000;
    constexpr int KSlowEvery = 100;
    const int ThreadsBefore = ThreadCount();
    std::vector<zadirsim::ModuleId> Modules;
    std::mt19937 Random(7341);
    std::uniform_int_distribution<unsigned> Pause(0, 6);

    auto Window = MakeWindow();
    QTRY_COMPARE(DeviceStatus(*Window), QString("no device attached"));
    const int ThreadsWithWindow = ThreadCount();
    for (int Cycle = 0; Cycle < KCycles; ++Cycle) {
        const auto Id = zadirsim::Plug(Module(Cycle));
        Modules.push_back(Id);
        const bool Slow = Cycle % KSlowEvery == KSlowEvery / 2;
        if (Slow)
            QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*Window), 3000);
        else
            kvo::WaitMs(Pause(Random));
        zadirsim::Unplug(Id);
        if (Slow)
            QTRY_VERIFY_WITH_TIMEOUT(!ModuleShown(*Window), 3000);
        else
            kvo::WaitMs(Pause(Random));
    }

    QTRY_VERIFY_WITH_TIMEOUT(!ModuleShown(*Window), 3000);
    // The countdown of the last attach runs out against an empty bus.
    QTRY_VERIFY_WITH_TIMEOUT(!CountdownShown(*Window), 8000);
    QCOMPARE(DeviceStatus(*Window), QString("no device attached"));
    QVERIFY(!UpdateEnabled(*Window));
    QVERIFY(!MenuAction(*Window, "miExportControllerFirmware")->isEnabled());
    QCOMPARE(Control<QGroupBox>(*Window, "gbLog")->title(), QString("Update"));
    const QString Trail = PresenceTrail(*Window);
    QVERIFY(Trail.size() >= 2 * (KCycles / KSlowEvery));
    QVERIFY2(QString(Trail).remove("cd").isEmpty(), qPrintable(Trail));
    // The wrapper keeps the handle of the module that left last, and no other.
    QVERIFY(OpenHandlesOf(Modules) <= 1);
    QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= ThreadsWithWindow, 2000);

    Window.reset();
    QCOMPARE(OpenHandlesOf(Modules), 0);
    QVERIFY(ActiveDriver == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= ThreadsBefore, 2000);
    QVERIFY2(FDialogs.isEmpty(), qPrintable(FDialogs.join(", ")));
}

// A module whose versions were read leaves install boxes ticked behind the hidden controls. A
// second one that leaves before its countdown ends gets a version read against an empty bus, and
// that read must not offer an update to a module that is not there.
void TestStress::updateStaysOffWithoutModule() {
    // A local database that offers firmware, so that the first module's read proposes some.
    const QString Folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel/Pelvar/ZadIr/";
    QVERIFY(QDir().mkpath(Folder));
    QVERIFY(WriteFile(Folder + "vendreldigin.vdl", "[PROGRAMMER]\nVersion=2.017\n[PIC_FIRMWARE]\n"
                                                   "Version=C001.02.004\nFilenamePrefix=Zadir Pic\n"));
    auto Window = MakeWindow();
    const auto First = zadirsim::Plug(Module(1));
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*Window), 3000);
    // The versions are read now rather than at the end of the countdown.
    EndCountdown(*Window);
    QVERIFY(UpdateEnabled(*Window));
    zadirsim::Unplug(First);
    QTRY_VERIFY_WITH_TIMEOUT(!ModuleShown(*Window), 3000);
    QVERIFY(!UpdateEnabled(*Window));

    const auto Second = zadirsim::Plug(Module(2));
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*Window), 3000);
    zadirsim::Unplug(Second);
    QTRY_VERIFY_WITH_TIMEOUT(!ModuleShown(*Window), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!CountdownShown(*Window), 8000);
    // The read of that countdown found no module, and said so.
    const QString LastLine = LogText(*Window).section('\n', -1);
    QVERIFY2(LastLine.startsWith("failed to read firmware versions: "), qPrintable(LastLine));
    QCOMPARE(DeviceStatus(*Window), QString("no device attached"));
    QVERIFY(!UpdateEnabled(*Window));
}

ZADIR_WINDOW_TEST_MAIN(TestStress)
#include "test_stress.moc"
