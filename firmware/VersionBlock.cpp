/*
 * Reads, writes and erases entries of the module's version block, turning bytes into TVersionInfo
 * records and back. A write builds its buffer, has WriteBlock send it and compare a read-back, and
 * on success ends in GetDeviceFirmwareInfo, which refills the caller's records; a write that fails
 * skips that refill. All four pointers in TDeviceVersionRecords must be set, as they are
 * dereferenced untested.
 */
#include "firmware/VersionBlock.h"

#include "device/KorvoCommands.h"
#include "device/KorvoResult.h"

#include <utility>

namespace {

// Reads one 48-byte target entry into `Record`, which is left at its default when the read fails.
TCheckResult ReadTarget(int Offset, TVersionInfo& Record) {
    Record.DefaultVersion();
    TOperandArray Buffer(VersionEntrySize, 0);
    QString Result;
    if (!KDLL_ReadDeviceData(false, VersionBlockBase + Offset, VersionEntrySize, Buffer, Result))
        return TCheckResult::Failure(
            QString::asprintf("version entry at 0x%X: ", unsigned(VersionBlockBase + Offset)) + Result);
    DecodeVersionEntry(Buffer, Record);
    return TCheckResult::Success();
}

// Writes and reads back: a module that answers a write but keeps the old bytes has not taken it.
TCheckResult WriteBlock(uint32_t Address, const TOperandArray& Buffer) {
    // The command takes an 8-bit length. The buffers written here hold 48, 16 or 1 bytes, so the
    // cast loses nothing; a block above 255 bytes would be cut.
    const auto Length = static_cast<uint8_t>(Buffer.size());
    const TCheckResult Written = Command(KDLL_WriteDeviceData, false, Address, Length, Buffer);
    if (!Written)
        return Written;
    TOperandArray ReadBack(Buffer.size(), 0);
    const TCheckResult Read = Command(KDLL_ReadDeviceData, false, Address, Length, ReadBack);
    if (!Read)
        return Read;
    if (ReadBack == Buffer)
        return TCheckResult::Success();
    return TCheckResult::Failure(
        QString::asprintf("the version block at 0x%X does not read back as written", Address));
}

} // namespace

// Fills the first 16 bytes with 0xFF, which CopyStringFromBuffer takes as the end of a text, so an
// erased version decodes as empty. A shorter buffer grows first; bytes past 16 stay as they are.
void EmptyVersionInfoBuffer(TOperandArray& Buffer) {
    if (Buffer.size() < VersionTextSize)
        Buffer.resize(VersionTextSize, 0);
    std::fill(Buffer.begin(), Buffer.begin() + VersionTextSize, 0xFF);
}

// Writes no end mark: a short text relies on the zeros or 0xFF already in the buffer. Only the low
// byte of each character is kept, so U+0141 is stored as 0x41, and copying stops at the buffer's
// end.
void CopyStrToBuf(TOperandArray& Buffer, const QString& Text, int StartIndex, int MaxCount) {
    const int Count = std::min<int>(Text.size(), MaxCount);
    for (int I = 0; I < Count; ++I) {
        const size_t At = static_cast<size_t>(StartIndex + I);
        if (At >= Buffer.size())
            break;
        Buffer[At] = static_cast<uint8_t>(Text.at(I).unicode() & 0xFF);
    }
}

// Stops at 0x00, 0xFF, MaxCount or the buffer's end, whichever comes first. A negative StartIndex
// turns into a huge size_t and gives an empty text.
QString CopyStringFromBuffer(const TOperandArray& Buffer, int StartIndex, int MaxCount) {
    QString Text;
    for (int I = 0; I < MaxCount; ++I) {
        const size_t At = static_cast<size_t>(StartIndex + I);
        if (At >= Buffer.size() || Buffer[At] == 0x00 || Buffer[At] == 0xFF)
            break;
        Text.append(QChar(char16_t(Buffer[At])));
    }
    return Text;
}

void DecodeVersionEntry(const TOperandArray& Buffer, TVersionInfo& Record) {
    Record.SetVersion(CopyStringFromBuffer(Buffer, 0, VersionTextSize));
    // Set after the version, because a blank version text returns the record to its defaults; the
    // prefix of an erased entry has to survive that.
    Record.SetFilenamePrefix(CopyStringFromBuffer(Buffer, VersionTextSize, VersionPrefixSize));
}

