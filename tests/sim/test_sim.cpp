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

struct DeviceCloser {
    void operator()(hid_device* device) const { hid_close(device); }
};
using Device = std::unique_ptr<hid_device, DeviceCloser>;

struct EnumerationFreer {
    void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};
using Enumeration = std::unique_ptr<hid_device_info, EnumerationFreer>;

using InputReport = std::array<unsigned char, kReportSize>;

int Send(hid_device* device, uint8_t command) {
    std::array<unsigned char, kReportSize> report{};
    report[1] = command;
    return hid_write(device, report.data(), report.size());
}

// A relay request (command 0x10) with its sub-command at frame position 7 and mode at 8.
int SendRelay(hid_device* device, uint8_t subCommand, uint8_t mode) {
    std::array<unsigned char, kReportSize> report{};
    report[1] = 0x10;
    report[7] = subCommand;
    report[8] = mode;
    return hid_write(device, report.data(), report.size());
}

std::string PathOf(const hid_device_info* entry) {
    return entry != nullptr && entry->path != nullptr ? entry->path : std::string();
}

std::vector<hid_device_info*> Entries(hid_device_info* list) {
    std::vector<hid_device_info*> entries;
    for (; list != nullptr; list = list->next)
        entries.push_back(list);
    return entries;
}

uint32_t LongAt(const InputReport& report, int at) {
    return report[at] | report[at + 1] << 8 | report[at + 2] << 16 | uint32_t(report[at + 3]) << 24;
}

