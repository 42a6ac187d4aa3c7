/*
 * Turns a run of consecutive bytes into Intel HEX text. Add gathers bytes in FPending and formats
 * a record once a boundary is reached; Finish writes the rest and the closing record, so it comes
 * after the last Add and before the final Take. FAddress tracks the full address, FLoadOffset the
 * position within the current segment.
 */
#include "firmware/HexWriter.h"

#include <utility>

namespace {

void AppendHexByte(QByteArray& Out, uint8_t Value) {
    static const char Digits[] = "0123456789ABCDEF";
    Out.append(Digits[Value >> 4]);
    Out.append(Digits[Value & 0x0F]);
}

} // namespace

void AppendHexRecord(QByteArray& Out, THexRecordType Type, uint16_t LoadOffset, const uint8_t* Data,
                     int Count) {
    const auto Length = static_cast<uint8_t>(Count);
    const auto High = static_cast<uint8_t>(LoadOffset >> 8);
    const auto Low = static_cast<uint8_t>(LoadOffset & 0xFF);
    // The sum covers length, offset, type and data modulo 256; its negative at the end makes the
    // whole record add up to zero. An end-of-file record sums to 01 and so closes with FF.
    uint8_t Sum = static_cast<uint8_t>(Length + High + Low + Type);
    Out.append(':');
    AppendHexByte(Out, Length);
    AppendHexByte(Out, High);
    AppendHexByte(Out, Low);
    AppendHexByte(Out, Type);
    for (int I = 0; I < Count; ++I) {
        AppendHexByte(Out, Data[I]);
        Sum = static_cast<uint8_t>(Sum + Data[I]);
    }
    AppendHexByte(Out, static_cast<uint8_t>(-Sum));
    Out.append('\n');
}

THexWriter::THexWriter(uint32_t FirstAddress) : FAddress(FirstAddress), FLoadOffset(FirstAddress) {}

void THexWriter::Add(uint8_t Byte) {
    // Testing the boundary before storing keeps FPending within its 16 bytes. From 0x1005 the
    // first record holds 11 bytes and the next begins at 0x1010.
    if (FLoadOffset % RecordDataSize == 0 && FPendingCount > 0) {
        AppendHexRecord(FText, hrData, static_cast<uint16_t>(FLoadOffset - FPendingCount), FPending.data(),
                        FPendingCount);
        FPendingCount = 0;
    }
    // Past 64 KiB the offsets start again from the new segment's base.
    if (FLoadOffset > 0xFFFF) {
        // Address 0x12345 gives offset 0x2345 and segment 0x1000, since 0x1000 * 16 + 0x2345 is
        // the address again.
        FLoadOffset = (FAddress & 0xFFFF) + FPendingCount;
        const uint32_t Segment = (FAddress & 0xF0000) >> 4;
        const uint8_t SegmentBytes[2] = {static_cast<uint8_t>(Segment >> 8),
                                         static_cast<uint8_t>(Segment & 0xFF)};
        AppendHexRecord(FText, hrExtendedSegmentAddress, 0, SegmentBytes, 2);
    }
    FPending[static_cast<std::size_t>(FPendingCount++)] = Byte;
    ++FAddress;
    ++FLoadOffset;
}

void THexWriter::Finish() {
    if (FPendingCount > 0)
        AppendHexRecord(FText, hrData, static_cast<uint16_t>(FLoadOffset - FPendingCount), FPending.data(),
                        FPendingCount);
    FPendingCount = 0;
    AppendHexRecord(FText, hrEndOfFile, 0, nullptr, 0);
}

QByteArray THexWriter::Take() {
    return std::exchange(FText, QByteArray());
}
