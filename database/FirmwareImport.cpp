#include "database/UpdateDatabase.h"

#include "database/DatabaseIniFile.h"
#include "database/DatabaseLayout.h"
#include "firmware/HexImage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace {

// The bundle's file is no image of one target and has no check.
std::optional<THexTargetKind> ImageKindOf(char Letter) {
    switch (Letter) {
    case 'C':
        return THexTargetKind::Controller;
    case 'D':
        return THexTargetKind::Dsp;
    case 'X':
        return THexTargetKind::Xmos;
    case 'P':
    case 'W':
        return THexTargetKind::PwmDac;
    default:
        return std::nullopt;
    }
}

} // namespace

char TUpdateFirwmareVersion::ImportFirmwareHexfile(const QString& aFilename) {
    FLastImportRefusal.clear();
    TVersionInfo NewInfo;
    char Letter = NewInfo.SetVersionByFilename(aFilename);
    // An entry whose image cannot be programmed would only fail later, after its target was erased.
    if (const std::optional<THexTargetKind> Kind = ImageKindOf(Letter)) {
        const THexCheckResult Check = CheckHexImage(aFilename, *Kind);
        if (!Check) {
            FLastImportRefusal = Check.Reason;
            return '?';
        }
    }
    if (TVersionInfo* Local = LocalRecordOf(Letter))
        Local->CopyObjFrom(NewInfo);
    if (Letter == '?')
        return '?';
    if (!CopyIntoDatabaseFolder(aFilename))
        return '?';

    if (const char* Section = FirmwareSectionOf(Letter)) {
        const TVersionInfo& Local = *LocalRecordOf(Letter);
        TDatabaseIniFile Ini;
        Ini.Load(LocalDbFilename());
        Ini.WriteString(Section, "Version", Local.VersionStr());
        Ini.WriteString(Section, "FilenamePrefix", Local.FilenamePrefix());
        Ini.Save(LocalDbFilename());
    }
    return Letter;
}

bool TUpdateFirwmareVersion::CopyIntoDatabaseFolder(const QString& aFilename) const {
    const QFileInfo Source(aFilename);
    if (!Source.isFile())
        return false;
    const QFileInfo Destination(VendrelDatabasePath() + Source.fileName());
    // A file chosen from the database folder itself is already in place; copying it onto
    // itself could only destroy it.
    if (Destination.exists() && Destination.canonicalFilePath() == Source.canonicalFilePath())
        return true;

    QFile In(Source.filePath());
    QSaveFile Out(Destination.filePath());
    if (!In.open(QIODevice::ReadOnly) || !Out.open(QIODevice::WriteOnly))
        return false;
    constexpr qint64 ChunkSize = 64 * 1024;
    while (!In.atEnd()) {
        const QByteArray Chunk = In.read(ChunkSize);
        if (Chunk.isEmpty() || Out.write(Chunk) != Chunk.size())
            return false;
    }
    return In.error() == QFileDevice::NoError && Out.commit();
}
