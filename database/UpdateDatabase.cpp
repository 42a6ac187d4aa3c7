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

void ReadReleaseNotes(const TDatabaseIniFile& Ini, const char* Section, TVersionInfo& Info) {
    Info.SetInfoTitle(Ini.ReadString(Section, "InfoTitle"));
    const int Count = std::min(Ini.ReadInteger(Section, "InfoLines", 0), MaxInfoLines);
    for (int I = 1; I <= Count; ++I)
        Info.AddInfoLine(Ini.ReadString(Section, QByteArray("Info" + QByteArray::number(I)).constData()));
}

} // namespace

TUpdateFirwmareVersion::TUpdateFirwmareVersion(QObject* AOwner, const QString& aLocalDatabase,
                                               double aProgrammerSoftwareVersion)
    : QObject(AOwner), FLocalDBPath(aLocalDatabase), FWebZadirUpdateInfo(std::make_unique<TVersionInfo>()),
      FWebPicUpdateInfo(std::make_unique<TVersionInfo>()),
      FWebDspUpdateInfo(std::make_unique<TVersionInfo>()),
      FWebXmosUpdateInfo(std::make_unique<TVersionInfo>()),
      FWebPWMDACPicUpdateInfo(std::make_unique<TVersionInfo>()),
      FWebPWMDACDspUpdateInfo(std::make_unique<TVersionInfo>()),
      FLocalZadirUpdateInfo(std::make_unique<TVersionInfo>()),
      FLocalPicUpdateInfo(std::make_unique<TVersionInfo>()),
      FLocalDspUpdateInfo(std::make_unique<TVersionInfo>()),
      FLocalXmosUpdateInfo(std::make_unique<TVersionInfo>()),
      FLocalPWMDACPicUpdateInfo(std::make_unique<TVersionInfo>()),
      FLocalPWMDACDspUpdateInfo(std::make_unique<TVersionInfo>()),
      FProgrammerSoftwareVersion(aProgrammerSoftwareVersion),
      FUpdateBaseUrl(qEnvironmentVariable("VENDREL_UPDATE_URL")),
      FExtraCaCertificatesFile(qEnvironmentVariable("VENDREL_EXTRA_CA_CERTS")) {
    if (FUpdateBaseUrl.isEmpty())
        FUpdateBaseUrl = DefaultUpdateBaseUrl();
    SetVendrelDevice(mdUnknown);
}

TUpdateFirwmareVersion::~TUpdateFirwmareVersion() = default;

void TUpdateFirwmareVersion::SetVendrelDevice(TVendrelDevice Value) {
    FVendrelDevice = Value;
    if (!HasDatabaseFolder())
        return;
    QString Sub = ModelFolder(FVendrelDevice);
    if (!Sub.isEmpty())
        Sub += QLatin1Char('/');
    const TFileResult Made = MakeProgramSubfolder(FLocalDBPath, Sub + QStringLiteral("ZadIr"));
    if (!Made)
        throw EUpdateDatabaseError(Made.Reason.toStdString());
}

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

bool TUpdateFirwmareVersion::ReadVersions(const QString& aFilename, TVersionInfo& aZadirUpdateInfo,
                                          TVersionInfo& aPicUpdateInfo, TVersionInfo& aDspUpdateInfo,
                                          TVersionInfo& aXmosUpdateInfo, TVersionInfo& aPWMDACPicUpdateInfo,
                                          TVersionInfo& aPWMDACDspUpdateInfo, bool aReadHelpVersion) {
    TDatabaseIniFile Ini;
    if (!Ini.Load(aFilename))
        return false;
    if (aReadHelpVersion)
        FCurrentHelpVersion = FloatStrToDouble(Ini.ReadString(ProgrammerSection, "CurrentHelpVersion"));

    aZadirUpdateInfo.DefaultVersion();
    aZadirUpdateInfo.SetVersion(Ini.ReadString(BundleSection, "Version"));
    aZadirUpdateInfo.SetShortVersion(
        static_cast<std::uint8_t>(Ini.ReadInteger(BundleSection, "ShortVersion", 0)));
    ReadReleaseNotes(Ini, BundleSection, aZadirUpdateInfo);

    TVersionInfo* const Records[] = {&aPicUpdateInfo, &aDspUpdateInfo, &aXmosUpdateInfo,
                                     &aPWMDACPicUpdateInfo, &aPWMDACDspUpdateInfo};
    for (std::size_t I = 0; I < FirmwareSections.size(); ++I) {
        const char* Section = FirmwareSections[I].Name;
        TVersionInfo& Info = *Records[I];
        Info.DefaultVersion();
        Info.SetVersion(Ini.ReadString(Section, "Version"));
        Info.SetFilenamePrefix(Ini.ReadString(Section, "FilenamePrefix"));
        ReadReleaseNotes(Ini, Section, Info);
    }
    return true;
}

