// The simulated module's firmware as the updater relies on it, driven through the command functions.
#include "device/KorvoCommands.h"
#include "device/PwmDacCommands.h"
#include "sim/SimControl.h"
#include "tests/commands/ModuleRig.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QtTest>
#include <hidapi.h>

using zadirsim::Memory;

namespace {

zadirsim::ModuleConfig Module(bool bootloader, bool applicationPresent = true) {
    zadirsim::ModuleConfig config;
    config.bootloader = bootloader;
    config.applicationPresent = applicationPresent;
    return config;
}

// A Durnic module whose front transmission is off, so that the board can be addressed.
zadirsim::ModuleConfig WithBoard(bool boardBootloader) {
    zadirsim::ModuleConfig config;
    config.serial = L"ZD120001";
    config.boardBootloader = boardBootloader;
    config.frontTransmission = false;
    return config;
}

uint8_t ReadByte(bool external, uint32_t address) {
    TOperandArray data(1);
    QString result;
    if (!KDLL_ReadDeviceData(external, address, 1, data, result))
        return 0x5A; // no value a test expects
    return data[0];
}

} // namespace

class TestSimModel : public QObject {
    Q_OBJECT

private:
    TModuleRig FRig;
    QList<TQueryDeviceResponse> FQueries;

    bool Attach(const zadirsim::ModuleConfig& config) {
        if (!FRig.Attach(config))
            return false;
        FQueries.clear();
        FRig.Driver().SetDataAvailableEvent([this](const TQueryDeviceResponse& r) { FQueries << r; });
        return true;
    }
    zadirsim::ModuleId Id() const { return FRig.Id(); }

    // The module's own answer to the query.
    bool Query(TQueryDeviceResponse& answer) {
        QString result;
        FQueries.clear();
        if (!KDLL_AskDeviceInfo(result) || FQueries.size() != 1)
            return false;
        answer = FQueries[0];
        return true;
    }

private slots:
    void init() { zadirsim::Reset(); }
    void cleanup() { FRig.Release(); }

    void memoryWrites_data();
    void memoryWrites();
    void eraseApplication_data();
    void eraseApplication();
    void signing_data();
    void signing();
    void externalBlockErase();
    void restarts_data();
    void restarts();
    void boardPresence_data();
    void boardPresence();
    void boardModes();
    void boardDataTransfer_data();
    void boardDataTransfer();
    void boardVersionTexts();
    void corruptedReadBack();
    void leavesBusAfterCommands_data();
    void leavesBusAfterCommands();
};

void TestSimModel::memoryWrites_data() {
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<bool>("external");
    QTest::addColumn<uint>("address");
    QTest::addColumn<QByteArray>("writes"); // one byte each, in order
    QTest::addColumn<bool>("eraseBetween"); // erase after the first write
    QTest::addColumn<int>("expected");      // -1: what was there before

    const QByteArray twice = QByteArray::fromHex("0FF0");
    QTest::newRow("flash: a second write without erase keeps the zeros of both")
        << true << false << 0x2000u << twice << false << 0x00;
    QTest::newRow("flash: the erase sets 0xFF again") << true << false << 0x2000u << twice << true << 0xF0;
    QTest::newRow("flash: bootloader area protected")
        << true << false << 0x0FFFu << QByteArray(1, 0) << false << -1;
    QTest::newRow("flash: the application cannot write it")
        << false << false << 0x2000u << QByteArray(1, 0) << false << 0xFF;
    QTest::newRow("version block overwrites, bootloader")
        << true << false << 0xF00040u << twice << false << 0xF0;
    QTest::newRow("version block overwrites, application")
        << false << false << 0xF000FFu << twice << false << 0xF0;
    QTest::newRow("version block survives the erase")
        << true << false << 0xF00040u << QByteArray(1, 0x12) << true << 0x12;
    QTest::newRow("external flash, application") << false << true << 0x7FFFFu << twice << false << 0x00;
    QTest::newRow("external flash, bootloader") << true << true << 0x10000u << twice << false << 0x00;
}

