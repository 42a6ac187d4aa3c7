// The HID link, the command driver and the program log under load, without
// widgets, so that ThreadSanitizer can watch them too (scripts/tsan).
#include "StressSupport.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "log/KvoLog.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <hidapi.h>
#include <mutex>
#include <random>
#include <thread>

namespace {

constexpr int kPollMs = 250;

zadirsim::ModuleConfig Module(int Number) {
    zadirsim::ModuleConfig config;
    config.serial = QString("ZD1A%1").arg(Number % 10000, 4, 10, QChar('0')).toStdWString();
    return config;
}

// A query answer, as the module sends it unasked.
std::vector<uint8_t> QueryReport() {
    std::vector<uint8_t> report(zadirsim::kReportSize, 0);
    report[0] = 0x02;
    return report;
}

bool WaitFor(const std::function<bool()>& Done, unsigned TimeoutMs) {
    QElapsedTimer watch;
    watch.start();
    while (!Done()) {
        if (watch.elapsed() > TimeoutMs)
            return false;
        kvo::WaitMs(5, Done);
    }
    return true;
}

// The first line that is not a whole line of the expected shape; empty when there is none.
QString FirstBrokenLine(const QByteArray& Content, const QRegularExpression& Shape) {
    if (!Content.isEmpty() && !Content.endsWith('\n'))
        return QStringLiteral("<unterminated last line>");
    for (const QByteArray& line : Content.split('\n')) {
        if (!line.isEmpty() && !Shape.match(QString::fromUtf8(line)).hasMatch())
            return QString::fromUtf8(line);
    }
    return QString();
}

} // namespace

class TestStressCore : public QObject {
    Q_OBJECT
private slots:
    void init() { zadirsim::Reset(); }
    void cleanup() { zadirsim::Reset(); }

    void manyLogWriters();
    void createAndDestroyWithModule_data();
    void createAndDestroyWithModule();
    void plugCyclesReachTheDriver();
};

