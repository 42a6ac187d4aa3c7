// The HID link and the command driver against the simulated module.
#include "device/KorvoCommands.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "sim/SimControl.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <hidapi.h>
#include <thread>

namespace {

struct Event {
    TKvoUsbEvent kind;
    QString product, serial;
};

// Records every event of one wrapper, with the strings the wrapper holds while the event is handled.
struct Recorder {
    QList<Event> events;
    TKvoUsbCallback callback() {
        return [this](TKvoUsbDevice* sender, TKvoUsbEvent event, const TKvoUsbDataBuffer&) {
            events.append({event, sender->GetProductString(), sender->GetSerialNumberString()});
        };
    }
    int count(TKvoUsbEvent kind) const {
        return int(
            std::count_if(events.begin(), events.end(), [kind](const Event& e) { return e.kind == kind; }));
    }
};

// The query command, as the device command set sends it.
bool Query(QString& result, uint32_t timeout = 1000) {
    if (!InitCommand(result, true))
        return false;
    ActiveDriver->Fill_BufferOut(0x02);
    const bool ok = ActiveDriver->ExecuteCommand(ActiveDriver->BufferOut(), timeout);
    if (!ok)
        result = "!Command timeout";
    EndCommand(ok, result);
    return ok;
}

zadirsim::ModuleConfig Module(const wchar_t* serial = L"ZD1A0001") {
    zadirsim::ModuleConfig config;
    config.serial = serial;
    return config;
}

// How a command that claimed the busy state ends.
enum class Ending { Failure, Timeout, DetachInPause };

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestDevice : public QObject {
    Q_OBJECT
private slots:
    void init() {
        zadirsim::Reset();
        CommandDelayMs = 5;
    }
    void cleanup() { zadirsim::Reset(); }

    void conversions_data();
    void conversions();
    void serialToWideString();

    void attachOfModuleAlreadyPlugged();
    void twoModulesDetachOnlyWhenBothGone();
    void unopenableModuleAttachesWhenItOpens();
    void unopenableModuleIsReportedOncePerStay();
    void driverPassesOpenFailureOn();
    void noFurtherOpensWhilePresent();
    void longAndNullStrings();
    void serialFilter_data();
    void serialFilter();
    void destroyWhileHandOverWaits();
    void repeatedShutdownWithModuleAttached();

    void readLongAndQueryDecoding();
    void refusedCommandsSendNothing();
    void busyRefusalInsideWait_data();
    void busyRefusalInsideWait();
    void claimReleased_data();
    void claimReleased();
    void driverGoneDuringPause_data();
    void driverGoneDuringPause();
    void timeoutOfTen();
    void queryAnswerOutsideCommand();
    void detachDuringWait();
    void lateAnswerEndsNextWait();
    void restartIsSeen_data();
    void restartIsSeen();
    void resultTextLimited();
    void commandDelaySetting();
    void reportLengthGuard_data();
    void reportLengthGuard();
};

void TestDevice::conversions_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("short") << 5 << 5;
    QTest::newRow("exactly the limit") << 257 << 257;
    QTest::newRow("one above") << 258 << 257;
    QTest::newRow("far above") << 1000 << 257;
}

void TestDevice::conversions() {
    QFETCH(int, length);
    QFETCH(int, expected);
    std::wstring text;
    for (int i = 0; i < length; ++i)
        text.push_back(wchar_t(L'a' + i % 26));
    const QString converted = convertPWideCharToWideString(text.c_str());
    QCOMPARE(converted.size(), expected);
    QCOMPARE(converted, QString::fromStdWString(text.substr(0, size_t(expected))));
    QCOMPARE(convertToWideString(text.c_str()), converted);
    QVERIFY(convertPWideCharToWideString(nullptr).isEmpty());
    // Only the low 16 bits of each unit are kept.
    const wchar_t wide[] = {wchar_t(0x1F600), wchar_t(0x41), 0};
    QCOMPARE(convertPWideCharToWideString(wide), QString(QChar(char16_t(0xF600))) + "A");
}

