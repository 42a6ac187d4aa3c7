#include "device/PwmDacCommands.h"

#include "device/KvoWait.h"

#include <QElapsedTimer>
#include <QStringList>

namespace {

constexpr uint8_t kCmdRelay = 0x10;

enum TRelaySubCommand : uint8_t {
    rsAddressInfo = 1,
    rsSendData = 2,
    rsStartApplication = 3,
    rsRebootToBootloader = 5,
    rsSwitchToBootloader = 6,
    rsFrontTransmission = 7,
    rsVersion = 8,
    rsReadData = 9,
};

constexpr uint8_t kModeVerify = 'V';
constexpr uint8_t kModeWrite = 'W';
constexpr uint8_t kModeEnable = 'E';
constexpr uint8_t kModeDisable = 'D';
constexpr uint8_t kModeAsk = '?';
constexpr uint8_t kSelectorPing = 3;
constexpr uint8_t kDspMemory = 0xFF;

// Operand indices (frame position less two).
constexpr size_t kOpCount = 4;
constexpr size_t kOpSubCommand = 5;
constexpr size_t kOpMode = 6;
constexpr size_t kOpData = 7;
constexpr size_t kRelayOperands = 10;
constexpr size_t kSendDataOperands = 40;

// BufferIn positions of the answer.
constexpr size_t kStatusPosition = 2;
constexpr size_t kStatusAnswerEnd = 4;
constexpr size_t kTextPosition = 5;
constexpr int kTextSize = 16;

constexpr uint32_t kFrontTimeout = 200;
constexpr uint32_t kRepeatedDisableTimeout = 100;
constexpr uint32_t kSwitchTimeout = 2000;
constexpr uint32_t kRebootTimeout = 1000;
constexpr uint32_t kReadTimeout = 500;
constexpr uint32_t kAddressTimeout = 500;
constexpr uint32_t kSendDataTimeout = 1000;
constexpr int kStatusAttempts = 3;
constexpr unsigned kStatusPauseMs = 100;

TOperandArray RelayOperands(uint8_t SubCommand, uint8_t Mode = 0, uint32_t Argument = 0) {
    TOperandArray operands(kRelayOperands, 0);
    for (size_t i = 0; i < 4; ++i)
        operands[i] = static_cast<uint8_t>(Argument >> (8 * i));
    operands[kOpSubCommand] = SubCommand;
    operands[kOpMode] = Mode;
    return operands;
}

bool Send(const TOperandArray& Operands, uint32_t Timeout) {
    ActiveDriver->Fill_BufferOut(kCmdRelay, Operands);
    return ActiveDriver->ExecuteCommand(ActiveDriver->BufferOut(), Timeout);
}

uint8_t AnswerByte(size_t Position) {
    return ActiveDriver->BufferIn()[Position];
}

uint8_t TextByte(const TKvoUsbDataBuffer& BufferIn, int Index) {
    const size_t at = kTextPosition + size_t(Index);
    return at < BufferIn.size() ? BufferIn[at] : 0;
}

// Clears the answer positions a command reads, so a short answer cannot show stale bytes.
void ZeroBufferIn(size_t LastPosition) {
    TKvoUsbDataBuffer& in = ActiveDriver->BufferIn();
    std::fill(in.begin(), in.begin() + LastPosition + 1, 0);
}

bool Finish(bool Result, QString& ResultStr) {
    EndCommand(Result, ResultStr);
    return Result;
}

QString ExecutionTimeLine(qint64 Milliseconds) {
    return QString("Executiontime= %1 milliseconds\r").arg(Milliseconds);
}

// The status query of the front transmission: whether it was answered, and what it said in FrontReacted.
bool GetFrontReacted(bool& FrontReacted) {
    for (int attempt = 0; attempt < kStatusAttempts; ++attempt) {
        FrontReacted = false;
        kvo::SleepSteps(1, kStatusPauseMs);
        if (Send(RelayOperands(rsFrontTransmission, kModeAsk), kFrontTimeout)) {
            FrontReacted = AnswerByte(kStatusPosition) == 1;
            return true;
        }
    }
    return false;
}

// True when the transmission is confirmed off; a transmission that keeps running gets one more disable.
bool IsDisabledState(bool& FrontReacted, QString& ResultStr) {
    if (!GetFrontReacted(FrontReacted))
        return false;
    if (!FrontReacted)
        return true;
    if (!Send(RelayOperands(rsFrontTransmission, kModeDisable), kRepeatedDisableTimeout))
        return false;
    if (!GetFrontReacted(FrontReacted))
        return false;
    if (FrontReacted) {
        ResultStr = "Front transmission still active";
        return false;
    }
    return true;
}

} // namespace

