#include "firmware/HexImage.h"

#include "firmware/HexFile.h"
#include "firmware/HexLine.h"
#include "firmware/HexStreaming.h"
#include "firmware/Targets.h"

namespace {

constexpr uint64_t CommandAddressLimit = 0x1000000;

// The memory of the module that a target's image may fill. Data elsewhere would overwrite the
// bootloader or another target's firmware, or be left unprogrammed by the target's erase. None
// for the PWM DAC board, whose memories its own commands reach.
const TTargetArea* AreaOf(THexTargetKind Kind) {
    for (const TTargetInfo& Info : Targets)
        if (Info.ImageKind == Kind && Info.Area)
            return &*Info.Area;
    return nullptr;
}

QString AreaText(const TTargetArea& Area) {
    return QStringLiteral("%1 %2-%3")
        .arg(QLatin1String(Area.Name), HexAddressText(Area.First), HexAddressText(Area.Last));
}

bool IsHexDigit(char Ch) {
    return (Ch >= '0' && Ch <= '9') || (Ch >= 'A' && Ch <= 'F') || (Ch >= 'a' && Ch <= 'f');
}

QString CheckCharacters(const char* Line, int Length, bool& Empty) {
    const int First = (Length > 0 && Line[0] == ':') ? 1 : 0;
    int Digits = 0;
    for (int I = First; I < Length; ++I) {
        if (IsHexDigit(Line[I]))
            ++Digits;
        else if (Line[I] != ' ')
            return QStringLiteral("character %1 is not a hex digit").arg(I + 1);
    }
    Empty = First == 0 && Digits == 0;
    if (Digits % 2 != 0)
        return QStringLiteral("odd number of hex digits");
    return {};
}

QString CheckRecordForm(const THexRecord& Record, THexTargetKind Kind) {
    switch (Record.Type) {
    case hrData:
        if (Kind == THexTargetKind::PwmDac && Record.Length > MaxPwmDacRecordLength)
            return QStringLiteral("data record longer than %1 bytes").arg(MaxPwmDacRecordLength);
        break;
    case hrExtendedSegmentAddress:
    case hrExtendedLinearAddress:
        if (Record.Length != 2)
            return QStringLiteral("address record without exactly 2 address bytes");
        break;
    case hrEndOfFile:
    case hrStartSegmentAddress:
    case hrStartLinearAddress:
        break;
    default:
        return QStringLiteral("unknown record type %1").arg(Record.Type);
    }
    return {};
}

// The line on its own. Record views Buffer; a blank line gives Empty and no record.
QString ParseLine(const char* Line, int Length, THexTargetKind Kind, TOperandArray& Buffer,
                  THexRecord& Record, bool& Empty) {
    Empty = false;
    if (Length > MaxHexLineLength)
        return QStringLiteral("line longer than %1 characters").arg(MaxHexLineLength);
    QString Reason = CheckCharacters(Line, Length, Empty);
    if (!Reason.isEmpty() || Empty)
        return Reason;
    int Count = 0;
    if (!ConvertHexStringToByteArray(Line, Length, Buffer, Count))
        return QStringLiteral("more than %1 bytes").arg(HexLineBufferSize);
    if (Count < HexRecordOverhead)
        return QStringLiteral("record shorter than %1 bytes").arg(HexRecordOverhead);
    if (Buffer[0] + HexRecordOverhead != Count)
        return QStringLiteral("record length %1 does not match the %2 data bytes of the line")
            .arg(Buffer[0])
            .arg(Count - HexRecordOverhead);
    int Offset = 0;
    if (TakeHexRecord(Buffer, Count, Offset, Record) != THexRecordStatus::Ok)
        return QStringLiteral("checksum error");
    return CheckRecordForm(Record, Kind);
}

class THexImageChecker {
public:
    explicit THexImageChecker(THexTargetKind Kind)
        : FKind(Kind), FArea(AreaOf(Kind)), FBuffer(HexLineBufferSize) {}

    // Empty when the line is acceptable.
    QString CheckLine(int32_t LineNumber, const char* Line, int Length);
    // Empty when the image, read to its last line, is acceptable.
    QString CheckEnd(int32_t LineCount) const;

private:
    QString CheckData(const THexRecord& Record);

