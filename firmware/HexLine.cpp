/*
 * Turns the hex digits of a text line into bytes, cuts those bytes into records and folds address
 * records into the base for the data that follows. A record's Data points into the converted
 * buffer, so it must be used before the next line is converted into the same buffer.
 */
#include "firmware/HexLine.h"

namespace {

unsigned CharCode(QChar Ch) {
    return Ch.unicode();
}

unsigned CharCode(char Ch) {
    return static_cast<unsigned char>(Ch);
}

// The characters between '9' and 'A' and between 'F' and 'a' do not stop a line; masking keeps
// whatever they give to one digit.
uint8_t DigitValue(unsigned Code) {
    // Folds lower case onto upper case: 'a' (0x61) becomes 'A' (0x41), whose low four bits 1 plus
    // 9 give 10.
    if (Code >= 'a')
        Code -= 'a' - 'A';
    const unsigned Value = (Code & 0x0F) + (Code > '9' ? 9 : 0);
    return static_cast<uint8_t>(Value & 0x0F);
}

template <typename TChar>
bool ConvertChars(const TChar* Line, int Length, TOperandArray& Buffer, int& Count) {
    Count = 0;
    if (Buffer.size() < static_cast<std::size_t>(HexLineBufferSize))
        Buffer.resize(HexLineBufferSize);
    int Pos = (Length > 0 && CharCode(Line[0]) == ':') ? 1 : 0;
    int Digits = 0;
    int Bytes = 0;
    uint8_t High = 0;
    for (; Pos < Length; ++Pos) {
        const unsigned Code = CharCode(Line[Pos]);
        if (Code == ' ')
            continue;
        // Ends the line without an error; the bytes gathered so far still count if the digits up
        // to here are even in number.
        if (Code < '0' || Code > 'f')
            break;
        const uint8_t Value = DigitValue(Code);
        if (Digits % 2 == 0) {
            High = Value;
        } else {
            // Tested only when a 256th byte is complete, so a line of exactly 255 bytes passes.
            if (Bytes == HexLineBufferSize)
                return false;
            Buffer[static_cast<std::size_t>(Bytes++)] = static_cast<uint8_t>(High << 4 | Value);
        }
        ++Digits;
    }
    if (Digits % 2 == 0)
        Count = Bytes;
    return true;
}

} // namespace

bool ConvertHexStringToByteArray(const QString& Line, TOperandArray& Buffer, int& Count) {
    return ConvertChars(Line.constData(), static_cast<int>(Line.size()), Buffer, Count);
}

bool ConvertHexStringToByteArray(const char* Line, int Length, TOperandArray& Buffer, int& Count) {
    return ConvertChars(Line, Length, Buffer, Count);
}

THexRecordStatus TakeHexRecord(const TOperandArray& Buffer, int Count, int& Offset, THexRecord& Record) {
    const int Left = Count - Offset;
    const uint8_t* Bytes = Buffer.data() + Offset;
    if (Left < HexRecordOverhead || Bytes[0] + HexRecordOverhead > Left) {
        Offset = Count;
        return THexRecordStatus::Truncated;
    }
    const int Size = Bytes[0] + HexRecordOverhead;
    // The checksum byte is summed too, so an intact record gives 0 modulo 256: 00 00 00 01 FF adds
    // up to 0x100, kept as 0.
    uint8_t Sum = 0;
    for (int I = 0; I < Size; ++I)
        Sum = static_cast<uint8_t>(Sum + Bytes[I]);
    Record.Length = Bytes[0];
    Record.Address = static_cast<uint16_t>(Bytes[1] << 8 | Bytes[2]);
    Record.Type = Bytes[3];
    Record.Data = Bytes + 4;
    Offset += Size;
    return Sum == 0 ? THexRecordStatus::Ok : THexRecordStatus::ChecksumError;
}

bool THexAddressBases::Apply(const THexRecord& Record) {
    const bool AddressRecord =
        Record.Type == hrExtendedSegmentAddress || Record.Type == hrExtendedLinearAddress;
    if (AddressRecord && Record.Length < 2)
        return false;
    const uint32_t Value = AddressRecord ? static_cast<uint32_t>(Record.Data[0] << 8 | Record.Data[1]) : 0;
    // Setting one base clears the other. Segment value 0x1000 and linear value 0x0001 both give
    // the base 0x10000.
    FSegmentBase = Record.Type == hrExtendedSegmentAddress ? Value << 4 : 0;
    FLinearBase = Record.Type == hrExtendedLinearAddress ? Value << 16 : 0;
    return true;
}
