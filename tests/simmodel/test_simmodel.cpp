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

// Fields not set here keep the defaults of ModuleConfig, so these tests depend on those defaults
// as well.
zadirsim::ModuleConfig Module(bool bootloader, bool applicationPresent = true) {
    zadirsim::ModuleConfig Config;
    Config.bootloader = bootloader;
    Config.applicationPresent = applicationPresent;
    return Config;
}

// A Durnic module whose front transmission is off, so that the board can be addressed.
zadirsim::ModuleConfig WithBoard(bool boardBootloader) {
    // The fourth character of the serial, '2', is what gives the module its board; boardPresence
    // holds the rows for that rule. With the front transmission left on, a ping of the board
    // fails, as boardModes shows, so the board tests start with it off.
    zadirsim::ModuleConfig Config;
    Config.serial = L"ZD120001";
    Config.boardBootloader = boardBootloader;
    Config.frontTransmission = false;
    return Config;
}

// Reads through the device command, so a read-back corrupted with CorruptReadBack shows up here,
// while zadirsim::ReadMemory returns the stored byte. A failed read gives a marker value, which
// makes the caller's comparison fail rather than needing a check of its own.
uint8_t ReadByte(bool external, uint32_t address) {
    TOperandArray Data(1);
    QString Result;
    if (!KDLL_ReadDeviceData(external, address, 1, Data, Result))
        return 0x5A; // no value a test expects
    return Data[0];
}

} // namespace

class TestSimModel : public QObject {
    Q_OBJECT

private:
    TModuleRig FRig;
    // Filled by the callback that Attach installs and emptied before each new query, so its size
    // tells how many answers one query produced.
    QList<TQueryDeviceResponse> FQueries;

    // Must succeed before Id() or a command is used. The callback is installed after the rig has
    // attached, so what the driver reports during attaching is not recorded, and the list is
    // cleared because one test object serves every data row.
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
        // The size is checked right after the command returns, without running the event loop in
        // between, so the answer has to be delivered while the command runs. No answer or a second
        // one counts as failure, and then the caller's variable stays untouched.
        QString Result;
        FQueries.clear();
        if (!KDLL_AskDeviceInfo(Result) || FQueries.size() != 1)
            return false;
        answer = FQueries[0];
        return true;
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // modules or memory left by the one before.
    void init() { zadirsim::Reset(); }
    // Runs also when a QVERIFY or QCOMPARE has left the test early, so the rig is released on
    // those paths too.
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

    // The two values share no set bit, which separates the two kinds of memory. Flash can only
    // clear bits, so 0x0F then 0xF0 leaves 0x0F & 0xF0 = 0x00; a block that overwrites ends with
    // the last value, 0xF0.
    const QByteArray Twice = QByteArray::fromHex("0FF0");
    QTest::newRow("flash: a second write without erase keeps the zeros of both")
        << true << false << 0x2000u << Twice << false << 0x00;
    // The first write leaves 0x0F, the erase lifts it to 0xFF, and the second write then gives
    // 0xFF & 0xF0 = 0xF0.
    QTest::newRow("flash: the erase sets 0xFF again") << true << false << 0x2000u << Twice << true << 0xF0;
    QTest::newRow("flash: bootloader area protected")
        << true << false << 0x0FFFu << QByteArray(1, 0) << false << -1;
    QTest::newRow("flash: the application cannot write it")
        << false << false << 0x2000u << QByteArray(1, 0) << false << 0xFF;
    QTest::newRow("version block overwrites, bootloader")
        << true << false << 0xF00040u << Twice << false << 0xF0;
    QTest::newRow("version block overwrites, application")
        << false << false << 0xF000FFu << Twice << false << 0xF0;
    // With a single write the erase comes last, so 0x12 must outlive it.
    QTest::newRow("version block survives the erase")
        << true << false << 0xF00040u << QByteArray(1, 0x12) << true << 0x12;
    QTest::newRow("external flash, application") << false << true << 0x7FFFFu << Twice << false << 0x00;
    QTest::newRow("external flash, bootloader") << true << true << 0x10000u << Twice << false << 0x00;
}