void TestSimModel::memoryWrites() {
    QFETCH(bool, bootloader);
    QFETCH(bool, external);
    QFETCH(uint, address);
    QFETCH(QByteArray, writes);
    QFETCH(bool, eraseBetween);
    QFETCH(int, expected);
    QVERIFY(Attach(Module(bootloader)));
    const Memory memory = external ? Memory::ExternalFlash : Memory::Controller;
    const std::vector<uint8_t> before = zadirsim::ReadMemory(Id(), memory, address, 1);
    QCOMPARE(int(before.size()), 1);

    QString result;
    for (int i = 0; i < writes.size(); ++i) {
        QVERIFY(KDLL_WriteDeviceData(external, address, 1, {uint8_t(writes[i])}, result));
        if (i == 0 && eraseBetween)
            QVERIFY(KDLL_EraseApplication(result));
    }
    const int wanted = expected < 0 ? before[0] : expected;
    QCOMPARE(int(ReadByte(external, address)), wanted);
    QCOMPARE(int(zadirsim::ReadMemory(Id(), memory, address, 1).at(0)), wanted);
}

void TestSimModel::eraseApplication_data() {
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<bool>("erased");

    QTest::newRow("bootloader erases") << true << true;
    QTest::newRow("application ignores it") << false << false;
}

void TestSimModel::eraseApplication() {
    QFETCH(bool, bootloader);
    QFETCH(bool, erased);
    QVERIFY(Attach(Module(bootloader)));
    const std::vector<uint8_t> programmed(zadirsim::kControllerFlashSize - zadirsim::kBootloaderSize, 0x3C);
    zadirsim::WriteMemory(Id(), Memory::Controller, zadirsim::kBootloaderSize, programmed);
    const auto bootloaderCode = zadirsim::ReadMemory(Id(), Memory::Controller, 0, zadirsim::kBootloaderSize);

    QString result;
    QVERIFY(KDLL_EraseApplication(result));
    const auto application =
        zadirsim::ReadMemory(Id(), Memory::Controller, zadirsim::kBootloaderSize, programmed.size());
    QCOMPARE(application == std::vector<uint8_t>(programmed.size(), 0xFF), erased);
    QCOMPARE(zadirsim::ReadMemory(Id(), Memory::Controller, 0, zadirsim::kBootloaderSize), bootloaderCode);
    TQueryDeviceResponse answer;
    QVERIFY(Query(answer));
    QCOMPARE(answer.isApplicationPresent != 0, !erased);
    QCOMPARE(answer.isBootloader != 0, bootloader);
}

void TestSimModel::signing_data() {
    QTest::addColumn<QByteArray>("steps"); // sign sub-commands in order
    QTest::addColumn<bool>("signs");

    QTest::newRow("0, 1, 2") << QByteArray::fromHex("000102") << true;
    QTest::newRow("2 without 1") << QByteArray::fromHex("0002") << false;
    QTest::newRow("1 without 0") << QByteArray::fromHex("0102") << false;
    QTest::newRow("restarted sequence") << QByteArray::fromHex("00010002") << false;
}

void TestSimModel::signing() {
    QFETCH(QByteArray, steps);
    QFETCH(bool, signs);
    QVERIFY(Attach(Module(true)));
    QString result;
    QVERIFY(KDLL_EraseApplication(result));
    TOperandArray page(32);
    for (int i = 0; i < 32; ++i)
        page[size_t(i)] = uint8_t(0xA0 + i);
    // The application behind the page, written as the updater does, the page itself left erased.
    QVERIFY(KDLL_WriteDeviceData(false, 0x1020, 4, {1, 2, 3, 4}, result));

    for (char step : steps) {
        const uint8_t sub = uint8_t(step);
        QVERIFY(KDLL_SignFlash(sub, sub == 0 ? 0x1000 : 0, sub == 1 ? 32 : 0,
                               sub == 1 ? page : TOperandArray(), result));
    }
    TOperandArray readBack(32);
    QVERIFY(KDLL_ReadDeviceData(false, 0x1000, 32, readBack, result));
    TQueryDeviceResponse answer;
    QVERIFY(Query(answer));
    QCOMPARE(answer.isApplicationPresent != 0, signs);
    if (!signs) {
        QCOMPARE(readBack, TOperandArray(32, 0xFF));
        return;
    }
    for (int i = 0; i < 32; ++i) {
        if (i == 22 || i == 23)
            continue;
        const uint8_t wanted = i == 6 ? 0x0D : i == 7 ? 0x60 : page[size_t(i)];
        QCOMPARE(readBack[size_t(i)], wanted);
    }
    QCOMPARE(ReadByte(false, 0x1020), uint8_t(1));
}

