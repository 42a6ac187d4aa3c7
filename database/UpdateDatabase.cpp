/*
 * Maps the update database's INI files to version records in memory and back, and works out where
 * the local database lies for the chosen device model. Text passes from TDatabaseIniFile into one
 * record per entry of Targets, plus the help and programmer versions kept as doubles in members.
 * Reads overwrite those members, while writes load the file, change their own keys and save it, so
 * other content survives. The device model decides the folder, so LocalDbFilename gives a
 * different file after SetVendrelDevice.
 */
#include "database/UpdateDatabase.h"

#include "database/DatabaseIniFile.h"
#include "database/DatabaseLayout.h"
#include "files/ProgramFiles.h"
#include "log/KvoLog.h"

#include <QLocale>

#include <algorithm>

namespace {

// A hostile or broken count must not make the reader loop billions of times.
constexpr int MaxInfoLines = 1000;

// An unknown model gives an empty name, which callers take as "no model level in the path".
QString ModelFolder(TVendrelDevice Model) {
    switch (Model) {
    case mdPelvar:
        return QStringLiteral("Pelvar");
    case mdDurnic:
        return QStringLiteral("Durnic");
    case mdUnknown:
        break;
    }
    return QString();
}

// The lines are numbered from 1: InfoLines = 2 reads Info1 and Info2. A zero, negative or
// unreadable count reads none, 5000 is cut to 1000, and a missing InfoN inside the count is added
// as an empty line.
void ReadReleaseNotes(const TDatabaseIniFile& Ini, const char* Section, TVersionInfo& Info) {
    Info.SetInfoTitle(Ini.ReadString(Section, "InfoTitle"));
    const int Count = std::min(Ini.ReadInteger(Section, "InfoLines", 0), MaxInfoLines);
    for (int I = 1; I <= Count; ++I)
        Info.AddInfoLine(Ini.ReadString(Section, QByteArray("Info" + QByteArray::number(I)).constData()));
}

} // namespace

TUpdateFirwmareVersion::TUpdateFirwmareVersion(QObject* AOwner, const QString& aLocalDatabase,
                                               double aProgrammerSoftwareVersion)
    : QObject(AOwner), FLocalDBPath(aLocalDatabase), FWebRecords(std::make_unique<TVersionRecords>()),
      FLocalRecords(std::make_unique<TVersionRecords>()),
      FProgrammerSoftwareVersion(aProgrammerSoftwareVersion),
      FUpdateBaseUrl(qEnvironmentVariable("VENDREL_UPDATE_URL")),
      FExtraCaCertificatesFile(qEnvironmentVariable("VENDREL_EXTRA_CA_CERTS")) {
    if (FUpdateBaseUrl.isEmpty())
        FUpdateBaseUrl = DefaultUpdateBaseUrl();
    // Runs last because it needs FLocalDBPath and may create the folder, so construction can throw
    // EUpdateDatabaseError.
    SetVendrelDevice(mdUnknown);
}

TUpdateFirwmareVersion::~TUpdateFirwmareVersion() = default;

// The model is stored before the folder is made, so it stays changed when this throws. The records
// are not reloaded; they still hold what was read for the previous model.
void TUpdateFirwmareVersion::SetVendrelDevice(TVendrelDevice Value) {
    FVendrelDevice = Value;
    if (!HasDatabaseFolder())
        return;
    QString Sub = ModelFolder(FVendrelDevice);
    if (!Sub.isEmpty())
        Sub += QLatin1Char('/');
    const TCheckResult Made = MakeProgramSubfolder(FLocalDBPath, Sub + QStringLiteral("ZadIr"));
    if (!Made)
        throw EUpdateDatabaseError(Made.Reason.toStdString());
}

// "/data" with mdPelvar gives "/data/Pelvar/ZadIr/", and with mdUnknown "/data/ZadIr/". The
// subfolders must match those SetVendrelDevice creates, and the closing slash lets callers append
// a file name directly.
QString TUpdateFirwmareVersion::VendrelDatabasePath() const {
    QString Path = FLocalDBPath;
    if (!Path.isEmpty() && !Path.endsWith(QLatin1Char('/')))
        Path += QLatin1Char('/');
    const QString Model = ModelFolder(FVendrelDevice);
    if (!Model.isEmpty())
        Path += Model + QLatin1Char('/');
    return Path + QStringLiteral("ZadIr/");
}

QString TUpdateFirwmareVersion::LocalDbFilename() const {
    return VendrelDatabasePath() + LocalDatabaseFileName;
}

// A missing file returns false with aRecords and the help version untouched; an unreadable or
// oversized one throws from Load.
bool TUpdateFirwmareVersion::ReadVersions(const QString& aFilename, TVersionRecords& aRecords,
                                          bool aReadHelpVersion) {
    TDatabaseIniFile Ini;
    if (!Ini.Load(aFilename))
        return false;
    if (aReadHelpVersion)
        FCurrentHelpVersion = FloatStrToDouble(Ini.ReadString(ProgrammerSection, "CurrentHelpVersion"));
    ReadRecords(Ini, aRecords);
    return true;
}

