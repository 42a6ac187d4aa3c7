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
    QByteArray frame(KorvoReportSize, '\0');
    int at = 1;
    for (int b : fromPosition1)
        frame[at++] = char(b);
    for (uint8_t b : tail)
        frame[at++] = char(b);
    return frame;
}

TOperandArray Counting(int count, int first = 1) {
    TOperandArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.push_back(uint8_t(first + i));
    return bytes;
}

Frames Sent(zadirsim::ModuleId id) {
    Frames frames;
    for (const auto& report : zadirsim::WrittenReports(id))
        frames << QByteArray(reinterpret_cast<const char*>(report.data()), int(report.size()));
    return frames;
}

// The mode characters (position 8) of the relay frames sent.
QByteArray RelayModes(zadirsim::ModuleId id) {
    QByteArray modes;
    for (const auto& report : zadirsim::WrittenReports(id))
        if (report[1] == 0x10)
            modes.append(char(report[8]));
    return modes;
}

// A Durnic module whose board waits in its bootloader with the front transmission off.
zadirsim::ModuleConfig BoardInBootloader() {
    zadirsim::ModuleConfig config;
    config.serial = L"ZD120001";
    config.boardBootloader = true;
    config.frontTransmission = false;
    return config;
}

// A Durnic module as it runs normally: board application, front transmission on.
zadirsim::ModuleConfig BoardRunning() {
    zadirsim::ModuleConfig config;
    config.serial = L"ZD120001";
    return config;
}

const QString kRefusedText = "!Length 58 exceeds 57 bytes";

// Leaves a known failure text as the driver's last text, without sending anything.
void FailOnce() {
    QString text;
    KDLL_WriteDeviceData(false, 0, 58, TOperandArray(58, 0), text);
}

} // namespace

Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Positions)

class TestCommands : public QObject {
    Q_OBJECT

private:
    TModuleRig FRig;
    TKorvoUSBDriver* FDriver = nullptr;
    zadirsim::ModuleId FId = 0;

    bool Attach(const zadirsim::ModuleConfig& config) {
        const bool attached = FRig.Attach(config);
        FDriver = &FRig.Driver();
        FId = FRig.Id();
        return attached;
    }

    // The next answer of the module is replaced by a report with these bytes at these frame positions.
    void ReplaceNextAnswer(uint8_t code, const Positions& positions) {
        std::vector<uint8_t> report(zadirsim::kReportSize, 0);
        report[0] = code;
        for (const auto& [position, value] : positions)
            report[size_t(position - 1)] = uint8_t(value);
        zadirsim::DropAnswers(FId, 1);
        const zadirsim::ModuleId id = FId;
        QTimer::singleShot(30, [id, report] { zadirsim::InjectReport(id, report); });
    }

private slots:
    void init() {
        zadirsim::Reset();
        CommandDelayMs = 5;
    }
    void cleanup() { FRig.Release(); }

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

void TestCommands::requestFrames_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<Frames>("frames");

    const TOperandArray page = Counting(32, 0x40);
    const TOperandArray full = Counting(57);
    const TOperandArray block = Counting(33, 0xA0);

