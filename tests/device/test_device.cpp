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
#include <mutex>
#include <thread>

namespace {

// The strings are copied when the event is handled, so a test can still check what an attach
// reported after the detach has emptied the wrapper's own strings.
struct Event {
    TKvoUsbEvent kind;
    QString product, serial;
};

// Records every event of one wrapper, with the strings the wrapper holds while the event is handled.
struct Recorder {
    QList<Event> events;
    // The closure captures this, so events go to the very Recorder that made it; a copy of the
    // Recorder would stay empty.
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
    // A refused start returns before EndCommand, since no command was begun; result then already
    // holds the refusal text that the tests compare.
    if (!InitCommand(result, true))
        return false;
    // ActiveDriver is read only after InitCommand has succeeded, because events run in its pause
    // and a handler may destroy or replace the driver meanwhile.
    ActiveDriver->Fill_BufferOut(0x02);
    const bool Ok = ActiveDriver->ExecuteCommand(ActiveDriver->BufferOut(), timeout);
    if (!Ok)
        result = "!Command timeout";
    // The time-out text has to be in result by now: EndCommand stores the text in the driver as
    // the last result and cuts it to 255 characters in place.
    EndCommand(Ok, result);
    return Ok;
}

// Only the serial is set here; the other fields keep the simulator's defaults, and a test changes
// what it needs before it plugs the module.
zadirsim::ModuleConfig Module(const wchar_t* serial = L"ZD1A0001") {
    zadirsim::ModuleConfig Config;
    Config.serial = serial;
    return Config;
}

// How a command that claimed the busy state ends.
enum class Ending { Failure, Timeout, DetachInPause };

} // namespace

// Lets Ending travel through a test table as a QVariant, for addColumn and QFETCH. The macro
// specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Ending)

class TestDevice : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row. The pause is
    // set anew because tests change it, and a failed check leaves a test function before it can
    // restore the value.
    void init() {
        zadirsim::Reset();
        CommandDelayMs = 5;
    }
    // Runs after a failed row too. The test's local devices and drivers are destroyed by then, so
    // the simulator is reset with no wrapper of that test left on it.
    void cleanup() { zadirsim::Reset(); }

    // Qt Test pairs the slots by name: the one ending in _data fills a table, and its partner runs
    // once for each row of it.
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
    void claimChoosesTheModule_data();
    void claimChoosesTheModule();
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

// The lengths sit on both sides of the limit: 257 characters pass whole, while 258 and 1000 are
// both cut to 257.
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
    // The letters cycle through the alphabet instead of repeating one, so a dropped or shifted
    // character shows in the comparison and not just a wrong length.
    std::wstring Text;
    for (int I = 0; I < length; ++I)
        Text.push_back(wchar_t(L'a' + I % 26));
    const QString Converted = convertPWideCharToWideString(Text.c_str());
    QCOMPARE(Converted.size(), expected);
    // The result must be the beginning of the text: for 258 characters in, the first 257 of them.
    // A text below the limit is compared whole, as substr takes it all.
    QCOMPARE(Converted, QString::fromStdWString(Text.substr(0, size_t(expected))));
    QCOMPARE(convertToWideString(Text.c_str()), Converted);
    QVERIFY(convertPWideCharToWideString(nullptr).isEmpty());
    // Only the low 16 bits of each unit are kept.
    const wchar_t Wide[] = {wchar_t(0x1F600), wchar_t(0x41), 0};
    // 0x1F600 loses its upper bits and becomes the single unit 0xF600, not a surrogate pair, so
    // two units in give two characters out.
    QCOMPARE(convertPWideCharToWideString(Wide), QString(QChar(char16_t(0xF600))) + "A");
}

void TestDevice::serialToWideString() {
    // An empty string still yields one element, the terminator, so the array's data can always be
    // handed on as a C string.
    const TCWCharArray Empty = UnicodeStringToTCWCharNullterminated(QString());
    QCOMPARE(int(Empty.size()), 1);
    QCOMPARE(Empty[0], wchar_t(0));
    const TCWCharArray Serial = UnicodeStringToTCWCharNullterminated("AB12");
    QCOMPARE(int(Serial.size()), 5);
    // Building a wstring from the bare pointer reads up to the terminator, so this depends on the
    // fifth element being zero.
    QCOMPARE(std::wstring(Serial.data()), std::wstring(L"AB12"));
}

