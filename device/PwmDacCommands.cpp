/*
 * Sends relay commands to the PWMDAC through the shared ActiveDriver and turns each answer into a
 * verdict and a result text. A command opens with InitCommand, lays out its operands, passes them
 * to Send and then reads the answer from the driver's BufferIn, so the answer must be used before
 * the next Send. Once InitCommand has succeeded, every way out leads through Finish, which calls
 * EndCommand once. Writing a version is the exception: it opens no command itself but chains
 * complete address and data commands.
 */
#include "device/PwmDacCommands.h"

#include "device/KvoWait.h"

#include <QElapsedTimer>
#include <QStringList>

namespace {

constexpr uint8_t kCmdRelay = 0x10;

// These values go out as the byte at kOpSubCommand, so the board has to agree with them; they
// cannot be renumbered to close the gap at 4.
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

// Mode bytes for kOpMode: address and data commands use verify or write, the front transmission
// uses enable, disable or ask. The remaining commands leave the mode at 0.
constexpr uint8_t kModeVerify = 'V';
constexpr uint8_t kModeWrite = 'W';
constexpr uint8_t kModeEnable = 'E';
constexpr uint8_t kModeDisable = 'D';
constexpr uint8_t kModeAsk = '?';
// Travels as the argument of rsVersion, the same place where KDLL_PWMDAC_ReadPwmDacVersion puts
// its Which.
constexpr uint8_t kSelectorPing = 3;
// Top byte of the address argument for DSP memory; controller memory has 0 there, which leaves 24
// bits for the address itself.
constexpr uint8_t kDspMemory = 0xFF;

// Operand indices (frame position less two).
constexpr size_t kOpCount = 4;
constexpr size_t kOpSubCommand = 5;
constexpr size_t kOpMode = 6;
constexpr size_t kOpData = 7;
constexpr size_t kRelayOperands = 10;
// With data starting at operand 7, 40 operands leave room for 33 data bytes; MaxPwmDacDataCount
// must not exceed that, or the copy in KDLL_PWMDAC_SendData would run past the end.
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

// Puts the argument into operands 0 to 3, lowest byte first: 0xFF012345 becomes 45 23 01 FF.
// Operand 4, the count, stays 0.
TOperandArray RelayOperands(uint8_t SubCommand, uint8_t Mode = 0, uint32_t Argument = 0) {
    TOperandArray Operands(kRelayOperands, 0);
    for (size_t I = 0; I < 4; ++I)
        Operands[I] = static_cast<uint8_t>(Argument >> (8 * I));
    Operands[kOpSubCommand] = SubCommand;
    Operands[kOpMode] = Mode;
    return Operands;
}

// True means only that the exchange succeeded; whether the board accepted the command is in the
// status byte, which the caller has to judge.
bool Send(const TOperandArray& Operands, uint32_t Timeout) {
    ActiveDriver->Fill_BufferOut(kCmdRelay, Operands);
    return ActiveDriver->ExecuteCommand(ActiveDriver->BufferOut(), Timeout);
}

uint8_t AnswerByte(size_t Position) {
    return ActiveDriver->BufferIn()[Position];
}

// Positions beyond the end of the buffer read as 0, so the decoders can ask for all 16 text bytes
// whatever the buffer's size.
uint8_t TextByte(const TKvoUsbDataBuffer& BufferIn, int Index) {
    const size_t At = kTextPosition + size_t(Index);
    return At < BufferIn.size() ? BufferIn[At] : 0;
}

// Clears the answer positions a command reads, so a short answer cannot show stale bytes.
void ZeroBufferIn(size_t LastPosition) {
    TKvoUsbDataBuffer& In = ActiveDriver->BufferIn();
    std::fill(In.begin(), In.begin() + LastPosition + 1, 0);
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
    for (int Attempt = 0; Attempt < kStatusAttempts; ++Attempt) {
        FrontReacted = false;
        // The pause comes before each query, the first included, to give the front time to react
        // to the preceding command. It also processes pending events, so timers and input handlers
        // may run in the middle of the command.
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
    // Only this case sets a text; unanswered steps leave ResultStr alone, and the caller then
    // fills in the timeout text if it is still empty.
    if (FrontReacted) {
        ResultStr = "Front transmission still active";
        return false;
    }
    return true;
}

} // namespace

// Each character takes two bytes, its low byte followed by 0: "1.2" gives 31 00 2E 00 32 00, and
// zeros fill the rest. Text longer than half the block size is cut off.
TOperandArray PwmDacVersionBlock(const QString& Version) {
    TOperandArray Block(PwmDacVersionBlockSize, 0);
    const int Length = std::min<int>(Version.size(), PwmDacVersionBlockSize / 2);
    for (int K = 0; K < Length; ++K)
        Block[2 * K] = static_cast<uint8_t>(Version[K].unicode() & 0xFF);
    return Block;
}

// Expects one byte per character, unlike the two that PwmDacVersionBlock lays out, and stops at
// the first 0 or after 16 bytes.
QString DecodePwmDacVersionText(const TKvoUsbDataBuffer& BufferIn) {
    QString Text;
    for (int I = 0; I < kTextSize; ++I) {
        const uint8_t Byte = TextByte(BufferIn, I);
        if (Byte == 0)
            break;
        Text.append(QChar(Byte));
    }
    // Blanks and control characters at either end are padding, not part of the version.
    int First = 0, Last = int(Text.size()) - 1;
    while (First <= Last && Text[First].unicode() <= ' ')
        ++First;
    while (Last >= First && Text[Last].unicode() <= ' ')
        --Last;
    // For " 1.2 " First ends at 1 and Last at 3, giving three characters. Empty or all-blank text
    // ends with First one past Last, so the length is 0 and the result empty.
    return Text.mid(First, Last - First + 1);
}

// Gives 16 entries in every case, zeros included, since a 0 is data here and not an end mark.
// Upper case is applied before the prefix is joined on, so 10 reads 0x0A.
QString DecodePwmDacReadData(const TKvoUsbDataBuffer& BufferIn) {
    QStringList Bytes;
    for (int I = 0; I < kTextSize; ++I)
        Bytes << "0x" + QString("%1").arg(TextByte(BufferIn, I), 2, 16, QChar('0')).toUpper();
    return Bytes.join(' ');
}

bool KDLL_PWMDAC_FrontTransmission(bool Enable, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ResultStr.clear();
    bool FrontReacted = false;
    bool Result =
        Send(RelayOperands(rsFrontTransmission, Enable ? kModeEnable : kModeDisable), kFrontTimeout);
    if (Result && Enable) {
        Result = GetFrontReacted(FrontReacted);
        if (Result && !FrontReacted) {
            ResultStr = "Front did not start transmission";
            Result = false;
        }
    } else if (Result) {
        // A first look: one more disable follows whatever it finds, and the check after that decides.
        // A later step that fails without a reason of its own leaves the look's finding as the reason.
        IsDisabledState(FrontReacted, ResultStr);
        Result = Send(RelayOperands(rsFrontTransmission, kModeDisable), kFrontTimeout);
        if (Result)
            Result = IsDisabledState(FrontReacted, ResultStr) && !FrontReacted;
    }
    // A successful disable may still carry "Front transmission still active" from the first look;
    // it is cleared here so that success comes with no reason for failure.
    if (Result)
        ResultStr.clear();
    else if (ResultStr.isEmpty())
        ResultStr = CommandTimeoutText;
    return Finish(Result, ResultStr);
}

bool KDLL_PWMDAC_SwitchToBootloader(QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    // Clearing first means that a status byte the answer does not fill reads as 0 and counts as a
    // refusal.
    ZeroBufferIn(kStatusAnswerEnd);
    bool Result = Send(RelayOperands(rsSwitchToBootloader), kSwitchTimeout);
    if (!Result)
        ResultStr = CommandTimeoutText;
    else if (AnswerByte(kStatusPosition) == 0) {
        ResultStr = "PWMDAC not in bootloader mode";
        Result = false;
    }
    return Finish(Result, ResultStr);
}

bool KDLL_PWMDAC_Reboot(bool StartApplication, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ZeroBufferIn(kStatusAnswerEnd);
    const bool Result =
        Send(RelayOperands(StartApplication ? rsStartApplication : rsRebootToBootloader), kRebootTimeout);
    // The status byte is reported as a number but not judged: an answer of 0 gives "0" and still
    // returns true, unlike in KDLL_PWMDAC_SwitchToBootloader.
    ResultStr = Result ? QString::number(AnswerByte(kStatusPosition)) : QString(CommandTimeoutText);
    return Finish(Result, ResultStr);
}

bool KDLL_PWMDAC_ReadPwmDacVersion(uint8_t Which, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ZeroBufferIn(kTextPosition + kTextSize - 1);
    const bool Result = Send(RelayOperands(rsVersion, 0, Which), kReadTimeout);
    if (Result) {
        ResultStr = DecodePwmDacVersionText(ActiveDriver->BufferIn());
    } else {
        ResultStr = CommandTimeoutText;
    }
    return Finish(Result, ResultStr);
}

bool KDLL_PWMDAC_Ping(TPWMDACActive& Mode, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    // Stays pwmNone when no answer comes or the state is neither of the two known ones. In the
    // latter case the ping still succeeds, with the raw number in ResultStr.
    Mode = pwmNone;
    ZeroBufferIn(kTextPosition + kTextSize - 1);
    const bool Result = Send(RelayOperands(rsVersion, 0, kSelectorPing), kReadTimeout);
    if (Result) {
        const uint8_t State = AnswerByte(kTextPosition);
        if (State == pwmBootloader)
            Mode = pwmBootloader;
        else if (State == pwmApplication)
            Mode = pwmApplication;
        ResultStr = QString::number(State);
    } else {
        ResultStr = CommandTimeoutText;
    }
    return Finish(Result, ResultStr);
}

bool KDLL_PWMDAC_SetAddressInfo(bool Verify, bool ControllerMemory, uint32_t Address, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    // Address bits above the lower 24 are dropped to make room for the memory byte: 0x012345 in
    // DSP memory becomes 0xFF012345.
    const uint32_t Argument = (Address & 0xFFFFFF) | (ControllerMemory ? 0u : uint32_t(kDspMemory) << 24);
    bool Result =
        Send(RelayOperands(rsAddressInfo, Verify ? kModeVerify : kModeWrite, Argument), kAddressTimeout);
    if (!Result)
        ResultStr = CommandTimeoutText;
    else if (AnswerByte(kStatusPosition) == 0) {
        ResultStr = "Fail";
        Result = false;
    }
    return Finish(Result, ResultStr);
}

bool KDLL_PWMDAC_SendData(bool Verify, const TOperandArray& Data, int32_t Count, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ResultStr.clear();
    // Negative counts have to be turned away before the size comparison below, where the cast to
    // size_t would make them huge.
    if (Count < 0 || Count > MaxPwmDacDataCount) {
        ResultStr = QString("!Count %1 outside 0 to %2 bytes").arg(Count).arg(MaxPwmDacDataCount);
        return Finish(false, ResultStr);
    }
    if (Data.size() < size_t(Count)) {
        ResultStr = QString("!Only %1 data bytes for a count of %2").arg(Data.size()).arg(Count);
        return Finish(false, ResultStr);
    }
    TOperandArray Operands(kSendDataOperands, 0);
    Operands[kOpCount] = static_cast<uint8_t>(Count);
    Operands[kOpSubCommand] = rsSendData;
    Operands[kOpMode] = Verify ? kModeVerify : kModeWrite;
    std::copy_n(Data.begin(), Count, Operands.begin() + kOpData);
    QElapsedTimer Watch;
    Watch.start();
    bool Result = Send(Operands, kSendDataTimeout);
    if (Result) {
        // Only a status of exactly 1 counts as success here, whereas the address command accepts
        // anything but 0.
        Result = AnswerByte(kStatusPosition) == 1;
        ResultStr = ExecutionTimeLine(Watch.elapsed()) + (Result ? "Succes" : "Fail");
    } else {
        ResultStr = CommandTimeoutText;
    }
    return Finish(Result, ResultStr);
}

bool KDLL_PWMDAC_ReadData(bool Flag, uint32_t Number, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    ZeroBufferIn(kTextPosition + kTextSize - 1);
    // The argument fills operands 0 to 3 with 1 or 2 and zeros; the loop then overwrites operands
    // 1 to 4 with Number, lowest byte first. Its top byte thus takes the count's place, and the
    // subcommand at 5 stays intact.
    TOperandArray Operands = RelayOperands(rsReadData, 0, Flag ? 1 : 2);
    for (size_t I = 0; I < 4; ++I)
        Operands[1 + I] = static_cast<uint8_t>(Number >> (8 * I));
    QElapsedTimer Watch;
    Watch.start();
    const bool Result = Send(Operands, kReadTimeout);
    if (Result) {
        ResultStr = ExecutionTimeLine(Watch.elapsed()) + DecodePwmDacReadData(ActiveDriver->BufferIn());
    } else {
        ResultStr = CommandTimeoutText;
    }
    return Finish(Result, ResultStr);
}

bool KDLL_PWMDAC_WritePwmDacVersion(uint8_t Which, const QString& Version, QString& ResultStr) {
    // Which selects only the address: 1 takes the controller's, any other value the DSP's. Both
    // are addressed as controller memory. If this opening address fails, neither data nor a
    // closing address is sent.
    const uint32_t Address = Which == 1 ? PwmDacControllerVersionAddress : PwmDacDspVersionAddress;
    if (!KDLL_PWMDAC_SetAddressInfo(false, true, Address, ResultStr))
        return false;
    const TOperandArray Block = PwmDacVersionBlock(Version);
    const int Half = PwmDacVersionBlockSize / 2;
    QString BlockResult;
    QString FailedBlock;
    // Sends the block in two halves, which needs an even block size and a half no larger than
    // MaxPwmDacDataCount. A failed first half does not stop the second, and the first failure's
    // text is the one kept.
    for (int Start = 0; Start < PwmDacVersionBlockSize; Start += Half) {
        const TOperandArray Part(Block.begin() + Start, Block.begin() + Start + Half);
        if (!KDLL_PWMDAC_SendData(false, Part, Half, BlockResult) && FailedBlock.isEmpty())
            FailedBlock = BlockResult;
    }
    // The closing address ends the transfer on the board even after a failed block; a block that
    // failed leaves the text unwritten or half written, so the write as a whole has failed.
    const bool Closed = KDLL_PWMDAC_SetAddressInfo(false, true, 0, ResultStr);
    // An empty FailedBlock stands for two good halves, so the closing address alone decides the
    // result.
    if (FailedBlock.isEmpty())
        return Closed;
    ResultStr = LimitResultStr(Closed ? FailedBlock : FailedBlock + "; closing address: " + ResultStr);
    return false;
}