    QTest::newRow("query") << Call(KDLL_AskDeviceInfo) << Frames{Frame({0x02})};
    QTest::newRow("erase application") << Call(KDLL_EraseApplication) << Frames{Frame({0x04})};
    QTest::newRow("write external 0x12345") << Call([](QString& r) {
        return KDLL_WriteDeviceData(true, 0x12345, 3, {0xAA, 0xBB, 0xCC}, r);
    }) << Frames{Frame({0x05, 0x45, 0x23, 0x01, 0xFF, 3, 0xAA, 0xBB, 0xCC})};
    QTest::newRow("write 57 bytes, extra data and address bits left out") << Call([full](QString& r) {
        TOperandArray more = full;
        more.push_back(0xEE);
        return KDLL_WriteDeviceData(false, 0x7AF00040, 57, more, r);
    }) << Frames{Frame({0x05, 0x40, 0x00, 0xF0, 0x00, 57}, full)};
    QTest::newRow("program complete") << Call(KDLL_ProgramComplete) << Frames{Frame({0x06})};
    QTest::newRow("read internal") << Call([](QString& r) {
        TOperandArray data(32);
        return KDLL_ReadDeviceData(false, 0x1000, 32, data, r);
    }) << Frames{Frame({0x07, 0x00, 0x10, 0x00, 0x00, 32})};
    QTest::newRow("read external") << Call([](QString& r) {
        TOperandArray data(48);
        return KDLL_ReadDeviceData(true, 0x7FFD0, 48, data, r);
    }) << Frames{Frame({0x07, 0xD0, 0xFF, 0x07, 0xFF, 48})};
    QTest::newRow("sign start") << Call([](QString& r) { return KDLL_SignFlash(0, 4096, 0, {}, r); })
                                << Frames{Frame({0x09, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00})};
    QTest::newRow("sign page") << Call([page](QString& r) { return KDLL_SignFlash(1, 0, 32, page, r); })
                               << Frames{Frame({0x09, 0, 0, 0, 0, 32, 1}, page)};
    QTest::newRow("sign with a 32-bit address")
        << Call([](QString& r) { return KDLL_SignFlash(2, 0x12345678, 0, {}, r); })
        << Frames{Frame({0x09, 0x78, 0x56, 0x34, 0x12, 0, 2})};
    QTest::newRow("erase external block")
        << Call([](QString& r) { return KDLL_EraseExternalFlashBlock(7, r); }) << Frames{Frame({0x0A, 7})};
    QTest::newRow("reset without its flag")
        << Call([](QString& r) { return KDLL_ResetDevice(false, r); }) << Frames{Frame({0x08, 0})};

    QTest::newRow("front on") << Call([](QString& r) {
        return KDLL_PWMDAC_FrontTransmission(true, r);
    }) << Frames{Frame({0x10, 0, 0, 0, 0, 0, 7, 'E'}), Frame({0x10, 0, 0, 0, 0, 0, 7, '?'})};
    QTest::newRow("front off") << Call([](QString& r) { return KDLL_PWMDAC_FrontTransmission(false, r); })
                               << Frames{Frame({0x10, 0, 0, 0, 0, 0, 7, 'D'}),
                                         Frame({0x10, 0, 0, 0, 0, 0, 7, '?'}),
                                         Frame({0x10, 0, 0, 0, 0, 0, 7, 'D'}),
                                         Frame({0x10, 0, 0, 0, 0, 0, 7, '?'})};
    QTest::newRow("board bootloader")
        << Call(KDLL_PWMDAC_SwitchToBootloader) << Frames{Frame({0x10, 0, 0, 0, 0, 0, 6})};
    QTest::newRow("reboot into application") << Call([](QString& r) { return KDLL_PWMDAC_Reboot(true, r); })
                                             << Frames{Frame({0x10, 0, 0, 0, 0, 0, 3})};
    QTest::newRow("reboot into bootloader") << Call([](QString& r) { return KDLL_PWMDAC_Reboot(false, r); })
                                            << Frames{Frame({0x10, 0, 0, 0, 0, 0, 5})};
    QTest::newRow("controller version")
        << Call([](QString& r) { return KDLL_PWMDAC_ReadPwmDacVersion(1, r); })
        << Frames{Frame({0x10, 1, 0, 0, 0, 0, 8})};
    QTest::newRow("DSP version") << Call([](QString& r) { return KDLL_PWMDAC_ReadPwmDacVersion(2, r); })
                                 << Frames{Frame({0x10, 2, 0, 0, 0, 0, 8})};
    QTest::newRow("ping") << Call([](QString& r) {
        TPWMDACActive mode = pwmNone;
        return KDLL_PWMDAC_Ping(mode, r);
    }) << Frames{Frame({0x10, 3, 0, 0, 0, 0, 8})};
    QTest::newRow("verify address, controller")
        << Call([](QString& r) { return KDLL_PWMDAC_SetAddressInfo(true, true, 0x1E1A0, r); })
        << Frames{Frame({0x10, 0xA0, 0xE1, 0x01, 0x00, 0, 1, 'V'})};
    QTest::newRow("write address, DSP, top byte dropped")
        << Call([](QString& r) { return KDLL_PWMDAC_SetAddressInfo(false, false, 0x99123456, r); })
        << Frames{Frame({0x10, 0x56, 0x34, 0x12, 0xFF, 0, 1, 'W'})};
    QTest::newRow("write 33 data bytes")
        << Call([block](QString& r) { return KDLL_PWMDAC_SendData(false, block, 33, r); })
        << Frames{Frame({0x10, 0, 0, 0, 0, 33, 2, 'W'}, block)};
    QTest::newRow("verify 3 of 4 data bytes against erased memory") << Call([](QString& r) {
        return KDLL_PWMDAC_SendData(true, {0xFF, 0xFF, 0xFF, 0x12}, 3, r);
    }) << Frames{Frame({0x10, 0, 0, 0, 0, 3, 2, 'V', 0xFF, 0xFF, 0xFF})};
    QTest::newRow("read data, flag set")
        << Call([](QString& r) { return KDLL_PWMDAC_ReadData(true, 0x11223344, r); })
        << Frames{Frame({0x10, 1, 0x44, 0x33, 0x22, 0x11, 9})};
    QTest::newRow("read data, flag clear")
        << Call([](QString& r) { return KDLL_PWMDAC_ReadData(false, 5, r); })
        << Frames{Frame({0x10, 2, 5, 0, 0, 0, 9})};
    TOperandArray version(16, 0);
    version[0] = '1';
    version[2] = '.';
    version[4] = '0';
    QTest::newRow("write DSP version 1.0")
        << Call([](QString& r) { return KDLL_PWMDAC_WritePwmDacVersion(2, "1.0", r); })
        << Frames{Frame({0x10, 0xC0, 0xE1, 0x01, 0x00, 0, 1, 'W'}),
                  Frame({0x10, 0, 0, 0, 0, 16, 2, 'W'}, version), Frame({0x10, 0, 0, 0, 0, 16, 2, 'W'}),
                  Frame({0x10, 0, 0, 0, 0, 0, 1, 'W'})};
}

