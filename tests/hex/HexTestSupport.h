// Recording stand-ins for the module and the PWM DAC board, and a writer of Intel HEX lines.
#pragma once

#include "firmware/HexStreaming.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

// One record line with its checksum, such as ":10000000...CC".
QByteArray HexRecord(uint8_t Type, uint16_t Address, const QByteArray& Data);
QByteArray HexRecordWithChecksum(uint8_t Type, uint16_t Address, const QByteArray& Data, uint8_t Checksum);
QByteArray ExtendedLinear(uint16_t Upper);
QByteArray EndOfFile();
// Count bytes of Pattern(Count, First) at Address in records of PerRecord bytes, one per line.
QByteArray DataRecords(uint16_t Address, int Count, int PerRecord = 16, uint8_t First = 0);
// First, First + 1, ... wrapping at 256.
QByteArray Pattern(int Count, uint8_t First = 0);
QByteArray Lines(const QByteArrayList& Parts);

// Flash that programming writes and the verify pass reads; unwritten bytes read 0xFF.
class TFakeModule {
public:
    struct TCall {
        char Kind; // 'W' write, 'R' read, 'C' program complete
        bool ExternalFlash;
        uint32_t Address;
        TOperandArray Data;
    };

    THexModuleTarget Target();
    // "W1000:48 W1030:16 C": kind, address and byte count of every call.
    QString Trace() const;
    QByteArray Read(uint32_t Address, int Count) const;

    std::vector<TCall> Calls;
    std::map<uint32_t, uint8_t> Memory;
    // The call with this index (0-based, any kind) fails.
    int FailCall = -1;
};

// The board's bootloader: an address command sets the write pointer, data commands write or
// (in verify) compare there and move the pointer on.
class TFakePwmDac {
public:
    struct TCall {
        char Kind; // 'A' address info, 'D' data
        bool Verify;
        bool ControllerMemory;
        uint32_t Address;
        TOperandArray Data;
    };

    THexPwmDacTarget Target();
    // "A0100 D16 D16": address commands with their address, data commands with their count.
    QString Trace() const;
    QByteArray Read(uint32_t Address, int Count) const;

    std::vector<TCall> Calls;
    std::map<uint32_t, uint8_t> Memory;
    int FailCall = -1;

private:
    uint32_t FPointer = 0;
};