void TestDevice::serialToWideString() {
    const TCWCharArray empty = UnicodeStringToTCWCharNullterminated(QString());
    QCOMPARE(int(empty.size()), 1);
    QCOMPARE(empty[0], wchar_t(0));
    const TCWCharArray serial = UnicodeStringToTCWCharNullterminated("AB12");
    QCOMPARE(int(serial.size()), 5);
    QCOMPARE(std::wstring(serial.data()), std::wstring(L"AB12"));
}

void TestDevice::attachOfModuleAlreadyPlugged() {
    auto config = Module(L"SER42");
    config.product = L"Vendrel ZADIR";
    const auto id = zadirsim::Plug(config);
    TKvoUsbDevice device;
    Recorder rec;
    device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), rec.callback(), 250);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueAttach), 1, 2000);
    QCOMPARE(rec.events[0].product, QString("Vendrel ZADIR"));
    QCOMPARE(rec.events[0].serial, QString("SER42"));
    zadirsim::Unplug(id);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueDetach), 1, 2000);
    QVERIFY(device.GetProductString().isEmpty());
    QVERIFY(device.GetSerialNumberString().isEmpty());
    QVERIFY(device.GetManufacturerString().isEmpty());
    // No second detach without an attach between.
    QTest::qWait(600);
    QCOMPARE(rec.count(ueDetach), 1);
    QCOMPARE(rec.events.size(), 2);
}

void TestDevice::twoModulesDetachOnlyWhenBothGone() {
    const auto first = zadirsim::Plug(Module(L"ONE1"));
    const auto second = zadirsim::Plug(Module(L"TWO2"));
    TKvoUsbDevice device;
    Recorder rec;
    device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), rec.callback(), 250);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueAttach), 1, 2000);
    zadirsim::Unplug(first);
    QTest::qWait(700);
    QCOMPARE(rec.count(ueDetach), 0);
    QCOMPARE(rec.count(ueAttach), 1);
    zadirsim::Unplug(second);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueDetach), 1, 2000);
}

void TestDevice::unopenableModuleAttachesWhenItOpens() {
    auto config = Module();
    config.openable = false;
    const auto id = zadirsim::Plug(config);
    TKvoUsbDevice device;
    Recorder rec;
    device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), rec.callback(), 250);
    QTest::qWait(700);
    QVERIFY(rec.events.isEmpty());
    zadirsim::SetOpenable(id, true);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueAttach), 1, 2000);
}

void TestDevice::unopenableModuleIsReportedOncePerStay() {
    auto config = Module(L"ZD1B0007");
    config.openable = false;
    auto id = zadirsim::Plug(config);
    TKvoUsbDevice device;
    Recorder rec;
    QElapsedTimer stay;
    stay.start();
    device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), rec.callback(), 250);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueOpenFailed), 1, 5000);
    // Not before a few seconds of failed opens: a module that is opened late is no news.
    QVERIFY2(stay.elapsed() >= 2500, qPrintable(QString::number(stay.elapsed())));
    QCOMPARE(rec.events.size(), 1);
    QCOMPARE(device.GetUnopenedDevice().ProductString, QString("Vendrel ZADIR"));
    QCOMPARE(device.GetUnopenedDevice().SerialNumberString, QString("ZD1B0007"));
    QVERIFY(!device.GetUnopenedDevice().Path.isEmpty());
    // Said once, however long the module stays unopenable.
    QTest::qWait(3500);
    QCOMPARE(rec.count(ueOpenFailed), 1);
    // Once it opens, it attaches as any module does.
    zadirsim::SetOpenable(id, true);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueAttach), 1, 2000);
    QCOMPARE(device.GetProductString(), QString("Vendrel ZADIR"));
    // A module that leaves and comes back unopenable is told of again.
    zadirsim::Unplug(id);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueDetach), 1, 2000);
    id = zadirsim::Plug(config);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueOpenFailed), 2, 5000);
    QCOMPARE(rec.count(ueAttach), 1);
    QCOMPARE(zadirsim::TotalOpens(id), 0);
}