void TestCommands::requestFrames() {
    QFETCH(Call, call);
    QFETCH(Frames, frames);
    QVERIFY(Attach(BoardInBootloader()));

    QString result;
    QVERIFY2(call(result), qPrintable(result));
    const Frames sent = Sent(FId);
    QCOMPARE(sent.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i)
        QCOMPARE(sent[i].toHex(' '), frames[i].toHex(' '));
}

void TestCommands::refusedRequestsSendNothing_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("text");

    QTest::newRow("write 58 bytes") << Call([](QString& r) {
        return KDLL_WriteDeviceData(false, 0, 58, TOperandArray(58, 0), r);
    }) << "!Length 58 exceeds 57 bytes";
    QTest::newRow("write fewer bytes than the length")
        << Call([](QString& r) { return KDLL_WriteDeviceData(true, 0, 48, TOperandArray(47, 0), r); })
        << "!Only 47 data bytes for a length of 48";
    QTest::newRow("read 58 bytes") << Call([](QString& r) {
        TOperandArray data(58, 0x11);
        const bool ok = KDLL_ReadDeviceData(false, 0, 58, data, r);
        return ok || data != TOperandArray(58, 0x11);
    }) << "!Length 58 exceeds 57 bytes";
    QTest::newRow("sign 57 bytes") << Call([](QString& r) {
        return KDLL_SignFlash(1, 0, 57, TOperandArray(57, 0), r);
    }) << "!Length 57 exceeds 56 bytes";
    QTest::newRow("sign fewer bytes than the length")
        << Call([](QString& r) { return KDLL_SignFlash(1, 0, 32, TOperandArray(31, 0), r); })
        << "!Only 31 data bytes for a length of 32";
    QTest::newRow("send 34 bytes") << Call([](QString& r) {
        return KDLL_PWMDAC_SendData(false, TOperandArray(34, 0), 34, r);
    }) << "!Count 34 outside 0 to 33 bytes";
    QTest::newRow("send a negative count")
        << Call([](QString& r) { return KDLL_PWMDAC_SendData(false, TOperandArray(4, 0), -1, r); })
        << "!Count -1 outside 0 to 33 bytes";
    QTest::newRow("send more than the data holds")
        << Call([](QString& r) { return KDLL_PWMDAC_SendData(true, TOperandArray(16, 0), 17, r); })
        << "!Only 16 data bytes for a count of 17";
}

