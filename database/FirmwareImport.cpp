#include "database/UpdateDatabase.h"

#include "database/DatabaseIniFile.h"
#include "database/SizeLimits.h"
#include "files/ProgramFiles.h"
#include "firmware/HexImage.h"

#include <QFileInfo>

namespace {

// Whether the file's name can become an entry. The entry finds its image again only under the name
// it derives (prefix, space, canonical version, ".hex"), so any other name, even one that reads as the
// same version, would leave an entry that names a file not in the folder.
TCheckResult CheckImportName(const TVersionInfo& Info, char Letter, const QString& Name) {
    if (!IsPlainFileName(Name))
        return TCheckResult::Failure(
            QStringLiteral("the file name holds characters a file name must not hold"));
    if (!Name.endsWith(QLatin1String(".hex")))
        return TCheckResult::Failure(QStringLiteral("the name \"%1\" does not end in \".hex\"").arg(Name));
    if (Letter == '?')
        return TCheckResult::Failure(
            QStringLiteral("the name \"%1\" does not give a version: it must be a prefix, a blank, a "
                           "version such as C001.02.003 and \".hex\"")
                .arg(Name));
    const QString Expected = Info.FullFilename();
    if (Expected.isEmpty())
        return TCheckResult::Failure(
            QStringLiteral("the name \"%1\" gives no usable file name (too long, a prefix with a blank or "
                           "a dot at an end, or characters a file name must not hold)")
                .arg(Name));
    if (Expected != Name)
        return TCheckResult::Failure(
            QStringLiteral("the name \"%1\" is not in the form the database uses; rename the file to \"%2\"")
                .arg(Name, Expected));
    return TCheckResult::Success();
}

// Data is the chosen file's content, as checked.
TCheckResult CopyIntoFolder(const QString& Chosen, const QString& Folder, const QByteArray& Data) {
    const QFileInfo Source(Chosen);
    const QFileInfo Destination(Folder + Source.fileName());
    // A file chosen from the database folder itself is already in place.
    if (Destination.exists() && !Destination.isSymLink() &&
        Destination.canonicalFilePath() == Source.canonicalFilePath())
        return TCheckResult::Success();
    return WriteProgramFile(Destination.filePath(), Data);
}

} // namespace

TUpdateFirwmareVersion::TImportResult
TUpdateFirwmareVersion::ImportFirmwareHexfile(const QString& aFilename) {
    if (!HasDatabaseFolder())
        throw EUpdateDatabaseError("No database folder is in use: nothing can be imported");
    const auto Refuse = [](const QString& Reason) {
        return TImportResult{'?', TCheckResult::Failure(Reason)};
    };
    const QFileInfo Chosen(aFilename);
    if (!Chosen.exists())
        return Refuse(QStringLiteral("%1 does not exist").arg(aFilename));
    TVersionInfo NewInfo;
    const char Letter = NewInfo.SetVersionByFilename(aFilename);
    const TCheckResult Named = CheckImportName(NewInfo, Letter, Chosen.fileName());
    if (!Named)
        return Refuse(Named.Reason);

    // Read once: what is checked is what is copied, even if the file changes meanwhile.
    const TFileContent Source = ReadChosenFile(aFilename, MaxFirmwareImageSize);
    if (!Source)
        return Refuse(Source.Reason);
    // Only a target's image is checked and has an entry; a bundle file is copied and nothing more.
    const std::optional<TTarget> Target = ImageTargetOf(Letter);
    // An entry whose image cannot be programmed would only fail later, after its target was erased.
    if (Target) {
        const TCheckResult Check = CheckHexImageData(Source.Data, *TargetInfo(*Target).ImageKind);
        if (!Check)
            return Refuse(Check.Reason);
    }
    const TCheckResult Copied = CopyIntoFolder(aFilename, VendrelDatabasePath(), Source.Data);
    if (!Copied)
        return Refuse(Copied.Reason);

    // The entry changes only once its image is in the folder.
    if (Target) {
        const char* Section = TargetInfo(*Target).Section;
        TDatabaseIniFile Ini;
        Ini.Load(LocalDbFilename());
        Ini.WriteString(Section, "Version", NewInfo.VersionStr());
        Ini.WriteString(Section, "FilenamePrefix", NewInfo.FilenamePrefix());
        Ini.Save(LocalDbFilename());
        LocalRecord(*Target)->CopyObjFrom(NewInfo);
    }
    return {Letter, TCheckResult::Success()};
}