TOperandArray PwmDacVersionBlock(const QString& Version) {
    TOperandArray block(PwmDacVersionBlockSize, 0);
    const int length = std::min<int>(Version.size(), PwmDacVersionBlockSize / 2);
    for (int k = 0; k < length; ++k)
        block[2 * k] = static_cast<uint8_t>(Version[k].unicode() & 0xFF);
    return block;
}

QString DecodePwmDacVersionText(const TKvoUsbDataBuffer& BufferIn) {
    QString text;
    for (int i = 0; i < kTextSize; ++i) {
        const uint8_t c = TextByte(BufferIn, i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    // Blanks and control characters at either end are padding, not part of the version.
    int first = 0, last = int(text.size()) - 1;
    while (first <= last && text[first].unicode() <= ' ')
        ++first;
    while (last >= first && text[last].unicode() <= ' ')
        --last;
    return text.mid(first, last - first + 1);
}

QString DecodePwmDacReadData(const TKvoUsbDataBuffer& BufferIn) {
    QStringList bytes;
    for (int i = 0; i < kTextSize; ++i)
        bytes << "0x" + QString("%1").arg(TextByte(BufferIn, i), 2, 16, QChar('0')).toUpper();
    return bytes.join(' ');
}

bool KDLL_PWMDAC_FrontTransmission(bool Enable, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ResultStr.clear();
    bool FrontReacted = false;
    bool result =
        Send(RelayOperands(rsFrontTransmission, Enable ? kModeEnable : kModeDisable), kFrontTimeout);
    if (result && Enable) {
        result = GetFrontReacted(FrontReacted);
        if (result && !FrontReacted) {
            ResultStr = "Front did not start transmission";
            result = false;
        }
    } else if (result) {
        IsDisabledState(FrontReacted, ResultStr);
        result = Send(RelayOperands(rsFrontTransmission, kModeDisable), kFrontTimeout);
        if (result)
            result = IsDisabledState(FrontReacted, ResultStr) && !FrontReacted;
    }
    if (result)
        ResultStr.clear();
    else if (ResultStr.isEmpty())
        ResultStr = CommandTimeoutText;
    return Finish(result, ResultStr);
}

bool KDLL_PWMDAC_SwitchToBootloader(QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ZeroBufferIn(kStatusAnswerEnd);
    bool result = Send(RelayOperands(rsSwitchToBootloader), kSwitchTimeout);
    if (!result)
        ResultStr = CommandTimeoutText;
    else if (AnswerByte(kStatusPosition) == 0) {
        ResultStr = "PWMDAC not in bootloader mode";
        result = false;
    }
    return Finish(result, ResultStr);
}

bool KDLL_PWMDAC_Reboot(bool StartApplication, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ZeroBufferIn(kStatusAnswerEnd);
    const bool result =
        Send(RelayOperands(StartApplication ? rsStartApplication : rsRebootToBootloader), kRebootTimeout);
    ResultStr = result ? QString::number(AnswerByte(kStatusPosition)) : QString(CommandTimeoutText);
    return Finish(result, ResultStr);
}

bool KDLL_PWMDAC_ReadPwmDacVersion(uint8_t Which, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ZeroBufferIn(kTextPosition + kTextSize - 1);
    const bool result = Send(RelayOperands(rsVersion, 0, Which), kReadTimeout);
    if (result) {
        ResultStr = DecodePwmDacVersionText(ActiveDriver->BufferIn());
    } else {
        ResultStr = CommandTimeoutText;
    }
    return Finish(result, ResultStr);
}

bool KDLL_PWMDAC_Ping(TPWMDACActive& Mode, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    Mode = pwmNone;
    ZeroBufferIn(kTextPosition + kTextSize - 1);
    const bool result = Send(RelayOperands(rsVersion, 0, kSelectorPing), kReadTimeout);
    if (result) {
        const uint8_t state = AnswerByte(kTextPosition);
        if (state == pwmBootloader)
            Mode = pwmBootloader;
        else if (state == pwmApplication)
            Mode = pwmApplication;
        ResultStr = QString::number(state);
    } else {
        ResultStr = CommandTimeoutText;
    }
    return Finish(result, ResultStr);
}

bool KDLL_PWMDAC_SetAddressInfo(bool Verify, bool ControllerMemory, uint32_t Address, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    const uint32_t argument = (Address & 0xFFFFFF) | (ControllerMemory ? 0u : uint32_t(kDspMemory) << 24);
    bool result =
        Send(RelayOperands(rsAddressInfo, Verify ? kModeVerify : kModeWrite, argument), kAddressTimeout);
    if (!result)
        ResultStr = CommandTimeoutText;
    else if (AnswerByte(kStatusPosition) == 0) {
        ResultStr = "Fail";
        result = false;
    }
    return Finish(result, ResultStr);
}

bool KDLL_PWMDAC_SendData(bool Verify, const TOperandArray& Data, int32_t Count, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ResultStr.clear();
    if (Count < 0 || Count > MaxPwmDacDataCount) {
        ResultStr = QString("!Count %1 outside 0 to %2 bytes").arg(Count).arg(MaxPwmDacDataCount);
        return Finish(false, ResultStr);
    }
    if (Data.size() < size_t(Count)) {
        ResultStr = QString("!Only %1 data bytes for a count of %2").arg(Data.size()).arg(Count);
        return Finish(false, ResultStr);
    }
    TOperandArray operands(kSendDataOperands, 0);
    operands[kOpCount] = static_cast<uint8_t>(Count);
    operands[kOpSubCommand] = rsSendData;
    operands[kOpMode] = Verify ? kModeVerify : kModeWrite;
    std::copy_n(Data.begin(), Count, operands.begin() + kOpData);
    QElapsedTimer watch;
    watch.start();
    bool result = Send(operands, kSendDataTimeout);
    if (result) {
        result = AnswerByte(kStatusPosition) == 1;
        ResultStr = ExecutionTimeLine(watch.elapsed()) + (result ? "Succes" : "Fail");
    } else {
        ResultStr = CommandTimeoutText;
    }
    return Finish(result, ResultStr);
}

bool KDLL_PWMDAC_ReadData(bool Flag, uint32_t Number, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ZeroBufferIn(kTextPosition + kTextSize - 1);
    TOperandArray operands = RelayOperands(rsReadData, 0, Flag ? 1 : 2);
    for (size_t i = 0; i < 4; ++i)
        operands[1 + i] = static_cast<uint8_t>(Number >> (8 * i));
    QElapsedTimer watch;
    watch.start();
    const bool result = Send(operands, kReadTimeout);
    if (result) {
        ResultStr = ExecutionTimeLine(watch.elapsed()) + DecodePwmDacReadData(ActiveDriver->BufferIn());
    } else {
        ResultStr = CommandTimeoutText;
    }
    return Finish(result, ResultStr);
}

bool KDLL_PWMDAC_WritePwmDacVersion(uint8_t Which, const QString& Version, QString& ResultStr) {
    const uint32_t address = Which == 1 ? PwmDacControllerVersionAddress : PwmDacDspVersionAddress;
    if (!KDLL_PWMDAC_SetAddressInfo(false, true, address, ResultStr))
        return false;
    const TOperandArray block = PwmDacVersionBlock(Version);
    const int half = PwmDacVersionBlockSize / 2;
    QString blockResult;
    QString failedBlock;
    for (int start = 0; start < PwmDacVersionBlockSize; start += half) {
        const TOperandArray part(block.begin() + start, block.begin() + start + half);
        if (!KDLL_PWMDAC_SendData(false, part, half, blockResult) && failedBlock.isEmpty())
            failedBlock = blockResult;
    }
    // The closing address ends the transfer on the board even after a failed block; a block that
    // failed leaves the text unwritten or half written, so the write as a whole has failed.
    const bool closed = KDLL_PWMDAC_SetAddressInfo(false, true, 0, ResultStr);
    if (closed && !failedBlock.isEmpty()) {
        ResultStr = failedBlock;
        return false;
    }
    return closed;
}