bool TUpdateFirwmareVersion::SaveVersions(const QString& aFilename, const TVersionInfo& aZadirUpdateInfo,
                                          const TVersionInfo& aPicUpdateInfo,
                                          const TVersionInfo& aDspUpdateInfo,
                                          const TVersionInfo& aXmosUpdateInfo,
                                          const TVersionInfo& aPWMDACPicUpdateInfo,
                                          const TVersionInfo& aPWMDACDspUpdateInfo) {
    TDatabaseIniFile Ini;
    Ini.Load(aFilename);
    Ini.WriteString(BundleSection, "Version", aZadirUpdateInfo.VersionStr());
    Ini.WriteInteger(BundleSection, "ShortVersion", aZadirUpdateInfo.ShortVersion());
    Ini.WriteString(BundleSection, "RtfInfo", aZadirUpdateInfo.Info());

    const TVersionInfo* const Records[] = {&aPicUpdateInfo, &aDspUpdateInfo, &aXmosUpdateInfo,
                                           &aPWMDACPicUpdateInfo, &aPWMDACDspUpdateInfo};
    for (std::size_t I = 0; I < FirmwareSections.size(); ++I) {
        const char* Section = FirmwareSections[I].Name;
        Ini.WriteString(Section, "Version", Records[I]->VersionStr());
        Ini.WriteString(Section, "FilenamePrefix", Records[I]->FilenamePrefix());
        Ini.WriteString(Section, "RtfInfo", Records[I]->Info());
    }
    Ini.Save(aFilename);
    return true;
}

bool TUpdateFirwmareVersion::UpdateHelpVersion(const QString& aFilename) {
    TDatabaseIniFile Ini;
    Ini.Load(aFilename);
    Ini.WriteString(ProgrammerSection, "CurrentHelpVersion", DoubleToStr(FCurrentHelpVersion));
    Ini.Save(aFilename);
    return true;
}

bool TUpdateFirwmareVersion::ReadWebProgrammerVersion(const QString& aFilename) {
    TDatabaseIniFile Ini;
    if (!Ini.Load(aFilename))
        return false;
    FWebProgrammerSoftwareVersion = FloatStrToDouble(Ini.ReadString(ProgrammerSection, "Version"));
    FWebHelpVersion = FloatStrToDouble(Ini.ReadString(ProgrammerSection, "CurrentHelpVersion"));
    return true;
}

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

QString TUpdateFirwmareVersion::DoubleToStr(double aValue) {
    // ASCII in every locale: only the separator follows the user's, when it is a comma.
    QString Text = QLocale::c().toString(aValue, 'g', 15);
    if (QLocale().decimalPoint() == QLatin1String(","))
        Text.replace(QLatin1Char('.'), QLatin1Char(','));
    return Text;
}

void TUpdateFirwmareVersion::DefaultLocalUpdateInfo() {
    ResetLocalRecords();
    FCurrentHelpVersion = 0;
    FWebProgrammerSoftwareVersion = FProgrammerSoftwareVersion;
    SaveVersions(LocalDbFilename(), *FLocalZadirUpdateInfo, *FLocalPicUpdateInfo, *FLocalDspUpdateInfo,
                 *FLocalXmosUpdateInfo, *FLocalPWMDACPicUpdateInfo, *FLocalPWMDACDspUpdateInfo);
    UpdateHelpVersion(LocalDbFilename());
}

bool TUpdateFirwmareVersion::SaveLogToFile(const QString& aDestinationFilename) {
    return ProgramLog && ProgramLog->SaveLogToFile(aDestinationFilename);
}

void TUpdateFirwmareVersion::ResetLocalRecords() {
    for (TVersionInfo* Info :
         {FLocalZadirUpdateInfo.get(), FLocalPicUpdateInfo.get(), FLocalDspUpdateInfo.get(),
          FLocalXmosUpdateInfo.get(), FLocalPWMDACPicUpdateInfo.get(), FLocalPWMDACDspUpdateInfo.get()})
        Info->DefaultVersion();
}

TVersionInfo* TUpdateFirwmareVersion::LocalRecordOf(char Letter) const {
    switch (Letter) {
    case 'C':
        return FLocalPicUpdateInfo.get();
    case 'D':
        return FLocalDspUpdateInfo.get();
    case 'X':
        return FLocalXmosUpdateInfo.get();
    case 'P':
        return FLocalPWMDACPicUpdateInfo.get();
    case 'W':
        return FLocalPWMDACDspUpdateInfo.get();
    default:
        return nullptr;
    }
}