void TestDevice::driverPassesOpenFailureOn() {
    auto config = Module(L"ZD120042");
    config.product = L"Vendrel ZADIR bootloader";
    config.openable = false;
    zadirsim::Plug(config);
    TKorvoUSBDriver driver;
    QStringList notices;
    bool attached = false;
    driver.SetAttachDetachEvent(
        [&](TSignalAttachedDetached, const QString&, const QString&) { attached = true; });
    driver.SetOpenFailedEvent([&](const QString& name, const QString& serial, const QString& path) {
        notices << name + "|" + serial + "|" + (path.isEmpty() ? "no path" : "path");
    });
    driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 5000);
    QCOMPARE(notices.first(), QString("Vendrel ZADIR bootloader|ZD120042|path"));
    QVERIFY(!attached);
    QVERIFY(!driver.DeviceAttached());
}

void TestDevice::noFurtherOpensWhilePresent() {
    const auto id = zadirsim::Plug(Module());
    TKvoUsbDevice device;
    Recorder rec;
    device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), rec.callback(), 250);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueAttach), 1, 2000);
    QTest::qWait(800);
    QCOMPARE(zadirsim::TotalOpens(id), 1);
    QCOMPARE(zadirsim::OpenHandles(id), 1);
}

void TestDevice::longAndNullStrings() {
    auto config = Module();
    config.product = std::wstring(300, L'p');
    zadirsim::Plug(config);
    {
        TKvoUsbDevice device;
        Recorder rec;
        device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), rec.callback(), 250);
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueAttach), 1, 2000);
        QCOMPARE(rec.events[0].product, QString(257, QChar('p')));
    }
    zadirsim::Reset();
    config.nullStrings = true;
    zadirsim::Plug(config);
    TKvoUsbDevice device;
    Recorder rec;
    device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), rec.callback(), 250);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueAttach), 1, 2000);
    QVERIFY(rec.events[0].product.isEmpty());
    QVERIFY(rec.events[0].serial.isEmpty());
}

void TestDevice::serialFilter_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("attaches");
    QTest::newRow("empty means any") << QString() << true;
    QTest::newRow("one character means any") << QString("X") << true;
    QTest::newRow("matching serial") << QString("ZD1A0001") << true;
    QTest::newRow("other serial") << QString("ZD9Z9999") << false;
}

void TestDevice::serialFilter() {
    QFETCH(QString, filter);
    QFETCH(bool, attaches);
    zadirsim::Plug(Module(L"ZD1A0001"));
    TKvoUsbDevice device;
    Recorder rec;
    device.Listen(zadirsim::kVendorId, zadirsim::kProductId, filter, rec.callback(), 250);
    if (attaches) {
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(ueAttach), 1, 2000);
    } else {
        QTest::qWait(600);
        QCOMPARE(rec.count(ueAttach), 0);
    }
}

void TestDevice::destroyWhileHandOverWaits() {
    const auto id = zadirsim::Plug(Module());
    {
        TKvoUsbDevice device;
        Recorder rec;
        device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), rec.callback(), 250);
        // The watcher opens the module and waits for the GUI thread, which does not look.
        for (int i = 0; i < 200 && zadirsim::TotalOpens(id) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCOMPARE(zadirsim::TotalOpens(id), 1);
        QVERIFY(rec.events.isEmpty());
    }
    // Nobody took the handle: the watcher closed it itself.
    QCOMPARE(zadirsim::OpenHandles(id), 0);
    // Nothing is delivered to the wrapper that is gone.
    QTest::qWait(50);
}