void TestDevice::attachOfModuleAlreadyPlugged() {
    auto Config = Module(L"SER42");
    Config.product = L"Vendrel ZADIR";
    // The module is plugged before Listen is called, so the attach has to come from finding a
    // module that is present, not from seeing one arrive.
    const auto Id = zadirsim::Plug(Config);
    TKvoUsbDevice Device;
    Recorder Rec;
    Device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), Rec.callback(), 250);
    // Events are delivered on this thread, and only while its event loop runs. The QTRY macros and
    // qWait run that loop; a plain sleep would leave the attach undelivered.
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueAttach), 1, 2000);
    QCOMPARE(Rec.events[0].product, QString("Vendrel ZADIR"));
    QCOMPARE(Rec.events[0].serial, QString("SER42"));
    zadirsim::Unplug(Id);
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueDetach), 1, 2000);
    QVERIFY(Device.GetProductString().isEmpty());
    QVERIFY(Device.GetSerialNumberString().isEmpty());
    QVERIFY(Device.GetManufacturerString().isEmpty());
    // No second detach without an attach between.
    QTest::qWait(600);
    QCOMPARE(Rec.count(ueDetach), 1);
    QCOMPARE(Rec.events.size(), 2);
}

void TestDevice::twoModulesDetachOnlyWhenBothGone() {
    const auto First = zadirsim::Plug(Module(L"ONE1"));
    const auto Second = zadirsim::Plug(Module(L"TWO2"));
    TKvoUsbDevice Device;
    Recorder Rec;
    Device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), Rec.callback(), 250);
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueAttach), 1, 2000);
    zadirsim::Unplug(First);
    // Unplugging one of two matching modules must give neither a detach nor a second attach. The
    // wait runs the event loop, so that a wrong event would have time to arrive and be counted.
    QTest::qWait(700);
    QCOMPARE(Rec.count(ueDetach), 0);
    QCOMPARE(Rec.count(ueAttach), 1);
    zadirsim::Unplug(Second);
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueDetach), 1, 2000);
}

void TestDevice::unopenableModuleAttachesWhenItOpens() {
    auto Config = Module();
    Config.openable = false;
    const auto Id = zadirsim::Plug(Config);
    TKvoUsbDevice Device;
    Recorder Rec;
    Device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), Rec.callback(), 250);
    // The wait is far shorter than the 2500 ms that must pass before a failed open is reported, so
    // the list has to be empty of every kind of event, ueOpenFailed included.
    QTest::qWait(700);
    QVERIFY(Rec.events.isEmpty());
    // The module is not plugged again: the watcher must go on trying a module it could not open,
    // or this attach would never come.
    zadirsim::SetOpenable(Id, true);
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueAttach), 1, 2000);
}

void TestDevice::unopenableModuleIsReportedOncePerStay() {
    auto Config = Module(L"ZD1B0007");
    Config.openable = false;
    auto Id = zadirsim::Plug(Config);
    TKvoUsbDevice Device;
    Recorder Rec;
    QElapsedTimer Stay;
    // Started before Listen, so the measured time covers all of the failed attempts and the lower
    // bound below is not missed by a late start of the clock.
    Stay.start();
    Device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), Rec.callback(), 250);
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueOpenFailed), 1, 5000);
    // Not before a few seconds of failed opens: a module that is opened late is no news.
    QVERIFY2(Stay.elapsed() >= 2500, qPrintable(QString::number(Stay.elapsed())));
    QCOMPARE(Rec.events.size(), 1);
    // The module has not been opened at this point, so its name and serial must be known without a
    // handle to it.
    QCOMPARE(Device.GetUnopenedDevice().ProductString, QString("Vendrel ZADIR"));
    QCOMPARE(Device.GetUnopenedDevice().SerialNumberString, QString("ZD1B0007"));
    QVERIFY(!Device.GetUnopenedDevice().Path.isEmpty());
    // Said once, however long the module stays unopenable.
    QTest::qWait(3500);
    // The 3500 ms wait is longer than the 2500 ms minimum before the first report, so a count that
    // started over would have time to report again.
    QCOMPARE(Rec.count(ueOpenFailed), 1);
    // Once it opens, it attaches as any module does.
    zadirsim::SetOpenable(Id, true);
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueAttach), 1, 2000);
    QCOMPARE(Device.GetProductString(), QString("Vendrel ZADIR"));
    // A module that leaves and comes back unopenable is told of again.
    zadirsim::Unplug(Id);
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueDetach), 1, 2000);
    // Config still says that the module cannot be opened, because SetOpenable changed the plugged
    // module and not this copy. Plugging it again gives a new stay, with an Id of its own.
    Id = zadirsim::Plug(Config);
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueOpenFailed), 2, 5000);
    QCOMPARE(Rec.count(ueAttach), 1);
    // Failed attempts do not count as opens, so the total for the second stay is 0 although the
    // watcher has tried and reported it.
    QCOMPARE(zadirsim::TotalOpens(Id), 0);
}