void TUpdateFirwmareVersion::ReadRecords(const TDatabaseIniFile& Ini, TVersionRecords& Records) {
    for (const TTargetInfo& Target : Targets) {
        TVersionInfo& Info = Records[Target.Target];
        Info.DefaultVersion();
        Info.SetVersion(Ini.ReadString(Target.Section, "Version"));
        // The bundle names no image file; it carries a short version instead.
        if (Target.Target == tgBundle)
            Info.SetShortVersion(
                static_cast<std::uint8_t>(Ini.ReadInteger(Target.Section, "ShortVersion", 0)));
        else
            Info.SetFilenamePrefix(Ini.ReadString(Target.Section, "FilenamePrefix"));
        ReadReleaseNotes(Ini, Target.Section, Info);
    }
}

void TUpdateFirwmareVersion::SaveVersions(const QString& aFilename, const TVersionRecords& aRecords) {
    TDatabaseIniFile Ini;
    // The result is ignored on purpose: a missing file loads as an empty database, and Save then
    // creates it.
    Ini.Load(aFilename);
    for (const TTargetInfo& Target : Targets) {
        const TVersionInfo& Info = aRecords[Target.Target];
        Ini.WriteString(Target.Section, "Version", Info.VersionStr());
        if (Target.Target == tgBundle)
            Ini.WriteInteger(Target.Section, "ShortVersion", Info.ShortVersion());
        else
            Ini.WriteString(Target.Section, "FilenamePrefix", Info.FilenamePrefix());
        // WriteString turns line breaks into spaces, so the notes become one line here.
        // ReadRecords takes its notes from InfoTitle and the numbered Info keys, which this leaves
        // as they are.
        Ini.WriteString(Target.Section, "RtfInfo", Info.Info());
    }
    Ini.Save(aFilename);
}

void TUpdateFirwmareVersion::UpdateHelpVersion(const QString& aFilename) {
    TDatabaseIniFile Ini;
    Ini.Load(aFilename);
    Ini.WriteString(ProgrammerSection, "CurrentHelpVersion", DoubleToStr(FCurrentHelpVersion));
    Ini.Save(aFilename);
}

bool TUpdateFirwmareVersion::ReadWebProgrammerVersion(const QString& aFilename) {
    TDatabaseIniFile Ini;
    if (!Ini.Load(aFilename))
        return false;
    ReadWebVersions(Ini);
    return true;
}

void TUpdateFirwmareVersion::ReadWebVersions(const TDatabaseIniFile& Ini) {
    FWebProgrammerSoftwareVersion = FloatStrToDouble(Ini.ReadString(ProgrammerSection, "Version"));
    FWebHelpVersion = FloatStrToDouble(Ini.ReadString(ProgrammerSection, "CurrentHelpVersion"));
}

// Both "1,25" and "1.25" give 1.25. Every separator becomes a point, so grouped text such as
// "1.234,5" turns into "1.234.5", fails to parse and gives 0, the same result as a missing key.
double TUpdateFirwmareVersion::FloatStrToDouble(const QString& aText) {
    if (aText.isEmpty())
        return 0;
    // Files are written in ASCII, but older ones may carry a locale's own digits or separator;
    // either way the number means the same in every locale.
    const QString LocaleDecimal = QLocale().decimalPoint();
    QString Text;
    for (const QChar Ch : aText) {
        if (Ch.isDigit())
            Text += QLatin1Char(static_cast<char>('0' + Ch.digitValue()));
        else if (Ch == QLatin1Char(',') || Ch == QLatin1Char('.') || Ch == QChar(0x066B) ||
                 QString(Ch) == LocaleDecimal)
            Text += QLatin1Char('.');
        else
            Text += Ch;
    }
    bool Ok = false;
    const double Value = QLocale::c().toDouble(Text.trimmed(), &Ok);
    return Ok ? Value : 0;
}

// Fifteen significant digits keep binary rounding noise out of the text: 1.1 is written "1.1", or
// "1,1" where the locale uses a comma. FloatStrToDouble reads either form back.
QString TUpdateFirwmareVersion::DoubleToStr(double aValue) {
    // ASCII in every locale: only the separator follows the user's, when it is a comma.
    QString Text = QLocale::c().toString(aValue, 'g', 15);
    if (QLocale().decimalPoint() == QLatin1String(","))
        Text.replace(QLatin1Char('.'), QLatin1Char(','));
    return Text;
}

// The members are reset first because the two saves write from them. Each save is a complete step
// of its own, so if the second throws, the default records are already on disk.
void TUpdateFirwmareVersion::DefaultLocalUpdateInfo() {
    ResetLocalRecords();
    FCurrentHelpVersion = 0;
    FWebProgrammerSoftwareVersion = FProgrammerSoftwareVersion;
    SaveVersions(LocalDbFilename(), *FLocalRecords);
    UpdateHelpVersion(LocalDbFilename());
}

bool TUpdateFirwmareVersion::SaveLogToFile(const QString& aDestinationFilename) {
    return ProgramLog && ProgramLog->SaveLogToFile(aDestinationFilename);
}

void TUpdateFirwmareVersion::ResetLocalRecords() {
    for (TVersionInfo& Info : *FLocalRecords)
        Info.DefaultVersion();
}

// A returned target has its ImageKind set, which ImportFirmwareHexfile relies on when it
// dereferences it without a check. A letter whose target has no image kind gives nullopt, just
// like an unknown letter.
std::optional<TTarget> TUpdateFirwmareVersion::ImageTargetOf(char Letter) {
    const std::optional<TTarget> Target = TargetOfLetter(Letter);
    if (Target && TargetInfo(*Target).ImageKind)
        return Target;
    return std::nullopt;
}
