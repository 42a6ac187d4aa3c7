// The bootloader and PWM DAC relay command functions against the simulated module.
#include "device/KorvoCommands.h"
#include "device/KorvoDriver.h"
#include "device/PwmDacCommands.h"
#include "sim/SimControl.h"
#include "tests/commands/ModuleRig.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <hidapi.h>
#include <limits>
#include <map>

namespace {

using Call = std::function<bool(QString&)>;
using Frames = QList<QByteArray>;
// Frame position -> byte of an answer.
using Positions = std::map<int, int>;

// A frame as BufferOut holds it: report number 0, then the given bytes from position 1, zeros behind.
QByteArray Frame(std::initializer_list<int> fromPosition1, const TOperandArray& tail = {}) {
    // The index in the array is the frame position, so index 0 stays the report number.
    // Frame({0x0A, 7}) gives 00 0A 07 and zeros up to KorvoReportSize. The given bytes and the
    // tail together must fit behind position 0.
    QByteArray Frame(KorvoReportSize, '\0');
    int At = 1;
    for (int B : fromPosition1)
        Frame[At++] = char(B);
    for (uint8_t B : tail)
        Frame[At++] = char(B);
    return Frame;
}

// Neighbouring bytes differ, so a payload that is shifted or cut shows up in a frame comparison.
// Counting(3, 0x40) gives 40 41 42; the cast makes values above 255 wrap to 0.
TOperandArray Counting(int count, int first = 1) {
    TOperandArray Bytes;
    for (int I = 0; I < count; ++I)
        Bytes.push_back(uint8_t(first + I));
    return Bytes;
}

// Copies each written report into a QByteArray, so that the result can be compared with the rows
// built by Frame() and outlives the simulator's own list.
Frames Sent(zadirsim::ModuleId id) {
    Frames Frames;
    for (const auto& Report : zadirsim::WrittenReports(id))
        Frames << QByteArray(reinterpret_cast<const char*>(Report.data()), int(Report.size()));
    return Frames;
}

// The mode characters (position 8) of the relay frames sent.
QByteArray RelayModes(zadirsim::ModuleId id) {
    // Position 1 holds the command code and only 0x10, the relay code, is counted. A switch-on
    // followed by one status query therefore reads as "E?".
    QByteArray Modes;
    for (const auto& Report : zadirsim::WrittenReports(id))
        if (Report[1] == 0x10)
            Modes.append(char(Report[8]));
    return Modes;
}

// A Durnic module whose board waits in its bootloader with the front transmission off.
zadirsim::ModuleConfig BoardInBootloader() {
    // Fields not set here keep the defaults of ModuleConfig; the two flags are the ones in which
    // this module differs from BoardRunning().
    zadirsim::ModuleConfig Config;
    Config.serial = L"ZD120001";
    Config.boardBootloader = true;
    Config.frontTransmission = false;
    return Config;
}

// A Durnic module as it runs normally: board application, front transmission on.
zadirsim::ModuleConfig BoardRunning() {
    // The board and front state are the defaults of ModuleConfig, so changing those defaults
    // changes what the tests using this module start from.
    zadirsim::ModuleConfig Config;
    Config.serial = L"ZD120001";
    return Config;
}

// Has to stay the exact text that the 58-byte write in FailOnce() produces; resultTextOnSuccess
// checks that before it relies on it.
const QString kRefusedText = "!Length 58 exceeds 57 bytes";

// Leaves a known failure text as the driver's last text, without sending anything.
void FailOnce() {
    // A length of 58 is one above the limit, so the write is refused before a frame goes out. The
    // text is kept by the driver, so call this after Attach(); the local copy is thrown away.
    QString Text;
    KDLL_WriteDeviceData(false, 0, 58, TOperandArray(58, 0), Text);
}

} // namespace

// The data columns carry these types through Qt's meta type system, and the macro has to stand
// outside the unnamed namespace. Frames needs no such line, because Qt knows QList<QByteArray>
// already.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Positions)

class TestCommands : public QObject {
    Q_OBJECT

private:
    // Owns the driver and the simulated module of the current row; FDriver and FId below are only
    // shortcuts into it.
    TModuleRig FRig;
    // Borrowed from FRig: valid from Attach() until cleanup() releases the rig. Tests that do not
    // call Attach() must not use it.
    TKorvoUSBDriver* FDriver = nullptr;
    zadirsim::ModuleId FId = 0;

    // The shortcuts are set even when attaching failed, because the rig creates its driver in
    // either case. False means that the driver did not report the module within the rig's 3000 ms,
    // so callers wrap this in QVERIFY.
    bool Attach(const zadirsim::ModuleConfig& config) {
        // Has to come first: it destroys the previous driver and plugs a new module, so a pointer
        // or id taken earlier would belong to the old ones.
        const bool Attached = FRig.Attach(config);
        FDriver = &FRig.Driver();
        FId = FRig.Id();
        return Attached;
    }

    // The next answer of the module is replaced by a report with these bytes at these frame positions.
    void ReplaceNextAnswer(uint8_t code, const Positions& positions) {
        // A report here has no report number in front, so frame position p is index p - 1. The
        // code lands at position 1, and {2, 200} sets Report[1] to 200. Positions must lie between
        // 1 and kReportSize.
        std::vector<uint8_t> Report(zadirsim::kReportSize, 0);
        Report[0] = code;
        for (const auto& [position, value] : positions)
            Report[size_t(position - 1)] = uint8_t(value);
        // The module's own answer is discarded, otherwise it would arrive first and end the
        // command before the injected report.
        zadirsim::DropAnswers(FId, 1);
        // A local copy lets the lambda capture the id by value instead of the test object.
        const zadirsim::ModuleId Id = FId;
        // The timer fires only while this thread processes events, which happens while the command
        // waits for its answer. Call the command directly after this method: the 30 ms are there
        // for its request to go out before the report arrives.
        QTimer::singleShot(30, [Id, Report] { zadirsim::InjectReport(Id, Report); });
    }

private slots:
    // Qt Test runs this before every test function and every data row, so no row inherits modules,
    // stuck states or dropped answers from the one before.
    void init() {
        zadirsim::Reset();
        // A global setting of the command code, set again for each row so that the timing checks
        // start from the same value.
        CommandDelayMs = 5;
    }
    // Runs after a failed row too, where QVERIFY or QCOMPARE has left the test function early. The
    // rig destroys the driver before it resets the simulator, so the driver never outlives its
    // module.
    void cleanup() { FRig.Release(); }