void TestCommands::refusedRequestsSendNothing() {
    QFETCH(Call, call);
    QFETCH(QString, text);
    QVERIFY(Attach(BoardInBootloader()));

    QString result;
    QVERIFY(!call(result));
    QCOMPARE(result, text);
    QVERIFY(zadirsim::WrittenReports(FId).empty());
    QCOMPARE(FDriver->LastCommandExecutedResultStr(), text);
    QVERIFY(!FDriver->LastCommandExecutedResult());
    QVERIFY(!FDriver->CommandActive());
    // The refusal leaves the driver free for the next command.
    QVERIFY(KDLL_AskDeviceInfo(result));
}

void TestCommands::noModuleSendsNothing_data() {
    QTest::addColumn<Call>("call");

    QTest::newRow("query") << Call(KDLL_AskDeviceInfo);
    QTest::newRow("erase application") << Call(KDLL_EraseApplication);
    QTest::newRow("write") << Call([](QString& r) { return KDLL_WriteDeviceData(false, 0, 1, {0}, r); });
    QTest::newRow("program complete") << Call(KDLL_ProgramComplete);
    QTest::newRow("read") << Call([](QString& r) {
        TOperandArray data(1, 0x5A);
        return KDLL_ReadDeviceData(false, 0, 1, data, r) || data[0] != 0x5A;
    });
    QTest::newRow("reset") << Call([](QString& r) { return KDLL_ResetDevice(true, r); });
    QTest::newRow("sign") << Call([](QString& r) { return KDLL_SignFlash(0, 0x1000, 0, {}, r); });
    QTest::newRow("erase block") << Call([](QString& r) { return KDLL_EraseExternalFlashBlock(0, r); });
    QTest::newRow("switch") << Call(KDLL_SwitchToBootloader);
    QTest::newRow("front") << Call([](QString& r) { return KDLL_PWMDAC_FrontTransmission(false, r); });
    QTest::newRow("board bootloader") << Call(KDLL_PWMDAC_SwitchToBootloader);
    QTest::newRow("reboot") << Call([](QString& r) { return KDLL_PWMDAC_Reboot(true, r); });
    QTest::newRow("version") << Call([](QString& r) { return KDLL_PWMDAC_ReadPwmDacVersion(1, r); });
    QTest::newRow("ping") << Call([](QString& r) {
        TPWMDACActive mode = pwmApplication;
        return KDLL_PWMDAC_Ping(mode, r) || mode != pwmApplication;
    });
    QTest::newRow("address") << Call(
        [](QString& r) { return KDLL_PWMDAC_SetAddressInfo(false, true, 0, r); });
    QTest::newRow("send data") << Call([](QString& r) { return KDLL_PWMDAC_SendData(false, {1}, 1, r); });
    QTest::newRow("read data") << Call([](QString& r) { return KDLL_PWMDAC_ReadData(true, 0, r); });
    QTest::newRow("write version") << Call(
        [](QString& r) { return KDLL_PWMDAC_WritePwmDacVersion(1, "P1", r); });
}

void TestCommands::noModuleSendsNothing() {
    QFETCH(Call, call);
    QString result;
    QVERIFY(!call(result));
    QCOMPARE(result, QString("!USB not initialised (dll.connect() not called?)"));

    // Plugged but never opened: the driver does not have it.
    auto config = BoardInBootloader();
    config.openable = false;
    const auto id = zadirsim::Plug(config);
    TKorvoUSBDriver driver;
    driver.Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
    QTest::qWait(20);
    QVERIFY(!call(result));
    QCOMPARE(result, QString("!No device attached"));
    QCOMPARE(driver.LastCommandExecutedResultStr(), result);
    QVERIFY(zadirsim::WrittenReports(id).empty());
}