void TestDevice::repeatedShutdownWithModuleAttached() {
    const auto id = zadirsim::Plug(Module());
    for (int round = 0; round < 5; ++round) {
        TKorvoUSBDriver driver;
        bool attached = false;
        driver.SetAttachDetachEvent(
            [&](TSignalAttachedDetached e, const QString&, const QString&) { attached = e == sadAttached; });
        driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        QTRY_VERIFY_WITH_TIMEOUT(attached, 2000);
        QString result;
        QVERIFY(Query(result));
        // An unsolicited report in flight when the driver goes.
        zadirsim::InjectReport(id, std::vector<uint8_t>(64, 0x02));
    }
    QVERIFY(ActiveDriver == nullptr);
    QCOMPARE(zadirsim::OpenHandles(id), 0);
}

void TestDevice::readLongAndQueryDecoding() {
    TKvoUsbDataBuffer buffer(64, 0);
    buffer[5] = 0x78;
    buffer[6] = 0x56;
    buffer[7] = 0x34;
    buffer[8] = 0x12;
    QCOMPARE(ReadLongFromBuffer(5, buffer), 0x12345678u);
    buffer[1] = 2;
    buffer[4] = 1;
    buffer[58] = 1;
    buffer[59] = 0x34;
    buffer[60] = 0x12;
    buffer[61] = 1;
    buffer[62] = 1;
    const TQueryDeviceResponse r = ReadQueryResponseFromBuffer(buffer);
    QCOMPARE(r.Command, uint8_t(2));
    QCOMPARE(r.Type1, uint8_t(1));
    QCOMPARE(r.Address1, 0x12345678u);
    QCOMPARE(r.isBootloader, uint8_t(1));
    QCOMPARE(r.bootLoaderVersion, uint16_t(0x1234));
    QCOMPARE(r.bootLoaderVersion >> 8, 18);
    QCOMPARE(r.bootLoaderVersion & 0xFF, 52);
    QCOMPARE(r.isApplicationPresent, uint8_t(1));
    QCOMPARE(r.HardwareDevice, uint8_t(hd_Durnic));
}

void TestDevice::refusedCommandsSendNothing() {
    QString result;
    QVERIFY(!ActiveDriver);
    QVERIFY(!Query(result));
    QCOMPARE(result, QString("!USB not initialised (dll.connect() not called?)"));

    TKorvoUSBDriver driver;
    driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QVERIFY(!Query(result));
    QCOMPARE(result, QString("!No device attached"));
    QCOMPARE(driver.LastCommandExecutedResultStr(), QString("!No device attached"));
    QVERIFY(!driver.LastCommandExecutedResult());

    // The module arrives later; nothing was written to it before.
    const auto id = zadirsim::Plug(Module());
    QTRY_VERIFY_WITH_TIMEOUT(driver.DeviceAttached(), 2000);
    QVERIFY(zadirsim::WrittenReports(id).empty());
    QVERIFY(Query(result));
    QCOMPARE(int(zadirsim::WrittenReports(id).size()), 1);
    QCOMPARE(zadirsim::WrittenReports(id)[0][1], uint8_t(0x02));
}

void TestDevice::busyRefusalInsideWait_data() {
    QTest::addColumn<bool>("inPause"); // else in the answer wait
    QTest::newRow("in the pause before the command") << true;
    QTest::newRow("in the answer wait") << false;
}

void TestDevice::busyRefusalInsideWait() {
    QFETCH(bool, inPause);
    const auto id = zadirsim::Plug(Module());
    TKorvoUSBDriver driver;
    driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(driver.DeviceAttached(), 2000);
    zadirsim::SetAnswerLatencyMs(id, 100);
    int queries = 0;
    driver.SetDataAvailableEvent([&](const TQueryDeviceResponse&) { ++queries; });

    struct {
        int sentBefore = -1; // reports the module had when the nested command started
        bool ok = true;
        bool waited = false; // events ran during the nested command
        QString result;
    } nested;
    const auto runNested = [&] {
        nested.sentBefore = int(zadirsim::WrittenReports(id).size());
        bool eventRan = false;
        QTimer marker;
        marker.setSingleShot(true);
        QObject::connect(&marker, &QTimer::timeout, [&eventRan] { eventRan = true; });
        marker.start(0);
        nested.ok = Query(nested.result);
        nested.waited = eventRan;
    };
    // The answer wait begins once the outer command has been written.
    std::function<void()> whenSent = [&] {
        if (zadirsim::WrittenReports(id).empty())
            QTimer::singleShot(1, whenSent);
        else
            runNested();
    };
    QTimer::singleShot(0, inPause ? std::function<void()>(runNested) : whenSent);

    QString result;
    QVERIFY(Query(result));
    QCOMPARE(nested.sentBefore, inPause ? 0 : 1);
    QVERIFY(!nested.ok);
    QCOMPARE(nested.result, QString("!Command busy"));
    // Refused at once, without a pause of its own in which further handlers could run.
    QVERIFY(!nested.waited);
    QCOMPARE(queries, 1);
    // Only the outer command reached the module.
    QCOMPARE(int(zadirsim::WrittenReports(id).size()), 1);
    QVERIFY(!driver.CommandActive());
}

