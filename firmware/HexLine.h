// One line of an Intel HEX image: its digits turned into bytes, the records in those bytes and
// the address bases that the non-data records set.
#pragma once

#include "device/KvoBuffers.h"

#include <QString>

#include <cstdint>

// A line yields at most this many bytes, so a record carries at most 250 data bytes.
constexpr int HexLineBufferSize = 255;
// Length, two address bytes, type and checksum.
constexpr int HexRecordOverhead = 5;

// Fills Buffer (made at least HexLineBufferSize long) with the bytes of the line's digits; Count
// is 0 for a line that yields none, an odd number of digits included. False (Count 0) when the
// line gives more bytes than the buffer holds.
bool ConvertHexStringToByteArray(const QString& Line, TOperandArray& Buffer, int& Count);
// The same for a line read from a file as single-byte characters.
bool ConvertHexStringToByteArray(const char* Line, int Length, TOperandArray& Buffer, int& Count);

enum THexRecordType : uint8_t {
    hrData = 0,
    hrEndOfFile = 1,
    hrExtendedSegmentAddress = 2,
    hrStartSegmentAddress = 3,
    hrExtendedLinearAddress = 4,
    hrStartLinearAddress = 5,
};

// Views the converted line it was taken from.
struct THexRecord {
    uint8_t Length = 0;
    uint16_t Address = 0;
    uint8_t Type = 0;
    const uint8_t* Data = nullptr;
};

enum class THexRecordStatus { Ok, ChecksumError, Truncated };

// Takes the record that starts at Offset of a converted line of Count bytes and moves Offset behind
// it. Truncated when fewer bytes are left than the record states; Offset then moves to Count.
THexRecordStatus TakeHexRecord(const TOperandArray& Buffer, int Count, int& Offset, THexRecord& Record);

// Both bases are 0 when a file is opened.
class THexAddressBases {
public:
    // For a non-data record. False when an address record lacks its two address bytes; the
    // bases are then left as they were.
    bool Apply(const THexRecord& Record);
    uint32_t AddressOf(const THexRecord& Record) const { return Record.Address + FLinearBase + FSegmentBase; }

private:
    uint32_t FLinearBase = 0;
    uint32_t FSegmentBase = 0;
};
