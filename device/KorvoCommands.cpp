/*
 * Sends each bootloader command through ActiveDriver inside one fixed bracket: InitCommand claims
 * the driver, Send fills the output frame and waits for a report, and EndCommand releases the
 * claim and stores the result. Commands that carry data check their lengths after the claim, so a
 * refusal is recorded like any other result. The restart commands ignore the missing answer and
 * judge by whether the module is attached after a wait. Each path that follows a successful
 * InitCommand has to reach EndCommand, or the driver stays busy and refuses later commands.
 */
#include "device/KorvoCommands.h"

#include "device/KvoWait.h"

namespace {

constexpr uint8_t kCmdQuery = 0x02;
constexpr uint8_t kCmdEraseApplication = 0x04;
constexpr uint8_t kCmdWriteData = 0x05;
constexpr uint8_t kCmdProgramComplete = 0x06;
constexpr uint8_t kCmdReadData = 0x07;
constexpr uint8_t kCmdReset = 0x08;
constexpr uint8_t kCmdSignFlash = 0x09;
constexpr uint8_t kCmdEraseExternalBlock = 0x0A;
constexpr uint8_t kCmdSwitchToBootloader = 0x80;

constexpr uint32_t kAnswerTimeout = 1000;
constexpr uint32_t kEraseApplicationTimeout = 10000;
constexpr uint32_t kEraseBlockTimeout = 3000;
// The restart commands are not answered; the short wait only lets the report go out.
constexpr uint32_t kUnansweredTimeout = 10;
constexpr unsigned kRestartStepMs = 10;
// At 10 ms a step this is about 510 ms, just over two of the driver's 250 ms bus polls; the 151
// steps below make about 1510 ms.
constexpr unsigned kResetWaitSteps = 51;
constexpr unsigned kSwitchWaitSteps = 151;

// Stands where a fourth address byte would be, so read and write commands carry only the low 24
// bits of an address.
constexpr uint8_t kExternalFlashFlag = 0xFF;
// BufferIn position of the first byte that a read returns.
constexpr size_t kReadDataPosition = 7;

// Ends a started command that is refused before anything is sent.
bool Refuse(const QString& Text, QString& ResultStr) {
    ResultStr = Text;
    EndCommand(false, ResultStr);
    return false;
}

bool Send(uint8_t Code, const TOperandArray& Operands, uint32_t Timeout) {
    ActiveDriver->Fill_BufferOut(Code, Operands);
    return ActiveDriver->ExecuteCommand(ActiveDriver->BufferOut(), Timeout);
}

// Ends an answered command: on success the result text is the one the previous command ended with.
bool FinishAnswered(bool Answered, QString& ResultStr) {
    ResultStr = Answered ? ActiveDriver->LastCommandExecutedResultStr() : QString(CommandTimeoutText);
    EndCommand(Answered, ResultStr);
    return Answered;
}

bool AnsweredCommand(uint8_t Code, const TOperandArray& Operands, uint32_t Timeout, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    return FinishAnswered(Send(Code, Operands, Timeout), ResultStr);
}

// Gives the five bytes that land at frame positions 2 to 6, low address byte first: external
// flash, address 0x012345 and length 16 become 45 23 01 FF 10 in hex.
TOperandArray DataOperands(bool ExternalFlash, uint32_t Address, uint8_t Length) {
    return {static_cast<uint8_t>(Address), static_cast<uint8_t>(Address >> 8),
            static_cast<uint8_t>(Address >> 16), ExternalFlash ? kExternalFlashFlag : uint8_t(0), Length};
}

QString LengthText(uint8_t Length, uint8_t Maximum) {
    return QString("!Length %1 exceeds %2 bytes").arg(Length).arg(Maximum);
}

// The module restarts instead of answering; its return shows as detach and attach events in the wait.
bool RestartCommand(uint8_t Code, const TOperandArray& Operands, unsigned WaitSteps, QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    Send(Code, Operands, kUnansweredTimeout);
    kvo::SleepSteps(WaitSteps, kRestartStepMs);
    // The wait processes events, so the driver may have been destroyed meanwhile; EndCommand copes
    // with a null ActiveDriver too.
    const bool Attached = ActiveDriver && ActiveDriver->DeviceAttached();
    if (Attached)
        ResultStr = ActiveDriver->LastCommandExecutedResultStr();
    else
        ResultStr = CommandTimeoutText;
    EndCommand(Attached, ResultStr);
    return Attached;
}

} // namespace

