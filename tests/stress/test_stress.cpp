// The window against a module that is plugged and unplugged a thousand times.
#include "AppTestMain.h"
#include "StressSupport.h"
#include "WindowProbe.h"
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "device/KvoWait.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <random>

namespace {

std::unique_ptr<TfrmMain> MakeWindow() {
    auto window = std::make_unique<TfrmMain>(QStringList{});
    window->show();
    return window;
}

// Every seventh module is the model with the PWM DAC board, whose version read differs.
zadirsim::ModuleConfig Module(int Number) {
    zadirsim::ModuleConfig config;
    const QString model = Number % 7 == 0 ? "2" : "1";
    config.serial = QString("ZD1%1%2").arg(model).arg(Number, 4, 10, QChar('0')).toStdWString();
    return config;
}

// "connected" and "disconnected" lines of the log window, as 'c' and 'd'.
QString PresenceTrail(const TfrmMain& Window) {
    QString trail;
    for (const QString& line : LogText(Window).split('\n')) {
        if (line.endsWith(" disconnected"))
            trail += 'd';
        else if (line.endsWith(" connected"))
            trail += 'c';
    }
    return trail;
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
        auto warmUp = MakeWindow();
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
    constexpr int kCycles = 1000;
    constexpr int kSlowEvery = 100;
    const int threadsBefore = ThreadCount();
    std::vector<zadirsim::ModuleId> modules;
    std::mt19937 random(7341);
    std::uniform_int_distribution<unsigned> pause(0, 6);

    auto window = MakeWindow();
    QTRY_COMPARE(DeviceStatus(*window), QString("no device attached"));
    const int threadsWithWindow = ThreadCount();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const auto id = zadirsim::Plug(Module(cycle));
        modules.push_back(id);
        const bool slow = cycle % kSlowEvery == kSlowEvery / 2;
        if (slow)
            QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*window), 3000);
        else
            kvo::WaitMs(pause(random));
        zadirsim::Unplug(id);
        if (slow)
            QTRY_VERIFY_WITH_TIMEOUT(!ModuleShown(*window), 3000);
        else
            kvo::WaitMs(pause(random));
    }

    QTRY_VERIFY_WITH_TIMEOUT(!ModuleShown(*window), 3000);
    // The countdown of the last attach runs out against an empty bus.
    QTRY_VERIFY_WITH_TIMEOUT(!CountdownShown(*window), 8000);
    QCOMPARE(DeviceStatus(*window), QString("no device attached"));
    QVERIFY(!UpdateEnabled(*window));
    QVERIFY(!MenuAction(*window, "miExportControllerFirmware")->isEnabled());
    QCOMPARE(Control<QGroupBox>(*window, "gbLog")->title(), QString("Update"));
    const QString trail = PresenceTrail(*window);
    QVERIFY(trail.size() >= 2 * (kCycles / kSlowEvery));
    QVERIFY2(QString(trail).remove("cd").isEmpty(), qPrintable(trail));
    // The wrapper keeps the handle of the module that left last, and no other.
    QVERIFY(OpenHandlesOf(modules) <= 1);
    QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= threadsWithWindow, 2000);

    window.reset();
    QCOMPARE(OpenHandlesOf(modules), 0);
    QVERIFY(ActiveDriver == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= threadsBefore, 2000);
    QVERIFY2(FDialogs.isEmpty(), qPrintable(FDialogs.join(", ")));
}

// A module whose versions were read leaves install boxes ticked behind the hidden controls. A
// second one that leaves before its countdown ends gets a version read against an empty bus, and
// that read must not offer an update to a module that is not there.
void TestStress::updateStaysOffWithoutModule() {
    auto window = MakeWindow();
    const auto first = zadirsim::Plug(Module(1));
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*window), 3000);
    // The versions are read now rather than at the end of the countdown.
    EndCountdown(*window);
    QVERIFY(UpdateEnabled(*window));
    zadirsim::Unplug(first);
    QTRY_VERIFY_WITH_TIMEOUT(!ModuleShown(*window), 3000);
    QVERIFY(!UpdateEnabled(*window));

    const auto second = zadirsim::Plug(Module(2));
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*window), 3000);
    zadirsim::Unplug(second);
    QTRY_VERIFY_WITH_TIMEOUT(!ModuleShown(*window), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!CountdownShown(*window), 8000);
    // The read of that countdown found no module, and said so.
    const QString lastLine = LogText(*window).section('\n', -1);
    QVERIFY2(lastLine.startsWith("failed to read firmware versions: "), qPrintable(lastLine));
    QCOMPARE(DeviceStatus(*window), QString("no device attached"));
    QVERIFY(!UpdateEnabled(*window));
}

ZADIR_WINDOW_TEST_MAIN(TestStress)
#include "test_stress.moc"
