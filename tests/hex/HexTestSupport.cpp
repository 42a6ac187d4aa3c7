/*
 * Builds Intel HEX text for the tests and fakes the two devices that receive its data. The record
 * builders all end in HexRecordWithChecksum, which writes the bytes as hex digits. Each fake hands
 * out callbacks that capture its own address, so it must outlive the target and not be moved. A
 * callback first appends to Calls, then compares the index of that entry with FailCall, and then
 * works on Memory; clearing Calls therefore restarts the count. Trace and Read show a test what
 * happened.
 */
#include "HexTestSupport.h"

#include <QStringList>

namespace {

// Pads to four digits but never shortens: 0x100 gives "0100" and 0x10000 gives "10000".
QString HexAddress(uint32_t Address) {
    return QString::number(Address, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

// Takes the checksum as given, right or wrong, so that tests can write damaged records. The length
// is stored in one byte, so Data may hold at most 255 bytes.
QByteArray HexRecordWithChecksum(uint8_t Type, uint16_t Address, const QByteArray& Data, uint8_t Checksum) {
    QByteArray Bytes;
    Bytes.append(static_cast<char>(Data.size()));
    Bytes.append(static_cast<char>(Address >> 8));
    Bytes.append(static_cast<char>(Address & 0xFF));
    Bytes.append(static_cast<char>(Type));
    Bytes.append(Data);
    Bytes.append(static_cast<char>(Checksum));
    return ':' + Bytes.toHex().toUpper();
}

// The checksum makes all bytes of the record add up to 0 modulo 256. For the end-of-file record
// the sum is 1, which gives 0x100 - 1 = 0xFF and the line ":00000001FF". A sum of 0 gives 0x100,
// which the cast turns into 0.
QByteArray HexRecord(uint8_t Type, uint16_t Address, const QByteArray& Data) {
    unsigned Sum = Data.size() + (Address >> 8) + (Address & 0xFF) + Type;
    for (char Byte : Data)
        Sum += static_cast<uint8_t>(Byte);
    return HexRecordWithChecksum(Type, Address, Data, static_cast<uint8_t>(0x100 - (Sum & 0xFF)));
}

QByteArray ExtendedLinear(uint16_t Upper) {
    QByteArray Data;
    Data.append(static_cast<char>(Upper >> 8));
    Data.append(static_cast<char>(Upper & 0xFF));
    return HexRecord(4, 0, Data);
}

QByteArray EndOfFile() {
    return HexRecord(1, 0, {});
}

QByteArray Pattern(int Count, uint8_t First) {
    QByteArray Bytes(Count, 0);
    for (int I = 0; I < Count; ++I)
        Bytes[I] = static_cast<char>(First + I);
    return Bytes;
}

QByteArray DataRecords(uint16_t Address, int Count, int PerRecord, uint8_t First) {
    const QByteArray Data = Pattern(Count, First);
    QByteArrayList Records;
    // The last record is shorter when Count is no multiple of PerRecord, as mid stops at the end.
    // The address wraps at 16 bits; data above 0xFFFF needs an ExtendedLinear record before it.
    for (int Pos = 0; Pos < Count; Pos += PerRecord)
        Records << HexRecord(0, static_cast<uint16_t>(Address + Pos), Data.mid(Pos, PerRecord));
    return Records.join('\n');
}

QByteArray Lines(const QByteArrayList& Parts) {
    return Parts.join('\n') + '\n';
}

THexModuleTarget TFakeModule::Target() {
    THexModuleTarget Target;
    Target.WriteData = [this](bool ExternalFlash, uint32_t Address, const TOperandArray& Data) {
        Calls.push_back({'W', ExternalFlash, Address, Data});
        // The call is recorded even when it fails, but a failed write leaves Memory as it was.
        if (static_cast<int>(Calls.size()) - 1 == FailCall)
            return false;
        for (std::size_t I = 0; I < Data.size(); ++I)
            Memory[Address + static_cast<uint32_t>(I)] = Data[I];
        return true;
    };
    Target.ReadData = [this](bool ExternalFlash, uint32_t Address, TOperandArray& Data) {
        // The size of Data on entry is the number of bytes asked for. A zero-filled array of that
        // size is recorded, since Trace needs just the count.
        Calls.push_back({'R', ExternalFlash, Address, TOperandArray(Data.size())});
        if (static_cast<int>(Calls.size()) - 1 == FailCall)
            return false;
        const QByteArray Bytes = Read(Address, static_cast<int>(Data.size()));
        Data.assign(Bytes.begin(), Bytes.end());
        return true;
    };
    Target.ProgramComplete = [this] {
        Calls.push_back({'C', false, 0, {}});
        return static_cast<int>(Calls.size()) - 1 != FailCall;
    };
    return Target;
}

QString TFakeModule::Trace() const {
    QStringList Parts;
    for (const TCall& Call : Calls)
        Parts << (Call.Kind == 'C' ? QStringLiteral("C")
                                   : QStringLiteral("%1%2:%3")
                                         .arg(QLatin1Char(Call.Kind))
                                         .arg(HexAddress(Call.Address))
                                         .arg(Call.Data.size()));
    return Parts.join(QLatin1Char(' '));
}

QByteArray TFakeModule::Read(uint32_t Address, int Count) const {
    QByteArray Bytes(Count, static_cast<char>(0xFF));
    for (int I = 0; I < Count; ++I) {
        const auto Found = Memory.find(Address + static_cast<uint32_t>(I));
        if (Found != Memory.end())
            Bytes[I] = static_cast<char>(Found->second);
    }
    return Bytes;
}

THexPwmDacTarget TFakePwmDac::Target() {
    THexPwmDacTarget Target;
    Target.SetAddressInfo = [this](bool Verify, bool ControllerMemory, uint32_t Address) {
        Calls.push_back({'A', Verify, ControllerMemory, Address, {}});
        // The pointer moves even if this call is the one that fails.
        FPointer = Address;
        return static_cast<int>(Calls.size()) - 1 != FailCall;
    };
    Target.SendData = [this](bool Verify, const TOperandArray& Data) {
        Calls.push_back({'D', Verify, false, FPointer, Data});
        if (static_cast<int>(Calls.size()) - 1 == FailCall)
            return false;
        // A mismatch does not end the loop: the pointer still moves past the whole packet, and the
        // command as a whole reports failure. A byte never written counts as different, even if
        // 0xFF was expected.
        bool Same = true;
        for (uint8_t Byte : Data) {
            if (Verify) {
                const auto Found = Memory.find(FPointer);
                Same = Same && Found != Memory.end() && Found->second == Byte;
            } else {
                Memory[FPointer] = Byte;
            }
            ++FPointer;
        }
        return Same;
    };
    return Target;
}

QString TFakePwmDac::Trace() const {
    QStringList Parts;
    for (const TCall& Call : Calls)
        Parts << (Call.Kind == 'A' ? QStringLiteral("A") + HexAddress(Call.Address)
                                   : QStringLiteral("D%1").arg(Call.Data.size()));
    return Parts.join(QLatin1Char(' '));
}

QByteArray TFakePwmDac::Read(uint32_t Address, int Count) const {
    QByteArray Bytes(Count, static_cast<char>(0xFF));
    for (int I = 0; I < Count; ++I) {
        const auto Found = Memory.find(Address + static_cast<uint32_t>(I));
        if (Found != Memory.end())
            Bytes[I] = static_cast<char>(Found->second);
    }
    return Bytes;
}
