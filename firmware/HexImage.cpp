#include "firmware/HexImage.h"

#include "firmware/HexFile.h"
#include "firmware/HexLine.h"
#include "firmware/HexStreaming.h"

namespace {

constexpr uint32_t ControllerTopAddress = 0xFFFF;
constexpr uint64_t CommandAddressLimit = 0x1000000;

bool IsHexDigit(char Ch) {
    return (Ch >= '0' && Ch <= '9') || (Ch >= 'A' && Ch <= 'F') || (Ch >= 'a' && Ch <= 'f');
}

class THexImageChecker {
public:
    explicit THexImageChecker(THexTargetKind Kind) : FKind(Kind), FBuffer(HexLineBufferSize) {}

    // Empty when the line is acceptable.
    QString CheckLine(const char* Line, int Length);
    bool HasTargetData() const { return FHasTargetData; }

private:
    QString CheckCharacters(const char* Line, int Length, bool& Empty) const;
    QString CheckRecord(const THexRecord& Record);

    const THexTargetKind FKind;
    TOperandArray FBuffer;
    THexAddressBases FBases;
    bool FHasTargetData = false;
};

QString THexImageChecker::CheckLine(const char* Line, int Length) {
    if (Length > MaxHexLineLength)
        return QStringLiteral("line longer than %1 characters").arg(MaxHexLineLength);
    bool Empty = false;
    QString Reason = CheckCharacters(Line, Length, Empty);
    if (!Reason.isEmpty() || Empty)
        return Reason;
    int Count = 0;
    if (!ConvertHexStringToByteArray(Line, Length, FBuffer, Count))
        return QStringLiteral("more than %1 bytes").arg(HexLineBufferSize);
    if (Count < HexRecordOverhead)
        return QStringLiteral("record shorter than %1 bytes").arg(HexRecordOverhead);
    if (FBuffer[0] + HexRecordOverhead != Count)
        return QStringLiteral("record length %1 does not match the %2 data bytes of the line")
            .arg(FBuffer[0])
            .arg(Count - HexRecordOverhead);
    int Offset = 0;
    THexRecord Record;
    if (TakeHexRecord(FBuffer, Count, Offset, Record) != THexRecordStatus::Ok)
        return QStringLiteral("checksum error");
    return CheckRecord(Record);
}

QString THexImageChecker::CheckCharacters(const char* Line, int Length, bool& Empty) const {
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

QString THexImageChecker::CheckRecord(const THexRecord& Record) {
    switch (Record.Type) {
    case hrData: {
        if (FKind == THexTargetKind::PwmDac && Record.Length > MaxPwmDacRecordLength)
            return QStringLiteral("data record longer than %1 bytes").arg(MaxPwmDacRecordLength);
        const uint32_t Address = FBases.AddressOf(Record);
        const bool Controller = FKind == THexTargetKind::Controller;
        // The commands carry 24 address bits; more would land at a wrapped address.
        if (!Controller && uint64_t{Address} + Record.Length > CommandAddressLimit)
            return QStringLiteral("data beyond address 0xFFFFFF");
        if (Record.Length > 0 && (!Controller || Address <= ControllerTopAddress))
            FHasTargetData = true;
        return {};
    }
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
    FBases.Apply(Record);
    return {};
}

THexCheckResult Refused(const QString& Reason) {
    return {false, Reason};
}

THexCheckResult CheckLines(THexFileLines& File, THexTargetKind Kind) {
    if (File.LineCount() == 0)
        return Refused(QStringLiteral("file is empty"));

    THexImageChecker Checker(Kind);
    const char* Line = nullptr;
    int Length = 0;
    for (int32_t LineNumber = 1; File.NextLine(Line, Length); ++LineNumber) {
        const QString Reason = Checker.CheckLine(Line, Length);
        if (!Reason.isEmpty())
            return Refused(QStringLiteral("line %1: %2").arg(LineNumber).arg(Reason));
    }
    if (!Checker.HasTargetData())
        return Refused(Kind == THexTargetKind::Controller
                           ? QStringLiteral("no data at or below address 0xFFFF")
                           : QStringLiteral("no data records"));
    return {true, {}};
}

QString TooLargeReason() {
    return QStringLiteral("file larger than %1 MiB").arg(MaxHexFileSize / (1024 * 1024));
}

} // namespace

THexCheckResult CheckHexImage(const QString& FilePath, THexTargetKind Kind) {
    THexFileLines File;
    switch (File.Load(FilePath)) {
    case THexFileStatus::Ok:
        break;
    case THexFileStatus::Missing:
        return Refused(QStringLiteral("file not found"));
    case THexFileStatus::CannotOpen:
        return Refused(QStringLiteral("file cannot be opened"));
    case THexFileStatus::TooLarge:
        return Refused(TooLargeReason());
    }
    return CheckLines(File, Kind);
}

THexCheckResult CheckHexImageData(const QByteArray& Data, THexTargetKind Kind) {
    THexFileLines File;
    if (File.SetData(Data) == THexFileStatus::TooLarge)
        return Refused(TooLargeReason());
    return CheckLines(File, Kind);
}