    // For each pair Qt Test calls the _data slot once to fill the table and then the test slot
    // once per row, with init() and cleanup() around each. The names must match apart from the
    // _data suffix.
    void requestFrames_data();
    void requestFrames();
    void refusedRequestsSendNothing_data();
    void refusedRequestsSendNothing();
    void noModuleSendsNothing_data();
    void noModuleSendsNothing();
    void resultTextOnSuccess_data();
    void resultTextOnSuccess();
    void answerDecoding_data();
    void answerDecoding();
    void readFillsInPlace();
    void readLongFromBuffer_data();
    void readLongFromBuffer();
    void relayDecodersOnShortBuffers();
    void timeouts_data();
    void timeouts();
    void frontTransmission_data();
    void frontTransmission();
    void restartCommands_data();
    void restartCommands();
    void writePwmDacVersion_data();
    void writePwmDacVersion();
};

// Each row pairs one call with the complete list of frames it must send, in order. The calls also
// have to succeed against a board in its bootloader, so their arguments are chosen to be accepted
// by the simulated module.
void TestCommands::requestFrames_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<Frames>("frames");

    // A sign page, the longest write and the longest relay block: one byte more than 57 or 33 is
    // refused, as the rows of refusedRequestsSendNothing show.
    const TOperandArray Page = Counting(32, 0x40);
    const TOperandArray Full = Counting(57);
    const TOperandArray Block = Counting(33, 0xA0);

    // Functions that take nothing but the result text already have the signature of Call and need
    // no lambda.
    QTest::newRow("query") << Call(KDLL_AskDeviceInfo) << Frames{Frame({0x02})};
    QTest::newRow("erase application") << Call(KDLL_EraseApplication) << Frames{Frame({0x04})};
    // The address goes out low byte first, 0x12345 as 45 23 01. Position 5 is not a fourth address
    // byte but selects the memory, FF for external and 00 for internal; the length follows at
    // position 6.
    QTest::newRow("write external 0x12345") << Call([](QString& r) {
        return KDLL_WriteDeviceData(true, 0x12345, 3, {0xAA, 0xBB, 0xCC}, r);
    }) << Frames{Frame({0x05, 0x45, 0x23, 0x01, 0xFF, 3, 0xAA, 0xBB, 0xCC})};
    // 58 bytes are passed with a length of 57, so the trailing EE must not appear. Of the address
    // 0x7AF00040 only the low 24 bits are sent, as 40 00 F0; 7A gives way to the memory byte 00.
    QTest::newRow("write 57 bytes, extra data and address bits left out") << Call([Full](QString& r) {
        TOperandArray More = Full;
        More.push_back(0xEE);
        return KDLL_WriteDeviceData(false, 0x7AF00040, 57, More, r);
    }) << Frames{Frame({0x05, 0x40, 0x00, 0xF0, 0x00, 57}, Full)};
    QTest::newRow("program complete") << Call(KDLL_ProgramComplete) << Frames{Frame({0x06})};
    QTest::newRow("read internal") << Call([](QString& r) {
        TOperandArray Data(32);
        return KDLL_ReadDeviceData(false, 0x1000, 32, Data, r);
    }) << Frames{Frame({0x07, 0x00, 0x10, 0x00, 0x00, 32})};
    // 0x7FFD0 becomes D0 FF 07, followed by FF for external memory and the length 48. A read
    // request carries no data bytes.
    QTest::newRow("read external") << Call([](QString& r) {
        TOperandArray Data(48);
        return KDLL_ReadDeviceData(true, 0x7FFD0, 48, Data, r);
    }) << Frames{Frame({0x07, 0xD0, 0xFF, 0x07, 0xFF, 48})};
    // The first argument goes out last, at position 7, behind the address and the length: 4096 is
    // 0x1000 and becomes 00 10 00 00, then length 0, then 0.
    QTest::newRow("sign start") << Call([](QString& r) { return KDLL_SignFlash(0, 4096, 0, {}, r); })
                                << Frames{Frame({0x09, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00})};
    QTest::newRow("sign page") << Call([Page](QString& r) { return KDLL_SignFlash(1, 0, 32, Page, r); })
                               << Frames{Frame({0x09, 0, 0, 0, 0, 32, 1}, Page)};
    // Unlike write and read, sign sends all four address bytes, so position 5 holds 12 here and
    // not a memory selector.
    QTest::newRow("sign with a 32-bit address")
        << Call([](QString& r) { return KDLL_SignFlash(2, 0x12345678, 0, {}, r); })
        << Frames{Frame({0x09, 0x78, 0x56, 0x34, 0x12, 0, 2})};
    QTest::newRow("erase external block")
        << Call([](QString& r) { return KDLL_EraseExternalFlashBlock(7, r); }) << Frames{Frame({0x0A, 7})};
    // Only the variant without the flag is checked here; with the flag set the module restarts,
    // which restartCommands covers.
    QTest::newRow("reset without its flag")
        << Call([](QString& r) { return KDLL_ResetDevice(false, r); }) << Frames{Frame({0x08, 0})};

    // Relay command 7 at position 7 carries its mode at position 8: 'E' switches on, 'D' off and
    // '?' asks for the status. Switching on is followed by one status query.
    QTest::newRow("front on") << Call([](QString& r) {
        return KDLL_PWMDAC_FrontTransmission(true, r);
    }) << Frames{Frame({0x10, 0, 0, 0, 0, 0, 7, 'E'}), Frame({0x10, 0, 0, 0, 0, 0, 7, '?'})};
    // Switching off sends the pair of 'D' and '?' twice, even though this module has its front off
    // from the start and the first status already confirms it.
    QTest::newRow("front off") << Call([](QString& r) { return KDLL_PWMDAC_FrontTransmission(false, r); })
                               << Frames{Frame({0x10, 0, 0, 0, 0, 0, 7, 'D'}),
                                         Frame({0x10, 0, 0, 0, 0, 0, 7, '?'}),
                                         Frame({0x10, 0, 0, 0, 0, 0, 7, 'D'}),
                                         Frame({0x10, 0, 0, 0, 0, 0, 7, '?'})};
    QTest::newRow("board bootloader")
        << Call(KDLL_PWMDAC_SwitchToBootloader) << Frames{Frame({0x10, 0, 0, 0, 0, 0, 6})};
    // The flag picks between two relay commands, 3 for the application and 5 for the bootloader,
    // instead of being sent as a value.
    QTest::newRow("reboot into application") << Call([](QString& r) { return KDLL_PWMDAC_Reboot(true, r); })
                                             << Frames{Frame({0x10, 0, 0, 0, 0, 0, 3})};
    QTest::newRow("reboot into bootloader") << Call([](QString& r) { return KDLL_PWMDAC_Reboot(false, r); })
                                            << Frames{Frame({0x10, 0, 0, 0, 0, 0, 5})};
    QTest::newRow("controller version")
        << Call([](QString& r) { return KDLL_PWMDAC_ReadPwmDacVersion(1, r); })
        << Frames{Frame({0x10, 1, 0, 0, 0, 0, 8})};
    QTest::newRow("DSP version") << Call([](QString& r) { return KDLL_PWMDAC_ReadPwmDacVersion(2, r); })
                                 << Frames{Frame({0x10, 2, 0, 0, 0, 0, 8})};
    // A ping is the version request, relay command 8, with 3 at position 2 where 1 asks for the
    // controller and 2 for the DSP.
    QTest::newRow("ping") << Call([](QString& r) {
        TPWMDACActive Mode = pwmNone;
        return KDLL_PWMDAC_Ping(Mode, r);
    }) << Frames{Frame({0x10, 3, 0, 0, 0, 0, 8})};
    // The first argument chooses 'V' for verify or 'W' for write, the second the target at
    // position 5, 00 for the controller and FF for the DSP. 0x1E1A0 goes out as A0 E1 01.
    QTest::newRow("verify address, controller")
        << Call([](QString& r) { return KDLL_PWMDAC_SetAddressInfo(true, true, 0x1E1A0, r); })
        << Frames{Frame({0x10, 0xA0, 0xE1, 0x01, 0x00, 0, 1, 'V'})};
    // 0x99123456 is cut to 24 bits, 56 34 12; the 99 is replaced by the target byte FF.
    QTest::newRow("write address, DSP, top byte dropped")
        << Call([](QString& r) { return KDLL_PWMDAC_SetAddressInfo(false, false, 0x99123456, r); })
        << Frames{Frame({0x10, 0x56, 0x34, 0x12, 0xFF, 0, 1, 'W'})};
    // The count stands at position 6 and the data starts at position 9, behind the relay command
    // and its mode.
    QTest::newRow("write 33 data bytes")
        << Call([Block](QString& r) { return KDLL_PWMDAC_SendData(false, Block, 33, r); })
        << Frames{Frame({0x10, 0, 0, 0, 0, 33, 2, 'W'}, Block)};
    // The count is 3, so the fourth byte, 12, must not be sent. The three FF match memory that was
    // never written, which lets the verify succeed as requestFrames demands.
    QTest::newRow("verify 3 of 4 data bytes against erased memory") << Call([](QString& r) {
        return KDLL_PWMDAC_SendData(true, {0xFF, 0xFF, 0xFF, 0x12}, 3, r);
    }) << Frames{Frame({0x10, 0, 0, 0, 0, 3, 2, 'V', 0xFF, 0xFF, 0xFF})};
    // All four address bytes are sent, from position 3 on. The flag at position 2 is 1 when set
    // and 2 when clear, never 0.
    QTest::newRow("read data, flag set")
        << Call([](QString& r) { return KDLL_PWMDAC_ReadData(true, 0x11223344, r); })
        << Frames{Frame({0x10, 1, 0x44, 0x33, 0x22, 0x11, 9})};
    QTest::newRow("read data, flag clear")
        << Call([](QString& r) { return KDLL_PWMDAC_ReadData(false, 5, r); })
        << Frames{Frame({0x10, 2, 5, 0, 0, 0, 9})};
    // Each character takes two bytes, the low one first, so "1.0" fills bytes 0 to 5 as '1' 0 '.'
    // 0 '0' 0. The version area is 32 bytes and goes out as two blocks of 16; the second block is
    // all zeros here.
    TOperandArray Version(16, 0);
    Version[0] = '1';
    Version[2] = '.';
    Version[4] = '0';
    // Four frames: the version address 0x1E1C0, the two blocks, and address 0 to close the
    // transfer. Position 5 is 00 in both address frames although the version belongs to the DSP.
    QTest::newRow("write DSP version 1.0")
        << Call([](QString& r) { return KDLL_PWMDAC_WritePwmDacVersion(2, "1.0", r); })
        << Frames{Frame({0x10, 0xC0, 0xE1, 0x01, 0x00, 0, 1, 'W'}),
                  Frame({0x10, 0, 0, 0, 0, 16, 2, 'W'}, Version), Frame({0x10, 0, 0, 0, 0, 16, 2, 'W'}),
                  Frame({0x10, 0, 0, 0, 0, 0, 1, 'W'})};
}