bool KDLL_AskDeviceInfo(QString& ResultStr) {
    return AnsweredCommand(kCmdQuery, {}, kAnswerTimeout, ResultStr);
}

bool KDLL_EraseApplication(QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    // Unlike the other answered commands this one reports an empty text on success, so the earlier
    // text is dropped before the wait of up to ten seconds.
    ActiveDriver->SetLastCommandExecutedResultStr(QString());
    const bool Answered = Send(kCmdEraseApplication, {}, kEraseApplicationTimeout);
    ResultStr = Answered ? QString() : QString(CommandTimeoutText);
    EndCommand(Answered, ResultStr);
    return Answered;
}

bool KDLL_WriteDeviceData(bool ExternalFlash, uint32_t Address, uint8_t Length, const TOperandArray& Data,
                          QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    // 57 data bytes after the code and five operands fill positions 7 to 63; one more would be
    // dropped by Fill_BufferOut.
    if (Length > MaxDeviceDataLength)
        return Refuse(LengthText(Length, MaxDeviceDataLength), ResultStr);
    // Bytes beyond Length are ignored, but a shorter array would make the insert below read past
    // its end.
    if (Data.size() < Length)
        return Refuse(QString("!Only %1 data bytes for a length of %2").arg(Data.size()).arg(Length),
                      ResultStr);
    TOperandArray Operands = DataOperands(ExternalFlash, Address, Length);
    Operands.insert(Operands.end(), Data.begin(), Data.begin() + Length);
    return FinishAnswered(Send(kCmdWriteData, Operands, kAnswerTimeout), ResultStr);
}

bool KDLL_ProgramComplete(QString& ResultStr) {
    return AnsweredCommand(kCmdProgramComplete, {}, kAnswerTimeout, ResultStr);
}

bool KDLL_ReadDeviceData(bool ExternalFlash, uint32_t Address, uint8_t Length, TOperandArray& Data,
                         QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    if (Length > MaxDeviceDataLength)
        return Refuse(LengthText(Length, MaxDeviceDataLength), ResultStr);
    const bool Answered = Send(kCmdReadData, DataOperands(ExternalFlash, Address, Length), kAnswerTimeout);
    if (Answered) {
        if (Data.size() < Length)
            Data.resize(Length);
        const TKvoUsbDataBuffer& In = ActiveDriver->BufferIn();
        // At the largest length the copy ends at 7 + 57 = 64, exactly the size of BufferIn.
        std::copy_n(In.begin() + kReadDataPosition, Length, Data.begin());
    }
    return FinishAnswered(Answered, ResultStr);
}

bool KDLL_ResetDevice(bool ResetFlag, QString& ResultStr) {
    return RestartCommand(kCmdReset, {ResetFlag ? uint8_t(1) : uint8_t(0)}, kResetWaitSteps, ResultStr);
}

bool KDLL_SignFlash(uint8_t SubCommand, uint32_t Address, uint8_t Length, const TOperandArray& Data,
                    QString& ResultStr) {
    if (!InitCommand(ResultStr, true))
        return false;
    // One byte less than for plain data: the full 32-bit address, the length and SubCommand take
    // six operand bytes, and 2 + 6 + 56 = 64.
    if (Length > MaxSignDataLength)
        return Refuse(LengthText(Length, MaxSignDataLength), ResultStr);
    if (!Data.empty() && Data.size() < Length)
        return Refuse(QString("!Only %1 data bytes for a length of %2").arg(Data.size()).arg(Length),
                      ResultStr);
    TOperandArray Operands = {static_cast<uint8_t>(Address),
                              static_cast<uint8_t>(Address >> 8),
                              static_cast<uint8_t>(Address >> 16),
                              static_cast<uint8_t>(Address >> 24),
                              Length,
                              SubCommand};
    // With empty Data the length still goes out in the frame.
    if (!Data.empty())
        Operands.insert(Operands.end(), Data.begin(), Data.begin() + Length);
    return FinishAnswered(Send(kCmdSignFlash, Operands, kAnswerTimeout), ResultStr);
}

bool KDLL_EraseExternalFlashBlock(uint8_t BlockNumber, QString& ResultStr) {
    // BlockNumber 2 means the block at 0x20000; eight bits reach 256 blocks, the 16 MiB that a
    // 24-bit address covers.
    return AnsweredCommand(kCmdEraseExternalBlock, {BlockNumber}, kEraseBlockTimeout, ResultStr);
}

bool KDLL_SwitchToBootloader(QString& ResultStr) {
    return RestartCommand(kCmdSwitchToBootloader, {}, kSwitchWaitSteps, ResultStr);
}