void DecodeBundleEntry(const TOperandArray& Buffer, TVersionInfo& Record) {
    // Set before the text, so that a blank text clears it too: bytes 05 FF give short version 0,
    // not 5.
    Record.SetShortVersion(Buffer.empty() ? 0 : Buffer[0]);
    Record.SetVersion(CopyStringFromBuffer(Buffer, 1, VersionTextSize));
}

TCheckResult GetDeviceFirmwareInfo(const TDeviceVersionRecords& Records) {
    QString Result;
    TOperandArray Bundle(BundleEntrySize, 0);
    Records.Bundle->DefaultVersion();
    // The bundle entry is optional: a module without one shows no bundle version.
    if (KDLL_ReadDeviceData(false, VersionBlockBase + BundleShortVersionOffset, BundleEntrySize, Bundle,
                            Result))
        DecodeBundleEntry(Bundle, *Records.Bundle);
    // Each entry is read only when the one before it was: a module that stops answering leaves the
    // later records at their defaults.
    Records.Dsp->DefaultVersion();
    // The controller needs no reset here, as its ReadTarget comes first in the loop and does it.
    Records.Xmos->DefaultVersion();
    for (const auto& [Offset, Record] :
         {std::pair{ControllerEntryOffset, Records.Controller}, std::pair{DspEntryOffset, Records.Dsp},
          std::pair{XmosEntryOffset, Records.Xmos}}) {
        const TCheckResult Read = ReadTarget(Offset, *Record);
        if (!Read)
            return Read;
    }
    return TCheckResult::Success();
}

// Offset counts from VersionBlockBase. Erase ignores Info and builds sixteen 0xFF bytes, then
// "Erased" at bytes 16 to 21 and zeros up to 47.
TCheckResult WriteApplicationVersionInfo(const TVersionInfo& Info, int Offset, bool WithPrefix, bool Erase,
                                         const TDeviceVersionRecords& Records) {
    TOperandArray Buffer(VersionEntrySize, 0);
    if (Erase) {
        EmptyVersionInfoBuffer(Buffer);
        CopyStrToBuf(Buffer, "Erased", VersionTextSize, VersionPrefixSize);
    } else {
        CopyStrToBuf(Buffer, Info.VersionStr(), 0, VersionTextSize);
        if (WithPrefix)
            CopyStrToBuf(Buffer, Info.FilenamePrefix(), VersionTextSize, VersionPrefixSize);
    }
    // Without the prefix only the 16 text bytes go out, which also drops the word "Erased".
    Buffer.resize(WithPrefix ? VersionEntrySize : VersionTextSize);
    const TCheckResult Written = WriteBlock(VersionBlockBase + Offset, Buffer);
    // A write that took still returns a failure when the reread of a target entry fails.
    return Written ? GetDeviceFirmwareInfo(Records) : Written;
}

// Writes the text, then the single short version byte at 0x2F. Both are read back as one 17-byte
// run from 0x2F, so BundleEntryOffset has to be 0x30. If the first step fails, its reread
// included, the short version is not written.
TCheckResult WriteBundleApplicationVersionInfo(const TVersionInfo& Info,
                                               const TDeviceVersionRecords& Records) {
    const TCheckResult Entry = WriteApplicationVersionInfo(Info, BundleEntryOffset, false, false, Records);
    if (!Entry)
        return Entry;
    const TCheckResult Short =
        WriteBlock(VersionBlockBase + BundleShortVersionOffset, TOperandArray{Info.ShortVersion()});
    return Short ? GetDeviceFirmwareInfo(Records) : Short;
}

// Blanks all 48 bytes, so the prefix decodes as empty too, unlike the Erase path above.
TCheckResult ErasePICApplicationVersionInfo(const TDeviceVersionRecords& Records) {
    const TCheckResult Erased =
        WriteBlock(VersionBlockBase + ControllerEntryOffset, TOperandArray(VersionEntrySize, 0xFF));
    return Erased ? GetDeviceFirmwareInfo(Records) : Erased;
}