void TestStressCore::manyLogWriters() {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 1000;
    const QString payload(100, QLatin1Char('x'));
    QTemporaryDir dir;
    const QString copyPath = dir.filePath("copy.txt");
    TKvoLog log;
    log.SetUseMsec(true);
    QVERIFY(log.OpenLog(dir.path()));

    // A copy taken while the writers run holds whole lines only.
    const QRegularExpression shape(
        QStringLiteral("^.+>> (Log opened|T\\d L\\d+ %1)$").arg(QRegularExpression::escape(payload)));
    std::atomic<bool> writing{true};
    int copies = 0;
    QString brokenInCopy;
    std::thread copier([&] {
        while (writing) {
            if (log.SaveLogToFile(copyPath)) {
                QFile copy(copyPath);
                if (copy.open(QIODevice::ReadOnly)) {
                    ++copies;
                    const QString broken = FirstBrokenLine(copy.readAll(), shape);
                    if (!broken.isEmpty() && brokenInCopy.isEmpty())
                        brokenInCopy = broken;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atomic<int> refused{0};
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; i < kLinesEach; ++i)
                    if (!log.WriteToLog(QStringLiteral("T%1 L%2 %3").arg(t).arg(i).arg(payload)))
                        ++refused;
            });
        for (std::thread& writer : writers)
            writer.join();
    }
    writing = false;
    copier.join();
    QVERIFY(log.CloseLog());

    QCOMPARE(refused.load(), 0);
    QVERIFY(copies > 0);
    QVERIFY2(brokenInCopy.isEmpty(), qPrintable(brokenInCopy));
    QFile file(dir.filePath("vendrellog.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.takeLast().isEmpty());
    QCOMPARE(lines.size(), kThreads * kLinesEach + 2);
    QVERIFY(lines.first().endsWith(">> Log opened"));
    QVERIFY(lines.takeLast().endsWith(">> Log closed"));
    QCOMPARE(FirstBrokenLine(lines.join('\n') + '\n', shape), QString());
    // Every writer's lines are all there, in the order it wrote them.
    const QRegularExpression numbered(QStringLiteral(">> T(\\d) L(\\d+) "));
    std::vector<int> next(kThreads, 0);
    for (const QByteArray& line : lines) {
        const QRegularExpressionMatch match = numbered.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        const int thread = match.captured(1).toInt();
        QCOMPARE(match.captured(2).toInt(), next[thread]++);
    }
    for (int count : next)
        QCOMPARE(count, kLinesEach);
}

void TestStressCore::createAndDestroyWithModule_data() {
    QTest::addColumn<bool>("driver");
    QTest::newRow("wrapper") << false;
    QTest::newRow("driver") << true;
}

// Every round ends with a report on its way; every fourth one ends before the attach
// reached the GUI thread, so the watcher is still waiting in its hand-over.
void TestStressCore::createAndDestroyWithModule() {
    QFETCH(bool, driver);
    constexpr int kRounds = 100;
    const int threadsBefore = ThreadCount();
    const auto id = zadirsim::Plug(Module(1));
    int attaches = 0;
    int reports = 0;
    for (int round = 0; round < kRounds; ++round) {
        const bool awaitAttach = round % 4 != 3;
        bool attached = false;
        std::unique_ptr<TKorvoUSBDriver> korvo;
        std::unique_ptr<TKvoUsbDevice> wrapper;
        if (driver) {
            korvo = std::make_unique<TKorvoUSBDriver>();
            korvo->SetAttachDetachEvent([&](TSignalAttachedDetached event, const QString&, const QString&) {
                attached = event == sadAttached;
            });
            korvo->SetDataAvailableEvent([&](const TQueryDeviceResponse&) { ++reports; });
            korvo->Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        } else {
            wrapper = std::make_unique<TKvoUsbDevice>();
            wrapper->Listen(
                zadirsim::kVendorId, zadirsim::kProductId, QString(),
                [&](TKvoUsbDevice*, TKvoUsbEvent event, const TKvoUsbDataBuffer&) {
                    if (event == ueAttach)
                        attached = true;
                    else if (event == ueDataAvailable)
                        ++reports;
                },
                kPollMs);
        }
        if (awaitAttach) {
            QVERIFY2(WaitFor([&] { return attached; }, 3000), qPrintable(QString("round %1").arg(round)));
            ++attaches;
        }
        zadirsim::InjectReport(id, QueryReport());
        if (round % 2)
            kvo::WaitMs(1);
    }
    // Hand-overs still queued for objects that are gone must come to nothing.
    kvo::WaitMs(100);

    QCOMPARE(zadirsim::OpenHandles(id), 0);
    QVERIFY(zadirsim::TotalOpens(id) >= attaches);
    QVERIFY(ActiveDriver == nullptr);
    QVERIFY(reports > 0);
    QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= threadsBefore, 2000);
}

// Quick plug cycles, most of them between two polls, and some slow ones that the driver
// must see: events alternate, the last one is a detach, and nothing is left open.
void TestStressCore::plugCyclesReachTheDriver() {
    constexpr int kCycles = 300;
    constexpr int kSlowEvery = 30;
    const int threadsBefore = ThreadCount();
    std::vector<zadirsim::ModuleId> modules;
    std::vector<TSignalAttachedDetached> events;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<unsigned> pause(0, 12);
    {
        TKorvoUSBDriver driver;
        driver.SetAttachDetachEvent(
            [&](TSignalAttachedDetached event, const QString&, const QString&) { events.push_back(event); });
        driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            const auto id = zadirsim::Plug(Module(cycle));
            modules.push_back(id);
            const bool slow = cycle % kSlowEvery == 0;
            if (slow)
                QVERIFY(WaitFor([&] { return driver.DeviceAttached(); }, 3000));
            else
                kvo::WaitMs(pause(random));
            zadirsim::Unplug(id);
            if (slow)
                QVERIFY(WaitFor([&] { return !driver.DeviceAttached(); }, 3000));
            else
                kvo::WaitMs(pause(random));
        }
        QVERIFY(WaitFor([&] { return !driver.DeviceAttached(); }, 3000));
        // Polls see an empty bus from now on; let a few go by.
        kvo::WaitMs(2 * kPollMs);
        QVERIFY(!driver.DeviceAttached());
        // The wrapper keeps the handle of the module that left last, and no other.
        QVERIFY(OpenHandlesOf(modules) <= 1);
    }
    QCOMPARE(OpenHandlesOf(modules), 0);
    QVERIFY(ActiveDriver == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= threadsBefore, 2000);

    QVERIFY(events.size() >= 2 * (kCycles / kSlowEvery));
    QCOMPARE(events.size() % 2, size_t(0));
    for (size_t i = 0; i < events.size(); ++i)
        QCOMPARE(events[i], i % 2 ? sadDetached : sadAttached);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    hid_init();
    TestStressCore test;
    const int result = QTest::qExec(&test, argc, argv);
    zadirsim::Reset();
    hid_exit();
    return FailOnProtocolViolations(result);
}

#include "test_stress_core.moc"