void TestDevice::driverPassesOpenFailureOn() {
    auto Config = Module(L"ZD120042");
    Config.product = L"Vendrel ZADIR bootloader";
    Config.openable = false;
    zadirsim::Plug(Config);
    TKorvoUSBDriver Driver;
    QStringList Notices;
    bool Attached = false;
    // Both handlers are set before Open starts the search, so that no early event can be missed.
    Driver.SetAttachDetachEvent(
        [&](TSignalAttachedDetached, const QString&, const QString&) { Attached = true; });
    Driver.SetOpenFailedEvent([&](const QString& name, const QString& serial, const QString& path) {
        Notices << name + "|" + serial + "|" + (path.isEmpty() ? "no path" : "path");
    });
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    // One notice is expected, with the name and serial of the module. Of the path only its
    // presence is compared, since its text is up to the simulator.
    QTRY_COMPARE_WITH_TIMEOUT(Notices.size(), 1, 5000);
    QCOMPARE(Notices.first(), QString("Vendrel ZADIR bootloader|ZD120042|path"));
    QVERIFY(!Attached);
    QVERIFY(!Driver.DeviceAttached());
}

void TestDevice::noFurtherOpensWhilePresent() {
    const auto Id = zadirsim::Plug(Module());
    TKvoUsbDevice Device;
    Recorder Rec;
    Device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), Rec.callback(), 250);
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueAttach), 1, 2000);
    // The watcher goes on looking during this wait. It must see that the module is present without
    // opening it again, so the total stays at 1 and not only the number of open handles.
    QTest::qWait(800);
    QCOMPARE(zadirsim::TotalOpens(Id), 1);
    QCOMPARE(zadirsim::OpenHandles(Id), 1);
}

void TestDevice::longAndNullStrings() {
    auto Config = Module();
    Config.product = std::wstring(300, L'p');
    zadirsim::Plug(Config);
    {
        // The inner block ends the first wrapper before the simulator is reset and the second
        // module is plugged, so that the two halves share no handle.
        TKvoUsbDevice Device;
        Recorder Rec;
        Device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), Rec.callback(), 250);
        QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueAttach), 1, 2000);
        // The name of 300 characters arrives cut to 257, the same limit that the conversion
        // functions keep.
        QCOMPARE(Rec.events[0].product, QString(257, QChar('p')));
    }
    zadirsim::Reset();
    // Config still carries the long name, but with nullStrings set the module hands out null
    // pointers. It must attach all the same, with empty strings.
    Config.nullStrings = true;
    zadirsim::Plug(Config);
    TKvoUsbDevice Device;
    Recorder Rec;
    Device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), Rec.callback(), 250);
    QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueAttach), 1, 2000);
    QVERIFY(Rec.events[0].product.isEmpty());
    QVERIFY(Rec.events[0].serial.isEmpty());
}

void TestDevice::serialFilter_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("attaches");
    QTest::newRow("empty means any") << QString() << true;
    // The serial plugged by the test contains no X, so an attach here shows that a filter of one
    // character is ignored rather than matched as part of a serial.
    QTest::newRow("one character means any") << QString("X") << true;
    QTest::newRow("matching serial") << QString("ZD1A0001") << true;
    QTest::newRow("other serial") << QString("ZD9Z9999") << false;
}

void TestDevice::serialFilter() {
    QFETCH(QString, filter);
    QFETCH(bool, attaches);
    zadirsim::Plug(Module(L"ZD1A0001"));
    TKvoUsbDevice Device;
    Recorder Rec;
    Device.Listen(zadirsim::kVendorId, zadirsim::kProductId, filter, Rec.callback(), 250);
    if (attaches) {
        QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueAttach), 1, 2000);
    } else {
        // That nothing attaches can only be shown by waiting. A wait much shorter could pass
        // before the watcher has looked at all.
        QTest::qWait(600);
        QCOMPARE(Rec.count(ueAttach), 0);
    }
}

void TestDevice::claimChoosesTheModule_data() {
    // The held column lists the serials that the claim refuses; an empty opened column means that
    // no module may attach.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QString>("opened");
    QTest::newRow("the first that is free") << QString() << QStringList{"ZD110001"} << "ZD120002";
    QTest::newRow("the first when none is held") << QString() << QStringList() << "ZD110001";
    QTest::newRow("none when all are held") << QString() << QStringList{"ZD110001", "ZD120002"} << "";
    QTest::newRow("the filtered one, the first held")
        << QString("ZD120002") << QStringList{"ZD110001"} << "ZD120002";
    QTest::newRow("not the filtered one when it is held")
        << QString("ZD120002") << QStringList{"ZD120002"} << "";
}

