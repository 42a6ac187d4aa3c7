// The module's answers: an input report handed to the driver as the reader would (query answer
// decoding included), the relay answers of the PWM DAC board, and the version block's entries. Each
// decoder also gets the raw input as a buffer of any length.
#include "FuzzSupport.h"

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
    return 0;
}