void TestDevice::claimReleased_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("text");
    QTest::newRow("failure") << Ending::Failure << "!Length 58 exceeds 57 bytes";
    QTest::newRow("time-out") << Ending::Timeout << "!Command timeout";
    QTest::newRow("detach during the pause") << Ending::DetachInPause << "!No device attached";
}

void TestDevice::claimReleased() {
    QFETCH(Ending, ending);
    QFETCH(QString, text);
    auto id = zadirsim::Plug(Module());
    TKorvoUSBDriver driver;
    driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(driver.DeviceAttached(), 2000);

    QString result;
    bool ok = true;
    switch (ending) {
    case Ending::Failure:
        ok = KDLL_WriteDeviceData(false, 0, 58, TOperandArray(58, 0), result);
        break;
    case Ending::Timeout:
        zadirsim::DropAnswers(id, 1);
        ok = Query(result, 10);
        break;
    case Ending::DetachInPause:
        // A pause long enough for the watcher's next poll to find the module gone.
        CommandDelayMs = 1000;
        QTimer::singleShot(0, [id] { zadirsim::Unplug(id); });
        ok = Query(result);
        CommandDelayMs = 5;
        QVERIFY(zadirsim::WrittenReports(id).empty());
        id = zadirsim::Plug(Module());
        QTRY_VERIFY_WITH_TIMEOUT(driver.DeviceAttached(), 2000);
        break;
    }
    QVERIFY(!ok);
    QCOMPARE(result, text);
    QCOMPARE(driver.LastCommandExecutedResultStr(), text);
    QVERIFY(!driver.CommandActive());
    // The next command is not refused as busy.
    QVERIFY(Query(result));
}

void TestDevice::driverGoneDuringPause_data() {
    QTest::addColumn<bool>("replaced"); // else destroyed
    QTest::newRow("destroyed") << false;
    QTest::newRow("replaced by a new driver") << true;
}

void TestDevice::driverGoneDuringPause() {
    QFETCH(bool, replaced);
    const auto id = zadirsim::Plug(Module());
    auto first = std::make_unique<TKorvoUSBDriver>();
    TKorvoUSBDriver* const firstDriver = first.get();
    first->Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(first->DeviceAttached(), 2000);
    std::unique_ptr<TKorvoUSBDriver> second;
    QTimer::singleShot(0, [&] {
        if (replaced)
            second = std::make_unique<TKorvoUSBDriver>();
        else
            first.reset();
    });

    QString result;
    QVERIFY(!Query(result));
    QCOMPARE(result, QString("!USB not initialised (dll.connect() not called?)"));
    QVERIFY(zadirsim::WrittenReports(id).empty());
    QCOMPARE(ActiveDriver, second.get());
    if (replaced) {
        // The old driver is not left busy by a command that never ran.
        QVERIFY(!firstDriver->CommandActive());
        QVERIFY(!second->CommandActive());
    }
}

