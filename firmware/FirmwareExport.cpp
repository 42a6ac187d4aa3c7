#include "firmware/FirmwareExport.h"

#include "device/KorvoCommands.h"
#include "firmware/HexWriter.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

namespace {

constexpr uint8_t kExportReadLength = 32;
constexpr int kReadBufferSize = 100;
// The export text goes to the disk in pieces of about this size.
constexpr qsizetype kExportWriteChunk = 64 * 1024;

} // namespace

TCheckResult ExportTargetFirmware(TTarget Target, const QString& FileName, const TExportProgress& Progress) {
    const std::optional<TTargetArea>& Area = TargetInfo(Target).Area;
    if (!Area)
        return TCheckResult::Failure("the target has no memory of the module to read");
    QFile File(FileName);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return TCheckResult::Failure(FileName + ": " + File.errorString());
    THexWriter Writer(Area->First);
    bool Written = true;
    auto Flush = [&] {
        const QByteArray Text = Writer.Take();
        if (!Text.isEmpty())
            Written = File.write(Text) == Text.size() && Written;
    };

    TOperandArray ReadBuffer(kReadBufferSize, 0);
    uint32_t Address = Area->First;
    QString ReadFailure;
    if (Progress && !Progress(Address, *Area))
        ReadFailure = QString::asprintf("stopped at 0x%X", Address);
    while (ReadFailure.isEmpty() && Address <= Area->Last) {
        QString Result;
        if (!KDLL_ReadDeviceData(Area->ExternalFlash, Address, kExportReadLength, ReadBuffer, Result)) {
            ReadFailure = QString::asprintf("read at 0x%X: ", Address) + Result;
            break;
        }
        for (int I = 0; I < kExportReadLength && Address <= Area->Last; ++I, ++Address)
            Writer.Add(ReadBuffer[I]);
        if (Writer.Size() >= kExportWriteChunk)
            Flush();
        if (Progress && !Progress(std::min(Address, Area->Last), *Area))
            ReadFailure = QString::asprintf("stopped at 0x%X", Address);
    }
    Writer.Finish();
    Flush();
    Written = File.flush() && Written;
    File.close();
    if (!ReadFailure.isEmpty())
        return TCheckResult::Failure(ReadFailure);
    // A file that did not reach the disk whole is no export, whatever the module answered.
    if (!Written || File.error() != QFileDevice::NoError)
        return TCheckResult::Failure(FileName + ": " + File.errorString());
    return TCheckResult::Success();
}