// Runs the call against a fresh module, which has no earlier frames in its list, and compares
// everything it received.
void TestCommands::requestFrames() {
    QFETCH(Call, call);
    QFETCH(Frames, frames);
    QVERIFY(Attach(BoardInBootloader()));

    QString Result;
    QVERIFY2(call(Result), qPrintable(Result));
    // The frames of the switch-on are all this row asks about; the board it reaches waits in its
    // bootloader, which a real run never does to it.
    if (QTest::currentDataTag() == QByteArray("front on"))
        zadirsim::ClearProtocolViolations();
    const Frames SentFrames = Sent(FId);
    // A differing count ends the test here, which keeps the indexing in the loop within both
    // lists. The frames are compared as hex so that a failure shows readable bytes.
    QCOMPARE(SentFrames.size(), frames.size());
    for (int I = 0; I < frames.size(); ++I)
        QCOMPARE(SentFrames[I].toHex(' '), frames[I].toHex(' '));
}

// Each row breaks exactly one rule, either a length limit or the data being shorter than the
// length, and names the full text expected for it.
void TestCommands::refusedRequestsSendNothing_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("text");

    QTest::newRow("write 58 bytes") << Call([](QString& r) {
        return KDLL_WriteDeviceData(false, 0, 58, TOperandArray(58, 0), r);
    }) << "!Length 58 exceeds 57 bytes";
    // 48 is within the limit of 57, so this reaches the second rule: a length may not exceed the
    // data at hand.
    QTest::newRow("write fewer bytes than the length")
        << Call([](QString& r) { return KDLL_WriteDeviceData(true, 0, 48, TOperandArray(47, 0), r); })
        << "!Only 47 data bytes for a length of 48";
    // The call must return false, so the lambda turns a changed buffer into true. The row passes
    // only when the read is refused and all 58 bytes still hold 11.
    QTest::newRow("read 58 bytes") << Call([](QString& r) {
        TOperandArray Data(58, 0x11);
        const bool Ok = KDLL_ReadDeviceData(false, 0, 58, Data, r);
        return Ok || Data != TOperandArray(58, 0x11);
    }) << "!Length 58 exceeds 57 bytes";
    // Sign allows one byte less than write: its header fills positions 1 to 7 instead of 1 to 6,
    // because the first argument is sent as well.
    QTest::newRow("sign 57 bytes") << Call([](QString& r) {
        return KDLL_SignFlash(1, 0, 57, TOperandArray(57, 0), r);
    }) << "!Length 57 exceeds 56 bytes";
    QTest::newRow("sign fewer bytes than the length")
        << Call([](QString& r) { return KDLL_SignFlash(1, 0, 32, TOperandArray(31, 0), r); })
        << "!Only 31 data bytes for a length of 32";
    QTest::newRow("send 34 bytes") << Call([](QString& r) {
        return KDLL_PWMDAC_SendData(false, TOperandArray(34, 0), 34, r);
    }) << "!Count 34 outside 0 to 33 bytes";
    // The count is signed, so a negative one reaches the check as -1 and is refused by the lower
    // bound.
    QTest::newRow("send a negative count")
        << Call([](QString& r) { return KDLL_PWMDAC_SendData(false, TOperandArray(4, 0), -1, r); })
        << "!Count -1 outside 0 to 33 bytes";
    QTest::newRow("send more than the data holds")
        << Call([](QString& r) { return KDLL_PWMDAC_SendData(true, TOperandArray(16, 0), 17, r); })
        << "!Only 16 data bytes for a count of 17";
}