void TestSimModel::memoryWrites() {
    QFETCH(bool, bootloader);
    QFETCH(bool, external);
    QFETCH(uint, address);
    QFETCH(QByteArray, writes);
    QFETCH(bool, eraseBetween);
    QFETCH(int, expected);
    QVERIFY(Attach(Module(bootloader)));
    // Before "::" the compiler looks up types and namespaces only, so the initializer still finds
    // the type although the new variable has the same name. From the next line on, plain Memory
    // means the variable.
    const Memory Memory = external ? Memory::ExternalFlash : Memory::Controller;
    // Taken before the first write, because rows with -1 expect this byte to be unchanged. The
    // size check guards the indexing below: ReadMemory returns an empty vector for an address
    // outside the memory.
    const std::vector<uint8_t> Before = zadirsim::ReadMemory(Id(), Memory, address, 1);
    QCOMPARE(int(Before.size()), 1);

    QString Result;
    for (int I = 0; I < writes.size(); ++I) {
        // The command reports success even when the module ignores the write, as in the two
        // protected rows. Whether anything was stored can be told only from the memory afterwards.
        QVERIFY(KDLL_WriteDeviceData(external, address, 1, {uint8_t(writes[I])}, Result));
        if (I == 0 && eraseBetween)
            QVERIFY(KDLL_EraseApplication(Result));
    }
    const int Wanted = expected < 0 ? Before[0] : expected;
    // The byte is checked through the command and then in the simulator's own memory, so a fault
    // in one path cannot hide behind the other.
    QCOMPARE(int(ReadByte(external, address)), Wanted);
    QCOMPARE(int(zadirsim::ReadMemory(Id(), Memory, address, 1).at(0)), Wanted);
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
    // Fills everything behind the bootloader with a value other than 0xFF, so that an erase is
    // visible across the whole range and not just where code happened to be.
    const std::vector<uint8_t> Programmed(zadirsim::kControllerFlashSize - zadirsim::kBootloaderSize, 0x3C);
    zadirsim::WriteMemory(Id(), Memory::Controller, zadirsim::kBootloaderSize, Programmed);
    const auto BootloaderCode = zadirsim::ReadMemory(Id(), Memory::Controller, 0, zadirsim::kBootloaderSize);

    QString Result;
    // Succeeds in application mode too, although nothing is erased there; the memory comparison
    // below makes the difference.
    QVERIFY(KDLL_EraseApplication(Result));
    const auto Application =
        zadirsim::ReadMemory(Id(), Memory::Controller, zadirsim::kBootloaderSize, Programmed.size());
    // Compares two truth values: the range is entirely 0xFF exactly when the row expects an erase.
    // A partial erase in the bootloader row therefore fails.
    QCOMPARE(Application == std::vector<uint8_t>(Programmed.size(), 0xFF), erased);
    QCOMPARE(zadirsim::ReadMemory(Id(), Memory::Controller, 0, zadirsim::kBootloaderSize), BootloaderCode);
    TQueryDeviceResponse Answer;
    QVERIFY(Query(Answer));
    QCOMPARE(Answer.isApplicationPresent != 0, !erased);
    QCOMPARE(Answer.isBootloader != 0, bootloader);
}

void TestSimModel::signing_data() {
    QTest::addColumn<QByteArray>("steps"); // sign sub-commands in order
    QTest::addColumn<bool>("signs");

    QTest::newRow("0, 1, 2") << QByteArray::fromHex("000102") << true;
    QTest::newRow("2 without 1") << QByteArray::fromHex("0002") << false;
    QTest::newRow("1 without 0") << QByteArray::fromHex("0102") << false;
    // The second 0 starts over and drops the page handed in by the first 1, so the closing 2 has
    // nothing to sign.
    QTest::newRow("restarted sequence") << QByteArray::fromHex("00010002") << false;
}

