#include "database/UpdateDatabase.h"

#include "database/DatabaseIniFile.h"
#include "database/DatabaseLayout.h"
#include "database/HttpTransfer.h"
#include "database/SizeLimits.h"
#include "files/ProgramFiles.h"
#include "firmware/HexImage.h"

#include <QBuffer>
#include <QPointer>

#include <array>

namespace {

// Smaller answers are taken for error pages rather than databases.
constexpr qsizetype MinimumDatabaseSize = 100;

void WriteWholeFile(const QString& Path, const QByteArray& Data) {
    const TFileResult Written = WriteProgramFile(Path, Data);
    if (!Written)
        throw EUpdateDatabaseError(Written.Reason.toStdString());
}

// A file that cannot take the download is refused before anything is fetched.
void CheckDestination(const QString& Path) {
    const TFileCheck Check = CheckProgramFile(Path);
    if (!Check)
        throw EUpdateDatabaseError(Check.Reason.toStdString());
}

} // namespace

QString TUpdateFirwmareVersion::DefaultUpdateBaseUrl() {
    return QStringLiteral("https://updates.vendrel.example/");
}

void TUpdateFirwmareVersion::SetExtraCaCertificatesFile(const QString& Value) {
    FExtraCaCertificatesFile = Value;
    FSslConfiguration.reset();
}

QString TUpdateFirwmareVersion::VendrelUrl() const {
    QString Url = FUpdateBaseUrl;
    if (!Url.endsWith(QLatin1Char('/')))
        Url += QLatin1Char('/');
    switch (FVendrelDevice) {
    case mdPelvar:
        Url += QStringLiteral("Pelvar/");
        break;
    case mdDurnic:
        Url += QStringLiteral("Durnic/");
        break;
    case mdUnknown:
        break;
    }
    return Url + QStringLiteral("ZadIr/");
}

QUrl TUpdateFirwmareVersion::ServerFolderUrl() const {
    const QUrl Url(VendrelUrl(), QUrl::StrictMode);
    if (!Url.isValid() || Url.scheme() != QLatin1String("https") || Url.host().isEmpty())
        return QUrl();
    return Url;
}

QUrl TUpdateFirwmareVersion::FileUrl(const QUrl& Folder, const QString& FileName) {
    // Decoded mode percent-encodes whatever a path may not hold, so a space is sent as %20 and
    // a '#' or '?' in a name stays part of the name.
    QUrl Url = Folder;
    Url.setPath(Folder.path(QUrl::FullyDecoded) + FileName, QUrl::DecodedMode);
    return Url;
}

const QSslConfiguration& TUpdateFirwmareVersion::SslConfiguration() {
    if (!FSslConfiguration)
        FSslConfiguration = THttpTransfer::ConfigurationWithExtraCa(FExtraCaCertificatesFile);
    return *FSslConfiguration;
}

int TUpdateFirwmareVersion::Fetch(const QUrl& Url, QIODevice& Sink, qint64 MaxSize) {
    THttpTransfer Transfer(SslConfiguration(), FTransferLimits, FTransferProgress);
    return Transfer.Fetch(Url, Sink, MaxSize);
}

bool TUpdateFirwmareVersion::FetchToFile(const QUrl& Url, const QString& Path, qint64 MaxSize,
                                         const std::function<QString(const QByteArray&)>& Refusal) {
    CheckDestination(Path);
    // The body is held until the transfer has proved it whole; only then does it replace the file,
    // in one step, so a broken transfer leaves the old file and nothing else.
    QByteArray Body;
    QBuffer Buffer(&Body);
    Buffer.open(QIODevice::WriteOnly);
    if (!THttpTransfer::IsSuccessStatus(Fetch(Url, Buffer, MaxSize)))
        return false;
    if (Refusal) {
        const QString Reason = Refusal(Body);
        if (!Reason.isEmpty())
            throw EUpdateDatabaseError(
                QStringLiteral("%1 refused: %2").arg(Url.toDisplayString(), Reason).toStdString());
    }
    WriteWholeFile(Path, Body);
    return true;
}