// A refusal must show in the returned text and in the driver's last result alike, with no frame
// written and no command left active.
void TestCommands::refusedRequestsSendNothing() {
    QFETCH(Call, call);
    QFETCH(QString, text);
    QVERIFY(Attach(BoardInBootloader()));

    QString Result;
    QVERIFY(!call(Result));
    QCOMPARE(Result, text);
    QVERIFY(zadirsim::WrittenReports(FId).empty());
    QCOMPARE(FDriver->LastCommandExecutedResultStr(), text);
    QVERIFY(!FDriver->LastCommandExecutedResult());
    QVERIFY(!FDriver->CommandActive());
    // The refusal leaves the driver free for the next command.
    QVERIFY(KDLL_AskDeviceInfo(Result));
}

// The arguments are short and valid, so that the absent device is the reason for the refusal. Rows
// with an output argument turn a changed value into true, which the test rejects.
void TestCommands::noModuleSendsNothing_data() {
    QTest::addColumn<Call>("call");

    QTest::newRow("query") << Call(KDLL_AskDeviceInfo);
    QTest::newRow("erase application") << Call(KDLL_EraseApplication);
    QTest::newRow("write") << Call([](QString& r) { return KDLL_WriteDeviceData(false, 0, 1, {0}, r); });
    QTest::newRow("program complete") << Call(KDLL_ProgramComplete);
    QTest::newRow("read") << Call([](QString& r) {
        TOperandArray Data(1, 0x5A);
        return KDLL_ReadDeviceData(false, 0, 1, Data, r) || Data[0] != 0x5A;
    });
    QTest::newRow("reset") << Call([](QString& r) { return KDLL_ResetDevice(true, r); });
    QTest::newRow("sign") << Call([](QString& r) { return KDLL_SignFlash(0, 0x1000, 0, {}, r); });
    QTest::newRow("erase block") << Call([](QString& r) { return KDLL_EraseExternalFlashBlock(0, r); });
    QTest::newRow("switch") << Call(KDLL_SwitchToBootloader);
    QTest::newRow("front") << Call([](QString& r) { return KDLL_PWMDAC_FrontTransmission(false, r); });
    QTest::newRow("board bootloader") << Call(KDLL_PWMDAC_SwitchToBootloader);
    QTest::newRow("reboot") << Call([](QString& r) { return KDLL_PWMDAC_Reboot(true, r); });
    QTest::newRow("version") << Call([](QString& r) { return KDLL_PWMDAC_ReadPwmDacVersion(1, r); });
    // With nothing sent, the mode must stay as the caller set it. An unanswered ping is different:
    // it sets pwmNone, as the ping row of timeouts requires.
    QTest::newRow("ping") << Call([](QString& r) {
        TPWMDACActive Mode = pwmApplication;
        return KDLL_PWMDAC_Ping(Mode, r) || Mode != pwmApplication;
    });
    QTest::newRow("address") << Call(
        [](QString& r) { return KDLL_PWMDAC_SetAddressInfo(false, true, 0, r); });
    QTest::newRow("send data") << Call([](QString& r) { return KDLL_PWMDAC_SendData(false, {1}, 1, r); });
    QTest::newRow("read data") << Call([](QString& r) { return KDLL_PWMDAC_ReadData(true, 0, r); });
    QTest::newRow("write version") << Call(
        [](QString& r) { return KDLL_PWMDAC_WritePwmDacVersion(1, "P1", r); });
}

// Covers two states with different texts: first no driver exists at all, then a driver exists but
// has not attached the plugged module.
void TestCommands::noModuleSendsNothing() {
    QFETCH(Call, call);
    QString Result;
    // cleanup() of the previous row has destroyed its driver, and this test does not call
    // Attach(), so the command functions find none.
    QVERIFY(!call(Result));
    QCOMPARE(Result, QString("!USB not initialised (dll.connect() not called?)"));

    // Plugged but never opened: the driver does not have it.
    auto Config = BoardInBootloader();
    // The module is present in the simulator but opening it fails, so the driver stays without a
    // device.
    Config.openable = false;
    const auto Id = zadirsim::Plug(Config);
    // A local driver instead of the rig, whose Attach() would wait its full 3000 ms for an
    // attachment that cannot happen. The command functions find this driver without it being
    // passed to them.
    TKorvoUSBDriver Driver;
    Driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    // Lets the event loop run for 20 ms, so that the driver has had time to attach before the
    // refusal is checked.
    QTest::qWait(20);
    QVERIFY(!call(Result));
    QCOMPARE(Result, QString("!No device attached"));
    QCOMPARE(Driver.LastCommandExecutedResultStr(), Result);
    QVERIFY(zadirsim::WrittenReports(Id).empty());
}

// The text column is what a successful command leaves behind after an earlier failure: either the
// old failure text or an empty one. Success must therefore be read from the return value, not from
// the text.
void TestCommands::resultTextOnSuccess_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("text");

    // The answered bootloader commands end with the text of the command before them.
    QTest::newRow("query") << Call(KDLL_AskDeviceInfo) << kRefusedText;
    QTest::newRow("write") << Call([](QString& r) { return KDLL_WriteDeviceData(true, 0, 1, {0}, r); })
                           << kRefusedText;
    QTest::newRow("program complete") << Call(KDLL_ProgramComplete) << kRefusedText;
    QTest::newRow("read") << Call([](QString& r) {
        TOperandArray Data(4);
        return KDLL_ReadDeviceData(true, 0, 4, Data, r);
    }) << kRefusedText;
    QTest::newRow("sign") << Call([](QString& r) { return KDLL_SignFlash(0, 0x1000, 0, {}, r); })
                          << kRefusedText;
    QTest::newRow("erase block") << Call([](QString& r) { return KDLL_EraseExternalFlashBlock(3, r); })
                                 << kRefusedText;
    // The erase empties that text first.
    QTest::newRow("erase application") << Call(KDLL_EraseApplication) << QString();
    // The relay commands have texts of their own.
    QTest::newRow("address") << Call([](QString& r) { return KDLL_PWMDAC_SetAddressInfo(false, true, 0, r); })
                             << QString();
    QTest::newRow("board bootloader") << Call(KDLL_PWMDAC_SwitchToBootloader) << QString();
    QTest::newRow("front off") << Call([](QString& r) { return KDLL_PWMDAC_FrontTransmission(false, r); })
                               << QString();
}