void TestDevice::timeoutOfTen() {
    const auto id = zadirsim::Plug(Module());
    TKorvoUSBDriver driver;
    driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(driver.DeviceAttached(), 2000);
    zadirsim::DropAnswers(id, 1);
    QString result;
    QElapsedTimer watch;
    watch.start();
    QVERIFY(!Query(result, 10));
    QVERIFY(watch.elapsed() >= 10);
    QVERIFY(driver.CommandTimeout());
    QCOMPARE(result, QString("!Command timeout"));
    QCOMPARE(driver.LastCommandExecutedResultStr(), QString("!Command timeout"));
    QVERIFY(Query(result));
    QVERIFY(!driver.CommandTimeout());
}

void TestDevice::queryAnswerOutsideCommand() {
    const auto id = zadirsim::Plug(Module());
    TKorvoUSBDriver driver;
    QList<TQueryDeviceResponse> answers;
    driver.SetDataAvailableEvent([&](const TQueryDeviceResponse& r) { answers.append(r); });
    driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(driver.DeviceAttached(), 2000);
    std::vector<uint8_t> report(64, 0);
    report[0] = 0x02;
    report[57] = 1;    // isBootloader (frame position 58)
    report[58] = 0x34; // bootloader version, minor
    report[59] = 0x12; // major
    zadirsim::InjectReport(id, report);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 2000);
    QCOMPARE(answers[0].isBootloader, uint8_t(1));
    QCOMPARE(answers[0].bootLoaderVersion, uint16_t(0x1234));
    // A report of another command reaches no query handler.
    report[0] = 0x05;
    zadirsim::InjectReport(id, report);
    QTest::qWait(100);
    QCOMPARE(answers.size(), 1);
}

void TestDevice::detachDuringWait() {
    const auto id = zadirsim::Plug(Module());
    TKorvoUSBDriver driver;
    QList<int> events;
    driver.SetAttachDetachEvent(
        [&](TSignalAttachedDetached e, const QString&, const QString&) { events.append(e); });
    driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(driver.DeviceAttached(), 2000);
    zadirsim::DropAnswers(id, 1);
    bool attachedWhenWaitEnded = true;
    QTimer::singleShot(10, [id] { zadirsim::Unplug(id); });
    QString result;
    QElapsedTimer watch;
    watch.start();
    const bool ok = Query(result, 1000);
    attachedWhenWaitEnded = driver.DeviceAttached();
    QVERIFY(!ok);
    QVERIFY(watch.elapsed() >= 1000);
    QVERIFY(!attachedWhenWaitEnded);
    QCOMPARE(events, QList<int>({sadAttached, sadDetached}));
}

void TestDevice::lateAnswerEndsNextWait() {
    const auto id = zadirsim::Plug(Module());
    TKorvoUSBDriver driver;
    driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(driver.DeviceAttached(), 2000);
    zadirsim::SetAnswerLatencyMs(id, 60);
    QString result;
    QVERIFY(!Query(result, 10));
    // The first command's late answer ends the next command's wait.
    zadirsim::DropAnswers(id, 1);
    QVERIFY(Query(result, 1000));
}

void TestDevice::restartIsSeen_data() {
    QTest::addColumn<bool>("switchCommand"); // else reset
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("stablePath");
    for (const int delay : {0, 50, 400}) {
        QTest::addRow("switch, back after %d ms", delay) << true << delay << false;
        QTest::addRow("reset, back after %d ms", delay) << false << delay << false;
    }
    // Only the dead handle shows that the module went.
    QTest::newRow("switch, back at once under the same path") << true << 0 << true;
    QTest::newRow("reset, back at once under the same path") << false << 0 << true;
}