// QTRY_* polls in 50 ms steps, too coarse for many rounds.
bool ReaderWaits() {
    QElapsedTimer waited;
    waited.start();
    while (SimBus::Instance().WaitingReaders() != 1) {
        if (waited.elapsed() > 5000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A module whose firmware restarts on command 0x08: it drops off the bus and comes back.
class RestartingModule : public SimModule {
public:
    RestartingModule(const ModuleConfig& config, unsigned awayMs) : SimModule(config), FAwayMs(awayMs) {}
    std::optional<Report> HandleCommand(const uint8_t* report63) override {
        if (report63[0] != 0x08)
            return SimModule::HandleCommand(report63);
        RequestLeaveBus(FAwayMs);
        return std::nullopt;
    }

private:
    unsigned FAwayMs;
};

enum class Disturbance { Unplug, Reset, Close };

} // namespace

Q_DECLARE_METATYPE(Disturbance)

class TestSim : public QObject {
    Q_OBJECT

private slots:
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
    QTest::newRow("any ids") << 2 << false << 0 << 0 << 0 << 2;
    QTest::newRow("other product id") << 2 << false << 0 << int(kVendorId) << 0x1234 << 0;
    QTest::newRow("null strings") << 2 << true << 0 << int(kVendorId) << int(kProductId) << 2;
    QTest::newRow("300-character strings") << 1 << false << 300 << int(kVendorId) << int(kProductId) << 1;
}

void TestSim::enumeration() {
    QFETCH(int, modules);
    QFETCH(bool, nullStrings);
    QFETCH(int, textLength);
    QFETCH(int, vendorId);
    QFETCH(int, productId);
    QFETCH(int, expected);

    std::vector<ModuleId> ids;
    std::vector<ModuleConfig> configs;
    for (int i = 0; i < modules; ++i) {
        ModuleConfig config;
        config.nullStrings = nullStrings;
        config.serial = L"ZD" + std::to_wstring(i);
        if (textLength > 0) {
            config.manufacturer = std::wstring(textLength, L'm');
            config.product = std::wstring(textLength, L'p');
            config.serial = std::wstring(textLength, L'0' + i);
        }
        configs.push_back(config);
        ids.push_back(Plug(config));
    }

    Enumeration list(hid_enumerate(vendorId, productId));
    const auto entries = Entries(list.get());
    QCOMPARE(int(entries.size()), expected);
    QCOMPARE(list == nullptr, expected == 0);

    std::set<std::string> paths;
    for (size_t i = 0; i < entries.size(); ++i) {
        const hid_device_info& entry = *entries[i];
        QVERIFY(entry.path != nullptr);
        paths.insert(entry.path);
        QCOMPARE(entry.vendor_id, kVendorId);
        QCOMPARE(entry.product_id, kProductId);
        QCOMPARE(entry.bus_type, HID_API_BUS_USB);
        QCOMPARE(entry.interface_number, 0);
        if (nullStrings) {
            QVERIFY(entry.manufacturer_string == nullptr);
            QVERIFY(entry.product_string == nullptr);
            QVERIFY(entry.serial_number == nullptr);
        } else {
            QVERIFY(configs[i].manufacturer == entry.manufacturer_string);
            QVERIFY(configs[i].product == entry.product_string);
            QVERIFY(configs[i].serial == entry.serial_number);
        }
        // Each path leads to its own module, even when the ids are the same.
        Device device(hid_open_path(entry.path));
        QVERIFY(device);
        QCOMPARE(TotalOpens(ids[i]), 1);
    }
    QCOMPARE(int(paths.size()), expected);
}

void TestSim::openCounting() {
    const ModuleId id = Plug();
    Device first(hid_open(kVendorId, kProductId, nullptr));
    Device second(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(first && second);
    QVERIFY(first.get() != second.get());
    QCOMPARE(OpenHandles(id), 2);
    QCOMPARE(TotalOpens(id), 2);

    first.reset();
    QCOMPARE(OpenHandles(id), 1);
    QCOMPARE(TotalOpens(id), 2);
    // The remaining handle still talks to the module.
    QCOMPARE(Send(second.get(), kCmdQuery), kReportSize);
    InputReport answer{};
    QCOMPARE(hid_read_timeout(second.get(), answer.data(), answer.size(), 1000), kReportSize);

    second.reset();
    QCOMPARE(OpenHandles(id), 0);
    // A handle left open when the module goes is still counted until it is closed.
    Device kept(hid_open(kVendorId, kProductId, nullptr));
    Unplug(id);
    QCOMPARE(OpenHandles(id), 1);
    kept.reset();
    QCOMPARE(OpenHandles(id), 0);
    QCOMPARE(TotalOpens(id), 3);
}

void TestSim::openSelection_data() {
    QTest::addColumn<bool>("firstOpenable");
    QTest::addColumn<bool>("secondOpenable");
    QTest::addColumn<bool>("secondNullStrings");
    QTest::addColumn<QString>("serial"); // empty: any serial
    QTest::addColumn<int>("opened");     // index of the module opened, -1 for none

    QTest::newRow("any serial: the first") << true << true << false << "" << 0;
    QTest::newRow("by serial") << true << true << false << "ZD-B" << 1;
    QTest::newRow("unknown serial") << true << true << false << "ZD-C" << -1;
    QTest::newRow("first unopenable") << false << true << false << "" << 1;
    QTest::newRow("wanted one unopenable") << true << false << false << "ZD-B" << -1;
    QTest::newRow("none openable") << false << false << false << "" << -1;
    QTest::newRow("serial of a module without strings") << true << true << true << "ZD-B" << -1;
}

void TestSim::openSelection() {
    QFETCH(bool, firstOpenable);
    QFETCH(bool, secondOpenable);
    QFETCH(bool, secondNullStrings);
    QFETCH(QString, serial);
    QFETCH(int, opened);

    ModuleConfig first;
    first.serial = L"ZD-A";
    first.openable = firstOpenable;
    ModuleConfig second;
    second.serial = L"ZD-B";
    second.openable = secondOpenable;
    second.nullStrings = secondNullStrings;
    const ModuleId ids[] = {Plug(first), Plug(second)};

    const std::wstring wanted = serial.toStdWString();
    Device device(hid_open(kVendorId, kProductId, serial.isEmpty() ? nullptr : wanted.c_str()));
    QCOMPARE(device != nullptr, opened >= 0);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(OpenHandles(ids[i]), i == opened ? 1 : 0);
}

void TestSim::unopenableModule() {
    ModuleConfig config;
    config.openable = false;
    const ModuleId id = Plug(config);

    Enumeration list(hid_enumerate(kVendorId, kProductId));
    QVERIFY(list);
    const std::string path = list->path;
    QVERIFY(!Device(hid_open(kVendorId, kProductId, nullptr)));
    QVERIFY(!Device(hid_open_path(path.c_str())));
    QCOMPARE(TotalOpens(id), 0);

    SetOpenable(id, true);
    QVERIFY(Device(hid_open_path(path.c_str())));
    QVERIFY(Device(hid_open(kVendorId, kProductId, nullptr)));
    QCOMPARE(TotalOpens(id), 2);
    QCOMPARE(OpenHandles(id), 0);
}

void TestSim::openPathRejects_data() {
    QTest::addColumn<QByteArray>("suffix"); // appended to the plugged module's path

    QTest::newRow("trailing text") << QByteArray("x");
    QTest::newRow("trailing digits overflow") << QByteArray("99999999999999999999");
    QTest::newRow("other module") << QByteArray("7");
}

void TestSim::openPathRejects() {
    QFETCH(QByteArray, suffix);
    const ModuleId id = Plug();
    Enumeration list(hid_enumerate(kVendorId, kProductId));
    QVERIFY(list);
    const QByteArray path = QByteArray(list->path) + suffix;

    QVERIFY(!Device(hid_open_path(path.constData())));
    QVERIFY(!Device(hid_open_path("")));
    QVERIFY(!Device(hid_open_path(nullptr)));
    QCOMPARE(TotalOpens(id), 0);
}

void TestSim::queryAnswer_data() {
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("applicationPresent");
    QTest::addColumn<int>("hardware");
    QTest::addColumn<bool>("setLater"); // by SetQueryState after plugging instead of the config

    QTest::newRow("application") << false << 0x0102 << true << 0 << false;
    QTest::newRow("bootloader, no application") << true << 0x1234 << false << 1 << false;
    QTest::newRow("changed after plugging") << true << 0x1234 << true << 0 << true;
}

void TestSim::queryAnswer() {
    QFETCH(bool, bootloader);
    QFETCH(int, version);
    QFETCH(bool, applicationPresent);
    QFETCH(int, hardware);
    QFETCH(bool, setLater);

    ModuleConfig config;
    config.hardwareDevice = uint8_t(hardware);
    if (!setLater) {
        config.bootloader = bootloader;
        config.bootloaderVersion = uint16_t(version);
        config.applicationPresent = applicationPresent;
    }
    const ModuleId id = Plug(config);
    if (setLater)
        SetQueryState(id, bootloader, uint16_t(version), applicationPresent);

    Device device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(device);
    QCOMPARE(Send(device.get(), kCmdQuery), kReportSize);
    InputReport answer{};
    QCOMPARE(hid_read_timeout(device.get(), answer.data(), answer.size(), 1000), kReportSize);

    // Report byte i is the driver's buffer position i + 1.
    QCOMPARE(answer[0], 0x02);
    QCOMPARE(answer[1], 0x38); // PacketDataFieldSize
    QCOMPARE(answer[2], 1);    // BytesPerAddress
    QCOMPARE(answer[3], 1);    // program memory region
    QCOMPARE(LongAt(answer, 4), 0x1000u);
    QCOMPARE(LongAt(answer, 8), 0x7000u);
    QCOMPARE(answer[12], 0xFF); // end of the region table
    QCOMPARE(answer[57] != 0, bootloader);
    QCOMPARE(answer[58], version & 0xFF);
    QCOMPARE(answer[59], version >> 8);
    QCOMPARE(answer[60] != 0, applicationPresent);
    QCOMPARE(answer[61], hardware);

    const auto written = WrittenReports(id);
    QCOMPARE(int(written.size()), 1);
    QCOMPARE(int(written[0].size()), kReportSize);
    QCOMPARE(written[0][0], 0);
    QCOMPARE(written[0][1], kCmdQuery);
    ClearWrittenReports(id);
    QVERIFY(WrittenReports(id).empty());
}

void TestSim::otherCommandsEcho() {
    // The bare module, without the firmware model that Plug gives.
    const ModuleId id = SimBus::Instance().Plug(std::make_unique<SimModule>(ModuleConfig()));
    Device device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(device);
    for (uint8_t command : {0x04, 0x07, 0x80}) {
        std::array<unsigned char, kReportSize> report;
        report.fill(0xA5);
        report[0] = 0;
        report[1] = command;
        QCOMPARE(hid_write(device.get(), report.data(), report.size()), kReportSize);
        InputReport answer;
        answer.fill(0xEE);
        QCOMPARE(hid_read_timeout(device.get(), answer.data(), answer.size(), 1000), kReportSize);
        InputReport expected{};
        expected[0] = command;
        QVERIFY(answer == expected);
    }
    // More than a report does not fit the module's endpoint.
    std::vector<unsigned char> tooLong(kReportSize + 1, 0);
    tooLong[1] = kCmdQuery;
    QCOMPARE(hid_write(device.get(), tooLong.data(), tooLong.size()), -1);
    QCOMPARE(int(WrittenReports(id).size()), 3);
}

void TestSim::handleStrings() {
    ModuleConfig config;
    config.product = L"Vendrel ZADIR";
    Plug(config);
    config.nullStrings = true;
    config.serial = L"ZD-NULL";
    Plug(config);

    Device device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(device);
    wchar_t text[5];
    QCOMPARE(hid_get_product_string(device.get(), text, 5), 0);
    QVERIFY(std::wstring(L"Vend") == text);
    const hid_device_info* info = hid_get_device_info(device.get());
    QVERIFY(info != nullptr);
    QVERIFY(config.product == info->product_string);

    Enumeration list(hid_enumerate(kVendorId, kProductId));
    QCOMPARE(int(Entries(list.get()).size()), 2);
    Device bare(hid_open_path(list->next->path));
    QVERIFY(bare);
    QCOMPARE(hid_get_serial_number_string(bare.get(), text, 5), -1);
}

void TestSim::latencyHonoured() {
    const ModuleId id = Plug();
    SetAnswerLatencyMs(id, 50);
    Device device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(device);

    QElapsedTimer sinceWrite;
    sinceWrite.start();
    QCOMPARE(Send(device.get(), kCmdQuery), kReportSize);
    InputReport answer{};
    QCOMPARE(hid_read_timeout(device.get(), answer.data(), answer.size(), 10), 0);
    QCOMPARE(hid_read_timeout(device.get(), answer.data(), answer.size(), 5000), kReportSize);
    QVERIFY(sinceWrite.elapsed() >= 50);
    QCOMPARE(answer[0], kCmdQuery);
}

void TestSim::droppedAnswer() {
    const ModuleId id = Plug();
    DropAnswers(id, 1);
    Device device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(device);
    InputReport answer{};

    QCOMPARE(Send(device.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read_timeout(device.get(), answer.data(), answer.size(), 20), 0);
    QCOMPARE(Send(device.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read_timeout(device.get(), answer.data(), answer.size(), 1000), kReportSize);
    QCOMPARE(answer[0], kCmdQuery);
    QCOMPARE(int(WrittenReports(id).size()), 2);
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
    for (int round = 0; round < 10; ++round) {
        Reset();
        const ModuleId id = Plug();
        Device device(hid_open(kVendorId, kProductId, nullptr));
        QVERIFY(device);
        hid_device* raw = device.get();

        int result = 1;
        std::thread reader([&] {
            InputReport answer{};
            result = timeoutMs < 0 ? hid_read(raw, answer.data(), answer.size())
                                   : hid_read_timeout(raw, answer.data(), answer.size(), timeoutMs);
        });
        QVERIFY(ReaderWaits());
        switch (disturbance) {
        case Disturbance::Unplug:
            Unplug(id);
            break;
        case Disturbance::Reset:
            Reset();
            break;
        case Disturbance::Close:
            device.reset();
            break;
        }
        reader.join();
        QCOMPARE(result, -1);

        if (!device)
            continue;
        // Gone for good: every further use fails at once, and the bus is empty.
        InputReport answer{};
        QCOMPARE(hid_read_timeout(device.get(), answer.data(), answer.size(), 5000), -1);
        QCOMPARE(Send(device.get(), kCmdQuery), -1);
        QVERIFY(!Enumeration(hid_enumerate(0, 0)));
        QVERIFY(!IsPlugged(id));
    }
}

void TestSim::perHandleQueues() {
    Plug();
    Device older(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(older);
    QCOMPARE(Send(older.get(), kCmdQuery), kReportSize);

    // An answer queued before a handle was opened never reaches that handle.
    Device newer(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(newer);
    InputReport answer{};
    QCOMPARE(hid_read_timeout(newer.get(), answer.data(), answer.size(), 20), 0);

    // Every handle gets its own copy; reading one leaves the other's.
    QCOMPARE(Send(newer.get(), 0x06), kReportSize);
    QCOMPARE(hid_read_timeout(older.get(), answer.data(), answer.size(), 1000), kReportSize);
    QCOMPARE(answer[0], kCmdQuery);
    QCOMPARE(hid_read_timeout(older.get(), answer.data(), answer.size(), 1000), kReportSize);
    QCOMPARE(answer[0], 0x06);
    QCOMPARE(hid_read_timeout(newer.get(), answer.data(), answer.size(), 1000), kReportSize);
    QCOMPARE(answer[0], 0x06);
}

void TestSim::nonBlockingAndInjected() {
    const ModuleId id = Plug();
    Device device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(device);
    QCOMPARE(hid_set_nonblocking(device.get(), 1), 0);
    InputReport answer{};
    QCOMPARE(hid_read(device.get(), answer.data(), answer.size()), 0);

    InjectReport(id, {0x42, 0x01, 0x02});
    QCOMPARE(hid_read(device.get(), answer.data(), answer.size()), kReportSize);
    InputReport expected{};
    expected[0] = 0x42;
    expected[1] = 0x01;
    expected[2] = 0x02;
    QVERIFY(answer == expected);

    // With no latency the answer is there as soon as the write returns.
    QCOMPARE(Send(device.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read(device.get(), answer.data(), answer.size()), kReportSize);
    QCOMPARE(answer[0], kCmdQuery);
    QCOMPARE(hid_read(device.get(), answer.data(), answer.size()), 0);
}

void TestSim::leaveBusAndReturn() {
    const ModuleId id = SimBus::Instance().Plug(std::make_unique<RestartingModule>(ModuleConfig(), 100));
    Device old(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(old);

    QCOMPARE(Send(old.get(), 0x08), kReportSize);
    QVERIFY(IsPlugged(id));
    QVERIFY(!SimBus::Instance().IsOnBus(id));
    QVERIFY(!Enumeration(hid_enumerate(kVendorId, kProductId)));
    QVERIFY(!Device(hid_open(kVendorId, kProductId, nullptr)));
    InputReport answer{};
    QCOMPARE(hid_read_timeout(old.get(), answer.data(), answer.size(), 5000), -1);
    QCOMPARE(Send(old.get(), kCmdQuery), -1);

    QTRY_VERIFY_WITH_TIMEOUT(Enumeration(hid_enumerate(kVendorId, kProductId)) != nullptr, 5000);
    // Back on the bus, but the old handle belongs to the previous enumeration.
    QCOMPARE(Send(old.get(), kCmdQuery), -1);
    Device fresh(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(fresh);
    QCOMPARE(Send(fresh.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read_timeout(fresh.get(), answer.data(), answer.size(), 1000), kReportSize);
    QCOMPARE(answer[0], kCmdQuery);
    QCOMPARE(TotalOpens(id), 2);
}

void TestSim::dropAnswerToNthOfCode() {
    const ModuleId id = Plug();
    Device device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(device);
    DropAnswerTo(id, 0x06, 2, 2);
    InputReport answer{};
    // Other codes do not count; of 0x06 the second and third go unanswered.
    const std::pair<uint8_t, bool> sequence[] = {{0x06, true},      {kCmdQuery, true}, {0x06, false},
                                                 {kCmdQuery, true}, {0x06, false},     {0x06, true}};
    for (const auto& [command, answered] : sequence) {
        QCOMPARE(Send(device.get(), command), kReportSize);
        QCOMPARE(hid_read_timeout(device.get(), answer.data(), answer.size(), 20),
                 answered ? kReportSize : 0);
        if (answered)
            QCOMPARE(answer[0], command);
    }
    QCOMPARE(ReceivedCommands(id), std::vector<uint8_t>({0x06, 0x02, 0x06, 0x02, 0x06, 0x06}));
}

void TestSim::leaveAfterCommands() {
    const ModuleId id = Plug();
    Device device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(device);
    LeaveBusAfterCommands(id, 1, 100);
    InputReport answer{};
    QCOMPARE(Send(device.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read_timeout(device.get(), answer.data(), answer.size(), 1000), kReportSize);
    // The next command goes with the module.
    QCOMPARE(Send(device.get(), kCmdQuery), -1);
    QVERIFY(!State(id).onBus);
    QCOMPARE(int(WrittenReports(id).size()), 1);
    QTRY_VERIFY_WITH_TIMEOUT(State(id).onBus, 5000);
    Device fresh(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(fresh);
    QCOMPARE(Send(fresh.get(), kCmdQuery), kReportSize);
}

void TestSim::productFollowsMode_data() {
    QTest::addColumn<QString>("bootloaderProduct");
    QTest::addColumn<QString>("expected");
    QTest::newRow("named bootloader") << "Vendrel ZADIR bootloader"
                                      << "Vendrel ZADIR bootloader";
    QTest::newRow("no own name") << ""
                                 << "Vendrel ZADIR";
}

void TestSim::productFollowsMode() {
    QFETCH(QString, bootloaderProduct);
    QFETCH(QString, expected);
    ModuleConfig config;
    config.bootloaderProduct = bootloaderProduct.toStdWString();
    const ModuleId id = Plug(config);
    SetQueryState(id, true, 0x0102, false);
    Enumeration list(hid_enumerate(kVendorId, kProductId));
    QVERIFY(list);
    QCOMPARE(QString::fromWCharArray(list->product_string), expected);
    SetQueryState(id, false, 0x0102, true);
    list.reset(hid_enumerate(kVendorId, kProductId));
    QCOMPARE(QString::fromWCharArray(list->product_string), QString("Vendrel ZADIR"));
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
    ModuleConfig config;
    config.stablePath = stablePath;
    config.restartDelayMs = setWhilePlugged ? 60000 : unsigned(delayMs);
    const ModuleId id = Plug(config);
    if (setWhilePlugged)
        SetRestartDelayMs(id, unsigned(delayMs));
    const std::string oldPath = PathOf(Enumeration(hid_enumerate(kVendorId, kProductId)).get());
    QVERIFY(!oldPath.empty());
    Device old(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(old);

    // The switch to the bootloader: received, not answered, and the module restarts.
    QCOMPARE(Send(old.get(), 0x80), kReportSize);
    if (delayMs == 0)
        QVERIFY(State(id).onBus);
    QTRY_VERIFY_WITH_TIMEOUT(State(id).onBus, 5000);
    // Back, but the handle belongs to the device that was there before.
    InputReport answer{};
    QCOMPARE(hid_read_timeout(old.get(), answer.data(), answer.size(), 1000), -1);
    QCOMPARE(Send(old.get(), kCmdQuery), -1);

    Enumeration list(hid_enumerate(kVendorId, kProductId));
    QCOMPARE(int(Entries(list.get()).size()), 1);
    QCOMPARE(QString::fromWCharArray(list->product_string), QString("Vendrel ZADIR bootloader"));
    QCOMPARE(PathOf(list.get()) == oldPath, stablePath);
    Device byOldPath(hid_open_path(oldPath.c_str()));
    QCOMPARE(byOldPath != nullptr, stablePath);
    Device fresh(hid_open_path(PathOf(list.get()).c_str()));
    QVERIFY(fresh);
    QCOMPARE(Send(fresh.get(), kCmdQuery), kReportSize);
    QCOMPARE(hid_read_timeout(fresh.get(), answer.data(), answer.size(), 1000), kReportSize);
    QCOMPARE(answer[57], 1); // the bootloader answers
}

void TestSim::relayDuringFrontTransmission_data() {
    QTest::addColumn<int>("subCommand");
    QTest::addColumn<bool>("frontRuns");
    QTest::addColumn<bool>("violation");

    for (const int sub : {1, 2, 3, 5, 6, 8, 9})
        QTest::addRow("sub-command %d while the front transmission runs", sub) << sub << true << true;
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
    ModuleConfig config;
    config.serial = L"ZD120077";
    config.boardBootloader = true;
    config.frontTransmission = frontRuns;
    Plug(config);
    Device device(hid_open(kVendorId, kProductId, nullptr));
    QVERIFY(device);

    QCOMPARE(SendRelay(device.get(), uint8_t(subCommand), subCommand == 7 ? '?' : 'W'), kReportSize);
    // The answer is as it always was: none for a request the board cannot take.
    InputReport answer{};
    QCOMPARE(hid_read_timeout(device.get(), answer.data(), answer.size(), 50), violation ? 0 : kReportSize);
    // Kept across Reset, which every test's cleanup calls.
    Reset();
    const std::vector<std::string> violations = ProtocolViolations();
    ClearProtocolViolations();
    QCOMPARE(int(violations.size()), violation ? 1 : 0);
    if (violation) {
        const QString text = QString::fromStdString(violations[0]);
        QVERIFY2(text.contains(QString("sub-command %1 ").arg(subCommand)), qPrintable(text));
        QVERIFY2(text.contains("ZD120077"), qPrintable(text));
    }
}

void TestSim::nullHandle() {
    Plug();
    unsigned char buffer[kReportSize] = {};
    wchar_t text[8];
    QCOMPARE(hid_write(nullptr, buffer, sizeof buffer), -1);
    QCOMPARE(hid_read(nullptr, buffer, sizeof buffer), -1);
    QCOMPARE(hid_read_timeout(nullptr, buffer, sizeof buffer, 10), -1);
    QCOMPARE(hid_set_nonblocking(nullptr, 1), -1);
    QCOMPARE(hid_send_feature_report(nullptr, buffer, sizeof buffer), -1);
    QCOMPARE(hid_get_feature_report(nullptr, buffer, sizeof buffer), -1);
    QCOMPARE(hid_get_indexed_string(nullptr, 1, text, 8), -1);
    QCOMPARE(hid_get_product_string(nullptr, text, 8), -1);
    QVERIFY(hid_get_device_info(nullptr) == nullptr);
    QVERIFY(hid_error(nullptr) != nullptr);
    hid_close(nullptr);
    hid_free_enumeration(nullptr);
}

ZADIR_SIM_TEST_MAIN(TestSim, QCoreApplication)
#include "test_sim.moc"