void TestCommands::resultTextOnSuccess() {
    QFETCH(Call, call);
    QFETCH(QString, text);
    QVERIFY(Attach(BoardInBootloader()));

    // Has to run between Attach() and the call: it needs the driver, and the command under test
    // must directly follow the failure. The next check makes sure that the old text is really
    // there.
    FailOnce();
    QCOMPARE(FDriver->LastCommandExecutedResultStr(), kRefusedText);
    // A start value that no row expects, so a command that never wrote its result would be noticed
    // even where the expected text is empty.
    QString Result = "untouched";
    QVERIFY(call(Result));
    QCOMPARE(Result, text);
    QCOMPARE(FDriver->LastCommandExecutedResultStr(), text);
    QVERIFY(FDriver->LastCommandExecutedResult());
}

// The code column goes to position 1 of the injected report and the answer column fills further
// positions; all others are zero. The pattern is a regular expression because some texts contain a
// measured time.
void TestCommands::answerDecoding_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("code");
    QTest::addColumn<Positions>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("pattern"); // whole ResultStr

    // Escapes the text so that its dots match only dots.
    const auto Exact = [](const QString& text) { return QRegularExpression::escape(text); };
    // Folds the decoded mode into the one text a row can check: with a wrong mode the result
    // becomes for example "mode 2", which does not match the expected digit and appears in the
    // failure message.
    const auto Ping = [](TPWMDACActive expected) {
        return Call([expected](QString& r) {
            TPWMDACActive Mode = pwmApplication;
            const bool Ok = KDLL_PWMDAC_Ping(Mode, r);
            if (Mode != expected)
                r = QString("mode %1").arg(int(Mode));
            return Ok;
        });
    };
    const Call ControllerVersion = [](QString& r) { return KDLL_PWMDAC_ReadPwmDacVersion(1, r); };
    // Builds an answer with status 1 at position 2 and the bytes from position first on. Text(5,
    // "\x07") gives {2: 1, 5: 7}. The cast keeps bytes above 7F positive.
    const auto Text = [](int first, const QByteArray& bytes) {
        Positions Positions{{2, 1}};
        for (int I = 0; I < bytes.size(); ++I)
            Positions[first + I] = uint8_t(bytes[I]);
        return Positions;
    };

    // 7 is none of the known modes, yet the ping succeeds: the mode becomes pwmNone and the number
    // is still returned as text.
    QTest::newRow("ping 7: no mode") << Ping(pwmNone) << 0x10 << Text(5, "\x07") << true << "7";
    QTest::newRow("ping 1: bootloader") << Ping(pwmBootloader) << 0x10 << Text(5, "\x01") << true << "1";
    QTest::newRow("ping 2: application") << Ping(pwmApplication) << 0x10 << Text(5, "\x02") << true << "2";
    // The explicit size of 15 is needed because a plain literal would end at its zero byte. The
    // text must stop at that zero, leaving out the Z, and lose the two blanks in front.
    QTest::newRow("version between blanks")
        << ControllerVersion << 0x10 << Text(5, QByteArray("  P001.02.003\0Z", 15)) << true << "P001.02.003";
    // 19 letters are answered but the version field covers only positions 5 to 20, so the text
    // ends with the 16th letter, P.
    QTest::newRow("version without a zero byte")
        << ControllerVersion << 0x10 << Text(5, "ABCDEFGHIJKLMNOPQRS") << true << "ABCDEFGHIJKLMNOP";
    // The tab, 01, CR and LF disappear, while byte E9 is read as Latin-1 and becomes U+00E9.
    QTest::newRow("version with control characters and a Latin-1 letter")
        << ControllerVersion << 0x10 << Text(5, "\t\x01W1.0\xE9\r\n") << true << Exact("W1.0\u00E9");
    QTest::newRow("empty version") << ControllerVersion << 0x10 << Text(5, "") << true << "";
    // The status is returned as a decimal number, and 200 does not count as a failure.
    QTest::newRow("reboot status") << Call([](QString& r) { return KDLL_PWMDAC_Reboot(true, r); }) << 0x10
                                   << Positions{{2, 200}} << true << "200";
    QTest::newRow("board refuses its bootloader")
        << Call(KDLL_PWMDAC_SwitchToBootloader) << 0x10 << Positions{{2, 0}} << false
        << "PWMDAC not in bootloader mode";
    // Only status 0 is a refusal for this command, so 9 succeeds just as 1 would.
    QTest::newRow("board bootloader, any status but 0")
        << Call(KDLL_PWMDAC_SwitchToBootloader) << 0x10 << Positions{{2, 9}} << true << "";
    QTest::newRow("address refused") << Call([](QString& r) {
        return KDLL_PWMDAC_SetAddressInfo(true, false, 1, r);
    }) << 0x10 << Positions{{2, 0}} << false
                                     << "Fail";
    // Address commands also treat every tested status but 0 as accepted; compare the data block
    // below, where 2 is a failure.
    QTest::newRow("address accepted with status 2")
        << Call([](QString& r) { return KDLL_PWMDAC_SetAddressInfo(true, false, 1, r); }) << 0x10
        << Positions{{2, 2}} << true << "";
    // A data block succeeds with status 1 and fails with 2. Its text starts with the measured
    // time, followed by a carriage return and the verdict.
    const Call Send = [](QString& r) { return KDLL_PWMDAC_SendData(true, {1, 2}, 2, r); };
    QTest::newRow("data block matched")
        << Send << 0x10 << Positions{{2, 1}} << true << "Executiontime= \\d+ milliseconds\\rSucces";
    QTest::newRow("data block status 2")
        << Send << 0x10 << Positions{{2, 2}} << false << "Executiontime= \\d+ milliseconds\\rFail";
    // The 16 bytes include values below 10, which must keep their leading zero, and values from 80
    // up, which must not turn negative.
    QTest::newRow("read data")
        << Call([](QString& r) { return KDLL_PWMDAC_ReadData(true, 0, r); }) << 0x10
        << Text(5, QByteArray::fromHex("00010A0F10ABFF7F8081C0DEADBEEF55")) << true
        << "Executiontime= \\d+ milliseconds\\r0x00 0x01 0x0A 0x0F 0x10 0xAB 0xFF 0x7F "
           "0x80 0x81 0xC0 0xDE 0xAD 0xBE 0xEF 0x55";
    // Whatever arrives next is the answer, and a query answer among them still reaches the data event.
    QTest::newRow("query answer ends a write")
        << Call([](QString& r) { return KDLL_WriteDeviceData(true, 0, 1, {0}, r); }) << 0x02
        << Positions{{58, 1}} << true << "";
}

