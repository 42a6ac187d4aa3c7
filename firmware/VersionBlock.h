// The version-information block in the module's controller memory: one entry
// each for the controller, the DSP and the XMOS, and one for the update bundle.
#pragma once

#include "common/CheckResult.h"
#include "device/KorvoDriver.h"
#include "firmware/DeviceVersion.h"
#include "firmware/Targets.h"

#include <cstdint>

constexpr uint32_t VersionBlockBase = 0xF00000;
constexpr int BundleShortVersionOffset = 0x2F;
constexpr int BundleEntryOffset = TargetInfo(tgBundle).VersionEntry;
constexpr int ControllerEntryOffset = TargetInfo(tgController).VersionEntry;
constexpr int DspEntryOffset = TargetInfo(tgDsp).VersionEntry;
constexpr int XmosEntryOffset = TargetInfo(tgXmos).VersionEntry;
constexpr int VersionEntrySize = 48;
constexpr int VersionTextSize = 16;
constexpr int VersionPrefixSize = 32;
constexpr int BundleEntrySize = 17;

// The four records that a read of the block fills.
struct TDeviceVersionRecords {
    TVersionInfo* Bundle = nullptr;
    TVersionInfo* Controller = nullptr;
    TVersionInfo* Dsp = nullptr;
    TVersionInfo* Xmos = nullptr;
};

void EmptyVersionInfoBuffer(TOperandArray& Buffer);
void CopyStrToBuf(TOperandArray& Buffer, const QString& Text, int StartIndex, int MaxCount);
QString CopyStringFromBuffer(const TOperandArray& Buffer, int StartIndex, int MaxCount);

// Fills a record from a 48-byte target entry as read from the module: version text, then prefix.
void DecodeVersionEntry(const TOperandArray& Buffer, TVersionInfo& Record);
// Fills a record from the 17-byte bundle entry: short version, then version text. The record is
// expected in its default state.
void DecodeBundleEntry(const TOperandArray& Buffer, TVersionInfo& Record);

// Fills the four records from the module's version block; a failed read leaves the records it did not
// reach at their defaults and says which entry failed and why.
TCheckResult GetDeviceFirmwareInfo(const TDeviceVersionRecords& Records);
// The writes read the block back and then the whole block anew, so the records show what the module
// holds; a failure says which command, entry or read-back failed and why.
TCheckResult WriteApplicationVersionInfo(const TVersionInfo& Info, int Offset, bool WithPrefix, bool Erase,
                                         const TDeviceVersionRecords& Records);
TCheckResult WriteBundleApplicationVersionInfo(const TVersionInfo& Info,
                                               const TDeviceVersionRecords& Records);
TCheckResult ErasePICApplicationVersionInfo(const TDeviceVersionRecords& Records);
