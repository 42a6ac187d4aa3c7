// Writes Intel HEX, the format firmware/HexLine reads: data records of at most 16 bytes that end
// on 16-byte boundaries, an extended segment address record each time the data passes a 64 KiB
// boundary (as objcopy writes), and the end-of-file record.
#pragma once

#include "firmware/HexLine.h"

#include <QByteArray>

#include <array>
#include <cstdint>

// One record, line feed included, appended to Out.
void AppendHexRecord(QByteArray& Out, THexRecordType Type, uint16_t LoadOffset, const uint8_t* Data,
                     int Count);

// Takes the bytes of one contiguous memory range in order and gives their records.
class THexWriter {
public:
    static constexpr int RecordDataSize = 16;

    explicit THexWriter(uint32_t FirstAddress);
    // The byte at the next address.
    void Add(uint8_t Byte);
    // Writes what is still pending and the end-of-file record.
    void Finish();
    // The records made so far; taking them leaves none.
    QByteArray Take();
    qsizetype Size() const { return FText.size(); }

private:
    uint32_t FAddress;
    uint32_t FLoadOffset;
    std::array<uint8_t, RecordDataSize> FPending{};
    int FPendingCount = 0;
    QByteArray FText;
};
