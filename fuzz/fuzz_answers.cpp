// The module's answers. First the input as one report: handed to the driver as the reader would
// (query answer decoding included), and to the relay answer and version block decoders, which also
// get it as a buffer of any length. Then the same input as whole exchanges: commands sent through
// the driver, each followed by reports that the module side delivers before the command goes out,
// during its answer wait, after its time-out, repeated, echoing another command, or in floods, with
// unplugs and returns among them. The waits run on virtual time (FuzzClock), so a time-out costs
// no real time.
#include "FuzzClock.h"
#include "FuzzSupport.h"

#include "device/KorvoCommands.h"
#include "device/KorvoDriver.h"
#include "device/PwmDacCommands.h"
#include "firmware/VersionBlock.h"

#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

std::unique_ptr<TKorvoUSBDriver> Driver;
std::optional<TQueryDeviceResponse> LastQueryAnswer;

uint8_t ByteAt(const TKvoUsbDataBuffer& Buffer, int64_t Position) {
    return Position >= 0 && Position < static_cast<int64_t>(Buffer.size()) ? Buffer[size_t(Position)] : 0;
}

uint32_t LittleEndianAt(const TKvoUsbDataBuffer& Buffer, int64_t Position) {
    uint32_t Value = 0;
    for (int I = 3; I >= 0; --I)
        Value = Value << 8 | ByteAt(Buffer, Position + I);
    return Value;
}

int32_t Int32At(const TKvoUsbDataBuffer& Buffer, int64_t Position) {
    return static_cast<int32_t>(LittleEndianAt(Buffer, Position));
}

void CheckQueryAnswer(const TKvoUsbDataBuffer& Buffer, const TQueryDeviceResponse& Answer) {
    FUZZ_CHECK(Answer.Command == ByteAt(Buffer, 1));
    FUZZ_CHECK(Answer.PacketDataFieldSize == ByteAt(Buffer, 2) &&
               Answer.BytesPerAddress == ByteAt(Buffer, 3));
    FUZZ_CHECK(Answer.Type1 == ByteAt(Buffer, 4) && Answer.Address1 == LittleEndianAt(Buffer, 5) &&
               Answer.Length1 == LittleEndianAt(Buffer, 9));
    FUZZ_CHECK(Answer.Type6 == ByteAt(Buffer, 49) && Answer.Address6 == LittleEndianAt(Buffer, 50) &&
               Answer.Length6 == LittleEndianAt(Buffer, 54));
    FUZZ_CHECK(Answer.isBootloader == ByteAt(Buffer, 58));
    FUZZ_CHECK(Answer.bootLoaderVersion == (ByteAt(Buffer, 59) | ByteAt(Buffer, 60) << 8));
    FUZZ_CHECK(Answer.isApplicationPresent == ByteAt(Buffer, 61) &&
               Answer.HardwareDevice == ByteAt(Buffer, 62));
}

void CheckLongs(const TKvoUsbDataBuffer& Buffer) {
    const int64_t Size = static_cast<int64_t>(Buffer.size());
    for (int64_t Position = -4; Position <= Size; ++Position)
        FUZZ_CHECK(ReadLongFromBuffer(int32_t(Position), Buffer) == LittleEndianAt(Buffer, Position));
    // A position from the input itself, anywhere in the 32-bit range.
    const int32_t Position = Int32At(Buffer, 0);
    FUZZ_CHECK(ReadLongFromBuffer(Position, Buffer) == LittleEndianAt(Buffer, Position));
}

void CheckRelayAnswers(const TKvoUsbDataBuffer& Buffer) {
    const QString Text = DecodePwmDacVersionText(Buffer);
    FUZZ_CHECK(Text.size() <= 16 && !Text.contains(QChar(u'\0')));
    FUZZ_CHECK(Text.isEmpty() || (Text.front().unicode() > u' ' && Text.back().unicode() > u' '));
    QByteArray Raw;
    for (int I = 5; I <= 20; ++I)
        Raw.append(static_cast<char>(ByteAt(Buffer, I)));
    FUZZ_CHECK(QString::fromLatin1(Raw).contains(Text));

    static const QRegularExpression ReadDataForm(QStringLiteral("^0x[0-9A-F]{2}( 0x[0-9A-F]{2}){15}$"));
    const QString Data = DecodePwmDacReadData(Buffer);
    FUZZ_CHECK(ReadDataForm.match(Data).hasMatch());
    for (int I = 0; I < 16; ++I)
        FUZZ_CHECK(Data.mid(I * 5 + 2, 2).toUInt(nullptr, 16) == ByteAt(Buffer, 5 + I));
}

