#include "database/UpdateDatabase.h"

#include "database/DatabaseLayout.h"
#include "database/HttpTransfer.h"
#include "database/SizeLimits.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <array>

namespace {

// Smaller answers are taken for error pages rather than databases.
constexpr qsizetype MinimumDatabaseSize = 100;

void WriteWholeFile(const QString& Path, const QByteArray& Data) {
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Data) != Data.size() || !File.commit())
        throw EUpdateDatabaseError(
            QStringLiteral("Cannot write %1: %2").arg(Path, File.errorString()).toStdString());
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
    THttpTransfer Transfer(SslConfiguration(), FTransferTimeoutMs, FTransferProgress);
    return Transfer.Fetch(Url, Sink, MaxSize);
}

bool TUpdateFirwmareVersion::FetchToFile(const QUrl& Url, const QString& Path, qint64 MaxSize) {
    // The body lands in a temporary file beside Path and replaces it only when complete; the
    // temporary goes with File when the transfer throws.
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly))
        throw EUpdateDatabaseError(
            QStringLiteral("Cannot write %1: %2").arg(Path, File.errorString()).toStdString());
    if (!THttpTransfer::IsSuccessStatus(Fetch(Url, File, MaxSize))) {
        File.cancelWriting();
        return false;
    }
    if (!File.commit())
        throw EUpdateDatabaseError(
            QStringLiteral("Cannot write %1: %2").arg(Path, File.errorString()).toStdString());
    return true;
}

bool TUpdateFirwmareVersion::CheckLatestSoftwareVersion(bool Download) {
    FRemoteDatabaseAvailable = false;
    FLastRefusals.clear();
    bool Result = false;

    if (!QFileInfo::exists(LocalDbFilename()))
        DefaultLocalUpdateInfo();
    // An oversized local file counts as no database, and stays in place for the user to look at.
    bool LocalRefused = false;
    try {
        FLocalDatabaseAvailable = ReadVersions(
            LocalDbFilename(), *FLocalZadirUpdateInfo, *FLocalPicUpdateInfo, *FLocalDspUpdateInfo,
            *FLocalXmosUpdateInfo, *FLocalPWMDACPicUpdateInfo, *FLocalPWMDACDspUpdateInfo, true);
    } catch (const EDatabaseTooLargeError& Error) {
        FLocalDatabaseAvailable = false;
        LocalRefused = true;
        FLastRefusals << QString::fromUtf8(Error.what());
    }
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
                // The body received in this check, not remote.vdl, which a nested check may have replaced.
                try {
                    WriteWholeFile(LocalDbFilename(), Body);
                    Result = true;
                } catch (const EUpdateDatabaseError&) {
                    Result = false;
                }
            }
        }
    }

    ReadWebProgrammerVersion(RemotePath);
    if (FWebHelpVersion > FCurrentHelpVersion || !QFileInfo::exists(DatabaseFolder + HelpFileName) ||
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
    const QUrl Folder = ServerFolderUrl();
    if (!Folder.isValid())
        return false;
    // A name from the server that is not a plain file name could point out of the folder.
    const QString Name = UpdateInfo.FullFilename();
    if (!IsPlainFileName(Name))
        return false;
    return FetchToFile(FileUrl(Folder, Name), VendrelDatabasePath() + Name, MaxFirmwareImageSize);
}

bool TUpdateFirwmareVersion::DownloadNewHelp() {
    const QUrl Folder = ServerFolderUrl();
    if (!Folder.isValid())
        return false;
    return FetchToFile(FileUrl(Folder, HelpFileName), VendrelDatabasePath() + HelpFileName,
                       MaxHelpDocumentSize);
}
