#include "database/UpdateDatabase.h"

#include "database/DatabaseIniFile.h"
#include "database/DatabaseLayout.h"
#include "database/SizeLimits.h"
#include "files/ProgramFiles.h"
#include "firmware/HexImage.h"

#include <QFileInfo>

namespace {

// Why the file's name cannot become an entry, empty when it can. The entry finds its image again
// only under the name it derives (prefix, space, canonical version, ".hex"), so any other name, even
// one that reads as the same version, would leave an entry that names a file not in the folder.
QString NameRefusal(const TVersionInfo& Info, char Letter, const QString& Name) {
    const QString Expected = Info.FullFilename();
    if (!Name.endsWith(QLatin1String(".hex")))
        return QStringLiteral("the name \"%1\" does not end in \".hex\"").arg(Name);
    if (Letter == '?')
        return QStringLiteral("the name \"%1\" does not give a version: it must be a prefix, a blank, a "
                              "version such as C001.02.003 and \".hex\"")
            .arg(Name);
    if (Expected.isEmpty())
        return QStringLiteral("the name \"%1\" gives no usable file name (too long, or with characters a "
                              "file name must not hold)")
            .arg(Name);
    if (Expected != Name)
        return QStringLiteral("the name \"%1\" is not in the form the database uses; rename the file to "
                              "\"%2\"")
            .arg(Name, Expected);
    return QString();
}

} // namespace

char TUpdateFirwmareVersion::ImportFirmwareHexfile(const QString& aFilename) {
    FLastImportRefusal.clear();
    if (!HasDatabaseFolder())
        throw EUpdateDatabaseError("No database folder is in use: nothing can be imported");
    const auto Refuse = [this](const QString& Reason) {
        FLastImportRefusal = Reason;
        return '?';
    };
    const QFileInfo Chosen(aFilename);
    const QString Name = Chosen.fileName();
    if (!Chosen.exists())
        return Refuse(QStringLiteral("%1 does not exist").arg(aFilename));
    TVersionInfo NewInfo;
    const char Letter = NewInfo.SetVersionByFilename(aFilename);
    if (!IsPlainFileName(Name))
        return Refuse(QStringLiteral("the file name holds characters a file name must not hold"));
    const QString NameProblem = NameRefusal(NewInfo, Letter, Name);
    if (!NameProblem.isEmpty())
        return Refuse(NameProblem);

    // Read once: what is checked is what is copied, even if the file changes meanwhile.
    const TFileContent Source = ReadChosenFile(aFilename, MaxFirmwareImageSize);
    if (!Source)
        return Refuse(Source.Reason);
    // An entry whose image cannot be programmed would only fail later, after its target was erased.
    if (const std::optional<THexTargetKind> Kind = HexTargetKindOf(Letter)) {
        const THexCheckResult Check = CheckHexImageData(Source.Data, *Kind);
        if (!Check)
            return Refuse(Check.Reason);
    }
    if (!CopyIntoDatabaseFolder(aFilename, Source.Data))
        return '?';

    // The entry changes only once its image is in the folder.
    if (const char* Section = FirmwareSectionOf(Letter)) {
        TDatabaseIniFile Ini;
        Ini.Load(LocalDbFilename());
        Ini.WriteString(Section, "Version", NewInfo.VersionStr());
        Ini.WriteString(Section, "FilenamePrefix", NewInfo.FilenamePrefix());
        Ini.Save(LocalDbFilename());
        LocalRecordOf(Letter)->CopyObjFrom(NewInfo);
    }
    return Letter;
}

bool TUpdateFirwmareVersion::CopyIntoDatabaseFolder(const QString& aFilename, const QByteArray& Data) {
    const QFileInfo Source(aFilename);
    const QFileInfo Destination(VendrelDatabasePath() + Source.fileName());
    // A file chosen from the database folder itself is already in place.
    if (Destination.exists() && !Destination.isSymLink() &&
        Destination.canonicalFilePath() == Source.canonicalFilePath())
        return true;
    const TFileResult Written = WriteProgramFile(Destination.filePath(), Data);
    if (!Written)
        FLastImportRefusal = Written.Reason;
    return Written.Ok;
}
