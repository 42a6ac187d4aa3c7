// The simulated module seen through the hidapi C functions, as the device layer sees it.
#include "sim/SimBus.h"
#include "sim/SimControl.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <hidapi.h>

#include <QElapsedTimer>
#include <QTest>

#include <array>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace zadirsim;

namespace {

// Closes the handle when its owner goes out of scope, which also covers the early return a failing
// QVERIFY or QCOMPARE makes. unique_ptr skips the deleter for a null pointer, so a refused open
// needs no special care.
struct DeviceCloser {
    void operator()(hid_device* device) const { hid_close(device); }
};
using THandle = std::unique_ptr<hid_device, DeviceCloser>;

// Frees the whole linked list from its head. Entries, paths and strings taken from the list are
// valid only while this owner lives, so a test that needs one for longer copies it first.
struct EnumerationFreer {
    void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};
using Enumeration = std::unique_ptr<hid_device_info, EnumerationFreer>;

using InputReport = std::array<unsigned char, kReportSize>;

// Sends a report that is zero but for the command. Byte 0 is the report number hidapi expects in
// front of the data, 0 for a device without numbered reports, so the command sits at index 1. An
// answer has no such byte, which is why tests find the command at Answer[0]. Returns what
// hid_write returns: kReportSize on success, -1 on failure.
int Send(hid_device* device, uint8_t command) {
    std::array<unsigned char, kReportSize> Report{};
    Report[1] = command;
    return hid_write(device, Report.data(), Report.size());
}

// A relay request (command 0x10) with its sub-command at frame position 7 and mode at 8.
int SendRelay(hid_device* device, uint8_t subCommand, uint8_t mode) {
    std::array<unsigned char, kReportSize> Report{};
    Report[1] = 0x10;
    Report[7] = subCommand;
    Report[8] = mode;
    return hid_write(device, Report.data(), Report.size());
}

// Copies the path, so the result outlives the list it came from. A null entry, as from an empty
// enumeration, or a null path gives an empty string.
std::string PathOf(const hid_device_info* entry) {
    return entry != nullptr && entry->path != nullptr ? entry->path : std::string();
}

// Flattens the linked list so that tests can count and index it. The pointers are borrowed: the
// list must outlive the vector. A null list gives an empty vector.
std::vector<hid_device_info*> Entries(hid_device_info* list) {
    std::vector<hid_device_info*> Entries;
    for (; list != nullptr; list = list->next)
        Entries.push_back(list);
    return Entries;
}

// Reads four bytes with the lowest first: 00 10 00 00 gives 0x1000. The top byte is cast before
// the shift because it would otherwise be promoted to int, where a value of 0x80 or more shifted
// by 24 runs into the sign bit.
uint32_t LongAt(const InputReport& report, int at) {
    return report[at] | report[at + 1] << 8 | report[at + 2] << 16 | uint32_t(report[at + 3]) << 24;
}

// QTRY_* polls in 50 ms steps, too coarse for many rounds.
bool ReaderWaits() {
    QElapsedTimer Waited;
    Waited.start();
    while (SimBus::Instance().WaitingReaders() != 1) {
        if (Waited.elapsed() > 5000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A module whose firmware restarts on command 0x08: it drops off the bus and comes back.
class RestartingModule : public SimModule {
public:
    RestartingModule(const ModuleConfig& config, unsigned awayMs) : SimModule(config), FAwayMs(awayMs) {}
    // The report arrives here without the leading report number, so the command is at index 0,
    // while Send puts it at index 1. Commands other than 0x08 keep the base behaviour. For 0x08
    // the empty result means no answer, yet the write that carried the command still succeeds.
    std::optional<Report> HandleCommand(const uint8_t* report63) override {
        if (report63[0] != 0x08)
            return SimModule::HandleCommand(report63);
        RequestLeaveBus(FAwayMs);
        return std::nullopt;
    }

private:
    unsigned FAwayMs;
};

// What happens to a blocked read in readerWakes. Unplug and Reset take the module away and leave
// the handle to its owner; Close ends the handle itself, so nothing may use it afterwards.
enum class Disturbance { Unplug, Reset, Close };

} // namespace

// Lets the enum travel through a test data column and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace that holds the type.
Q_DECLARE_METATYPE(Disturbance)

class TestSim : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init before and cleanup after each data row, not just each function, so every
    // row starts with an empty bus. Recorded protocol violations are not part of what Reset
    // clears.
    void init() { Reset(); }
    void cleanup() { Reset(); }

    void enumeration_data();
    void enumeration();
    void openCounting();
    void openSelection_data();
    void openSelection();
    void unopenableModule();
    void openPathRejects_data();
    void openPathRejects();
    void queryAnswer_data();
    void queryAnswer();
    void otherCommandsEcho();
    void handleStrings();
    void latencyHonoured();
    void droppedAnswer();
    void readerWakes_data();
    void readerWakes();
    void perHandleQueues();
    void nonBlockingAndInjected();
    void leaveBusAndReturn();
    void dropAnswerToNthOfCode();
    void leaveAfterCommands();
    void productFollowsMode_data();
    void productFollowsMode();
    void restartAsNewDevice_data();
    void restartAsNewDevice();
    void relayDuringFrontTransmission_data();
    void relayDuringFrontTransmission();
    void nullHandle();
};

void TestSim::enumeration_data() {
    QTest::addColumn<int>("modules");
    QTest::addColumn<bool>("nullStrings");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<int>("productId");
    QTest::addColumn<int>("expected");

    QTest::newRow("none plugged") << 0 << false << 0 << int(kVendorId) << int(kProductId) << 0;
    QTest::newRow("one") << 1 << false << 0 << int(kVendorId) << int(kProductId) << 1;
    QTest::newRow("two with the same ids") << 2 << false << 0 << int(kVendorId) << int(kProductId) << 2;
    // Zero for a vendor or product id is hidapi's wildcard, so both modules match.
    QTest::newRow("any ids") << 2 << false << 0 << 0 << 0 << 2;
    QTest::newRow("other product id") << 2 << false << 0 << int(kVendorId) << 0x1234 << 0;
    QTest::newRow("null strings") << 2 << true << 0 << int(kVendorId) << int(kProductId) << 2;
    // Long strings must come through whole: the test compares the full text, so a copy cut to a
    // fixed buffer would fail.
    QTest::newRow("300-character strings") << 1 << false << 300 << int(kVendorId) << int(kProductId) << 1;
}

void TestSim::enumeration() {
    QFETCH(int, modules);
    QFETCH(bool, nullStrings);
    QFETCH(int, textLength);
    QFETCH(int, vendorId);
    QFETCH(int, productId);
    QFETCH(int, expected);

    std::vector<ModuleId> Ids;
    std::vector<ModuleConfig> Configs;
    for (int I = 0; I < modules; ++I) {
        ModuleConfig Config;
        Config.nullStrings = nullStrings;
        // Different serials let the checks below tell which module an entry describes: ZD0 for the
        // first, ZD1 for the second.
        Config.serial = L"ZD" + std::to_wstring(I);
        if (textLength > 0) {
            Config.manufacturer = std::wstring(textLength, L'm');
            Config.product = std::wstring(textLength, L'p');
            Config.serial = std::wstring(textLength, L'0' + I);
        }
        Configs.push_back(Config);
        Ids.push_back(Plug(Config));
    }

    Enumeration List(hid_enumerate(vendorId, productId));
    const auto Found = Entries(List.get());
    QCOMPARE(int(Found.size()), expected);
    // hidapi reports "nothing found" as a null list, not as an empty entry, so the two conditions
    // have to agree in each row.
    QCOMPARE(List == nullptr, expected == 0);

    std::set<std::string> Paths;
    for (size_t I = 0; I < Found.size(); ++I) {
        const hid_device_info& Entry = *Found[I];
        QVERIFY(Entry.path != nullptr);
        Paths.insert(Entry.path);
        QCOMPARE(Entry.vendor_id, kVendorId);
        QCOMPARE(Entry.product_id, kProductId);
        QCOMPARE(Entry.bus_type, HID_API_BUS_USB);
        QCOMPARE(Entry.interface_number, 0);
        // Missing strings must arrive as null pointers, not as empty text. The other branch relies
        // on entries coming in the order of plugging, since Found[I] is compared with Configs[I].
        if (nullStrings) {
            QVERIFY(Entry.manufacturer_string == nullptr);
            QVERIFY(Entry.product_string == nullptr);
            QVERIFY(Entry.serial_number == nullptr);
        } else {
            QVERIFY(Configs[I].manufacturer == Entry.manufacturer_string);
            QVERIFY(Configs[I].product == Entry.product_string);
            QVERIFY(Configs[I].serial == Entry.serial_number);
        }
        // Each path leads to its own module, even when the ids are the same.
        THandle Device(hid_open_path(Entry.path));
        QVERIFY(Device);
        // Exactly one open on this module's own counter. Had an earlier path led here as well, the
        // count would already be higher. The handle closes at the end of each round.
        QCOMPARE(TotalOpens(Ids[I]), 1);
    }
    // The set drops duplicates, so two modules sharing one path would give 1 here instead of 2.
    QCOMPARE(int(Paths.size()), expected);
}

// Tells the two counters apart: OpenHandles goes down when a handle closes, while TotalOpens
// counts successful opens and does not go down. With three opens in all, the test ends at 0 and 3.
void TestSim::openCounting() {
    const ModuleId Id = Plug();
    THandle First(hid_open(kVendorId, kProductId, nullptr));
    THandle Second(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(First && Second);
    QVERIFY(First.get() != Second.get());
    QCOMPARE(OpenHandles(Id), 2);
    QCOMPARE(TotalOpens(Id), 2);

    // Closes one of two handles on the same module. Only the current count drops, from 2 to 1.
    First.reset();
    QCOMPARE(OpenHandles(Id), 1);
    QCOMPARE(TotalOpens(Id), 2);
    // The remaining handle still talks to the module.
    QCOMPARE(Send(Second.get(), kCmdQuery), kReportSize);
    InputReport Answer{};
    QCOMPARE(hid_read_timeout(Second.get(), Answer.data(), Answer.size(), 1000), kReportSize);

    Second.reset();
    QCOMPARE(OpenHandles(Id), 0);
    // A handle left open when the module goes is still counted until it is closed.
    THandle Kept(hid_open(kVendorId, kProductId, nullptr));
    // The id stays valid for the counters after unplugging, which lets the checks below see the
    // late close bring the count from 1 to 0.
    Unplug(Id);
    QCOMPARE(OpenHandles(Id), 1);
    Kept.reset();
    QCOMPARE(OpenHandles(Id), 0);
    QCOMPARE(TotalOpens(Id), 3);
}

// In each row the first module has serial ZD-A and the second ZD-B. The rows cover which of them
// hid_open picks when a serial is given or left out and when a candidate cannot be opened.
void TestSim::openSelection_data() {
    QTest::addColumn<bool>("firstOpenable");
    QTest::addColumn<bool>("secondOpenable");
    QTest::addColumn<bool>("secondNullStrings");
    QTest::addColumn<QString>("serial"); // empty: any serial
    QTest::addColumn<int>("opened");     // index of the module opened, -1 for none

    QTest::newRow("any serial: the first") << true << true << false << "" << 0;
    QTest::newRow("by serial") << true << true << false << "ZD-B" << 1;
    QTest::newRow("unknown serial") << true << true << false << "ZD-C" << -1;
    // Without a serial, a module that refuses to open is passed over and the search goes on to the
    // next one.
    QTest::newRow("first unopenable") << false << true << false << "" << 1;
    // With a serial there is no falling back to another module: ZD-A is openable here but must
    // stay closed.
    QTest::newRow("wanted one unopenable") << true << false << false << "ZD-B" << -1;
    QTest::newRow("none openable") << false << false << false << "" << -1;
    // A module that reports no strings cannot be found by serial, even though its configuration
    // holds the one asked for.
    QTest::newRow("serial of a module without strings") << true << true << true << "ZD-B" << -1;
}

void TestSim::openSelection() {
    QFETCH(bool, firstOpenable);
    QFETCH(bool, secondOpenable);
    QFETCH(bool, secondNullStrings);
    QFETCH(QString, serial);
    QFETCH(int, opened);

    ModuleConfig First;
    First.serial = L"ZD-A";
    First.openable = firstOpenable;
    ModuleConfig Second;
    Second.serial = L"ZD-B";
    Second.openable = secondOpenable;
    Second.nullStrings = secondNullStrings;
    const ModuleId Ids[] = {Plug(First), Plug(Second)};

    // Kept in a named variable because hid_open gets a pointer into it. An empty serial is turned
    // into a null pointer, which is how hidapi is asked for any serial.
    const std::wstring Wanted = serial.toStdWString();
    THandle Device(hid_open(kVendorId, kProductId, serial.isEmpty() ? nullptr : Wanted.c_str()));
    QCOMPARE(Device != nullptr, opened >= 0);
    // Checks both modules, so opening the wrong one fails the test as surely as opening none.
    for (int I = 0; I < 2; ++I)
        QCOMPARE(OpenHandles(Ids[I]), I == opened ? 1 : 0);
}

void TestSim::unopenableModule() {
    ModuleConfig Config;
    Config.openable = false;
    const ModuleId Id = Plug(Config);

    // A module that cannot be opened is still listed, and its path can be read. Opening is what
    // fails, both by ids and by path, and failed attempts do not count in TotalOpens.
    Enumeration List(hid_enumerate(kVendorId, kProductId));
    QVERIFY(List);
    const std::string Path = List->path;
    QVERIFY(!THandle(hid_open(kVendorId, kProductId, nullptr)));
    QVERIFY(!THandle(hid_open_path(Path.c_str())));
    QCOMPARE(TotalOpens(Id), 0);

    SetOpenable(Id, true);
    // The path taken before the change still works, so making the module openable does not give it
    // a new path. Each temporary handle closes at the end of its statement, hence two opens in
    // total and none left open.
    QVERIFY(THandle(hid_open_path(Path.c_str())));
    QVERIFY(THandle(hid_open(kVendorId, kProductId, nullptr)));
    QCOMPARE(TotalOpens(Id), 2);
    QCOMPARE(OpenHandles(Id), 0);
}

void TestSim::openPathRejects_data() {
    QTest::addColumn<QByteArray>("suffix"); // appended to the plugged module's path

    QTest::newRow("trailing text") << QByteArray("x");
    QTest::newRow("trailing digits overflow") << QByteArray("99999999999999999999");
    QTest::newRow("other module") << QByteArray("7");
}

void TestSim::openPathRejects() {
    QFETCH(QByteArray, suffix);
    const ModuleId Id = Plug();
    Enumeration List(hid_enumerate(kVendorId, kProductId));
    QVERIFY(List);
    // The path without the suffix names a plugged module that can be opened, so the suffix alone
    // is the reason for the refusal. A parser that stops at the first odd character, or lets a
    // large number wrap around, could open the module by mistake.
    const QByteArray Path = QByteArray(List->path) + suffix;

    QVERIFY(!THandle(hid_open_path(Path.constData())));
    QVERIFY(!THandle(hid_open_path("")));
    QVERIFY(!THandle(hid_open_path(nullptr)));
    QCOMPARE(TotalOpens(Id), 0);
}

void TestSim::queryAnswer_data() {
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("applicationPresent");
    QTest::addColumn<int>("hardware");
    QTest::addColumn<bool>("setLater"); // by SetQueryState after plugging instead of the config

    QTest::newRow("application") << false << 0x0102 << true << 0 << false;
    QTest::newRow("bootloader, no application") << true << 0x1234 << false << 1 << false;
    // Here the configuration keeps its defaults for these values and SetQueryState supplies them
    // afterwards, so the answer must be built from the current state and not from the one at
    // plugging.
    QTest::newRow("changed after plugging") << true << 0x1234 << true << 0 << true;
}

void TestSim::queryAnswer() {
    QFETCH(bool, bootloader);
    QFETCH(int, version);
    QFETCH(bool, applicationPresent);
    QFETCH(int, hardware);
    QFETCH(bool, setLater);

    ModuleConfig Config;
    Config.hardwareDevice = uint8_t(hardware);
    if (!setLater) {
        Config.bootloader = bootloader;
        Config.bootloaderVersion = uint16_t(version);
        Config.applicationPresent = applicationPresent;
    }
    // SetQueryState needs the id, so it has to come after Plug. The hardware value comes from the
    // configuration in either case.
    const ModuleId Id = Plug(Config);
    if (setLater)
        SetQueryState(Id, bootloader, uint16_t(version), applicationPresent);

    THandle Device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Device);
    QCOMPARE(Send(Device.get(), kCmdQuery), kReportSize);
    InputReport Answer{};
    QCOMPARE(hid_read_timeout(Device.get(), Answer.data(), Answer.size(), 1000), kReportSize);

    // Report byte i is the driver's buffer position i + 1.
    QCOMPARE(Answer[0], 0x02);
    QCOMPARE(Answer[1], 0x38); // PacketDataFieldSize
    QCOMPARE(Answer[2], 1);    // BytesPerAddress
    QCOMPARE(Answer[3], 1);    // program memory region
    // Start and length of the region, each four bytes with the lowest first.
    QCOMPARE(LongAt(Answer, 4), 0x1000u);
    QCOMPARE(LongAt(Answer, 8), 0x7000u);
    QCOMPARE(Answer[12], 0xFF); // end of the region table
    QCOMPARE(Answer[57] != 0, bootloader);
    // The version is sent low byte first: 0x0102 gives 0x02 here and 0x01 in the next byte.
    QCOMPARE(Answer[58], version & 0xFF);
    QCOMPARE(Answer[59], version >> 8);
    QCOMPARE(Answer[60] != 0, applicationPresent);
    QCOMPARE(Answer[61], hardware);

    // The log keeps each report as it was written, report number included, so the command is at
    // index 1 as in Send.
    const auto Written = WrittenReports(Id);
    QCOMPARE(int(Written.size()), 1);
    QCOMPARE(int(Written[0].size()), kReportSize);
    QCOMPARE(Written[0][0], 0);
    QCOMPARE(Written[0][1], kCmdQuery);
    ClearWrittenReports(Id);
    QVERIFY(WrittenReports(Id).empty());
}

void TestSim::otherCommandsEcho() {
    // The bare module, without the firmware model that Plug gives.
    const ModuleId Id = SimBus::Instance().Plug(std::make_unique<SimModule>(ModuleConfig()));
    THandle Device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Device);
    // Each answer should be the command followed by zeros. The request is filled with 0xA5 to show
    // that its payload is not copied back, and the answer buffer with 0xEE to show that every byte
    // of it is overwritten.
    for (uint8_t Command : {0x04, 0x07, 0x80}) {
        std::array<unsigned char, kReportSize> Report;
        Report.fill(0xA5);
        Report[0] = 0;
        Report[1] = Command;
        QCOMPARE(hid_write(Device.get(), Report.data(), Report.size()), kReportSize);
        InputReport Answer;
        Answer.fill(0xEE);
        QCOMPARE(hid_read_timeout(Device.get(), Answer.data(), Answer.size(), 1000), kReportSize);
        InputReport Expected{};
        Expected[0] = Command;
        QVERIFY(Answer == Expected);
    }
    // More than a report does not fit the module's endpoint.
    std::vector<unsigned char> TooLong(kReportSize + 1, 0);
    TooLong[1] = kCmdQuery;
    QCOMPARE(hid_write(Device.get(), TooLong.data(), TooLong.size()), -1);
    QCOMPARE(int(WrittenReports(Id).size()), 3);
}

void TestSim::handleStrings() {
    ModuleConfig Config;
    Config.product = L"Vendrel ZADIR";
    // The order of plugging matters: hid_open without a serial takes this first module, which has
    // strings, and List->next below is the second, which has none.
    Plug(Config);
    Config.nullStrings = true;
    Config.serial = L"ZD-NULL";
    Plug(Config);

    THandle Device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Device);
    // Room for four characters and the terminator, so "Vendrel ZADIR" has to come back as "Vend",
    // cut and still terminated. The call reports success all the same.
    wchar_t Text[5];
    QCOMPARE(hid_get_product_string(Device.get(), Text, 5), 0);
    QVERIFY(std::wstring(L"Vend") == Text);
    const hid_device_info* Info = hid_get_device_info(Device.get());
    QVERIFY(Info != nullptr);
    QVERIFY(Config.product == Info->product_string);