void TestSimModel::signing() {
    QFETCH(QByteArray, steps);
    QFETCH(bool, signs);
    QVERIFY(Attach(Module(true)));
    QString Result;
    // Removes the application first, so that its presence in the final query can come only from
    // the signing. It also leaves the page at 0xFF, which the failing rows expect to find again.
    QVERIFY(KDLL_EraseApplication(Result));
    TOperandArray Page(32);
    for (int I = 0; I < 32; ++I)
        Page[size_t(I)] = uint8_t(0xA0 + I);
    // The application behind the page, written as the updater does, the page itself left erased.
    QVERIFY(KDLL_WriteDeviceData(false, 0x1020, 4, {1, 2, 3, 4}, Result));

    for (char Step : steps) {
        const uint8_t Sub = uint8_t(Step);
        // Step 0 carries the page address, step 1 the length and the 32 bytes, and step 2 has
        // neither. A step out of order still returns success, so a broken sequence shows only in
        // the read-back and the query.
        QVERIFY(KDLL_SignFlash(Sub, Sub == 0 ? 0x1000 : 0, Sub == 1 ? 32 : 0,
                               Sub == 1 ? Page : TOperandArray(), Result));
    }
    TOperandArray ReadBack(32);
    QVERIFY(KDLL_ReadDeviceData(false, 0x1000, 32, ReadBack, Result));
    TQueryDeviceResponse Answer;
    QVERIFY(Query(Answer));
    QCOMPARE(Answer.isApplicationPresent != 0, signs);
    if (!signs) {
        QCOMPARE(ReadBack, TOperandArray(32, 0xFF));
        return;
    }
    // Signing does not store the page exactly as sent. Bytes 6 and 7 go in as 0xA6 and 0xA7 and
    // must read 0x0D and 0x60; bytes 22 and 23 are not compared; the others must match, for
    // example 0xA8 at index 8.
    for (int I = 0; I < 32; ++I) {
        if (I == 22 || I == 23)
            continue;
        const uint8_t Wanted = I == 6 ? 0x0D : I == 7 ? 0x60 : Page[size_t(I)];
        QCOMPARE(ReadBack[size_t(I)], Wanted);
    }
    // The first byte behind the 32-byte page still holds what was written before, so signing stays
    // within its page.
    QCOMPARE(ReadByte(false, 0x1020), uint8_t(1));
}

void TestSimModel::externalBlockErase() {
    QVERIFY(Attach(Module(false)));
    const uint32_t Block = zadirsim::kExternalFlashBlockSize;
    QString Result;
    // Marks both edges of each block with its own values, block 3 with 0x03 and 0x83. An erase
    // that starts too early or runs too far would then wipe a neighbour's mark.
    for (int B = 0; B < zadirsim::kExternalFlashBlocks; ++B) {
        QVERIFY(KDLL_WriteDeviceData(true, B * Block, 1, {uint8_t(B)}, Result));
        QVERIFY(KDLL_WriteDeviceData(true, (B + 1) * Block - 1, 1, {uint8_t(0x80 + B)}, Result));
    }
    QVERIFY(KDLL_EraseExternalFlashBlock(3, Result));
    // No ninth block: nothing happens.
    QVERIFY(KDLL_EraseExternalFlashBlock(8, Result));

    for (int B = 0; B < zadirsim::kExternalFlashBlocks; ++B) {
        const auto First = zadirsim::ReadMemory(Id(), Memory::ExternalFlash, B * Block, 1);
        const auto Last = zadirsim::ReadMemory(Id(), Memory::ExternalFlash, (B + 1) * Block - 1, 1);
        QCOMPARE(int(First.at(0)), B == 3 ? 0xFF : B);
        QCOMPARE(int(Last.at(0)), B == 3 ? 0xFF : 0x80 + B);
    }
    // An address behind the last block yields an empty vector, not filler bytes.
    QVERIFY(zadirsim::ReadMemory(Id(), Memory::ExternalFlash, 8 * Block, 1).empty());
}