// The watcher opens the first listed module that matches its filter and that the claim grants, and
// the very module the claim was granted for; it asks on its own thread.
void TestDevice::claimChoosesTheModule() {
    QFETCH(QString, filter);
    QFETCH(QStringList, held);
    QFETCH(QString, opened);
    // The order of plugging matters: the rows that speak of the first module expect ZD110001 to be
    // listed before ZD120002.
    const auto First = zadirsim::Plug(Module(L"ZD110001"));
    const auto Second = zadirsim::Plug(Module(L"ZD120002"));
    // Declared before Device and therefore destroyed after it, because the watcher thread can call
    // the claim and touch both until the wrapper is gone.
    std::mutex Mutex;
    QStringList Asked;
    TKvoUsbDevice Device;
    // Set before Listen, so that the watcher's first look already asks. The held list is only
    // read, on either thread, and needs no lock.
    Device.SetClaim({[&](const QString& Serial) {
                         std::lock_guard<std::mutex> Lock(Mutex);
                         Asked << Serial;
                         return !held.contains(Serial);
                     },
                     nullptr});
    Recorder Rec;
    Device.Listen(zadirsim::kVendorId, zadirsim::kProductId, filter, Rec.callback(), 50);
    if (opened.isEmpty()) {
        QTest::qWait(400);
        QCOMPARE(Rec.count(ueAttach), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(Rec.count(ueAttach), 1, 2000);
        QCOMPARE(Device.GetSerialNumberString(), opened);
    }
    // Handles are counted on both modules, which shows that the refused one was not left open.
    // With ZD110001 held and no filter, the first has 0 handles and the second 1.
    QCOMPARE(zadirsim::OpenHandles(First), opened == "ZD110001" ? 1 : 0);
    QCOMPARE(zadirsim::OpenHandles(Second), opened == "ZD120002" ? 1 : 0);
    // A filtered watcher asks only for the module it looks for.
    std::lock_guard<std::mutex> Lock(Mutex);
    // The watcher may ask for the same serial many times, so the requests are compared as a set.
    // The lock, declared last, is released before Device is destroyed, so it cannot block the
    // watcher while the wrapper shuts down.
    if (!filter.isEmpty())
        QCOMPARE(QSet<QString>(Asked.begin(), Asked.end()), QSet<QString>{filter});
}

void TestDevice::destroyWhileHandOverWaits() {
    const auto Id = zadirsim::Plug(Module());
    {
        // The end of this block destroys the wrapper while the hand-over is still pending; that
        // destruction must neither hang nor leave the handle open.
        TKvoUsbDevice Device;
        Recorder Rec;
        Device.Listen(zadirsim::kVendorId, zadirsim::kProductId, QString(), Rec.callback(), 250);
        // The watcher opens the module and waits for the GUI thread, which does not look.
        for (int I = 0; I < 200 && zadirsim::TotalOpens(Id) == 0; ++I)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop before waits up to 200 times 10 ms, about 2 seconds, with a sleep that runs no
        // events. The module is therefore open while its attach is still undelivered.
        QCOMPARE(zadirsim::TotalOpens(Id), 1);
        QVERIFY(Rec.events.isEmpty());
    }
    // Nobody took the handle: the watcher closed it itself.
    QCOMPARE(zadirsim::OpenHandles(Id), 0);
    // Nothing is delivered to the wrapper that is gone.
    QTest::qWait(50);
}

void TestDevice::repeatedShutdownWithModuleAttached() {
    const auto Id = zadirsim::Plug(Module());
    // The module stays plugged through all five rounds, so each new driver has to find it free
    // again after the previous one has shut down.
    for (int Round = 0; Round < 5; ++Round) {
        TKorvoUSBDriver Driver;
        bool Attached = false;
        Driver.SetAttachDetachEvent(
            [&](TSignalAttachedDetached e, const QString&, const QString&) { Attached = e == sadAttached; });
        Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        QTRY_VERIFY_WITH_TIMEOUT(Attached, 2000);
        QString Result;
        QVERIFY(Query(Result));
        // An unsolicited report in flight when the driver goes.
        zadirsim::InjectReport(Id, std::vector<uint8_t>(64, 0x02));
    }
    // The last driver must clear the global pointer when it is destroyed, or a later command would
    // go to a driver that no longer exists.
    QVERIFY(ActiveDriver == nullptr);
    QCOMPARE(zadirsim::OpenHandles(Id), 0);
}

void TestDevice::readLongAndQueryDecoding() {
    TKvoUsbDataBuffer Buffer(64, 0);
    // The lowest byte comes first: 0x78 at position 5 up to 0x12 at position 8 read as 0x12345678.
    // The query response takes Address1 from the same four bytes.
    Buffer[5] = 0x78;
    Buffer[6] = 0x56;
    Buffer[7] = 0x34;
    Buffer[8] = 0x12;
    QCOMPARE(ReadLongFromBuffer(5, Buffer), 0x12345678u);
    Buffer[1] = 2;
    Buffer[4] = 1;
    Buffer[58] = 1;
    // The version is stored with its minor byte first: 0x34 then 0x12 gives 0x1234, which splits
    // into major 0x12, or 18, and minor 0x34, or 52.
    Buffer[59] = 0x34;
    Buffer[60] = 0x12;
    Buffer[61] = 1;
    Buffer[62] = 1;
    const TQueryDeviceResponse R = ReadQueryResponseFromBuffer(Buffer);
    QCOMPARE(R.Command, uint8_t(2));
    QCOMPARE(R.Type1, uint8_t(1));
    QCOMPARE(R.Address1, 0x12345678u);
    QCOMPARE(R.isBootloader, uint8_t(1));
    QCOMPARE(R.bootLoaderVersion, uint16_t(0x1234));
    QCOMPARE(R.bootLoaderVersion >> 8, 18);
    QCOMPARE(R.bootLoaderVersion & 0xFF, 52);
    QCOMPARE(R.isApplicationPresent, uint8_t(1));
    QCOMPARE(R.HardwareDevice, uint8_t(hd_Durnic));
}

void TestDevice::refusedCommandsSendNothing() {
    QString Result;
    // This test needs a start without any driver, so one left alive by an earlier test would show
    // here.
    QVERIFY(!ActiveDriver);
    QVERIFY(!Query(Result));
    QCOMPARE(Result, QString("!USB not initialised (dll.connect() not called?)"));

    // Constructing the driver is enough to make it the active one: the next refusal speaks of the
    // missing device and no longer of the missing initialisation.
    TKorvoUSBDriver Driver;
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QVERIFY(!Query(Result));
    QCOMPARE(Result, QString("!No device attached"));
    // With a driver present, the refusal is recorded in it as well as returned, and the last
    // result counts as failed.
    QCOMPARE(Driver.LastCommandExecutedResultStr(), QString("!No device attached"));
    QVERIFY(!Driver.LastCommandExecutedResult());

    // The module arrives later; nothing was written to it before.
    const auto Id = zadirsim::Plug(Module());
    QTRY_VERIFY_WITH_TIMEOUT(Driver.DeviceAttached(), 2000);
    QVERIFY(zadirsim::WrittenReports(Id).empty());
    QVERIFY(Query(Result));
    QCOMPARE(int(zadirsim::WrittenReports(Id).size()), 1);
    // A written report carries its command at position 1, the place where Fill_BufferOut put it.
    QCOMPARE(zadirsim::WrittenReports(Id)[0][1], uint8_t(0x02));
}

void TestDevice::busyRefusalInsideWait_data() {
    QTest::addColumn<bool>("inPause"); // else in the answer wait
    QTest::newRow("in the pause before the command") << true;
    QTest::newRow("in the answer wait") << false;
}

void TestDevice::busyRefusalInsideWait() {
    QFETCH(bool, inPause);
    const auto Id = zadirsim::Plug(Module());
    TKorvoUSBDriver Driver;
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(Driver.DeviceAttached(), 2000);
    // The slow answer keeps the outer command in its wait long enough for the nested one to start
    // in it; an answer at once could end the wait first.
    zadirsim::SetAnswerLatencyMs(Id, 100);
    int Queries = 0;
    Driver.SetDataAvailableEvent([&](const TQueryDeviceResponse&) { ++Queries; });

    struct {
        // The starting values are ones the checks reject: if the nested command never ran,
        // sentBefore would still be -1 and ok still true.
        int sentBefore = -1; // reports the module had when the nested command started
        bool ok = true;
        bool waited = false; // events ran during the nested command
        QString result;
    } Nested;
    const auto RunNested = [&] {
        Nested.sentBefore = int(zadirsim::WrittenReports(Id).size());
        bool EventRan = false;
        // The marker fires as soon as any event loop runs. If the nested query paused or waited,
        // EventRan would become true; the marker is destroyed with this call, so it cannot fire
        // later.
        QTimer Marker;
        Marker.setSingleShot(true);
        QObject::connect(&Marker, &QTimer::timeout, [&EventRan] { EventRan = true; });
        Marker.start(0);
        Nested.ok = Query(Nested.result);
        Nested.waited = EventRan;
    };
    // The answer wait begins once the outer command has been written.
    std::function<void()> WhenSent = [&] {
        // Looks again every millisecond until the outer report has been written. The lambda refers
        // to WhenSent itself, which stays alive until the test function returns.
        if (zadirsim::WrittenReports(Id).empty())
            QTimer::singleShot(1, WhenSent);
        else
            RunNested();
    };
    // The timer is queued before the outer query and can fire only when that query runs events:
    // first in its pause, when nothing has been sent yet. Both branches need the same type, hence
    // the explicit std::function.
    QTimer::singleShot(0, inPause ? std::function<void()>(RunNested) : WhenSent);

    QString Result;
    QVERIFY(Query(Result));
    QCOMPARE(Nested.sentBefore, inPause ? 0 : 1);
    QVERIFY(!Nested.ok);
    QCOMPARE(Nested.result, QString("!Command busy"));
    // Refused at once, without a pause of its own in which further handlers could run.
    QVERIFY(!Nested.waited);
    // The outer command must finish with its own answer, undisturbed by the refusal inside it, and
    // the refused one must not produce a second answer.
    QCOMPARE(Queries, 1);
    // Only the outer command reached the module.
    QCOMPARE(int(zadirsim::WrittenReports(Id).size()), 1);
    QVERIFY(!Driver.CommandActive());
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
    auto Id = zadirsim::Plug(Module());
    TKorvoUSBDriver Driver;
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(Driver.DeviceAttached(), 2000);

    QString Result;
    // Starts as true, so that a case which forgot to store its outcome would fail the check after
    // the switch.
    bool Ok = true;
    switch (ending) {
    case Ending::Failure:
        // One byte more than the 57 that a write may carry, so the command fails by its own check
        // of the length and not through the module.
        Ok = KDLL_WriteDeviceData(false, 0, 58, TOperandArray(58, 0), Result);
        break;
    case Ending::Timeout:
        // Only the next answer is dropped. The time-out is then certain, while the query at the
        // end of the test still gets its answer.
        zadirsim::DropAnswers(Id, 1);
        Ok = Query(Result, 10);
        break;
    case Ending::DetachInPause:
        // A pause long enough for the watcher's next poll to find the module gone.
        CommandDelayMs = 1000;
        // The timer fires inside the pause of the query that follows, since that is the first time
        // events run again.
        QTimer::singleShot(0, [Id] { zadirsim::Unplug(Id); });
        Ok = Query(Result);
        // Put back at once, or the query at the end of the test would pause for a whole second as
        // well.
        CommandDelayMs = 5;
        // Has to be checked before Id is overwritten with that of the new module, which the
        // closing query needs.
        QVERIFY(zadirsim::WrittenReports(Id).empty());
        Id = zadirsim::Plug(Module());
        QTRY_VERIFY_WITH_TIMEOUT(Driver.DeviceAttached(), 2000);
        break;
    }
    QVERIFY(!Ok);
    QCOMPARE(Result, text);
    QCOMPARE(Driver.LastCommandExecutedResultStr(), text);
    QVERIFY(!Driver.CommandActive());
    // The next command is not refused as busy.
    QVERIFY(Query(Result));
}

void TestDevice::driverGoneDuringPause_data() {
    QTest::addColumn<bool>("replaced"); // else destroyed
    QTest::newRow("destroyed") << false;
    QTest::newRow("replaced by a new driver") << true;
}

void TestDevice::driverGoneDuringPause() {
    QFETCH(bool, replaced);
    const auto Id = zadirsim::Plug(Module());
    auto First = std::make_unique<TKorvoUSBDriver>();
    // Used only in the replaced row, where First is still alive; in the other row the object is
    // gone by the time the query returns.
    TKorvoUSBDriver* const FirstDriver = First.get();
    First->Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(First->DeviceAttached(), 2000);
    std::unique_ptr<TKorvoUSBDriver> second;
    // Runs inside the pause of the query below, so the driver that the command was begun on
    // disappears, or stops being the active one, before anything is written.
    QTimer::singleShot(0, [&] {
        if (replaced)
            second = std::make_unique<TKorvoUSBDriver>();
        else
            First.reset();
    });

    QString Result;
    QVERIFY(!Query(Result));
    // The text is the same in both rows: even with a new driver in place, the command must not
    // move over to it.
    QCOMPARE(Result, QString("!USB not initialised (dll.connect() not called?)"));
    QVERIFY(zadirsim::WrittenReports(Id).empty());
    // Covers both rows: second is empty when the driver was destroyed, so a null pointer is
    // expected, and otherwise the new driver.
    QCOMPARE(ActiveDriver, second.get());
    if (replaced) {
        // The old driver is not left busy by a command that never ran.
        QVERIFY(!FirstDriver->CommandActive());
        QVERIFY(!second->CommandActive());
    }
}

void TestDevice::timeoutOfTen() {
    const auto Id = zadirsim::Plug(Module());
    TKorvoUSBDriver Driver;
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(Driver.DeviceAttached(), 2000);
    // Just one answer is lost, so the second query below succeeds and shows that the time-out flag
    // is cleared by the next command.
    zadirsim::DropAnswers(Id, 1);
    QString Result;
    QElapsedTimer Watch;
    Watch.start();
    QVERIFY(!Query(Result, 10));
    // A lower bound only: the wait may take longer than the 10 ms asked for, but must not give up
    // earlier.
    QVERIFY(Watch.elapsed() >= 10);
    QVERIFY(Driver.CommandTimeout());
    QCOMPARE(Result, QString("!Command timeout"));
    QCOMPARE(Driver.LastCommandExecutedResultStr(), QString("!Command timeout"));
    QVERIFY(Query(Result));
    QVERIFY(!Driver.CommandTimeout());
}

void TestDevice::queryAnswerOutsideCommand() {
    const auto Id = zadirsim::Plug(Module());
    TKorvoUSBDriver Driver;
    QList<TQueryDeviceResponse> Answers;
    // No command is sent in this test, so the answer must reach the handler without any wait that
    // would collect it.
    Driver.SetDataAvailableEvent([&](const TQueryDeviceResponse& r) { Answers.append(r); });
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(Driver.DeviceAttached(), 2000);
    std::vector<uint8_t> Report(64, 0);
    // An injected report starts with the command itself, so its indexes are one lower than the
    // frame positions: index 57 here is position 58 in the decoded buffer.
    Report[0] = 0x02;
    Report[57] = 1;    // isBootloader (frame position 58)
    Report[58] = 0x34; // bootloader version, minor
    Report[59] = 0x12; // major
    zadirsim::InjectReport(Id, Report);
    QTRY_COMPARE_WITH_TIMEOUT(Answers.size(), 1, 2000);
    QCOMPARE(Answers[0].isBootloader, uint8_t(1));
    QCOMPARE(Answers[0].bootLoaderVersion, uint16_t(0x1234));
    // A report of another command reaches no query handler.
    Report[0] = 0x05;
    zadirsim::InjectReport(Id, Report);
    // Gives the other report time to arrive; the count staying at 1 shows that the handler is
    // chosen by the command byte.
    QTest::qWait(100);
    QCOMPARE(Answers.size(), 1);
}

void TestDevice::detachDuringWait() {
    const auto Id = zadirsim::Plug(Module());
    TKorvoUSBDriver Driver;
    QList<int> Events;
    Driver.SetAttachDetachEvent(
        [&](TSignalAttachedDetached e, const QString&, const QString&) { Events.append(e); });
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(Driver.DeviceAttached(), 2000);
    // Without this the answer could end the wait before the module is unplugged.
    zadirsim::DropAnswers(Id, 1);
    bool AttachedWhenWaitEnded = true;
    QTimer::singleShot(10, [Id] { zadirsim::Unplug(Id); });
    QString Result;
    QElapsedTimer Watch;
    Watch.start();
    const bool Ok = Query(Result, 1000);
    // Read directly after the query, with no event loop between, so the detach must have been
    // handled during the wait itself.
    AttachedWhenWaitEnded = Driver.DeviceAttached();
    QVERIFY(!Ok);
    // A detach does not shorten the wait: the command still runs to its full 1000 ms and then
    // fails.
    QVERIFY(Watch.elapsed() >= 1000);
    QVERIFY(!AttachedWhenWaitEnded);
    QCOMPARE(Events, QList<int>({sadAttached, sadDetached}));
}

void TestDevice::lateAnswerEndsNextWait() {
    const auto Id = zadirsim::Plug(Module());
    TKorvoUSBDriver Driver;
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(Driver.DeviceAttached(), 2000);
    // The answer comes after 60 ms and the first query gives up after 10, so its answer is still
    // on the way when the next command starts.
    zadirsim::SetAnswerLatencyMs(Id, 60);
    QString Result;
    QVERIFY(!Query(Result, 10));
    // The first command's late answer ends the next command's wait.
    zadirsim::DropAnswers(Id, 1);
    // The second command's own answer is dropped, so success can only come from the first one's,
    // which is due well within the 1000 ms. A wait takes the next answer, without telling which
    // command it belongs to.
    QVERIFY(Query(Result, 1000));
}

void TestDevice::restartIsSeen_data() {
    QTest::addColumn<bool>("switchCommand"); // else reset
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("stablePath");
    // With both commands this makes six rows, and the two with a stable path below make eight. The
    // delays reach from a module that is back at once to one that is away for 400 ms.
    for (const int Delay : {0, 50, 400}) {
        QTest::addRow("switch, back after %d ms", Delay) << true << Delay << false;
        QTest::addRow("reset, back after %d ms", Delay) << false << Delay << false;
    }
    // Only the dead handle shows that the module went.
    QTest::newRow("switch, back at once under the same path") << true << 0 << true;
    QTest::newRow("reset, back at once under the same path") << false << 0 << true;
}

void TestDevice::restartIsSeen() {
    QFETCH(bool, switchCommand);
    QFETCH(int, delayMs);
    QFETCH(bool, stablePath);
    auto Config = Module();
    // A reset starts the application that the bootloader holds.
    Config.bootloader = !switchCommand;
    Config.applicationPresent = true;
    Config.restartDelayMs = unsigned(delayMs);
    Config.stablePath = stablePath;
    const auto Id = zadirsim::Plug(Config);
    TKorvoUSBDriver Driver;
    QList<int> Events;
    QStringList products;
    Driver.SetAttachDetachEvent([&](TSignalAttachedDetached e, const QString& product, const QString&) {
        Events << e;
        products << product;
    });
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(Driver.DeviceAttached(), 2000);
    // Forgets the first attach, so that the two events awaited below belong to the restart alone.
    Events.clear();
    products.clear();

    QString Result;
    const bool Ok = switchCommand ? KDLL_SwitchToBootloader(Result) : KDLL_ResetDevice(true, Result);
    QTRY_COMPARE_WITH_TIMEOUT(Events.size(), 2, 3000);
    QCOMPARE(Events, QList<int>({sadDetached, sadAttached}));
    // The product name tells which mode came back: the bootloader's after a switch, the
    // application's after a reset.
    QCOMPARE(products.last(), switchCommand ? QString("Vendrel ZADIR bootloader") : QString("Vendrel ZADIR"));
    QVERIFY(ActiveDriver->DeviceAttached());
    // The reset waits 510 ms: long enough for a module back within a poll, not for one away 400 ms.
    if (switchCommand || delayMs < 400)
        QVERIFY2(Ok, qPrintable(Result));
    // A fresh query shows that the new handle carries commands. Its answer must report the
    // bootloader after a switch and the application after a reset.
    QVERIFY(KDLL_AskDeviceInfo(Result));
    QCOMPARE(ReadQueryResponseFromBuffer(ActiveDriver->BufferIn()).isBootloader != 0, switchCommand);
    // The handle from before the restart is closed once its reader has let go of it.
    QTRY_COMPARE(zadirsim::OpenHandles(Id), 1);
    // Counted again after the query and the closing of the old handle, so that a late extra detach
    // or attach would be noticed.
    QCOMPARE(Events.size(), 2);
}

void TestDevice::resultTextLimited() {
    // No device is opened: the last result lives in the driver object and can be set without a
    // module.
    TKorvoUSBDriver Driver;
    Driver.SetLastCommandExecutedResultStr(QString(300, QChar('x')));
    QCOMPARE(Driver.LastCommandExecutedResultStr().size(), 255);
    QString Text(400, QChar('y'));
    // EndCommand shortens the caller's string too, from 400 characters to 255, so that text and
    // the stored one stay equal.
    EndCommand(true, Text);
    QCOMPARE(Text.size(), 255);
    QCOMPARE(Driver.LastCommandExecutedResultStr(), Text);
    QVERIFY(Driver.LastCommandExecutedResult());
}

void TestDevice::commandDelaySetting() {
    KDLL_SetCommandDelay(20);
    QCOMPARE(CommandDelayMs, 20u);
    KDLL_SetCommandDelay(0);
    QCOMPARE(CommandDelayMs, 0u);
    // A negative delay must end as 0; taken over unchecked into an unsigned value, -3 would wrap
    // to a pause of several weeks.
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
    // Opens directly, without Listen, so this test has no watcher and needs no event loop.
    QVERIFY(Device.Open(zadirsim::kVendorId, zadirsim::kProductId, QString()));
    TKvoUsbDataBuffer Query(64, 0);
    Query[1] = 0x02;
    // This valid query is the one report the module may receive, and its answer is what the
    // refused reads must leave waiting.
    QCOMPARE(Device.Write(Query, 64), 64);

    // Shorter than a report, so that one byte beyond it is a length the module would take.
    TKvoUsbDataBuffer Buffer(32, 0);
    // Makes the buffer a valid query, so that a write accepted by mistake would reach the module
    // as a real command.
    Buffer[1] = 0x02;
    const int32_t Result = call == "write"  ? Device.Write(Buffer, length)
                           : call == "read" ? Device.Read(Buffer, length)
                                            : Device.ReadTimeout(Buffer, length, 500);
    QCOMPARE(Result, -1);
    // Only the first query counts; a refused write must not add a second report.
    QCOMPARE(zadirsim::WrittenReports(Id).size(), size_t(1));
    // If a refused read had already taken the answer, nothing would be left and this read would
    // run into its time-out.
    QVERIFY(Device.ReadTimeout(Buffer, 32, 1000) > 0);
    // The byte was 0 before, so the value comes from the read. A raw read puts the command at
    // position 0, while a written report has it at position 1.
    QCOMPARE(Buffer[0], uint8_t(0x02));
}

int main(int argc, char** argv) {
    // Timers, qWait and the delivery of device events need an application object, so it exists
    // before the first test and until after the last.
    QCoreApplication App(argc, argv);
    // Called here on the main thread, because the watchers open modules on threads of their own
    // and hidapi should be initialised before several threads use it.
    hid_init();
    TestDevice Test;
    const int Result = QTest::qExec(&Test, argc, argv);
    // Comes after qExec has returned, when the devices and drivers local to the tests have been
    // destroyed.
    hid_exit();
    return FailOnProtocolViolations(Result);
}

#include "test_device.moc"