    Enumeration List(hid_enumerate(kVendorId, kProductId));
    QCOMPARE(int(Entries(List.get()).size()), 2);
    // Opened by path because hid_open would pick the first module again. A string the module does
    // not have is an error, -1, rather than empty text.
    THandle Bare(hid_open_path(List->next->path));
    QVERIFY(Bare);
    QCOMPARE(hid_get_serial_number_string(Bare.get(), Text, 5), -1);
}

void TestSim::latencyHonoured() {
    const ModuleId Id = Plug();
    SetAnswerLatencyMs(Id, 50);
    THandle Device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Device);

    // Started before the write, so the measured time cannot come out shorter than the real wait.
    QElapsedTimer SinceWrite;
    SinceWrite.start();
    QCOMPARE(Send(Device.get(), kCmdQuery), kReportSize);
    InputReport Answer{};
    // Ten milliseconds is less than the latency of 50, so this read times out with 0. It must
    // leave the pending answer in place for the next read, which waits for it and returns as soon
    // as it arrives.
    QCOMPARE(hid_read_timeout(Device.get(), Answer.data(), Answer.size(), 10), 0);
    QCOMPARE(hid_read_timeout(Device.get(), Answer.data(), Answer.size(), 5000), kReportSize);
    QVERIFY(SinceWrite.elapsed() >= 50);
    QCOMPARE(Answer[0], kCmdQuery);
}