void TestDevice::restartIsSeen() {
    QFETCH(bool, switchCommand);
    QFETCH(int, delayMs);
    QFETCH(bool, stablePath);
    auto config = Module();
    // A reset starts the application that the bootloader holds.
    config.bootloader = !switchCommand;
    config.applicationPresent = true;
    config.restartDelayMs = unsigned(delayMs);
    config.stablePath = stablePath;
    const auto id = zadirsim::Plug(config);
    TKorvoUSBDriver driver;
    QList<int> events;
    QStringList products;
    driver.SetAttachDetachEvent([&](TSignalAttachedDetached e, const QString& product, const QString&) {
        events << e;
        products << product;
    });
    driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(driver.DeviceAttached(), 2000);
    events.clear();
    products.clear();

    QString result;
    const bool ok = switchCommand ? KDLL_SwitchToBootloader(result) : KDLL_ResetDevice(true, result);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 3000);
    QCOMPARE(events, QList<int>({sadDetached, sadAttached}));
    QCOMPARE(products.last(), switchCommand ? QString("Vendrel ZADIR bootloader") : QString("Vendrel ZADIR"));
    QVERIFY(ActiveDriver->DeviceAttached());
    // The reset waits 510 ms: long enough for a module back within a poll, not for one away 400 ms.
    if (switchCommand || delayMs < 400)
        QVERIFY2(ok, qPrintable(result));
    QVERIFY(KDLL_AskDeviceInfo(result));
    QCOMPARE(ReadQueryResponseFromBuffer(ActiveDriver->BufferIn()).isBootloader != 0, switchCommand);
    // The handle from before the restart is closed once its reader has let go of it.
    QTRY_COMPARE(zadirsim::OpenHandles(id), 1);
    QCOMPARE(events.size(), 2);
}

void TestDevice::resultTextLimited() {
    TKorvoUSBDriver driver;
    driver.SetLastCommandExecutedResultStr(QString(300, QChar('x')));
    QCOMPARE(driver.LastCommandExecutedResultStr().size(), 255);
    QString text(400, QChar('y'));
    EndCommand(true, text);
    QCOMPARE(text.size(), 255);
    QCOMPARE(driver.LastCommandExecutedResultStr(), text);
    QVERIFY(driver.LastCommandExecutedResult());
}

void TestDevice::commandDelaySetting() {
    KDLL_SetCommandDelay(20);
    QCOMPARE(CommandDelayMs, 20u);
    KDLL_SetCommandDelay(0);
    QCOMPARE(CommandDelayMs, 0u);
    KDLL_SetCommandDelay(-3);
    QCOMPARE(CommandDelayMs, 0u);
}

void TestDevice::reportLengthGuard_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("length");
    // The module refuses a negative write length itself; the reads would take either.
    QTest::newRow("write, one byte beyond the buffer") << "write" << 33;
    for (const char* Call : {"read", "read with timeout"}) {
        QTest::addRow("%s, negative length", Call) << QString(Call) << -1;
        QTest::addRow("%s, one byte beyond the buffer", Call) << QString(Call) << 33;
    }
}

// A length that the buffer cannot hold is refused before it reaches the handle: nothing is sent,
// and the answer that waits is left for a read that fits.
void TestDevice::reportLengthGuard() {
    QFETCH(QString, call);
    QFETCH(int, length);
    const auto Id = zadirsim::Plug(Module());
    TKvoUsbDevice Device;
    QVERIFY(Device.Open(zadirsim::kVendorId, zadirsim::kProductId, QString()));
    TKvoUsbDataBuffer Query(64, 0);
    Query[1] = 0x02;
    QCOMPARE(Device.Write(Query, 64), 64);

    // Shorter than a report, so that one byte beyond it is a length the module would take.
    TKvoUsbDataBuffer Buffer(32, 0);
    Buffer[1] = 0x02;
    const int32_t Result = call == "write"  ? Device.Write(Buffer, length)
                           : call == "read" ? Device.Read(Buffer, length)
                                            : Device.ReadTimeout(Buffer, length, 500);
    QCOMPARE(Result, -1);
    QCOMPARE(zadirsim::WrittenReports(Id).size(), size_t(1));
    QVERIFY(Device.ReadTimeout(Buffer, 32, 1000) > 0);
    QCOMPARE(Buffer[0], uint8_t(0x02));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    hid_init();
    TestDevice test;
    const int result = QTest::qExec(&test, argc, argv);
    hid_exit();
    return FailOnProtocolViolations(result);
}

#include "test_device.moc"