void TestCommands::resultTextOnSuccess_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("text");

    // The answered bootloader commands end with the text of the command before them.
    QTest::newRow("query") << Call(KDLL_AskDeviceInfo) << kRefusedText;
    QTest::newRow("write") << Call([](QString& r) { return KDLL_WriteDeviceData(true, 0, 1, {0}, r); })
                           << kRefusedText;
    QTest::newRow("program complete") << Call(KDLL_ProgramComplete) << kRefusedText;
    QTest::newRow("read") << Call([](QString& r) {
        TOperandArray data(4);
        return KDLL_ReadDeviceData(true, 0, 4, data, r);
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

    FailOnce();
    QCOMPARE(FDriver->LastCommandExecutedResultStr(), kRefusedText);
    QString result = "untouched";
    QVERIFY(call(result));
    QCOMPARE(result, text);
    QCOMPARE(FDriver->LastCommandExecutedResultStr(), text);
    QVERIFY(FDriver->LastCommandExecutedResult());
}

void TestCommands::answerDecoding_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("code");
    QTest::addColumn<Positions>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("pattern"); // whole ResultStr

    const auto exact = [](const QString& text) { return QRegularExpression::escape(text); };
    const auto ping = [](TPWMDACActive expected) {
        return Call([expected](QString& r) {
            TPWMDACActive mode = pwmApplication;
            const bool ok = KDLL_PWMDAC_Ping(mode, r);
            if (mode != expected)
                r = QString("mode %1").arg(int(mode));
            return ok;
        });
    };
    const Call controllerVersion = [](QString& r) { return KDLL_PWMDAC_ReadPwmDacVersion(1, r); };
    const auto text = [](int first, const QByteArray& bytes) {
        Positions positions{{2, 1}};
        for (int i = 0; i < bytes.size(); ++i)
            positions[first + i] = uint8_t(bytes[i]);
        return positions;
    };

    QTest::newRow("ping 7: no mode") << ping(pwmNone) << 0x10 << text(5, "\x07") << true << "7";
    QTest::newRow("ping 1: bootloader") << ping(pwmBootloader) << 0x10 << text(5, "\x01") << true << "1";
    QTest::newRow("ping 2: application") << ping(pwmApplication) << 0x10 << text(5, "\x02") << true << "2";
    QTest::newRow("version between blanks")
        << controllerVersion << 0x10 << text(5, QByteArray("  P001.02.003\0Z", 15)) << true << "P001.02.003";
    QTest::newRow("version without a zero byte")
        << controllerVersion << 0x10 << text(5, "ABCDEFGHIJKLMNOPQRS") << true << "ABCDEFGHIJKLMNOP";
    QTest::newRow("version with control characters and a Latin-1 letter")
        << controllerVersion << 0x10 << text(5, "\t\x01W1.0\xE9\r\n") << true << exact("W1.0\u00E9");
    QTest::newRow("empty version") << controllerVersion << 0x10 << text(5, "") << true << "";
    QTest::newRow("reboot status") << Call([](QString& r) { return KDLL_PWMDAC_Reboot(true, r); }) << 0x10
                                   << Positions{{2, 200}} << true << "200";
    QTest::newRow("board refuses its bootloader")
        << Call(KDLL_PWMDAC_SwitchToBootloader) << 0x10 << Positions{{2, 0}} << false
        << "PWMDAC not in bootloader mode";
    QTest::newRow("board bootloader, any status but 0")
        << Call(KDLL_PWMDAC_SwitchToBootloader) << 0x10 << Positions{{2, 9}} << true << "";
    QTest::newRow("address refused") << Call([](QString& r) {
        return KDLL_PWMDAC_SetAddressInfo(true, false, 1, r);
    }) << 0x10 << Positions{{2, 0}} << false
                                     << "Fail";
    QTest::newRow("address accepted with status 2")
        << Call([](QString& r) { return KDLL_PWMDAC_SetAddressInfo(true, false, 1, r); }) << 0x10
        << Positions{{2, 2}} << true << "";
    const Call send = [](QString& r) { return KDLL_PWMDAC_SendData(true, {1, 2}, 2, r); };
    QTest::newRow("data block matched")
        << send << 0x10 << Positions{{2, 1}} << true << "Executiontime= \\d+ milliseconds\\rSucces";
    QTest::newRow("data block status 2")
        << send << 0x10 << Positions{{2, 2}} << false << "Executiontime= \\d+ milliseconds\\rFail";
    QTest::newRow("read data")
        << Call([](QString& r) { return KDLL_PWMDAC_ReadData(true, 0, r); }) << 0x10
        << text(5, QByteArray::fromHex("00010A0F10ABFF7F8081C0DEADBEEF55")) << true
        << "Executiontime= \\d+ milliseconds\\r0x00 0x01 0x0A 0x0F 0x10 0xAB 0xFF 0x7F "
           "0x80 0x81 0xC0 0xDE 0xAD 0xBE 0xEF 0x55";
    // Whatever arrives next is the answer, and a query answer among them still reaches the data event.
    QTest::newRow("query answer ends a write")
        << Call([](QString& r) { return KDLL_WriteDeviceData(true, 0, 1, {0}, r); }) << 0x02
        << Positions{{58, 1}} << true << "";
}