void TUpdateFirwmareVersion::ReadLocalDatabase() {
    try {
        FLocalDatabaseAvailable = ReadVersions(
            LocalDbFilename(), *FLocalZadirUpdateInfo, *FLocalPicUpdateInfo, *FLocalDspUpdateInfo,
            *FLocalXmosUpdateInfo, *FLocalPWMDACPicUpdateInfo, *FLocalPWMDACDspUpdateInfo, true);
    } catch (const EUpdateDatabaseError& Error) {
        FLocalDatabaseAvailable = false;
        FLastRefusals << QString::fromUtf8(Error.what());
    }
    // Records of an earlier read (maybe of another model) must not stand for a file that is not there.
    if (!FLocalDatabaseAvailable) {
        ResetLocalRecords();
        FCurrentHelpVersion = 0;
    }
}

bool TUpdateFirwmareVersion::CheckLatestSoftwareVersion(bool Download) {
    FRemoteDatabaseAvailable = false;
    FLastRefusals.clear();
    bool Result = false;

    if (!HasDatabaseFolder()) {
        FLocalDatabaseAvailable = false;
        ResetLocalRecords();
        return false;
    }
    try {
        if (CheckProgramFile(LocalDbFilename()).Missing)
            DefaultLocalUpdateInfo();
    } catch (const EUpdateDatabaseError& Error) {
        FLastRefusals << QString::fromUtf8(Error.what());
    }
    // A local file that cannot be read counts as no database, and stays in place for the user to
    // look at.
    ReadLocalDatabase();
    const bool LocalRefused = !FLocalDatabaseAvailable;
    const bool LocalAvailable = FLocalDatabaseAvailable;

    const QUrl Folder = ServerFolderUrl();
    if (!Folder.isValid())
        return false;
    FWebProgrammerSoftwareVersion = -1;

    // Every wait below runs the event loop, where the owner may start another check, select
    // another model or even destroy this object. A check that finds the model changed stops:
    // the newer check has filled the fields for the model now in use.
    const QPointer<TUpdateFirwmareVersion> Self(this);
    const TVendrelDevice Model = FVendrelDevice;
    const auto Superseded = [&] { return !Self || FVendrelDevice != Model; };
    const QString DatabaseFolder = VendrelDatabasePath();

    QByteArray Body;
    bool Received = false;
    QString Refusal;
    try {
        QBuffer Buffer(&Body);
        Buffer.open(QIODevice::WriteOnly);
        Received = THttpTransfer::IsSuccessStatus(
            Fetch(FileUrl(Folder, LocalDatabaseFileName), Buffer, MaxDatabaseSize));
    } catch (const ETransferTooLargeError& Error) {
        Refusal = QString::fromUtf8(Error.what());
    } catch (const ENetworkTransferError&) {
        Received = false;
    }
    if (Superseded())
        return false;
    if (!Refusal.isEmpty())
        FLastRefusals << Refusal;
    if (!Received || Body.size() < MinimumDatabaseSize)
        return false;
    const QString RemotePath = DatabaseFolder + RemoteDatabaseFileName;
    // A body that no reader could take whole (a NUL byte in it) is no database and replaces nothing;
    // nor is one without any section of a database, such as an error page sent as a success, which a
    // sync would otherwise take for a database that lists nothing.
    try {
        const QString Source = FileUrl(Folder, LocalDatabaseFileName).toDisplayString();
        TDatabaseIniFile Probe;
        Probe.LoadData(Body, Source);
        bool Known = Probe.HasSection(ProgrammerSection) || Probe.HasSection(BundleSection);
        for (const TFirmwareSection& Section : FirmwareSections)
            Known = Known || Probe.HasSection(Section.Name);
        if (!Known)
            throw EUpdateDatabaseError(
                QStringLiteral("Update database %1 refused: it has no section of an update database")
                    .arg(Source)
                    .toStdString());
    } catch (const EUpdateDatabaseError& Error) {
        FLastRefusals << QString::fromUtf8(Error.what());
        return false;
    }

    WriteWholeFile(RemotePath, Body);
    if (ReadVersions(RemotePath, *FWebZadirUpdateInfo, *FWebPicUpdateInfo, *FWebDspUpdateInfo,
                     *FWebXmosUpdateInfo, *FWebPWMDACPicUpdateInfo, *FWebPWMDACDspUpdateInfo, false)) {
        FRemoteDatabaseAvailable = true;
        if (LocalAvailable && !Download) {
            Result = true;
        } else if (LocalAvailable) {
            // Copies: a nested check may re-read the web records while an image is fetched.
            const std::array<TVersionInfo, 5> Images{*FWebPicUpdateInfo, *FWebDspUpdateInfo,
                                                     *FWebXmosUpdateInfo, *FWebPWMDACPicUpdateInfo,
                                                     *FWebPWMDACDspUpdateInfo};
            bool AllFetched = true;
            for (const TVersionInfo& Image : Images) {
                const bool Fetched = GetUpdate(Image);
                if (Superseded())
                    return false;
                if (!Fetched) {
                    AllFetched = false;
                    break;
                }
            }
            if (AllFetched) {
                // The body received in this check, not remote.vdl, which a nested check may have
                // replaced. Its help version is the server's newest; the local file names the one
                // present until the document has arrived.
                try {
                    TDatabaseIniFile Local;
                    Local.LoadData(Body, LocalDbFilename());
                    Local.WriteString(ProgrammerSection, "CurrentHelpVersion",
                                      DoubleToStr(FCurrentHelpVersion));
                    Local.Save(LocalDbFilename());
                    Result = true;
                } catch (const EUpdateDatabaseError& Error) {
                    FLastRefusals << QString::fromUtf8(Error.what());
                    Result = false;
                }
                // What is in use from now on is what was just written.
                ReadLocalDatabase();
                if (!FLocalDatabaseAvailable)
                    Result = false;
            }
        }
    }

    ReadWebProgrammerVersion(RemotePath);
    if (FWebHelpVersion > FCurrentHelpVersion || CheckProgramFile(DatabaseFolder + HelpFileName).Missing ||
        Download) {
        const double WebHelpVersion = FWebHelpVersion;
        const bool Fetched = DownloadNewHelp();
        if (Superseded())
            return false;
        if (Fetched) {
            FCurrentHelpVersion = WebHelpVersion;
            // A refused local file would only be refused again.
            if (!LocalRefused)
                UpdateHelpVersion(LocalDbFilename());
        }
    }
    return Result;
}