void TestSim::droppedAnswer() {
    const ModuleId Id = Plug();
    // Only the first answer is lost. The first query reads 0, a timeout and not an error, and the
    // second is answered as usual. Both queries are in the log, because the module received them
    // both.
    DropAnswers(Id, 1);
    THandle Device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Device);
    InputReport Answer{};

    QCOMPARE(Send(Device.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read_timeout(Device.get(), Answer.data(), Answer.size(), 20), 0);
    QCOMPARE(Send(Device.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read_timeout(Device.get(), Answer.data(), Answer.size(), 1000), kReportSize);
    QCOMPARE(Answer[0], kCmdQuery);
    QCOMPARE(int(WrittenReports(Id).size()), 2);
}

void TestSim::readerWakes_data() {
    QTest::addColumn<Disturbance>("disturbance");
    QTest::addColumn<int>("timeoutMs"); // -1: hid_read in blocking mode

    QTest::newRow("unplug, blocking read") << Disturbance::Unplug << -1;
    QTest::newRow("unplug, timed read") << Disturbance::Unplug << 30000;
    QTest::newRow("reset, blocking read") << Disturbance::Reset << -1;
    QTest::newRow("close under the reader") << Disturbance::Close << -1;
}

void TestSim::readerWakes() {
    QFETCH(Disturbance, disturbance);
    QFETCH(int, timeoutMs);

    // A few rounds, because a reader that wakes late hides a use of freed memory.
    for (int Round = 0; Round < 10; ++Round) {
        // init runs once for the row, not once per round, so each round has to empty the bus
        // itself.
        Reset();
        const ModuleId Id = Plug();
        THandle Device(hid_open(kVendorId, kProductId, nullptr));
        QVERIFY(Device);
        // Taken before the thread starts, because in the Close case Device.reset() clears the
        // owner while the reader is still using the pointer.
        hid_device* raw = Device.get();

        // Starts at a value none of the cases expects, so the -1 checked below must have come from
        // the read. It is looked at only after join, which makes the thread's write visible here.
        int Result = 1;
        std::thread Reader([&] {
            InputReport Answer{};
            Result = timeoutMs < 0 ? hid_read(raw, Answer.data(), Answer.size())
                                   : hid_read_timeout(raw, Answer.data(), Answer.size(), timeoutMs);
        });
        QVERIFY(ReaderWaits());
        switch (disturbance) {
        case Disturbance::Unplug:
            Unplug(Id);
            break;
        case Disturbance::Reset:
            Reset();
            break;
        case Disturbance::Close:
            // Closes the handle while another thread is blocked on it. The read has to end with -1
            // before the handle's memory goes.
            Device.reset();
            break;
        }
        Reader.join();
        QCOMPARE(Result, -1);

        // After Close there is no handle left to try, so the remaining checks are for Unplug and
        // Reset, where the handle outlives the module.
        if (!Device)
            continue;
        // Gone for good: every further use fails at once, and the bus is empty.
        InputReport Answer{};
        QCOMPARE(hid_read_timeout(Device.get(), Answer.data(), Answer.size(), 5000), -1);
        QCOMPARE(Send(Device.get(), kCmdQuery), -1);
        QVERIFY(!Enumeration(hid_enumerate(0, 0)));
        QVERIFY(!IsPlugged(Id));
    }
}

// An answer goes to each handle open at that moment, not just to the one that wrote. Older ends up
// with two answers, the query and then 0x06, and Newer with 0x06 alone.
void TestSim::perHandleQueues() {
    Plug();
    THandle Older(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Older);
    QCOMPARE(Send(Older.get(), kCmdQuery), kReportSize);

    // An answer queued before a handle was opened never reaches that handle.
    THandle Newer(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Newer);
    InputReport Answer{};
    QCOMPARE(hid_read_timeout(Newer.get(), Answer.data(), Answer.size(), 20), 0);

    // Every handle gets its own copy; reading one leaves the other's.
    QCOMPARE(Send(Newer.get(), 0x06), kReportSize);
    // Older gets its answers in the order they were queued, so the query comes first although
    // Newer's command was the latest.
    QCOMPARE(hid_read_timeout(Older.get(), Answer.data(), Answer.size(), 1000), kReportSize);
    QCOMPARE(Answer[0], kCmdQuery);
    QCOMPARE(hid_read_timeout(Older.get(), Answer.data(), Answer.size(), 1000), kReportSize);
    QCOMPARE(Answer[0], 0x06);
    QCOMPARE(hid_read_timeout(Newer.get(), Answer.data(), Answer.size(), 1000), kReportSize);
    QCOMPARE(Answer[0], 0x06);
}

void TestSim::nonBlockingAndInjected() {
    const ModuleId Id = Plug();
    THandle Device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Device);
    QCOMPARE(hid_set_nonblocking(Device.get(), 1), 0);
    InputReport Answer{};
    // In non-blocking mode an empty queue gives 0 at once. The same result in a timed read means
    // the time ran out; -1 is kept for a failure.
    QCOMPARE(hid_read(Device.get(), Answer.data(), Answer.size()), 0);

    // Puts a report in the queue without any command. The three bytes given are filled up with
    // zeros to a full report.
    InjectReport(Id, {0x42, 0x01, 0x02});
    QCOMPARE(hid_read(Device.get(), Answer.data(), Answer.size()), kReportSize);
    InputReport Expected{};
    Expected[0] = 0x42;
    Expected[1] = 0x01;
    Expected[2] = 0x02;
    QVERIFY(Answer == Expected);

    // With no latency the answer is there as soon as the write returns.
    QCOMPARE(Send(Device.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read(Device.get(), Answer.data(), Answer.size()), kReportSize);
    QCOMPARE(Answer[0], kCmdQuery);
    // One command yields one answer, so the queue is empty again.
    QCOMPARE(hid_read(Device.get(), Answer.data(), Answer.size()), 0);
}

void TestSim::leaveBusAndReturn() {
    const ModuleId Id = SimBus::Instance().Plug(std::make_unique<RestartingModule>(ModuleConfig(), 100));
    THandle Old(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Old);

    QCOMPARE(Send(Old.get(), 0x08), kReportSize);
    // Being plugged and being on the bus are separate: a restarting module keeps its id and
    // counters but can be neither enumerated nor opened.
    QVERIFY(IsPlugged(Id));
    QVERIFY(!SimBus::Instance().IsOnBus(Id));
    QVERIFY(!Enumeration(hid_enumerate(kVendorId, kProductId)));
    QVERIFY(!THandle(hid_open(kVendorId, kProductId, nullptr)));
    InputReport Answer{};
    // Must be -1 and not 0. A timeout would tell the caller to keep waiting on a handle that is
    // dead.
    QCOMPARE(hid_read_timeout(Old.get(), Answer.data(), Answer.size(), 5000), -1);
    QCOMPARE(Send(Old.get(), kCmdQuery), -1);

    QTRY_VERIFY_WITH_TIMEOUT(Enumeration(hid_enumerate(kVendorId, kProductId)) != nullptr, 5000);
    // Back on the bus, but the old handle belongs to the previous enumeration.
    QCOMPARE(Send(Old.get(), kCmdQuery), -1);
    THandle Fresh(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Fresh);
    QCOMPARE(Send(Fresh.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read_timeout(Fresh.get(), Answer.data(), Answer.size(), 1000), kReportSize);
    QCOMPARE(Answer[0], kCmdQuery);
    // Old and Fresh make two. The attempt made while the module was away failed and is not
    // counted, and the count carries on over the restart.
    QCOMPARE(TotalOpens(Id), 2);
}

void TestSim::dropAnswerToNthOfCode() {
    const ModuleId Id = Plug();
    THandle Device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Device);
    // From the second 0x06 on, two answers are dropped. In the sequence below the 0x06 commands
    // are the first, third, fifth and sixth entries, so the third and fifth go unanswered and the
    // sixth is answered again.
    DropAnswerTo(Id, 0x06, 2, 2);
    InputReport Answer{};
    // Other codes do not count; of 0x06 the second and third go unanswered.
    const std::pair<uint8_t, bool> Sequence[] = {{0x06, true},      {kCmdQuery, true}, {0x06, false},
                                                 {kCmdQuery, true}, {0x06, false},     {0x06, true}};
    for (const auto& [command, answered] : Sequence) {
        QCOMPARE(Send(Device.get(), command), kReportSize);
        // The read after each command takes its answer off the queue, so a wrongly answered
        // command shows at its own step and not at a later one.
        QCOMPARE(hid_read_timeout(Device.get(), Answer.data(), Answer.size(), 20),
                 answered ? kReportSize : 0);
        if (answered)
            QCOMPARE(Answer[0], command);
    }
    // Unanswered commands are listed too: dropping an answer does not stop the module from
    // receiving the command.
    QCOMPARE(ReceivedCommands(Id), std::vector<uint8_t>({0x06, 0x02, 0x06, 0x02, 0x06, 0x06}));
}

void TestSim::leaveAfterCommands() {
    const ModuleId Id = Plug();
    THandle Device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Device);
    // One command is still served in full. The second one finds the module gone, so its write
    // fails and the log stays at 1 report. The module returns after 100 ms, and a new handle is
    // needed then.
    LeaveBusAfterCommands(Id, 1, 100);
    InputReport Answer{};
    QCOMPARE(Send(Device.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read_timeout(Device.get(), Answer.data(), Answer.size(), 1000), kReportSize);
    // The next command goes with the module.
    QCOMPARE(Send(Device.get(), kCmdQuery), -1);
    QVERIFY(!State(Id).onBus);
    QCOMPARE(int(WrittenReports(Id).size()), 1);
    QTRY_VERIFY_WITH_TIMEOUT(State(Id).onBus, 5000);
    THandle Fresh(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Fresh);
    QCOMPARE(Send(Fresh.get(), kCmdQuery), kReportSize);
}

void TestSim::productFollowsMode_data() {
    QTest::addColumn<QString>("bootloaderProduct");
    QTest::addColumn<QString>("expected");
    QTest::newRow("named bootloader") << "Vendrel ZADIR bootloader"
                                      << "Vendrel ZADIR bootloader";
    // With no name for the bootloader, the module keeps its ordinary product name in both modes.
    QTest::newRow("no own name") << ""
                                 << "Vendrel ZADIR";
}

void TestSim::productFollowsMode() {
    QFETCH(QString, bootloaderProduct);
    QFETCH(QString, expected);
    ModuleConfig Config;
    Config.bootloaderProduct = bootloaderProduct.toStdWString();
    const ModuleId Id = Plug(Config);
    SetQueryState(Id, true, 0x0102, false);
    Enumeration List(hid_enumerate(kVendorId, kProductId));
    QVERIFY(List);
    QCOMPARE(QString::fromWCharArray(List->product_string), expected);
    SetQueryState(Id, false, 0x0102, true);
    // The name is fixed in a list when it is made, so seeing the new mode takes a new enumeration.
    // The new list is built before reset frees the old one.
    List.reset(hid_enumerate(kVendorId, kProductId));
    QCOMPARE(QString::fromWCharArray(List->product_string), QString("Vendrel ZADIR"));
}

void TestSim::restartAsNewDevice_data() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("setWhilePlugged"); // else in the config
    QTest::addColumn<bool>("stablePath");

    QTest::newRow("back at once") << 0 << false << false;
    QTest::newRow("back at once, set while plugged") << 0 << true << false;
    QTest::newRow("back after 50 ms, set while plugged") << 50 << true << false;
    QTest::newRow("back at once under the same path") << 0 << false << true;
}