// Feeds one made-up answer to a real command and checks the return value, the text and whether the
// driver passed a query answer on.
void TestCommands::answerDecoding() {
    QFETCH(Call, call);
    QFETCH(int, code);
    QFETCH(Positions, answer);
    QFETCH(bool, ok);
    QFETCH(QString, pattern);
    QVERIFY(Attach(BoardInBootloader()));
    QList<TQueryDeviceResponse> Queries;
    // Query answers reach their receiver through this event, separately from the waiting command.
    // Collecting them shows both a missing and a repeated delivery.
    FDriver->SetDataAvailableEvent([&Queries](const TQueryDeviceResponse& r) { Queries << r; });

    // Must be the last step before the call: it drops the next answer and starts the 30 ms timer.
    ReplaceNextAnswer(uint8_t(code), answer);
    QString Result;
    QCOMPARE(call(Result), ok);
    // The anchors make the pattern cover the whole text, and the group keeps them in force should
    // a pattern contain alternatives.
    QVERIFY2(QRegularExpression("\\A(?:" + pattern + ")\\z").match(Result).hasMatch(), qPrintable(Result));
    QCOMPARE(Queries.size(), code == 0x02 ? 1 : 0);
    // Position 58 of a query answer holds the bootloader flag, which the 0x02 row sets to 1.
    if (code == 0x02)
        QCOMPARE(Queries[0].isBootloader, uint8_t(1));
}