void TestSimModel::restarts_data() {
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<bool>("applicationPresent");
    QTest::addColumn<bool>("switchCommand"); // else reset
    QTest::addColumn<bool>("bootloaderAfter");

    QTest::newRow("switch from the application") << false << true << true << true;
    QTest::newRow("reset of the bootloader with an application") << true << true << false << false;
    // Without an application there is nothing to start, so the reset ends in the bootloader again.
    QTest::newRow("reset of the bootloader without one") << true << false << false << true;
    QTest::newRow("reset of the application") << false << true << false << false;
}

void TestSimModel::restarts() {
    QFETCH(bool, bootloader);
    QFETCH(bool, applicationPresent);
    QFETCH(bool, switchCommand);
    QFETCH(bool, bootloaderAfter);
    QVERIFY(Attach(Module(bootloader, applicationPresent)));
    QStringList Products;
    // Installed after Attach, so the first attachment is not in the list and exactly one entry is
    // expected after the restart.
    FRig.Driver().SetAttachDetachEvent(
        [&Products](TSignalAttachedDetached e, const QString& product, const QString&) {
            if (e == sadAttached)
                Products << product;
        });

    QString Result;
    // The command's own result is not checked; the test goes by the module attaching again and by
    // what it then reports.
    if (switchCommand)
        KDLL_SwitchToBootloader(Result);
    else
        KDLL_ResetDevice(true, Result);
    QVERIFY(FRig.WaitAttached(true, 3000));
    QCOMPARE(Products.size(), 1);
    // The product name and the query answer both tell the mode, and they have to agree.
    QCOMPARE(Products[0], bootloaderAfter ? QString("Vendrel ZADIR bootloader") : QString("Vendrel ZADIR"));
    TQueryDeviceResponse Answer;
    QVERIFY(Query(Answer));
    QCOMPARE(Answer.isBootloader != 0, bootloaderAfter);
    QCOMPARE(Answer.isApplicationPresent != 0, applicationPresent);
}

void TestSimModel::boardPresence_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("fitted"); // -1: as the serial says
    QTest::addColumn<bool>("present");

    // The rows circle one rule: the fourth character must be '2'. "ZD120001" and "ABC2" meet it,
    // "ZD1A0001" has an 'A' there, and "AB2" is too short to have a fourth character.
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
    auto Config = WithBoard(false);
    Config.serial = serial.toStdWString();
    // With -1 the field is left alone and the serial decides; 0 takes the board away although the
    // serial promises one.
    if (fitted >= 0)
        Config.pwmDacBoard = fitted == 1;
    QVERIFY(Attach(Config));

    QCOMPARE(zadirsim::State(Id()).boardPresent, present);
    TPWMDACActive Mode = pwmNone;
    QString Result;
    QCOMPARE(KDLL_PWMDAC_Ping(Mode, Result), present);
    QCOMPARE(Mode, present ? pwmApplication : pwmNone);
}