bool TUpdateFirwmareVersion::GetUpdate(const TVersionInfo& UpdateInfo) {
    if (!UpdateInfo.ValidVersion())
        return true;
    if (!HasDatabaseFolder())
        return false;
    const QUrl Folder = ServerFolderUrl();
    if (!Folder.isValid())
        return false;
    // A name from the server that is not a plain file name could point out of the folder.
    const QString Name = UpdateInfo.FullFilename();
    if (!IsPlainFileName(Name))
        return false;
    // An error page or a file for another memory sent as the image is no image: a sync that kept it
    // would report success for a folder that cannot update the module.
    const std::optional<THexTargetKind> Kind = HexTargetKindOf(UpdateInfo.DeviceType());
    const auto Refusal = [&Kind](const QByteArray& Body) {
        if (!Kind)
            return QString();
        const THexCheckResult Check = CheckHexImageData(Body, *Kind);
        return Check ? QString() : Check.Reason;
    };
    return FetchToFile(FileUrl(Folder, Name), VendrelDatabasePath() + Name, MaxFirmwareImageSize, Refusal);
}

bool TUpdateFirwmareVersion::DownloadNewHelp() {
    if (!HasDatabaseFolder())
        return false;
    const QUrl Folder = ServerFolderUrl();
    if (!Folder.isValid())
        return false;
    return FetchToFile(FileUrl(Folder, HelpFileName), VendrelDatabasePath() + HelpFileName,
                       MaxHelpDocumentSize);
}