// The buffer of a read belongs to the caller and is filled from its start; this pins down what
// happens when it is longer, shorter, or when the read fails.
void TestCommands::readFillsInPlace() {
    QVERIFY(Attach(BoardInBootloader()));
    QString Result;
    QVERIFY(KDLL_WriteDeviceData(true, 0x20000, 5, {1, 2, 3, 4, 5}, Result));

    // Only the length is written; the bytes behind it stay.
    TOperandArray Data(8, 0xEE);
    // Starts one byte into the block written above, so the bytes 2, 3 and 4 replace the first
    // three EE.
    QVERIFY(KDLL_ReadDeviceData(true, 0x20001, 3, Data, Result));
    QCOMPARE(Data, TOperandArray({2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    // A buffer that is too short grows to the length.
    TOperandArray ShortBuffer(2, 0);
    QVERIFY(KDLL_ReadDeviceData(true, 0x20000, 6, ShortBuffer, Result));
    // Only five bytes were written, so the sixth comes from erased memory and reads FF.
    QCOMPARE(ShortBuffer, TOperandArray({1, 2, 3, 4, 5, 0xFF}));

    // A failed read leaves the data alone.
    zadirsim::DropAnswers(FId, 1);
    TOperandArray Kept(4, 0x77);
    // The dropped answer makes this call run into its timeout of 1000 ms.
    QVERIFY(!KDLL_ReadDeviceData(true, 0x20000, 4, Kept, Result));
    QCOMPARE(Result, QString("!Command timeout"));
    QCOMPARE(Kept, TOperandArray(4, 0x77));
}

// The value is put together low byte first, and each of its four positions is judged on its own,
// so a position partly outside the buffer still yields the bytes that exist.
void TestCommands::readLongFromBuffer_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<uint>("value");

    // Buffer positions 0 to 5 hold 0x11 to 0x66; positions outside the buffer read as 0.
    QTest::newRow("inside") << 1 << 0x55443322u;
    // Positions 2 to 5 hold 33 44 55 66, and the last of them becomes the top byte.
    QTest::newRow("last byte is the top byte") << 2 << 0x66554433u;
    // Positions 4 and 5 give 55 and 66; 6 and 7 do not exist and count as zero.
    QTest::newRow("running off the end") << 4 << 0x00006655u;
    QTest::newRow("behind the end") << 6 << 0u;
    // Positions -2 and -1 count as zero, then 11 and 22 from positions 0 and 1 become the two
    // upper bytes.
    QTest::newRow("running in from before the start") << -2 << 0x22110000u;
    QTest::newRow("far before the start") << std::numeric_limits<int32_t>::min() << 0u;
    // Found by fuzzing: the positions of the top bytes overflowed.
    QTest::newRow("top of the range") << std::numeric_limits<int32_t>::max() << 0u;
    // The highest start whose fourth position still fits into 32 bits: max - 3 + 3 is exactly max.
    QTest::newRow("three below the top") << std::numeric_limits<int32_t>::max() - 3 << 0u;
}

// A plain calculation on a buffer, so no module is attached.
void TestCommands::readLongFromBuffer() {
    QFETCH(int, position);
    QFETCH(uint, value);
    const TKvoUsbDataBuffer Buffer{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    QCOMPARE(ReadLongFromBuffer(position, Buffer), value);
}

void TestCommands::relayDecodersOnShortBuffers() {
    // Answer positions 5 to 20; a buffer that ends early reads as zeros behind its end.
    TKvoUsbDataBuffer Buffer{0, 0x10, 1, 0, 0, ' ', 'W', '1', '.', '0'};
    // The ten bytes end at position 9, so positions 5 to 9 hold a blank and "W1.0"; the blank is
    // stripped and the zeros behind end the text.
    QCOMPARE(DecodePwmDacVersionText(Buffer), QString("W1.0"));
    QCOMPARE(DecodePwmDacReadData(Buffer),
             QString("0x20 0x57 0x31 0x2E 0x30 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00"));
    // Without any bytes the version is empty, while the data decoder still returns its 16 values,
    // all zero.
    Buffer.clear();
    QCOMPARE(DecodePwmDacVersionText(Buffer), QString());
    QCOMPARE(DecodePwmDacReadData(Buffer), QStringList(16, "0x00").join(' '));
}

// The timeout column is how long, in milliseconds, each command waits for its answer. Only calls
// that end after one unanswered frame belong here, since the test expects exactly one frame.
void TestCommands::timeouts_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("timeout");

    QTest::newRow("query") << Call(KDLL_AskDeviceInfo) << 1000;
    QTest::newRow("erase application") << Call(KDLL_EraseApplication) << 10000;
    QTest::newRow("write") << Call([](QString& r) { return KDLL_WriteDeviceData(false, 0, 1, {0}, r); })
                           << 1000;
    QTest::newRow("program complete") << Call(KDLL_ProgramComplete) << 1000;
    QTest::newRow("read") << Call([](QString& r) {
        TOperandArray Data(1);
        return KDLL_ReadDeviceData(false, 0, 1, Data, r);
    }) << 1000;
    QTest::newRow("sign") << Call([](QString& r) { return KDLL_SignFlash(0, 0x1000, 0, {}, r); }) << 1000;
    QTest::newRow("erase block") << Call([](QString& r) { return KDLL_EraseExternalFlashBlock(1, r); })
                                 << 3000;
    QTest::newRow("board bootloader") << Call(KDLL_PWMDAC_SwitchToBootloader) << 2000;
    QTest::newRow("reboot") << Call([](QString& r) { return KDLL_PWMDAC_Reboot(false, r); }) << 1000;
    QTest::newRow("version") << Call([](QString& r) { return KDLL_PWMDAC_ReadPwmDacVersion(2, r); }) << 500;
    // On a timeout the ping must overwrite the caller's mode with pwmNone; the lambda returns
    // true, and so fails the row, when the old mode is left.
    QTest::newRow("ping") << Call([](QString& r) {
        TPWMDACActive Mode = pwmBootloader;
        const bool Ok = KDLL_PWMDAC_Ping(Mode, r);
        return Ok || Mode != pwmNone;
    }) << 500;
    QTest::newRow("address") << Call([](QString& r) { return KDLL_PWMDAC_SetAddressInfo(true, true, 0, r); })
                             << 500;
    QTest::newRow("send data") << Call([](QString& r) { return KDLL_PWMDAC_SendData(false, {1}, 1, r); })
                               << 1000;
    QTest::newRow("read data") << Call([](QString& r) { return KDLL_PWMDAC_ReadData(false, 0, r); }) << 500;
}

void TestCommands::timeouts() {
    QFETCH(Call, call);
    QFETCH(int, timeout);
    QVERIFY(Attach(BoardInBootloader()));

    // Only one answer is dropped, so a command that sent its request again would get an answer and
    // succeed, which the test would notice.
    zadirsim::DropAnswers(FId, 1);
    QString Result;
    QElapsedTimer Watch;
    Watch.start();
    QVERIFY(!call(Result));
    // Taken before the checks so that they do not count towards the measured time.
    const qint64 Elapsed = Watch.elapsed();
    QCOMPARE(Result, QString("!Command timeout"));
    QVERIFY(FDriver->CommandTimeout());
    QVERIFY2(Elapsed >= timeout, qPrintable(QString::number(Elapsed)));
    // Generous: the 1 ms steps run long on a busy machine, but not twice as long.
    QVERIFY2(Elapsed < 2 * timeout + 1000, qPrintable(QString::number(Elapsed)));
    // One frame shows that an unanswered command is not repeated.
    QCOMPARE(int(zadirsim::WrittenReports(FId).size()), 1);
}

// dropFrom counts the relay answers from 1, and dropCount is how many are lost from there on; a
// count of 0 drops none. The modes column lists the frames sent, and minMs is only a lower bound
// for the time.
void TestCommands::frontTransmission_data() {
    QTest::addColumn<bool>("enable");
    QTest::addColumn<int>("stuck"); // -1 none, 0 stays off, 1 stays on
    QTest::addColumn<int>("dropFrom");
    QTest::addColumn<int>("dropCount");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("modes");
    QTest::addColumn<int>("minMs");

    QTest::newRow("enable") << true << -1 << 0 << 0 << true << "" << QByteArray("E?") << 100;
    // Answers 2 to 4 are lost, which are those to the three status queries. An unanswered query is
    // asked up to three times before the command gives up.
    QTest::newRow("enable, three status queries unanswered")
        << true << -1 << 2 << 3 << false << "!Command timeout" << QByteArray("E???") << 300 + 3 * 200;
    // A status that says off is an answer, so the query is not repeated and the command fails
    // after a single '?'.
    QTest::newRow("enable, transmission does not start")
        << true << 0 << 0 << 0 << false << "Front did not start transmission" << QByteArray("E?") << 100;
    // Without an answer to 'E' no status is asked for.
    QTest::newRow("enable unanswered")
        << true << -1 << 1 << 1 << false << "!Command timeout" << QByteArray("E") << 200;
    QTest::newRow("disable") << false << -1 << 0 << 0 << true << "" << QByteArray("D?D?") << 200;
    // The module keeps reporting on, so the two usual pairs of 'D' and '?' are followed by two
    // more before the command gives up.
    QTest::newRow("disable, status stuck at 1")
        << false << 1 << 0 << 0 << false << "Front transmission still active" << QByteArray("D?D?D?D?")
        << 400;
    // Answer 1 confirms the first 'D' and answers 2 to 4 are lost. The command carries on with
    // another 'D', whose status then confirms that the front is off.
    QTest::newRow("disable, first check unanswered, second confirms")
        << false << -1 << 2 << 3 << true << "" << QByteArray("D???D?") << 400;
    // A disable that fails without a reason of its own keeps what the first check found.
    QTest::newRow("disable, still on at the first check, next disable unanswered")
        << false << 1 << 5 << 1 << false << "Front transmission still active" << QByteArray("D?D?D") << 400;
    // A lost answer to the very first 'D' ends the command at once, unlike a lost status.
    QTest::newRow("disable unanswered")
        << false << -1 << 1 << 1 << false << "!Command timeout" << QByteArray("D") << 200;
}

void TestCommands::frontTransmission() {
    QFETCH(bool, enable);
    QFETCH(int, stuck);
    QFETCH(int, dropFrom);
    QFETCH(int, dropCount);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(QByteArray, modes);
    QFETCH(int, minMs);
    auto Config = BoardRunning();
    // The front starts in the opposite state, so a success means that the command really changed
    // it.
    Config.frontTransmission = !enable;
    QVERIFY(Attach(Config));
    // Both hooks need the module's id and so come after Attach(), but before the command whose
    // answers they affect.
    if (stuck >= 0)
        zadirsim::SetFrontStuck(FId, stuck == 1);
    if (dropCount > 0)
        zadirsim::DropAnswerTo(FId, 0x10, dropFrom, dropCount);

    QString Result = "untouched";
    QElapsedTimer Watch;
    Watch.start();
    QCOMPARE(KDLL_PWMDAC_FrontTransmission(enable, Result), ok);
    QVERIFY(Watch.elapsed() >= minMs);
    QCOMPARE(Result, text);
    QCOMPARE(RelayModes(FId), modes);
    // The module's state is checked only for a success; the failing rows are judged by their text
    // and frames.
    if (ok)
        QCOMPARE(zadirsim::State(FId).frontTransmission, enable);
}

// The columns describe the command, the state before it and whether the module returns.
// bootloaderAfter is the module's own state, which changes even when it never comes back and the
// command fails.
void TestCommands::restartCommands_data() {
    QTest::addColumn<bool>("switchCommand"); // else reset with its flag set
    QTest::addColumn<bool>("startInBootloader");
    QTest::addColumn<bool>("neverBack");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("bootloaderAfter");

    QTest::newRow("switch, module comes back") << true << false << false << true << true;
    QTest::newRow("switch, module never comes back") << true << false << true << false << true;
    // A module that already runs its bootloader accepts the switch without restarting, so neither
    // a detach nor an attach may be reported.
    QTest::newRow("switch while the bootloader runs: no restart") << true << true << false << true << true;
    QTest::newRow("reset, module never comes back") << false << true << true << false << false;
}

void TestCommands::restartCommands() {
    QFETCH(bool, switchCommand);
    QFETCH(bool, startInBootloader);
    QFETCH(bool, neverBack);
    QFETCH(bool, ok);
    QFETCH(bool, bootloaderAfter);
    zadirsim::ModuleConfig Config;
    Config.bootloader = startInBootloader;
    QVERIFY(Attach(Config));
    // Set after Attach(), so that it concerns only the restart caused by the command and not the
    // first attachment.
    zadirsim::NeverReturnAfterRestart(FId, neverBack);
    QList<int> events;
    QStringList Products;
    // Installed after the module is attached, so the first attachment is not counted and the list
    // holds only what the restart causes.
    FDriver->SetAttachDetachEvent([&](TSignalAttachedDetached e, const QString& product, const QString&) {
        events << e;
        Products << product;
    });
    // Puts a known text in place: a successful restart command must leave it, a timeout must
    // replace it. It writes no frame, so the last report below is still the command's own.
    FailOnce();

    QString Result;
    QElapsedTimer Watch;
    Watch.start();
    const bool Done = switchCommand ? KDLL_SwitchToBootloader(Result) : KDLL_ResetDevice(true, Result);
    // Even a successful command takes at least this long, and the switch waits longer than the
    // reset.
    QVERIFY(Watch.elapsed() >= (switchCommand ? 1510 : 510));
    QCOMPARE(Done, ok);
    QCOMPARE(Result, ok ? kRefusedText : QString("!Command timeout"));
    QCOMPARE(FDriver->LastCommandExecutedResultStr(), Result);
    QCOMPARE(zadirsim::WrittenReports(FId).back()[1], uint8_t(switchCommand ? 0x80 : 0x08));
    QCOMPARE(zadirsim::State(FId).bootloader, bootloaderAfter);
    // Only the switch sent to a running bootloader causes no restart. Otherwise a module that
    // returns gives two events, detach and attach, and one that stays away gives only the detach.
    const bool Restarted = !startInBootloader || !switchCommand;
    QCOMPARE(events.size(), Restarted ? (ok ? 2 : 1) : 0);
    if (Restarted && ok)
        QCOMPARE(Products.last(), QString("Vendrel ZADIR bootloader"));
}

// The write has four relay answers to lose: 1 for the version address, 2 and 3 for the data
// blocks, 4 for the closing address. The frames column counts what is sent, and readBack is the
// version found afterwards.
void TestCommands::writePwmDacVersion_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("dropNth"); // relay answer not delivered, 0 for none
    QTest::addColumn<int>("dropCount");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QString>("text");

    const QString Timeout = "!Command timeout";
    QTest::newRow("controller") << 1 << "P001.02.003" << 0 << 0 << true << 4 << "P001.02.003"
                                << "";
    // 16 characters of two bytes each fill the 32-byte area, so the last four characters are
    // dropped without an error.
    QTest::newRow("DSP, 20 characters cut to 16")
        << 2 << "W001.02.003abcdefghi" << 0 << 0 << true << 4 << "W001.02.003abcde"
        << "";
    QTest::newRow("empty text erases") << 1 << "" << 0 << 0 << true << 4 << ""
                                       << "";
    // The board may have written it, but the write cannot know: it fails, after closing the transfer.
    QTest::newRow("a data block unanswered") << 2 << "1.0" << 2 << 1 << false << 4 << "1.0" << Timeout;
    // The closing address is still sent after a lost block answer, hence four frames and a failure
    // although the whole version arrived.
    QTest::newRow("second data block unanswered") << 1 << "P1" << 3 << 1 << false << 4 << "P1" << Timeout;
    // Without an answer to the address no data is sent, so the write stops after one frame and the
    // old version stays.
    QTest::newRow("first address unanswered") << 1 << "P1" << 1 << 1 << false << 1 << "OLD" << Timeout;
    // Everything has been written by then, but the command still reports the failure.
    QTest::newRow("closing address unanswered") << 1 << "P1" << 4 << 1 << false << 4 << "P1" << Timeout;
    // Both reasons are kept, the block's first.
    QTest::newRow("second data block and closing address unanswered")
        << 1 << "P1" << 3 << 2 << false << 4 << "P1" << Timeout + "; closing address: " + Timeout;
}

void TestCommands::writePwmDacVersion() {
    QFETCH(int, which);
    QFETCH(QString, version);
    QFETCH(int, dropNth);
    QFETCH(int, dropCount);
    QFETCH(bool, ok);
    QFETCH(int, frames);
    QFETCH(QString, readBack);
    QFETCH(QString, text);
    QVERIFY(Attach(BoardInBootloader()));
    const uint32_t Address = which == 1 ? PwmDacControllerVersionAddress : PwmDacDspVersionAddress;
    // A known old version makes an untouched area distinguishable from a written or an erased one.
    zadirsim::WriteMemory(FId, zadirsim::Memory::BoardController, Address, PwmDacVersionBlock("OLD"));
    if (dropNth > 0)
        zadirsim::DropAnswerTo(FId, 0x10, dropNth, dropCount);

    QString Result;
    QCOMPARE(KDLL_PWMDAC_WritePwmDacVersion(uint8_t(which), version, Result), ok);
    QCOMPARE(Result, text);
    // Counted before the version is read back below, which sends a frame of its own.
    QCOMPARE(int(zadirsim::WrittenReports(FId).size()), frames);
    // Compares all 32 bytes, including the zeros behind the text. A readBack of "OLD" stands for
    // the row in which no data was sent.
    QCOMPARE(zadirsim::ReadMemory(FId, zadirsim::Memory::BoardController, Address, 32),
             readBack == "OLD" ? PwmDacVersionBlock("OLD") : PwmDacVersionBlock(version));
    // The dropped answers have been used up by the write, so this read gets its reply even in the
    // failing rows.
    QVERIFY(KDLL_PWMDAC_ReadPwmDacVersion(uint8_t(which), Result));
    QCOMPARE(Result, readBack);
}

int main(int argc, char** argv) {
    // The driver and the timers of the tests need an application object for their event loop, so
    // it is created before anything else.
    QCoreApplication App(argc, argv);
    hid_init();
    TestCommands Test;
    // Returns the number of failed tests; HIDAPI stays initialised around the whole run, since the
    // drivers of all rows use it.
    const int Result = QTest::qExec(&Test, argc, argv);
    hid_exit();
    // The test result passes through the protocol check last, so violations collected over all
    // rows can still decide the exit code. requestFrames clears those of its switch-on row for
    // this reason.
    return FailOnProtocolViolations(Result);
}

#include "test_commands.moc"
