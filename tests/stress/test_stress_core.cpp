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
    zadirsim::ModuleConfig Config;
    Config.serial = QString("ZD1A%1").arg(Number % 10000, 4, 10, QChar('0')).toStdWString();
    return Config;
}

// A query answer, as the module sends it unasked.
std::vector<uint8_t> QueryReport() {
    std::vector<uint8_t> Report(zadirsim::kReportSize, 0);
    Report[0] = 0x02;
    return Report;
}

bool WaitFor(const std::function<bool()>& Done, unsigned TimeoutMs) {
    QElapsedTimer Watch;
    Watch.start();
    while (!Done()) {
        if (Watch.elapsed() > TimeoutMs)
            return false;
        kvo::WaitMs(5, Done);
    }
    return true;
}

// The first line that is not a whole line of the expected shape; empty when there is none.
QString FirstBrokenLine(const QByteArray& Content, const QRegularExpression& Shape) {
    if (!Content.isEmpty() && !Content.endsWith('\n'))
        return QStringLiteral("<unterminated last line>");
    for (const QByteArray& Line : Content.split('\n')) {
        if (!Line.isEmpty() && !Shape.match(QString::fromUtf8(Line)).hasMatch())
            return QString::fromUtf8(Line);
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
    constexpr int KThreads = 8;
    constexpr int KLinesEach = 1000;
    const QString payload(100, QLatin1Char('x'));
    QTemporaryDir Dir;
    const QString CopyPath = Dir.filePath("copy.txt");
    TKvoLog log;
    log.SetUseMsec(true);
    QVERIFY(log.OpenLog(Dir.path()));

    // A copy taken while the writers run holds whole lines only.
    const QRegularExpression shape(
        QStringLiteral("^.+>> (Log opened|T\\d L\\d+ %1)$").arg(QRegularExpression::escape(payload)));
    std::atomic<bool> writing{true};
    int Copies = 0;
    QString BrokenInCopy;
    std::thread Copier([&] {
        while (writing) {
            if (log.SaveLogToFile(CopyPath)) {
                QFile Copy(CopyPath);
                if (Copy.open(QIODevice::ReadOnly)) {
                    ++Copies;
                    const QString Broken = FirstBrokenLine(Copy.readAll(), shape);
                    if (!Broken.isEmpty() && BrokenInCopy.isEmpty())
                        BrokenInCopy = Broken;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atomic<int> refused{0};
    {
        std::vector<std::thread> Writers;
        for (int T = 0; T < KThreads; ++T)
            Writers.emplace_back([&, T] {
                for (int I = 0; I < KLinesEach; ++I)
                    if (!log.WriteToLog(QStringLiteral("T%1 L%2 %3").arg(T).arg(I).arg(payload)))
                        ++refused;
            });
        for (std::thread& Writer : Writers)
            Writer.join();
    }
    writing = false;
    Copier.join();
    QVERIFY(log.CloseLog());

    QCOMPARE(refused.load(), 0);
    QVERIFY(Copies > 0);
    QVERIFY2(BrokenInCopy.isEmpty(), qPrintable(BrokenInCopy));
    QFile File(Dir.filePath("vendrellog.txt"));
    QVERIFY(File.open(QIODevice::ReadOnly));
    QList<QByteArray> Lines = File.readAll().split('\n');
    QVERIFY(Lines.takeLast().isEmpty());
    QCOMPARE(Lines.size(), KThreads * KLinesEach + 2);
    QVERIFY(Lines.first().endsWith(">> Log opened"));
    QVERIFY(Lines.takeLast().endsWith(">> Log closed"));
    QCOMPARE(FirstBrokenLine(Lines.join('\n') + '\n', shape), QString());
    // Every writer's lines are all there, in the order it wrote them.
    const QRegularExpression Numbered(QStringLiteral(">> T(\\d) L(\\d+) "));
    std::vector<int> Next(KThreads, 0);
    for (const QByteArray& Line : Lines) {
        const QRegularExpressionMatch Match = Numbered.match(QString::fromUtf8(Line));
        if (!Match.hasMatch())
            continue;
        const int Thread = Match.captured(1).toInt();
        QCOMPARE(Match.captured(2).toInt(), Next[Thread]++);
    }
    for (int Count : Next)
        QCOMPARE(Count, KLinesEach);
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
    constexpr int KRounds = 100;
    const int ThreadsBefore = ThreadCount();
    const auto Id = zadirsim::Plug(Module(1));
    int Attaches = 0;
    int Reports = 0;
    for (int Round = 0; Round < KRounds; ++Round) {
        const bool AwaitAttach = Round % 4 != 3;
        bool Attached = false;
        std::unique_ptr<TKorvoUSBDriver> Korvo;
        std::unique_ptr<TKvoUsbDevice> Wrapper;
        if (driver) {
            Korvo = std::make_unique<TKorvoUSBDriver>();
            Korvo->SetAttachDetachEvent([&](TSignalAttachedDetached event, const QString&, const QString&) {
                Attached = event == sadAttached;
            });
            Korvo->SetDataAvailableEvent([&](const TQueryDeviceResponse&) { ++Reports; });
            Korvo->Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        } else {
            Wrapper = std::make_unique<TKvoUsbDevice>();
            Wrapper->Listen(
                zadirsim::kVendorId, zadirsim::kProductId, QString(),
                [&](TKvoUsbDevice*, TKvoUsbEvent event, const TKvoUsbDataBuffer&) {
                    if (event == ueAttach)
                        Attached = true;
                    else if (event == ueDataAvailable)
                        ++Reports;
                },
                kPollMs);
        }
        if (AwaitAttach) {
            QVERIFY2(WaitFor([&] { return Attached; }, 3000), qPrintable(QString("round %1").arg(Round)));
            ++Attaches;
        }
        zadirsim::InjectReport(Id, QueryReport());
        if (Round % 2)
            kvo::WaitMs(1);
    }
    // Hand-overs still queued for objects that are gone must come to nothing.
    kvo::WaitMs(100);

    QCOMPARE(zadirsim::OpenHandles(Id), 0);
    QVERIFY(zadirsim::TotalOpens(Id) >= Attaches);
    QVERIFY(ActiveDriver == nullptr);
    QVERIFY(Reports > 0);
    QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= ThreadsBefore, 2000);
}

// Quick plug cycles, most of them between two polls, and some slow ones that the driver
// must see: events alternate, the last one is a detach, and nothing is left open.
void TestStressCore::plugCyclesReachTheDriver() {
    constexpr int KCycles = 300;
    constexpr int KSlowEvery = 30;
    const int ThreadsBefore = ThreadCount();
    std::vector<zadirsim::ModuleId> Modules;
    std::vector<TSignalAttachedDetached> Events;
    std::mt19937 Random(20240611);
    std::uniform_int_distribution<unsigned> Pause(0, 12);
    {
        TKorvoUSBDriver Driver;
        Driver.SetAttachDetachEvent(
            [&](TSignalAttachedDetached event, const QString&, const QString&) { Events.push_back(event); });
        Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        for (int Cycle = 0; Cycle < KCycles; ++Cycle) {
            const auto Id = zadirsim::Plug(Module(Cycle));
            Modules.push_back(Id);
            const bool Slow = Cycle % KSlowEvery == 0;
            if (Slow)
                QVERIFY(WaitFor([&] { return Driver.DeviceAttached(); }, 3000));
            else
                kvo::WaitMs(Pause(Random));
            zadirsim::Unplug(Id);
            if (Slow)
                QVERIFY(WaitFor([&] { return !Driver.DeviceAttached(); }, 3000));
            else
                kvo::WaitMs(Pause(Random));
        }
        QVERIFY(WaitFor([&] { return !Driver.DeviceAttached(); }, 3000));
        // Polls see an empty bus from now on; let a few go by.
        kvo::WaitMs(2 * kPollMs);
        QVERIFY(!Driver.DeviceAttached());
        // The wrapper keeps the handle of the module that left last, and no other.
        QVERIFY(OpenHandlesOf(Modules) <= 1);
    }
    QCOMPARE(OpenHandlesOf(Modules), 0);
    QVERIFY(ActiveDriver == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= ThreadsBefore, 2000);

    QVERIFY(Events.size() >= 2 * (KCycles / KSlowEvery));
    QCOMPARE(Events.size() % 2, size_t(0));
    for (size_t I = 0; I < Events.size(); ++I)
        QCOMPARE(Events[I], I % 2 ? sadDetached : sadAttached);
}

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    hid_init();
    TestStressCore Test;
    const int Result = QTest::qExec(&Test, argc, argv);
    zadirsim::Reset();
    hid_exit();
    return FailOnProtocolViolations(Result);
}

#include "test_stress_core.moc"
