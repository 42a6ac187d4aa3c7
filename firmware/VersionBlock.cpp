#include "firmware/VersionBlock.h"

#include "device/KorvoCommands.h"

namespace {

// Reads one 48-byte target entry into `record`, which is left at its default when the read fails.
bool ReadTarget(int offset, TVersionInfo& record) {
    record.DefaultVersion();
    TOperandArray buffer(VersionEntrySize, 0);
    QString result;
    if (!KDLL_ReadDeviceData(false, VersionBlockBase + offset, VersionEntrySize, buffer, result))
        return false;
    DecodeVersionEntry(buffer, record);
    return true;
}

// Writes and reads back: a module that answers a write but keeps the old bytes has not taken it.
bool WriteBlock(uint32_t address, const TOperandArray& buffer) {
    QString result;
    const auto length = static_cast<uint8_t>(buffer.size());
    if (!KDLL_WriteDeviceData(false, address, length, buffer, result))
        return false;
    TOperandArray readBack(buffer.size(), 0);
    if (!KDLL_ReadDeviceData(false, address, length, readBack, result))
        return false;
    if (readBack == buffer)
        return true;
    if (ActiveDriver)
        ActiveDriver->SetLastCommandExecutedResultStr(
            QString::asprintf("the version block at 0x%X does not read back as written", address));
    return false;
}

} // namespace

void EmptyVersionInfoBuffer(TOperandArray& Buffer) {
    if (Buffer.size() < VersionTextSize)
        Buffer.resize(VersionTextSize, 0);
    std::fill(Buffer.begin(), Buffer.begin() + VersionTextSize, 0xFF);
}

void CopyStrToBuf(TOperandArray& Buffer, const QString& Text, int StartIndex, int MaxCount) {
    const int count = std::min<int>(Text.size(), MaxCount);
    for (int i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(StartIndex + i);
        if (at >= Buffer.size())
            break;
        Buffer[at] = static_cast<uint8_t>(Text.at(i).unicode() & 0xFF);
    }
}

QString CopyStringFromBuffer(const TOperandArray& Buffer, int StartIndex, int MaxCount) {
    QString text;
    for (int i = 0; i < MaxCount; ++i) {
        const size_t at = static_cast<size_t>(StartIndex + i);
        if (at >= Buffer.size() || Buffer[at] == 0x00 || Buffer[at] == 0xFF)
            break;
        text.append(QChar(char16_t(Buffer[at])));
    }
    return text;
}

void DecodeVersionEntry(const TOperandArray& Buffer, TVersionInfo& Record) {
    Record.SetVersion(CopyStringFromBuffer(Buffer, 0, VersionTextSize));
    Record.SetFilenamePrefix(CopyStringFromBuffer(Buffer, VersionTextSize, VersionPrefixSize));
}

void DecodeBundleEntry(const TOperandArray& Buffer, TVersionInfo& Record) {
    Record.SetShortVersion(Buffer.empty() ? 0 : Buffer[0]);
    Record.SetVersion(CopyStringFromBuffer(Buffer, 1, VersionTextSize));
}

bool GetDeviceFirmwareInfo(const TDeviceVersionRecords& Records) {
    QString result;
    TOperandArray bundle(BundleEntrySize, 0);
    Records.Bundle->DefaultVersion();
    if (KDLL_ReadDeviceData(false, VersionBlockBase + BundleShortVersionOffset, BundleEntrySize, bundle,
                            result)) {
        DecodeBundleEntry(bundle, *Records.Bundle);
    }
    // Each entry is read only when the one before it was: a module that stops
    // answering leaves the later records at their defaults.
    const bool controller = ReadTarget(ControllerEntryOffset, *Records.Controller);
    Records.Dsp->DefaultVersion();
    const bool dsp = controller && ReadTarget(DspEntryOffset, *Records.Dsp);
    Records.Xmos->DefaultVersion();
    const bool xmos = dsp && ReadTarget(XmosEntryOffset, *Records.Xmos);
    return controller && dsp && xmos;
}

bool WriteApplicationVersionInfo(const TVersionInfo& Info, int Offset, bool WithPrefix, bool Erase,
                                 const TDeviceVersionRecords& Records) {
    TOperandArray buffer(VersionEntrySize, 0);
    if (Erase) {
        EmptyVersionInfoBuffer(buffer);
        CopyStrToBuf(buffer, "Erased", VersionTextSize, VersionPrefixSize);
    } else {
        CopyStrToBuf(buffer, Info.VersionStr(), 0, VersionTextSize);
        if (WithPrefix)
            CopyStrToBuf(buffer, Info.FilenamePrefix(), VersionTextSize, VersionPrefixSize);
    }
    buffer.resize(WithPrefix ? VersionEntrySize : VersionTextSize);
    if (!WriteBlock(VersionBlockBase + Offset, buffer))
        return false;
    return GetDeviceFirmwareInfo(Records);
}

bool WriteBundleApplicationVersionInfo(const TVersionInfo& Info, const TDeviceVersionRecords& Records) {
    if (!WriteApplicationVersionInfo(Info, BundleEntryOffset, false, false, Records))
        return false;
    if (!WriteBlock(VersionBlockBase + BundleShortVersionOffset, TOperandArray{Info.ShortVersion()}))
        return false;
    return GetDeviceFirmwareInfo(Records);
}

bool ErasePICApplicationVersionInfo(const TDeviceVersionRecords& Records) {
    if (!WriteBlock(VersionBlockBase + ControllerEntryOffset, TOperandArray(VersionEntrySize, 0xFF)))
        return false;
    return GetDeviceFirmwareInfo(Records);
}
