/*
 * Copies a target's memory area, piece by piece, into an Intel HEX text held in memory and writes
 * that text to the chosen file once the last piece has been read.
 */
#include "firmware/FirmwareExport.h"

#include "device/KorvoCommands.h"
#include "device/KorvoResult.h"
#include "files/ProgramFiles.h"
#include "firmware/HexWriter.h"

#include <QByteArray>

#include <algorithm>

namespace {

constexpr uint8_t kExportReadLength = 32;
constexpr int kReadBufferSize = 100;

} // namespace

TCheckResult ExportTargetFirmware(TTarget Target, const QString& FileName, const TExportProgress& Progress) {
    const std::optional<TTargetArea>& Area = TargetInfo(Target).Area;
    if (!Area)
        return TCheckResult::Failure("the target has no memory of the module to read");
    const TChosenDestination Destination = CheckChosenDestination(FileName);
    if (!Destination.Result)
        return Destination.Result;
    THexWriter Writer(Area->First);
    TOperandArray ReadBuffer(kReadBufferSize, 0);
    uint32_t Address = Area->First;
    // Address is captured by reference, so the text names the address reached at the moment of the
    // stop.
    const auto Stopped = [&Address] {
        return TCheckResult::Failure(QString::asprintf("stopped at 0x%X", Address));
    };
    if (Progress && !Progress(Address, *Area))
        return Stopped();
    while (Address <= Area->Last) {
        const TCheckResult Read =
            Command(KDLL_ReadDeviceData, Area->ExternalFlash, Address, kExportReadLength, ReadBuffer);
        if (!Read)
            return Read.Prefixed(QString::asprintf("read at 0x%X: ", Address));
        // The module is asked for 32 bytes even when fewer remain; the surplus is dropped here, so
        // an area of 40 bytes yields 32 and then 8.
        for (int I = 0; I < kExportReadLength && Address <= Area->Last; ++I, ++Address)
            Writer.Add(ReadBuffer[I]);
        // After the last piece Address is Last + 1, hence the clamp.
        if (Progress && !Progress(std::min(Address, Area->Last), *Area))
            return Stopped();
    }
    // Only a whole export gets its end record and reaches the disk.
    Writer.Finish();
    return WriteChosenFile(Destination, Writer.Take());
}