void TestSim::restartAsNewDevice() {
    QFETCH(int, delayMs);
    QFETCH(bool, setWhilePlugged);
    QFETCH(bool, stablePath);
    ModuleConfig Config;
    Config.stablePath = stablePath;
    // When the delay is to be set later, the configuration gets a whole minute. If the later
    // setting had no effect, the module would miss the 5-second wait below and the test would
    // fail.
    Config.restartDelayMs = setWhilePlugged ? 60000 : unsigned(delayMs);
    const ModuleId Id = Plug(Config);
    if (setWhilePlugged)
        SetRestartDelayMs(Id, unsigned(delayMs));
    // The temporary list lives until the end of this statement, long enough for PathOf to copy the
    // path.
    const std::string OldPath = PathOf(Enumeration(hid_enumerate(kVendorId, kProductId)).get());
    QVERIFY(!OldPath.empty());
    THandle Old(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Old);

    // The switch to the bootloader: received, not answered, and the module restarts.
    QCOMPARE(Send(Old.get(), 0x80), kReportSize);
    // With no delay the restart is over by the time the write returns, so there is no moment at
    // which a caller could see the module missing. Only the dead handle gives it away.
    if (delayMs == 0)
        QVERIFY(State(Id).onBus);
    QTRY_VERIFY_WITH_TIMEOUT(State(Id).onBus, 5000);
    // Back, but the handle belongs to the device that was there before.
    InputReport Answer{};
    QCOMPARE(hid_read_timeout(Old.get(), Answer.data(), Answer.size(), 1000), -1);
    QCOMPARE(Send(Old.get(), kCmdQuery), -1);

    Enumeration List(hid_enumerate(kVendorId, kProductId));
    QCOMPARE(int(Entries(List.get()).size()), 1);
    QCOMPARE(QString::fromWCharArray(List->product_string), QString("Vendrel ZADIR bootloader"));
    QCOMPARE(PathOf(List.get()) == OldPath, stablePath);
    // With a stable path the old one opens the restarted module; otherwise it leads nowhere. The
    // old handle is dead in both cases, so an unchanged path does not mean an unchanged device.
    THandle ByOldPath(hid_open_path(OldPath.c_str()));
    QCOMPARE(ByOldPath != nullptr, stablePath);
    THandle Fresh(hid_open_path(PathOf(List.get()).c_str()));
    QVERIFY(Fresh);
    QCOMPARE(Send(Fresh.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read_timeout(Fresh.get(), Answer.data(), Answer.size(), 1000), kReportSize);
    QCOMPARE(Answer[57], 1); // the bootloader answers
}

void TestSim::relayDuringFrontTransmission_data() {
    QTest::addColumn<int>("subCommand");
    QTest::addColumn<bool>("frontRuns");
    QTest::addColumn<bool>("violation");

    // Each of these must be recorded as a violation and left unanswered while the front
    // transmission runs. Sub-command 7 is the exception, and with the transmission stopped the
    // same requests are answered normally.
    for (const int Sub : {1, 2, 3, 5, 6, 8, 9})
        QTest::addRow("sub-command %d while the front transmission runs", Sub) << Sub << true << true;
    QTest::newRow("front transmission's own sub-command") << 7 << true << false;
    QTest::newRow("version with the transmission stopped") << 8 << false << false;
    QTest::newRow("send data with the transmission stopped") << 2 << false << false;
}

void TestSim::relayDuringFrontTransmission() {
    QFETCH(int, subCommand);
    QFETCH(bool, frontRuns);
    QFETCH(bool, violation);
    // This test takes the violations it causes off the list; it must not take anybody else's.
    QVERIFY2(ProtocolViolations().empty(), FirstProtocolViolation().c_str());
    ModuleConfig Config;
    Config.serial = L"ZD120077";
    Config.boardBootloader = true;
    Config.frontTransmission = frontRuns;
    Plug(Config);
    THandle Device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(Device);

    QCOMPARE(SendRelay(Device.get(), uint8_t(subCommand), subCommand == 7 ? '?' : 'W'), kReportSize);
    // The answer is as it always was: none for a request the board cannot take.
    InputReport Answer{};
    // A request without an answer shows as a timeout, 0, after 50 ms.
    QCOMPARE(hid_read_timeout(Device.get(), Answer.data(), Answer.size(), 50), violation ? 0 : kReportSize);
    // Kept across Reset, which every test's cleanup calls.
    Reset();
    const std::vector<std::string> Violations = ProtocolViolations();
    // Cleared before the comparisons, because a failing one returns from the function and would
    // leave the entries for the next test to trip over. The copy above keeps them for checking.
    ClearProtocolViolations();
    QCOMPARE(int(Violations.size()), violation ? 1 : 0);
    if (violation) {
        const QString Text = QString::fromStdString(Violations[0]);
        // The space after the number makes the match exact: 1 would not be found in a text about
        // sub-command 12.
        QVERIFY2(Text.contains(QString("sub-command %1 ").arg(subCommand)), qPrintable(Text));
        QVERIFY2(Text.contains("ZD120077"), qPrintable(Text));
    }
}

void TestSim::nullHandle() {
    // A module is plugged in, so the failures below come from the null handle and not from an
    // empty bus.
    Plug();
    unsigned char Buffer[kReportSize] = {};
    wchar_t Text[8];
    QCOMPARE(hid_write(nullptr, Buffer, sizeof Buffer), -1);
    QCOMPARE(hid_read(nullptr, Buffer, sizeof Buffer), -1);
    QCOMPARE(hid_read_timeout(nullptr, Buffer, sizeof Buffer, 10), -1);
    QCOMPARE(hid_set_nonblocking(nullptr, 1), -1);
    QCOMPARE(hid_send_feature_report(nullptr, Buffer, sizeof Buffer), -1);
    QCOMPARE(hid_get_feature_report(nullptr, Buffer, sizeof Buffer), -1);
    QCOMPARE(hid_get_indexed_string(nullptr, 1, Text, 8), -1);
    QCOMPARE(hid_get_product_string(nullptr, Text, 8), -1);
    QVERIFY(hid_get_device_info(nullptr) == nullptr);
    // Asking for the error text without a handle is valid and must give a string.
    QVERIFY(hid_error(nullptr) != nullptr);
    // Called directly because the owning types above never pass null to these functions. Both
    // calls must simply return.
    hid_close(nullptr);
    hid_free_enumeration(nullptr);
}

ZADIR_SIM_TEST_MAIN(TestSim, QCoreApplication)
#include "test_sim.moc"