void TestSimModel::externalBlockErase() {
    QVERIFY(Attach(Module(false)));
    const uint32_t block = zadirsim::kExternalFlashBlockSize;
    QString result;
    for (int b = 0; b < zadirsim::kExternalFlashBlocks; ++b) {
        QVERIFY(KDLL_WriteDeviceData(true, b * block, 1, {uint8_t(b)}, result));
        QVERIFY(KDLL_WriteDeviceData(true, (b + 1) * block - 1, 1, {uint8_t(0x80 + b)}, result));
    }
    QVERIFY(KDLL_EraseExternalFlashBlock(3, result));
    // No ninth block: nothing happens.
    QVERIFY(KDLL_EraseExternalFlashBlock(8, result));

    for (int b = 0; b < zadirsim::kExternalFlashBlocks; ++b) {
        const auto first = zadirsim::ReadMemory(Id(), Memory::ExternalFlash, b * block, 1);
        const auto last = zadirsim::ReadMemory(Id(), Memory::ExternalFlash, (b + 1) * block - 1, 1);
        QCOMPARE(int(first.at(0)), b == 3 ? 0xFF : b);
        QCOMPARE(int(last.at(0)), b == 3 ? 0xFF : 0x80 + b);
    }
    QVERIFY(zadirsim::ReadMemory(Id(), Memory::ExternalFlash, 8 * block, 1).empty());
}

void TestSimModel::restarts_data() {
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<bool>("applicationPresent");
    QTest::addColumn<bool>("switchCommand"); // else reset
    QTest::addColumn<bool>("bootloaderAfter");

    QTest::newRow("switch from the application") << false << true << true << true;
    QTest::newRow("reset of the bootloader with an application") << true << true << false << false;
    QTest::newRow("reset of the bootloader without one") << true << false << false << true;
    QTest::newRow("reset of the application") << false << true << false << false;
}

void TestSimModel::restarts() {
    QFETCH(bool, bootloader);
    QFETCH(bool, applicationPresent);
    QFETCH(bool, switchCommand);
    QFETCH(bool, bootloaderAfter);
    QVERIFY(Attach(Module(bootloader, applicationPresent)));
    QStringList products;
    FRig.Driver().SetAttachDetachEvent(
        [&products](TSignalAttachedDetached e, const QString& product, const QString&) {
            if (e == sadAttached)
                products << product;
        });

    QString result;
    if (switchCommand)
        KDLL_SwitchToBootloader(result);
    else
        KDLL_ResetDevice(true, result);
    QVERIFY(FRig.WaitAttached(true, 3000));
    QCOMPARE(products.size(), 1);
    QCOMPARE(products[0], bootloaderAfter ? QString("Vendrel ZADIR bootloader") : QString("Vendrel ZADIR"));
    TQueryDeviceResponse answer;
    QVERIFY(Query(answer));
    QCOMPARE(answer.isBootloader != 0, bootloaderAfter);
    QCOMPARE(answer.isApplicationPresent != 0, applicationPresent);
}

void TestSimModel::boardPresence_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("fitted"); // -1: as the serial says
    QTest::addColumn<bool>("present");

    QTest::newRow("Durnic") << "ZD120001" << -1 << true;
    QTest::newRow("four characters") << "ABC2" << -1 << true;
    QTest::newRow("Pelvar") << "ZD1A0001" << -1 << false;
    QTest::newRow("three characters") << "AB2" << -1 << false;
    QTest::newRow("Durnic without its board") << "ZD120001" << 0 << false;
}

void TestSimModel::boardPresence() {
    QFETCH(QString, serial);
    QFETCH(int, fitted);
    QFETCH(bool, present);
    auto config = WithBoard(false);
    config.serial = serial.toStdWString();
    if (fitted >= 0)
        config.pwmDacBoard = fitted == 1;
    QVERIFY(Attach(config));

    QCOMPARE(zadirsim::State(Id()).boardPresent, present);
    TPWMDACActive mode = pwmNone;
    QString result;
    QCOMPARE(KDLL_PWMDAC_Ping(mode, result), present);
    QCOMPARE(mode, present ? pwmApplication : pwmNone);
}