bool HasBlockEnd(const QString& Text) {
    return Text.contains(QChar(u'\0')) || Text.contains(QChar(0xFF));
}

void CheckVersionBlock(const TKvoUsbDataBuffer& Buffer) {
    TVersionInfo Entry;
    DecodeVersionEntry(Buffer, Entry);
    FUZZ_CHECK(Entry.VersionStr().size() <= TVersionInfo::MaxVersionStrLength);
    FUZZ_CHECK(Entry.FilenamePrefix().size() <= VersionPrefixSize && !HasBlockEnd(Entry.FilenamePrefix()));
    FUZZ_CHECK(!HasBlockEnd(Entry.Special().toString()));

    TVersionInfo Bundle;
    DecodeBundleEntry(Buffer, Bundle);
    // A blank bundle text returns the record to its default state, short version included.
    const bool BlankBundle = CopyStringFromBuffer(Buffer, 1, VersionTextSize).isEmpty();
    FUZZ_CHECK(Bundle.ShortVersion() == (BlankBundle ? 0 : ByteAt(Buffer, 0)));
    FUZZ_CHECK(Bundle.VersionStr().size() <= TVersionInfo::MaxVersionStrLength);

    // Start and count from the input, anywhere in the 32-bit range.
    const int32_t Start = Int32At(Buffer, 0);
    const int32_t Count = Int32At(Buffer, 4);
    const QString Text = CopyStringFromBuffer(Buffer, Start, Count);
    FUZZ_CHECK(Text.size() <= std::max(Count, 0) && !HasBlockEnd(Text));
    FUZZ_CHECK(Text.size() <= static_cast<qsizetype>(Buffer.size()));
}

// ---------------------------------------------------------------------------
// Exchanges