void TestSimModel::boardModes() {
    auto Config = WithBoard(false);
    Config.frontTransmission = true;
    QVERIFY(Attach(Config));
    TPWMDACActive Mode = pwmNone;
    QString Result;
    // The board is not reached while the front transmission runs, and asking it then is a
    // violation, which this test takes off the list (an earlier one would be taken with it).
    QVERIFY2(zadirsim::ProtocolViolations().empty(), FirstProtocolViolation().c_str());
    QVERIFY(!KDLL_PWMDAC_Ping(Mode, Result));
    // Copied before the list is cleared, because the checks below still need the text.
    const std::vector<std::string> Violations = zadirsim::ProtocolViolations();
    zadirsim::ClearProtocolViolations();
    QCOMPARE(int(Violations.size()), 1);
    QVERIFY2(QString::fromStdString(Violations[0]).contains("sub-command 8"), Violations[0].c_str());
    QVERIFY(KDLL_PWMDAC_FrontTransmission(false, Result));
    QVERIFY(KDLL_PWMDAC_Ping(Mode, Result));
    QCOMPARE(Mode, pwmApplication);

    // The application takes no data.
    QVERIFY(!KDLL_PWMDAC_SetAddressInfo(false, true, 0, Result));
    QCOMPARE(Result, QString("Fail"));
    // While the board refuses, the switch reports failure and the ping still finds the
    // application, so a failed switch leaves the mode as it was.
    zadirsim::SetBoardRefusesBootloader(Id(), true);
    QVERIFY(!KDLL_PWMDAC_SwitchToBootloader(Result));
    QCOMPARE(Result, QString("PWMDAC not in bootloader mode"));
    QVERIFY(KDLL_PWMDAC_Ping(Mode, Result));
    QCOMPARE(Mode, pwmApplication);

    zadirsim::SetBoardRefusesBootloader(Id(), false);
    QVERIFY(KDLL_PWMDAC_SwitchToBootloader(Result));
    QVERIFY(KDLL_PWMDAC_Ping(Mode, Result));
    QCOMPARE(Mode, pwmBootloader);
    QCOMPARE(Result, QString("1"));
    QVERIFY(KDLL_PWMDAC_SetAddressInfo(false, true, 0, Result));

    // The flag picks where the board starts: true leads to the application, false back to the
    // bootloader.
    QVERIFY(KDLL_PWMDAC_Reboot(true, Result));
    QCOMPARE(Result, QString("1"));
    QVERIFY(KDLL_PWMDAC_Ping(Mode, Result));
    QCOMPARE(Mode, pwmApplication);
    QVERIFY(KDLL_PWMDAC_Reboot(false, Result));
    QVERIFY(KDLL_PWMDAC_Ping(Mode, Result));
    QCOMPARE(Mode, pwmBootloader);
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
    // Index 20 is the first byte of the second block sent below.
    QTest::newRow("DSP, read-back corrupted") << false << -1 << 20 << false;
}

void TestSimModel::boardDataTransfer() {
    QFETCH(bool, controller);
    QFETCH(int, differAt);
    QFETCH(int, corruptAt);
    QFETCH(bool, verified);
    // The board has to start in its bootloader, since its application takes no data.
    QVERIFY(Attach(WithBoard(true)));
    const uint32_t Address = 0x1F000;
    TOperandArray Data(33);
    // Gives 1, 4, 7 up to 97, values that are all different and never 0xFF, so shifted, repeated
    // or unwritten bytes show up in the comparison.
    for (int I = 0; I < 33; ++I)
        Data[size_t(I)] = uint8_t(3 * I + 1);
    const Memory Written = controller ? Memory::BoardController : Memory::BoardDsp;
    const Memory Other = controller ? Memory::BoardDsp : Memory::BoardController;

    QString Result;
    // Two blocks after one address: the board's address runs on.
    QVERIFY(KDLL_PWMDAC_SetAddressInfo(false, controller, Address, Result));
    // The 20 bytes fill 0x1F000 to 0x1F013, so the next 13 must land from 0x1F014 on without a new
    // address.
    QVERIFY(KDLL_PWMDAC_SendData(false, TOperandArray(Data.begin(), Data.begin() + 20), 20, Result));
    QVERIFY(KDLL_PWMDAC_SendData(false, TOperandArray(Data.begin() + 20, Data.end()), 13, Result));
    QCOMPARE(zadirsim::ReadMemory(Id(), Written, Address, 33), Data);
    // The same addresses in the other memory are still erased, which proves that the controller
    // flag selects the target.
    QCOMPARE(zadirsim::ReadMemory(Id(), Other, Address, 33), std::vector<uint8_t>(33, 0xFF));

    if (corruptAt >= 0)
        zadirsim::CorruptReadBack(Id(), Written, Address + uint32_t(corruptAt));
    TOperandArray Expected = Data;
    // Flips a single bit, the smallest difference verification has to notice.
    if (differAt >= 0)
        Expected[size_t(differAt)] ^= 0x01;
    // The address must be set again: after 33 bytes the board's own address has moved on to
    // 0x1F021. The first argument now selects verifying instead of writing.
    QVERIFY(KDLL_PWMDAC_SetAddressInfo(true, controller, Address, Result));
    QCOMPARE(KDLL_PWMDAC_SendData(true, Expected, 33, Result), verified);
    QVERIFY(Result.endsWith(verified ? "\rSucces" : "\rFail"));
    // Verifying changes nothing.
    QCOMPARE(zadirsim::ReadMemory(Id(), Written, Address, 33), Data);
}