void TestSimModel::boardModes() {
    auto config = WithBoard(false);
    config.frontTransmission = true;
    QVERIFY(Attach(config));
    TPWMDACActive mode = pwmNone;
    QString result;
    // The board is not reached while the front transmission runs, and asking it then is a
    // violation, which this test takes off the list (an earlier one would be taken with it).
    QVERIFY2(zadirsim::ProtocolViolations().empty(), FirstProtocolViolation().c_str());
    QVERIFY(!KDLL_PWMDAC_Ping(mode, result));
    const std::vector<std::string> violations = zadirsim::ProtocolViolations();
    zadirsim::ClearProtocolViolations();
    QCOMPARE(int(violations.size()), 1);
    QVERIFY2(QString::fromStdString(violations[0]).contains("sub-command 8"), violations[0].c_str());
    QVERIFY(KDLL_PWMDAC_FrontTransmission(false, result));
    QVERIFY(KDLL_PWMDAC_Ping(mode, result));
    QCOMPARE(mode, pwmApplication);

    // The application takes no data.
    QVERIFY(!KDLL_PWMDAC_SetAddressInfo(false, true, 0, result));
    QCOMPARE(result, QString("Fail"));
    zadirsim::SetBoardRefusesBootloader(Id(), true);
    QVERIFY(!KDLL_PWMDAC_SwitchToBootloader(result));
    QCOMPARE(result, QString("PWMDAC not in bootloader mode"));
    QVERIFY(KDLL_PWMDAC_Ping(mode, result));
    QCOMPARE(mode, pwmApplication);

    zadirsim::SetBoardRefusesBootloader(Id(), false);
    QVERIFY(KDLL_PWMDAC_SwitchToBootloader(result));
    QVERIFY(KDLL_PWMDAC_Ping(mode, result));
    QCOMPARE(mode, pwmBootloader);
    QCOMPARE(result, QString("1"));
    QVERIFY(KDLL_PWMDAC_SetAddressInfo(false, true, 0, result));

    QVERIFY(KDLL_PWMDAC_Reboot(true, result));
    QCOMPARE(result, QString("1"));
    QVERIFY(KDLL_PWMDAC_Ping(mode, result));
    QCOMPARE(mode, pwmApplication);
    QVERIFY(KDLL_PWMDAC_Reboot(false, result));
    QVERIFY(KDLL_PWMDAC_Ping(mode, result));
    QCOMPARE(mode, pwmBootloader);
    QVERIFY(zadirsim::State(Id()).boardBootloader);
}

void TestSimModel::boardDataTransfer_data() {
    QTest::addColumn<bool>("controller");
    QTest::addColumn<int>("differAt");  // index of a verified byte that differs, -1 none
    QTest::addColumn<int>("corruptAt"); // index whose read-back is corrupted, -1 none
    QTest::addColumn<bool>("verified");

    QTest::newRow("controller, match") << true << -1 << -1 << true;
    QTest::newRow("DSP, match") << false << -1 << -1 << true;
    QTest::newRow("controller, last byte differs") << true << 32 << -1 << false;
    QTest::newRow("DSP, first byte differs") << false << 0 << -1 << false;
    QTest::newRow("DSP, read-back corrupted") << false << -1 << 20 << false;
}

void TestSimModel::boardDataTransfer() {
    QFETCH(bool, controller);
    QFETCH(int, differAt);
    QFETCH(int, corruptAt);
    QFETCH(bool, verified);
    QVERIFY(Attach(WithBoard(true)));
    const uint32_t address = 0x1F000;
    TOperandArray data(33);
    for (int i = 0; i < 33; ++i)
        data[size_t(i)] = uint8_t(3 * i + 1);
    const Memory memory = controller ? Memory::BoardController : Memory::BoardDsp;
    const Memory other = controller ? Memory::BoardDsp : Memory::BoardController;

    QString result;
    // Two blocks after one address: the board's address runs on.
    QVERIFY(KDLL_PWMDAC_SetAddressInfo(false, controller, address, result));
    QVERIFY(KDLL_PWMDAC_SendData(false, TOperandArray(data.begin(), data.begin() + 20), 20, result));
    QVERIFY(KDLL_PWMDAC_SendData(false, TOperandArray(data.begin() + 20, data.end()), 13, result));
    QCOMPARE(zadirsim::ReadMemory(Id(), memory, address, 33), data);
    QCOMPARE(zadirsim::ReadMemory(Id(), other, address, 33), std::vector<uint8_t>(33, 0xFF));

    if (corruptAt >= 0)
        zadirsim::CorruptReadBack(Id(), memory, address + uint32_t(corruptAt));
    TOperandArray expected = data;
    if (differAt >= 0)
        expected[size_t(differAt)] ^= 0x01;
    QVERIFY(KDLL_PWMDAC_SetAddressInfo(true, controller, address, result));
    QCOMPARE(KDLL_PWMDAC_SendData(true, expected, 33, result), verified);
    QVERIFY(result.endsWith(verified ? "\rSucces" : "\rFail"));
    // Verifying changes nothing.
    QCOMPARE(zadirsim::ReadMemory(Id(), memory, address, 33), data);
}