    const THexTargetKind FKind;
    const TTargetArea* const FArea;
    TOperandArray FBuffer;
    THexAddressBases FBases;
    bool FHasTargetData = false;
    // Bytes of the controller's first application page that the image gives, one bit each: the
    // signing writes that page from the image, so an image without it would be signed blank.
    static constexpr uint32_t ResetVectorBytes = 0xF;
    uint32_t FFirstPageBytes = 0;
    int32_t FEndOfFileLine = 0;
};

QString THexImageChecker::CheckLine(int32_t LineNumber, const char* Line, int Length) {
    bool Empty = false;
    THexRecord Record;
    const QString Reason = ParseLine(Line, Length, FKind, FBuffer, Record, Empty);
    if (!Reason.isEmpty() || Empty)
        return Reason;
    // Whatever follows the end of the file was not meant for the loader, or the file is two
    // images run together.
    if (FEndOfFileLine > 0)
        return Record.Type == hrEndOfFile
                   ? QStringLiteral("second end-of-file record (the first is on line %1)").arg(FEndOfFileLine)
                   : QStringLiteral("record after the end-of-file record on line %1").arg(FEndOfFileLine);
    if (Record.Type == hrEndOfFile)
        FEndOfFileLine = LineNumber;
    if (Record.Type == hrData)
        return CheckData(Record);
    FBases.Apply(Record);
    return {};
}

QString THexImageChecker::CheckData(const THexRecord& Record) {
    const uint32_t Address = FBases.AddressOf(Record);
    const uint64_t End = uint64_t{Address} + Record.Length;
    if (!FArea) {
        // The commands carry 24 address bits; more would land at a wrapped address.
        if (End > CommandAddressLimit)
            return QStringLiteral("data beyond address 0xFFFFFF");
        FHasTargetData = FHasTargetData || Record.Length > 0;
        return {};
    }
    if (Record.Length == 0 || (FKind == THexTargetKind::Controller && Address > ControllerTopAddress))
        return {};
    if (Address < FArea->First || End - 1 > FArea->Last)
        return QStringLiteral("data at %1-%2 outside %3")
            .arg(HexAddressText(Address), HexAddressText(End - 1), AreaText(*FArea));
    FHasTargetData = true;
    if (FKind == THexTargetKind::Controller)
        for (uint64_t At = Address; At < End; ++At)
            if (At >= FirstApplicationPageAddress &&
                At < FirstApplicationPageAddress + FirstApplicationPageSize)
                FFirstPageBytes |= 1u << (At - FirstApplicationPageAddress);
    return {};
}

QString THexImageChecker::CheckEnd(int32_t LineCount) const {
    if (FEndOfFileLine == 0)
        return QStringLiteral("file ends at line %1 without an end-of-file record").arg(LineCount);
    if (!FHasTargetData)
        return FArea ? QStringLiteral("no data for ") + AreaText(*FArea) : QStringLiteral("no data records");
    // The module fills in its signature and checksum, and a linker may leave gaps between the
    // vectors; the reset vector itself the image must give.
    if (FKind == THexTargetKind::Controller && (FFirstPageBytes & ResetVectorBytes) != ResetVectorBytes)
        return QStringLiteral("no reset vector at %1-%2")
            .arg(HexAddressText(FirstApplicationPageAddress),
                 HexAddressText(FirstApplicationPageAddress + 3));
    return {};
}

TCheckResult Refused(const QString& Reason) {
    return {false, Reason};
}

TCheckResult CheckLines(THexFileLines& File, THexTargetKind Kind) {
    if (File.LineCount() == 0)
        return Refused(QStringLiteral("file is empty"));

    THexImageChecker Checker(Kind);
    const char* Line = nullptr;
    int Length = 0;
    for (int32_t LineNumber = 1; File.NextLine(Line, Length); ++LineNumber) {
        const QString Reason = Checker.CheckLine(LineNumber, Line, Length);
        if (!Reason.isEmpty())
            return Refused(QStringLiteral("line %1: %2").arg(LineNumber).arg(Reason));
    }
    const QString Reason = Checker.CheckEnd(File.LineCount());
    if (!Reason.isEmpty())
        return Refused(Reason);
    return {true, {}};
}

} // namespace

TCheckResult CheckHexImage(const QString& FilePath, THexTargetKind Kind) {
    THexFileLines File;
    const THexFileStatus Status = File.Load(FilePath);
    if (Status != THexFileStatus::Ok)
        return Refused(HexFileStatusText(Status));
    return CheckLines(File, Kind);
}

TCheckResult CheckHexImageData(const QByteArray& Data, THexTargetKind Kind) {
    THexFileLines File;
    const THexFileStatus Status = File.SetData(Data);
    if (Status != THexFileStatus::Ok)
        return Refused(HexFileStatusText(Status));
    return CheckLines(File, Kind);
}

QString CheckHexLine(const char* Line, int Length, THexTargetKind Kind) {
    TOperandArray Buffer(HexLineBufferSize);
    THexRecord Record;
    bool Empty = false;
    return ParseLine(Line, Length, Kind, Buffer, Record, Empty);
}