void TestSimModel::boardVersionTexts() {
    QVERIFY(Attach(WithBoard(false)));
    QString Result;
    // Erased memory reads as no text.
    QVERIFY(KDLL_PWMDAC_ReadPwmDacVersion(1, Result));
    QCOMPARE(Result, QString());

    zadirsim::WriteMemory(Id(), Memory::BoardController, PwmDacControllerVersionAddress,
                          PwmDacVersionBlock("P001.02.003"));
    // The DSP version text also lies in the controller's memory, not in the DSP's; the number
    // passed to the read, 1 or 2, picks between the two texts.
    zadirsim::WriteMemory(Id(), Memory::BoardController, PwmDacDspVersionAddress,
                          PwmDacVersionBlock("W004.05.006abcde"));
    QVERIFY(KDLL_PWMDAC_ReadPwmDacVersion(1, Result));
    QCOMPARE(Result, QString("P001.02.003"));
    QVERIFY(KDLL_PWMDAC_ReadPwmDacVersion(2, Result));
    QCOMPARE(Result, QString("W004.05.006abcde"));
}

void TestSimModel::corruptedReadBack() {
    QVERIFY(Attach(Module(true)));
    QString Result;
    const TOperandArray Entry = {'C', '0', '0', '1'};
    QVERIFY(KDLL_WriteDeviceData(false, 0xF00040, 4, Entry, Result));
    // Corruption inverts the byte on its way out and leaves the stored one alone. '0' is 0x30 and
    // reads as 0xCF, while ReadMemory still returns the entry as written.
    zadirsim::CorruptReadBack(Id(), Memory::Controller, 0xF00041);
    zadirsim::CorruptReadBack(Id(), Memory::ExternalFlash, 0x100);

    TOperandArray Data(4);
    QVERIFY(KDLL_ReadDeviceData(false, 0xF00040, 4, Data, Result));
    QCOMPARE(Data, TOperandArray({'C', uint8_t(~'0'), '0', '1'}));
    QCOMPARE(zadirsim::ReadMemory(Id(), Memory::Controller, 0xF00040, 4), Entry);
    // Erased flash holds 0xFF, which inverts to 0x00; the neighbour at 0x101 stays 0xFF, so one
    // address is affected.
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
    // The module answers two commands and is gone for the third. That one fails and is missing
    // from the received list, which ends with the 0x02 and 0x06 of the first two.
    zadirsim::LeaveBusAfterCommands(Id(), 2, comesBack ? 400 : zadirsim::kLeaveForever);
    QList<int> Events;
    FRig.Driver().SetAttachDetachEvent(
        [&Events](TSignalAttachedDetached e, const QString&, const QString&) { Events << e; });

    QString Result;
    QVERIFY(KDLL_AskDeviceInfo(Result));
    QVERIFY(KDLL_ProgramComplete(Result));
    QVERIFY(!KDLL_AskDeviceInfo(Result));
    QCOMPARE(zadirsim::ReceivedCommands(Id()), std::vector<uint8_t>({0x02, 0x06}));
    QCOMPARE(FRig.WaitAttached(true, 2000), comesBack);
    // The detach is expected in both rows and must come before any new attach; without a return
    // the list ends there.
    QCOMPARE(Events, comesBack ? QList<int>({sadDetached, sadAttached}) : QList<int>({sadDetached}));
    QCOMPARE(KDLL_AskDeviceInfo(Result), comesBack);
    // It comes back as it left.
    QCOMPARE(zadirsim::State(Id()).bootloader, false);
}

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    // hidapi is set up before the first test attaches a module and shut down after the last
    // cleanup has released the rig.
    hid_init();
    TestSimModel Test;
    const int Result = QTest::qExec(&Test, argc, argv);
    hid_exit();
    // The exit code passes through the violation check, which is why boardModes clears the
    // violation it provokes on purpose.
    return FailOnProtocolViolations(Result);
}

#include "test_simmodel.moc"