void TestSimModel::boardVersionTexts() {
    QVERIFY(Attach(WithBoard(false)));
    QString result;
    // Erased memory reads as no text.
    QVERIFY(KDLL_PWMDAC_ReadPwmDacVersion(1, result));
    QCOMPARE(result, QString());

    zadirsim::WriteMemory(Id(), Memory::BoardController, PwmDacControllerVersionAddress,
                          PwmDacVersionBlock("P001.02.003"));
    zadirsim::WriteMemory(Id(), Memory::BoardController, PwmDacDspVersionAddress,
                          PwmDacVersionBlock("W004.05.006abcde"));
    QVERIFY(KDLL_PWMDAC_ReadPwmDacVersion(1, result));
    QCOMPARE(result, QString("P001.02.003"));
    QVERIFY(KDLL_PWMDAC_ReadPwmDacVersion(2, result));
    QCOMPARE(result, QString("W004.05.006abcde"));
}

void TestSimModel::corruptedReadBack() {
    QVERIFY(Attach(Module(true)));
    QString result;
    const TOperandArray entry = {'C', '0', '0', '1'};
    QVERIFY(KDLL_WriteDeviceData(false, 0xF00040, 4, entry, result));
    zadirsim::CorruptReadBack(Id(), Memory::Controller, 0xF00041);
    zadirsim::CorruptReadBack(Id(), Memory::ExternalFlash, 0x100);

    TOperandArray data(4);
    QVERIFY(KDLL_ReadDeviceData(false, 0xF00040, 4, data, result));
    QCOMPARE(data, TOperandArray({'C', uint8_t(~'0'), '0', '1'}));
    QCOMPARE(zadirsim::ReadMemory(Id(), Memory::Controller, 0xF00040, 4), entry);
    QCOMPARE(int(ReadByte(true, 0x100)), 0x00);
    QCOMPARE(int(ReadByte(true, 0x101)), 0xFF);
}

void TestSimModel::leavesBusAfterCommands_data() {
    QTest::addColumn<bool>("comesBack");
    QTest::newRow("comes back") << true;
    QTest::newRow("gone for good") << false;
}

void TestSimModel::leavesBusAfterCommands() {
    QFETCH(bool, comesBack);
    QVERIFY(Attach(Module(false)));
    zadirsim::LeaveBusAfterCommands(Id(), 2, comesBack ? 400 : zadirsim::kLeaveForever);
    QList<int> events;
    FRig.Driver().SetAttachDetachEvent(
        [&events](TSignalAttachedDetached e, const QString&, const QString&) { events << e; });

    QString result;
    QVERIFY(KDLL_AskDeviceInfo(result));
    QVERIFY(KDLL_ProgramComplete(result));
    QVERIFY(!KDLL_AskDeviceInfo(result));
    QCOMPARE(zadirsim::ReceivedCommands(Id()), std::vector<uint8_t>({0x02, 0x06}));
    QCOMPARE(FRig.WaitAttached(true, 2000), comesBack);
    QCOMPARE(events, comesBack ? QList<int>({sadDetached, sadAttached}) : QList<int>({sadDetached}));
    QCOMPARE(KDLL_AskDeviceInfo(result), comesBack);
    // It comes back as it left.
    QCOMPARE(zadirsim::State(Id()).bootloader, false);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    hid_init();
    TestSimModel test;
    const int result = QTest::qExec(&test, argc, argv);
    hid_exit();
    return FailOnProtocolViolations(result);
}

#include "test_simmodel.moc"