void TestCommands::answerDecoding() {
    QFETCH(Call, call);
    QFETCH(int, code);
    QFETCH(Positions, answer);
    QFETCH(bool, ok);
    QFETCH(QString, pattern);
    QVERIFY(Attach(BoardInBootloader()));
    QList<TQueryDeviceResponse> queries;
    FDriver->SetDataAvailableEvent([&queries](const TQueryDeviceResponse& r) { queries << r; });

    ReplaceNextAnswer(uint8_t(code), answer);
    QString result;
    QCOMPARE(call(result), ok);
    QVERIFY2(QRegularExpression("\\A(?:" + pattern + ")\\z").match(result).hasMatch(), qPrintable(result));
    QCOMPARE(queries.size(), code == 0x02 ? 1 : 0);
    if (code == 0x02)
        QCOMPARE(queries[0].isBootloader, uint8_t(1));
}

void TestCommands::readFillsInPlace() {
    QVERIFY(Attach(BoardInBootloader()));
    QString result;
    QVERIFY(KDLL_WriteDeviceData(true, 0x20000, 5, {1, 2, 3, 4, 5}, result));

    // Only the length is written; the bytes behind it stay.
    TOperandArray data(8, 0xEE);
    QVERIFY(KDLL_ReadDeviceData(true, 0x20001, 3, data, result));
    QCOMPARE(data, TOperandArray({2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    // A buffer that is too short grows to the length.
    TOperandArray shortBuffer(2, 0);
    QVERIFY(KDLL_ReadDeviceData(true, 0x20000, 6, shortBuffer, result));
    QCOMPARE(shortBuffer, TOperandArray({1, 2, 3, 4, 5, 0xFF}));

    // A failed read leaves the data alone.
    zadirsim::DropAnswers(FId, 1);
    TOperandArray kept(4, 0x77);
    QVERIFY(!KDLL_ReadDeviceData(true, 0x20000, 4, kept, result));
    QCOMPARE(result, QString("!Command timeout"));
    QCOMPARE(kept, TOperandArray(4, 0x77));
}

void TestCommands::readLongFromBuffer_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<uint>("value");

    // Buffer positions 0 to 5 hold 0x11 to 0x66; positions outside the buffer read as 0.
    QTest::newRow("inside") << 1 << 0x55443322u;
    QTest::newRow("last byte is the top byte") << 2 << 0x66554433u;
    QTest::newRow("running off the end") << 4 << 0x00006655u;
    QTest::newRow("behind the end") << 6 << 0u;
    QTest::newRow("running in from before the start") << -2 << 0x22110000u;
    QTest::newRow("far before the start") << std::numeric_limits<int32_t>::min() << 0u;
    // Found by fuzzing: the positions of the top bytes overflowed.
    QTest::newRow("top of the range") << std::numeric_limits<int32_t>::max() << 0u;
    QTest::newRow("three below the top") << std::numeric_limits<int32_t>::max() - 3 << 0u;
}

void TestCommands::readLongFromBuffer() {
    QFETCH(int, position);
    QFETCH(uint, value);
    const TKvoUsbDataBuffer buffer{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    QCOMPARE(ReadLongFromBuffer(position, buffer), value);
}

void TestCommands::relayDecodersOnShortBuffers() {
    // Answer positions 5 to 20; a buffer that ends early reads as zeros behind its end.
    TKvoUsbDataBuffer buffer{0, 0x10, 1, 0, 0, ' ', 'W', '1', '.', '0'};
    QCOMPARE(DecodePwmDacVersionText(buffer), QString("W1.0"));
    QCOMPARE(DecodePwmDacReadData(buffer),
             QString("0x20 0x57 0x31 0x2E 0x30 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00"));
    buffer.clear();
    QCOMPARE(DecodePwmDacVersionText(buffer), QString());
    QCOMPARE(DecodePwmDacReadData(buffer), QStringList(16, "0x00").join(' '));
}

void TestCommands::timeouts_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("timeout");

    QTest::newRow("query") << Call(KDLL_AskDeviceInfo) << 1000;
    QTest::newRow("erase application") << Call(KDLL_EraseApplication) << 10000;
    QTest::newRow("write") << Call([](QString& r) { return KDLL_WriteDeviceData(false, 0, 1, {0}, r); })
                           << 1000;
    QTest::newRow("program complete") << Call(KDLL_ProgramComplete) << 1000;
    QTest::newRow("read") << Call([](QString& r) {
        TOperandArray data(1);
        return KDLL_ReadDeviceData(false, 0, 1, data, r);
    }) << 1000;
    QTest::newRow("sign") << Call([](QString& r) { return KDLL_SignFlash(0, 0x1000, 0, {}, r); }) << 1000;
    QTest::newRow("erase block") << Call([](QString& r) { return KDLL_EraseExternalFlashBlock(1, r); })
                                 << 3000;
    QTest::newRow("board bootloader") << Call(KDLL_PWMDAC_SwitchToBootloader) << 2000;
    QTest::newRow("reboot") << Call([](QString& r) { return KDLL_PWMDAC_Reboot(false, r); }) << 1000;
    QTest::newRow("version") << Call([](QString& r) { return KDLL_PWMDAC_ReadPwmDacVersion(2, r); }) << 500;
    QTest::newRow("ping") << Call([](QString& r) {
        TPWMDACActive mode = pwmBootloader;
        const bool ok = KDLL_PWMDAC_Ping(mode, r);
        return ok || mode != pwmNone;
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

    zadirsim::DropAnswers(FId, 1);
    QString result;
    QElapsedTimer watch;
    watch.start();
    QVERIFY(!call(result));
    const qint64 elapsed = watch.elapsed();
    QCOMPARE(result, QString("!Command timeout"));
    QVERIFY(FDriver->CommandTimeout());
    QVERIFY2(elapsed >= timeout, qPrintable(QString::number(elapsed)));
    // Generous: the 1 ms steps run long on a busy machine, but not twice as long.
    QVERIFY2(elapsed < 2 * timeout + 1000, qPrintable(QString::number(elapsed)));
    QCOMPARE(int(zadirsim::WrittenReports(FId).size()), 1);
}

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
    QTest::newRow("enable, three status queries unanswered")
        << true << -1 << 2 << 3 << false << "!Command timeout" << QByteArray("E???") << 300 + 3 * 200;
    QTest::newRow("enable, transmission does not start")
        << true << 0 << 0 << 0 << false << "Front did not start transmission" << QByteArray("E?") << 100;
    QTest::newRow("enable unanswered")
        << true << -1 << 1 << 1 << false << "!Command timeout" << QByteArray("E") << 200;
    QTest::newRow("disable") << false << -1 << 0 << 0 << true << "" << QByteArray("D?D?") << 200;
    QTest::newRow("disable, status stuck at 1")
        << false << 1 << 0 << 0 << false << "Front transmission still active" << QByteArray("D?D?D?D?")
        << 400;
    QTest::newRow("disable, first check unanswered, second confirms")
        << false << -1 << 2 << 3 << true << "" << QByteArray("D???D?") << 400;
    // A disable that fails without a reason of its own keeps what the first check found.
    QTest::newRow("disable, still on at the first check, next disable unanswered")
        << false << 1 << 5 << 1 << false << "Front transmission still active" << QByteArray("D?D?D") << 400;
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
    auto config = BoardRunning();
    config.frontTransmission = !enable;
    QVERIFY(Attach(config));
    if (stuck >= 0)
        zadirsim::SetFrontStuck(FId, stuck == 1);
    if (dropCount > 0)
        zadirsim::DropAnswerTo(FId, 0x10, dropFrom, dropCount);

    QString result = "untouched";
    QElapsedTimer watch;
    watch.start();
    QCOMPARE(KDLL_PWMDAC_FrontTransmission(enable, result), ok);
    QVERIFY(watch.elapsed() >= minMs);
    QCOMPARE(result, text);
    QCOMPARE(RelayModes(FId), modes);
    if (ok)
        QCOMPARE(zadirsim::State(FId).frontTransmission, enable);
}

void TestCommands::restartCommands_data() {
    QTest::addColumn<bool>("switchCommand"); // else reset with its flag set
    QTest::addColumn<bool>("startInBootloader");
    QTest::addColumn<bool>("neverBack");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("bootloaderAfter");

    QTest::newRow("switch, module comes back") << true << false << false << true << true;
    QTest::newRow("switch, module never comes back") << true << false << true << false << true;
    QTest::newRow("switch while the bootloader runs: no restart") << true << true << false << true << true;
    QTest::newRow("reset, module never comes back") << false << true << true << false << false;
}

void TestCommands::restartCommands() {
    QFETCH(bool, switchCommand);
    QFETCH(bool, startInBootloader);
    QFETCH(bool, neverBack);
    QFETCH(bool, ok);
    QFETCH(bool, bootloaderAfter);
    zadirsim::ModuleConfig config;
    config.bootloader = startInBootloader;
    QVERIFY(Attach(config));
    zadirsim::NeverReturnAfterRestart(FId, neverBack);
    QList<int> events;
    QStringList products;
    FDriver->SetAttachDetachEvent([&](TSignalAttachedDetached e, const QString& product, const QString&) {
        events << e;
        products << product;
    });
    FailOnce();

    QString result;
    QElapsedTimer watch;
    watch.start();
    const bool done = switchCommand ? KDLL_SwitchToBootloader(result) : KDLL_ResetDevice(true, result);
    QVERIFY(watch.elapsed() >= (switchCommand ? 1510 : 510));
    QCOMPARE(done, ok);
    QCOMPARE(result, ok ? kRefusedText : QString("!Command timeout"));
    QCOMPARE(FDriver->LastCommandExecutedResultStr(), result);
    QCOMPARE(zadirsim::WrittenReports(FId).back()[1], uint8_t(switchCommand ? 0x80 : 0x08));
    QCOMPARE(zadirsim::State(FId).bootloader, bootloaderAfter);
    const bool restarted = !startInBootloader || !switchCommand;
    QCOMPARE(events.size(), restarted ? (ok ? 2 : 1) : 0);
    if (restarted && ok)
        QCOMPARE(products.last(), QString("Vendrel ZADIR bootloader"));
}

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
    QTest::newRow("DSP, 20 characters cut to 16")
        << 2 << "W001.02.003abcdefghi" << 0 << 0 << true << 4 << "W001.02.003abcde"
        << "";
    QTest::newRow("empty text erases") << 1 << "" << 0 << 0 << true << 4 << ""
                                       << "";
    // The board may have written it, but the write cannot know: it fails, after closing the transfer.
    QTest::newRow("a data block unanswered") << 2 << "1.0" << 2 << 1 << false << 4 << "1.0" << Timeout;
    QTest::newRow("second data block unanswered") << 1 << "P1" << 3 << 1 << false << 4 << "P1" << Timeout;
    QTest::newRow("first address unanswered") << 1 << "P1" << 1 << 1 << false << 1 << "OLD" << Timeout;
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
    const uint32_t address = which == 1 ? PwmDacControllerVersionAddress : PwmDacDspVersionAddress;
    zadirsim::WriteMemory(FId, zadirsim::Memory::BoardController, address, PwmDacVersionBlock("OLD"));
    if (dropNth > 0)
        zadirsim::DropAnswerTo(FId, 0x10, dropNth, dropCount);

    QString result;
    QCOMPARE(KDLL_PWMDAC_WritePwmDacVersion(uint8_t(which), version, result), ok);
    QCOMPARE(result, text);
    QCOMPARE(int(zadirsim::WrittenReports(FId).size()), frames);
    QCOMPARE(zadirsim::ReadMemory(FId, zadirsim::Memory::BoardController, address, 32),
             readBack == "OLD" ? PwmDacVersionBlock("OLD") : PwmDacVersionBlock(version));
    QVERIFY(KDLL_PWMDAC_ReadPwmDacVersion(uint8_t(which), result));
    QCOMPARE(result, readBack);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    hid_init();
    TestCommands test;
    const int result = QTest::qExec(&test, argc, argv);
    hid_exit();
    return FailOnProtocolViolations(result);
}

#include "test_commands.moc"