// The input read front to back; zeros once it is used up.
class TInput {
public:
    TInput(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
    bool AtEnd() const { return FAt >= FSize; }
    uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
    // Little-endian; each byte read in its own statement, as operands of | have no order.
    uint32_t Bytes(int Count) {
        uint32_t Value = 0;
        for (int I = 0; I < Count; ++I)
            Value |= uint32_t(Byte()) << (8 * I);
        return Value;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FAt = 0;
};

enum TCommandKind : uint8_t {
    ckQuery,
    ckErase,
    ckWrite,
    ckComplete,
    ckRead,
    ckSign,
    ckEraseBlock,
    ckReset,
    ckSwitch,
    ckPwmFront,
    ckPwmSwitch,
    ckPwmReboot,
    ckPwmVersion,
    ckPwmPing,
    ckPwmAddress,
    ckPwmSend,
    ckPwmReadData,
    ckPwmWriteVersion,
    ckCount
};

// The commands that send one request and succeed exactly when an answer ends its wait.
bool OneAnsweredRequest(TCommandKind Kind) {
    return Kind <= ckEraseBlock;
}

struct TCommand {
    TCommandKind Kind = ckQuery;
    uint8_t Flags = 0;
    uint32_t Address = 0;
    uint8_t Length = 0;
    TOperandArray Data;
};

TCommand ReadCommand(TInput& Input) {
    TCommand Command;
    Command.Kind = TCommandKind(Input.Byte() % ckCount);
    Command.Flags = Input.Byte();
    Command.Address = Input.Bytes(4);
    Command.Length = Input.Byte();
    // Sometimes fewer data bytes than the length asks for.
    const size_t Count = Command.Flags & 0x40 ? Command.Length / 2 : Command.Length;
    for (size_t I = 0; I < Count; ++I)
        Command.Data.push_back(static_cast<uint8_t>(Command.Address + I));
    return Command;
}

bool RunCommand(const TCommand& C, TOperandArray& ReadBack, QString& ResultStr) {
    const bool Flag = C.Flags & 1;
    const bool Second = C.Flags & 2;
    switch (C.Kind) {
    case ckQuery:
        return KDLL_AskDeviceInfo(ResultStr);
    case ckErase:
        return KDLL_EraseApplication(ResultStr);
    case ckWrite:
        return KDLL_WriteDeviceData(Flag, C.Address, C.Length, C.Data, ResultStr);
    case ckComplete:
        return KDLL_ProgramComplete(ResultStr);
    case ckRead:
        return KDLL_ReadDeviceData(Flag, C.Address, C.Length, ReadBack, ResultStr);
    case ckSign:
        return KDLL_SignFlash(uint8_t(C.Flags >> 2 & 3), C.Address, C.Length,
                              Second ? TOperandArray() : C.Data, ResultStr);
    case ckEraseBlock:
        return KDLL_EraseExternalFlashBlock(uint8_t(C.Address), ResultStr);
    case ckReset:
        return KDLL_ResetDevice(Flag, ResultStr);
    case ckSwitch:
        return KDLL_SwitchToBootloader(ResultStr);
    case ckPwmFront:
        return KDLL_PWMDAC_FrontTransmission(Flag, ResultStr);
    case ckPwmSwitch:
        return KDLL_PWMDAC_SwitchToBootloader(ResultStr);
    case ckPwmReboot:
        return KDLL_PWMDAC_Reboot(Flag, ResultStr);
    case ckPwmVersion:
        return KDLL_PWMDAC_ReadPwmDacVersion(uint8_t(C.Flags >> 1 & 3), ResultStr);
    case ckPwmPing: {
        TPWMDACActive Mode = pwmNone;
        const bool Ok = KDLL_PWMDAC_Ping(Mode, ResultStr);
        FUZZ_CHECK(Mode == pwmNone || Mode == pwmBootloader || Mode == pwmApplication);
        FUZZ_CHECK(Ok || Mode == pwmNone);
        return Ok;
    }
    case ckPwmAddress:
        return KDLL_PWMDAC_SetAddressInfo(Flag, Second, C.Address, ResultStr);
    case ckPwmSend:
        // Counts from below zero to above what one request carries.
        return KDLL_PWMDAC_SendData(Flag, C.Data, int32_t(C.Length % 48) - 4, ResultStr);
    case ckPwmReadData:
        return KDLL_PWMDAC_ReadData(Flag, C.Address, ResultStr);
    case ckPwmWriteVersion:
        return KDLL_PWMDAC_WritePwmDacVersion(
            uint8_t(C.Flags >> 1 & 3),
            QString::fromLatin1(reinterpret_cast<const char*>(C.Data.data()), qsizetype(C.Data.size() % 20)),
            ResultStr);
    case ckCount:
        break;
    }
    return false;
}

// What the module side sends: its own bytes, or the first bytes of the command that is out at the
// moment of sending (an answer to it, or to the command after a late one) or of the one before it
// (a foreign answer), or the last report again.
enum TReportForm : uint8_t {
    rfOwn,
    rfEchoCurrent,
    rfEchoPrevious,
    rfRepeat,
    rfDetach,
    rfAttach,
    rfFormCount
};

struct TModuleSide {
    TKvoUsbDataBuffer LastDelivered = TKvoUsbDataBuffer(KorvoReportSize, 0);
    TKvoUsbDataBuffer PreviousCommand = TKvoUsbDataBuffer(KorvoReportSize, 0);
    int QueryReports = 0;
    int QueryAnswers = 0;
};

TModuleSide Side;

// Hands a report to the driver as the reader does: always a whole report, behind no report number.
void Deliver(const TKvoUsbDataBuffer& Report) {
    Side.LastDelivered = Report;
    LastQueryAnswer.reset();
    Driver->UsbCallBack(nullptr, ueDataAvailable, Report);
    const TKvoUsbDataBuffer& BufferIn = Driver->BufferIn();
    FUZZ_CHECK(BufferIn[0] == 0 && std::equal(Report.begin(), Report.begin() + 63, BufferIn.begin() + 1));
    FUZZ_CHECK(LastQueryAnswer.has_value() == (Report[0] == 2));
    if (LastQueryAnswer) {
        ++Side.QueryAnswers;
        CheckQueryAnswer(BufferIn, *LastQueryAnswer);
    }
    Side.QueryReports += Report[0] == 2;
}

std::function<void()> ReportEvent(TReportForm Form, size_t HeaderSize, TKvoUsbDataBuffer Own) {
    switch (Form) {
    case rfDetach:
        return [] { Driver->UsbCallBack(nullptr, ueDetach, {}); };
    case rfAttach:
        return [] { Driver->UsbCallBack(nullptr, ueAttach, {}); };
    case rfRepeat:
        return [] { Deliver(TKvoUsbDataBuffer(Side.LastDelivered)); };
    default:
        return [Form, HeaderSize, Own = std::move(Own)] {
            TKvoUsbDataBuffer Report = Own;
            const TKvoUsbDataBuffer& Echoed =
                Form == rfEchoCurrent ? Driver->BufferOut() : Side.PreviousCommand;
            if (Form != rfOwn)
                std::copy_n(Echoed.begin() + 1, HeaderSize, Report.begin());
            Deliver(Report);
        };
    }
}

// When a report comes, counted from the start of its command: in the pause before the request is
// written, within a second after it, up to minutes after it (past every time-out), or with the one
// before it.
uint64_t ReportOffset(uint8_t Timing, TInput& Input, uint64_t Previous) {
    switch (Timing) {
    case 0:
        return Input.Byte() % (CommandDelayMs + 1);
    case 1:
        return CommandDelayMs + 1 + Input.Byte() * 4u;
    case 2:
        return CommandDelayMs + 1 + Input.Bytes(2) * 4u;
    default:
        return Previous;
    }
}

void ScheduleReports(TInput& Input, uint64_t Start) {
    const int Count = Input.Byte() % 8;
    uint64_t Offset = 0;
    for (int I = 0; I < Count; ++I) {
        const uint8_t Kind = Input.Byte();
        Offset = ReportOffset(Kind & 3, Input, Offset);
        const auto Form = TReportForm((Kind >> 2 & 7) % rfFormCount);
        const size_t HeaderSize = 1 + Input.Byte() % 8;
        TKvoUsbDataBuffer Own(KorvoReportSize, 0);
        for (size_t B = 0, Size = Input.Byte() % KorvoReportSize; B < Size; ++B)
            Own[B] = Input.Byte();
        // A flood: the same report many times, one a millisecond or all at once.
        const int Copies = Kind & 0x20 ? 2 + Input.Byte() * 4 : 1;
        const unsigned Spacing = Kind & 0x40 ? 1 : 0;
        for (int K = 0; K < Copies; ++K)
            fuzzclock::At(Start + Offset + uint64_t(K) * Spacing, ReportEvent(Form, HeaderSize, Own));
    }
}

void CheckExchange(const TCommand& Command, bool WasAttached, bool Ok, const QString& ResultStr,
                   const TOperandArray& ReadBefore, const TOperandArray& ReadBack) {
    const fuzzclock::TConditionWaits Waits = fuzzclock::TakeConditionWaits();
    // A result is a success or a failure with its reason, and it is what the driver keeps.
    FUZZ_CHECK(!Driver->CommandActive());
    FUZZ_CHECK(Ok || !ResultStr.isEmpty());
    FUZZ_CHECK(ResultStr.size() <= MaxResultStrLength);
    // The version write is several commands; the driver keeps the last one's outcome.
    if (Command.Kind != ckPwmWriteVersion) {
        FUZZ_CHECK(Driver->LastCommandExecutedResult() == Ok);
        FUZZ_CHECK(Driver->LastCommandExecutedResultStr() == ResultStr);
    }
    FUZZ_CHECK(WasAttached || (!Ok && Waits.Waits == 0));
    if (Command.Kind == ckReset || Command.Kind == ckSwitch)
        FUZZ_CHECK(Ok == Driver->DeviceAttached() || !WasAttached);
    if (!OneAnsweredRequest(Command.Kind))
        return;
    FUZZ_CHECK(Waits.Satisfied <= 1);
    if (Waits.Waits == 0) {
        // Refused before anything went out.
        FUZZ_CHECK(!Ok && ResultStr != QLatin1String(CommandTimeoutText));
    } else {
        // Only a report that came during the wait answers it: none from the pause before the
        // request, none after the time-out. Answers carry nothing that ties them to their request,
        // so one that comes late, twice or for another command answers whichever wait it meets.
        FUZZ_CHECK(Ok == (Waits.Satisfied == 1));
        FUZZ_CHECK(Ok || ResultStr == QLatin1String(CommandTimeoutText));
    }
    if (Command.Kind != ckRead)
        return;
    if (!Ok) {
        FUZZ_CHECK(ReadBack == ReadBefore);
        return;
    }
    // The data are the answer's, from its seventh byte on.
    FUZZ_CHECK(ReadBack.size() >= Command.Length);
    FUZZ_CHECK(
        std::equal(ReadBack.begin(), ReadBack.begin() + Command.Length, Side.LastDelivered.begin() + 6));
}

void RunExchanges(const uint8_t* Data, size_t Size) {
    constexpr int MaxExchanges = 16;
    if (!Driver->DeviceAttached())
        Driver->UsbCallBack(nullptr, ueAttach, {});
    Driver->SetLastCommandExecutedResult(false);
    Driver->SetLastCommandExecutedResultStr(QString());
    Side = TModuleSide();
    fuzzclock::TakeConditionWaits();
    TInput Input(Data, Size);
    for (int Exchange = 0; Exchange < MaxExchanges && !Input.AtEnd(); ++Exchange) {
        const TCommand Command = ReadCommand(Input);
        ScheduleReports(Input, fuzzclock::NowMs());
        TOperandArray ReadBack(Command.Flags & 0x80 ? 0 : 64, 0xA5);
        const TOperandArray ReadBefore = ReadBack;
        const bool WasAttached = Driver->DeviceAttached();
        QString ResultStr;
        const bool Ok = RunCommand(Command, ReadBack, ResultStr);
        CheckExchange(Command, WasAttached, Ok, ResultStr, ReadBefore, ReadBack);
        Side.PreviousCommand = Driver->BufferOut();
    }
    // What is still to come arrives between commands: it ends no wait.
    fuzzclock::RunPending();
    FUZZ_CHECK(fuzzclock::TakeConditionWaits().Waits == 0);
    FUZZ_CHECK(Side.QueryAnswers == Side.QueryReports);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InstallQuietMessageHandler();
    Driver = std::make_unique<TKorvoUSBDriver>();
    Driver->SetDataAvailableEvent([](const TQueryDeviceResponse& Answer) { LastQueryAnswer = Answer; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const TKvoUsbDataBuffer Raw(Data, Data + Size);

    // A fresh buffer per input, so that each run decodes only its own bytes; then the report goes in
    // as the reader hands it over, behind the report number at position 0.
    Driver->BufferIn().assign(KorvoReportSize, 0);
    LastQueryAnswer.reset();
    Driver->UsbCallBack(nullptr, ueDataAvailable, Raw);
    const TKvoUsbDataBuffer& BufferIn = Driver->BufferIn();
    FUZZ_CHECK(BufferIn.size() == static_cast<size_t>(KorvoReportSize) && BufferIn[0] == 0);
    FUZZ_CHECK(
        std::equal(BufferIn.begin() + 1, BufferIn.begin() + 1 + std::min<size_t>(Size, 63), Raw.begin()));
    FUZZ_CHECK(LastQueryAnswer.has_value() == (BufferIn[1] == 2));
    if (LastQueryAnswer)
        CheckQueryAnswer(BufferIn, *LastQueryAnswer);

    for (const TKvoUsbDataBuffer* Buffer : {&BufferIn, &Raw}) {
        CheckQueryAnswer(*Buffer, ReadQueryResponseFromBuffer(*Buffer));
        CheckLongs(*Buffer);
        CheckRelayAnswers(*Buffer);
        CheckVersionBlock(*Buffer);
    }

    RunExchanges(Data, Size);
    return 0;
}
