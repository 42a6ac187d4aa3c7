#include "database/UpdateDatabase.h"

#include "database/DatabaseIniFile.h"
#include "database/DatabaseLayout.h"
#include "database/HttpTransfer.h"
#include "database/SizeLimits.h"
#include "files/ProgramFiles.h"
#include "firmware/HexImage.h"

#include <QBuffer>
#include <QPointer>

#include <exception>

namespace {

// Smaller answers are taken for error pages rather than databases.
constexpr qsizetype MinimumDatabaseSize = 100;

void WriteWholeFile(const QString& Path, const QByteArray& Data) {
    const TCheckResult Written = WriteProgramFile(Path, Data);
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
    if (!FSslConfiguration) {
        QString Problem;
        FSslConfiguration = THttpTransfer::ConfigurationWithExtraCa(FExtraCaCertificatesFile, &Problem);
        if (!Problem.isEmpty()) {
            FLastRefusals << Problem;
            FUntoldCaProblem = Problem;
        }
    }
    return *FSslConfiguration;
}

int TUpdateFirwmareVersion::Fetch(const QUrl& Url, QIODevice& Sink, qint64 MaxSize, bool Capped) {
    THttpTransfer Transfer(SslConfiguration(), FTransferLimits, FTransferProgress, FTransferAbort);
    return Transfer.Fetch(Url, Sink, MaxSize, Capped);
}

TCheckResult
TUpdateFirwmareVersion::FetchToFile(const QUrl& Url, const QString& Path, qint64 MaxSize, bool Capped,
                                    const std::function<TCheckResult(const QByteArray&)>& Judge) {
    CheckDestination(Path);
    // The body is held until the transfer has proved it whole; only then does it replace the file,
    // in one step, so a broken transfer leaves the old file and nothing else.
    QByteArray Body;
    QBuffer Buffer(&Body);
    Buffer.open(QIODevice::WriteOnly);
    // The wait runs events, in which the owner may destroy this object.
    const QPointer<TUpdateFirwmareVersion> Self(this);
    const int Status = Fetch(Url, Buffer, MaxSize, Capped);
    if (!Self)
        return TCheckResult::Failure(QStringLiteral("the database was closed during the transfer"));
    if (!THttpTransfer::IsSuccessStatus(Status))
        return TCheckResult::Failure(QStringLiteral("the server answered HTTP %1").arg(Status));
    if (Judge) {
        const TCheckResult Check = Judge(Body);
        if (!Check)
            throw EDownloadRefusedError(
                QStringLiteral("%1 refused: %2").arg(Url.toDisplayString(), Check.Reason).toStdString());
    }
    WriteWholeFile(Path, Body);
    return TCheckResult::Success();
}

void TUpdateFirwmareVersion::ReadLocalDatabase() {
    try {
        FLocalDatabaseAvailable = ReadVersions(LocalDbFilename(), *FLocalRecords, true);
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

// Every wait of a check runs the event loop, where the owner may start another check, select
// another model or even destroy this object. A check that finds the model changed stops: the newer
// check has filled the fields for the model now in use. Why the check failed is kept here, not in
// the object, until the check knows that it still speaks for the object.
struct TUpdateFirwmareVersion::TCheckGuard {
    QPointer<TUpdateFirwmareVersion> Self;
    TVendrelDevice Model;
    QString Failure;
    // The failure kept was a transfer's: something the server was to send did not come whole.
    bool FetchFailed = false;

    bool Superseded() const { return !Self || Self->FVendrelDevice != Model; }
    // Keeps Reason unless an earlier step failed already; gives false.
    bool Fail(const QString& Reason) {
        if (Failure.isEmpty())
            Failure = Reason;
        return false;
    }
    bool FailFetch(const QString& Reason) {
        FetchFailed = FetchFailed || Failure.isEmpty();
        return Fail(Reason);
    }
};

TCheckResult TUpdateFirwmareVersion::CheckLatestSoftwareVersion(bool Download, THelpFetch Help) {
    TCheckGuard Guard{this, FVendrelDevice, QString()};
    FLastCheckFailure.clear();
    bool Result = false;
    try {
        Result = RunCheck(Download, Help, Guard);
    } catch (...) {
        // The error says why; its caller logs the refusals with it.
        if (!Guard.Superseded()) {
            FLastCheckFailure.clear();
            FUntoldCaProblem.clear();
        }
        throw;
    }
    // The object may be gone: nothing of it is touched then.
    if (Guard.Superseded())
        return TCheckResult::Failure(QStringLiteral("another check took the place of this one"));
    FLastCheckFailure = Result ? QString() : Guard.Failure;
    FUntoldCaProblem.clear();
    if (Result)
        return TCheckResult::Success();
    return TCheckResult::Failure(Guard.Failure, Guard.FetchFailed ? ufDownload : ufNoFailure);
}

bool TUpdateFirwmareVersion::RunCheck(bool Download, THelpFetch Help, TCheckGuard& Guard) {
    FRemoteDatabaseAvailable = false;
    FDeferredHelp.reset();
    FLastRefusals.clear();
    // Told by every check until one has reached its caller: a check that started inside the wait of
    // the one that found it would otherwise drop it.
    if (!FUntoldCaProblem.isEmpty())
        FLastRefusals << FUntoldCaProblem;
    if (!HasDatabaseFolder()) {
        FLocalDatabaseAvailable = false;
        ResetLocalRecords();
        return Guard.Fail(QStringLiteral("no database folder is in use"));
    }
    ReadOrCreateLocalDatabase();
    const bool LocalAvailable = FLocalDatabaseAvailable;
    const QUrl Folder = ServerFolderUrl();
    if (!Folder.isValid())
        return Guard.FailFetch(QStringLiteral("the update server's address is not a usable https address"));
    FWebProgrammerSoftwareVersion = -1;

    const QUrl DatabaseUrl = FileUrl(Folder, LocalDatabaseFileName);
    const std::optional<QByteArray> Body = FetchRemoteDatabase(DatabaseUrl, Guard);
    if (!Body)
        return false;
    // Parsed once: the probe, the web records, the programmer's section and the new local database
    // all come from what was received in this check.
    TDatabaseIniFile Remote;
    const TCheckResult Parsed = ParseRemoteDatabase(*Body, DatabaseUrl.toDisplayString(), Remote);
    if (!Parsed) {
        FLastRefusals << Parsed.Reason;
        return Guard.FailFetch(QStringLiteral("the server's database was refused"));
    }
    TakeRemoteDatabase(*Body, Remote);

    const bool Sync = LocalAvailable && Download;
    const bool ImagesFetched = !Sync || FetchImages(Guard);
    if (Guard.Superseded())
        return false;
    // The server's versions, read before a sync writes the local help version into Remote.
    ReadWebVersions(Remote);
    if (!LocalAvailable)
        Guard.Fail(QStringLiteral("no local database could be read"));
    bool Result = LocalAvailable && ImagesFetched;
    // The help document comes before a sync replaces the local database, so that a sync cancelled
    // while it arrives leaves every old file as it was. A help document that fails otherwise keeps
    // no sync from its database: its error reaches the caller once the database is in place.
    std::exception_ptr HelpFailure;
    if (Help == THelpFetch::Deferred) {
        FDeferredHelp = Download;
    } else {
        try {
            UpdateHelpDocument(Download, LocalAvailable, Guard);
        } catch (const ETransferCancelledError&) {
            throw;
        } catch (...) {
            if (!Result || !Sync)
                throw;
            HelpFailure = std::current_exception();
        }
    }
    if (Result && Sync && !Guard.Superseded())
        Result = MakeLocalDatabase(Remote, Guard);
    if (HelpFailure)
        std::rethrow_exception(HelpFailure);
    return Result && !Guard.Superseded();
}

void TUpdateFirwmareVersion::FetchDeferredHelp() {
    if (!FDeferredHelp)
        return;
    const bool Download = *FDeferredHelp;
    FDeferredHelp.reset();
    const TCheckGuard Guard{this, FVendrelDevice, QString()};
    UpdateHelpDocument(Download, FLocalDatabaseAvailable, Guard);
}

void TUpdateFirwmareVersion::ReadOrCreateLocalDatabase() {
    try {
        if (CheckProgramFile(LocalDbFilename()).Missing)
            DefaultLocalUpdateInfo();
    } catch (const EUpdateDatabaseError& Error) {
        FLastRefusals << QString::fromUtf8(Error.what());
    }
    // A local file that cannot be read counts as no database, and stays in place for the user to
    // look at.
    ReadLocalDatabase();
}

std::optional<QByteArray> TUpdateFirwmareVersion::FetchRemoteDatabase(const QUrl& Url, TCheckGuard& Guard) {
    QByteArray Body;
    int Status = 0;
    QString Refusal;
    QString Failure;
    try {
        QBuffer Buffer(&Body);
        Buffer.open(QIODevice::WriteOnly);
        Status = Fetch(Url, Buffer, MaxDatabaseSize, true);
    } catch (const ETransferCancelledError&) {
        // The program is stopping: the check ends here, and is no failure of the server.
        throw;
    } catch (const ETransferTooLargeError& Error) {
        Refusal = QString::fromUtf8(Error.what());
    } catch (const ENetworkTransferError& Error) {
        // An unreachable server is no refusal: the check goes on with the local database alone,
        // and the reason is kept for whoever asks why there are no web versions.
        Failure = QString::fromUtf8(Error.what());
    }
    if (Guard.Superseded())
        return std::nullopt;
    if (!Refusal.isEmpty()) {
        FLastRefusals << Refusal;
        Guard.FailFetch(QStringLiteral("the server's database was refused"));
        return std::nullopt;
    }
    const QString Address = Url.toDisplayString();
    if (!Failure.isEmpty())
        Guard.FailFetch(Failure);
    else if (!THttpTransfer::IsSuccessStatus(Status))
        Guard.FailFetch(QStringLiteral("%1: the server answered HTTP %2").arg(Address).arg(Status));
    else if (Body.size() < MinimumDatabaseSize)
        Guard.FailFetch(
            QStringLiteral("%1: %2 bytes are too few for an update database").arg(Address).arg(Body.size()));
    else
        return Body;
    return std::nullopt;
}

TCheckResult TUpdateFirwmareVersion::ParseRemoteDatabase(const QByteArray& Body, const QString& Source,
                                                         TDatabaseIniFile& Remote) {
    // A body that no reader could take whole (a NUL byte in it) is no database and replaces nothing;
    // nor is one without any section of a database, such as an error page sent as a success, which a
    // sync would otherwise take for a database that lists nothing.
    try {
        Remote.LoadData(Body, Source);
    } catch (const EUpdateDatabaseError& Error) {
        return TCheckResult::Failure(QString::fromUtf8(Error.what()));
    }
    bool Known = Remote.HasSection(ProgrammerSection);
    for (const TTargetInfo& Target : Targets)
        Known = Known || Remote.HasSection(Target.Section);
    if (!Known)
        return TCheckResult::Failure(
            QStringLiteral("Update database %1 refused: it has no section of an update database")
                .arg(Source));
    return TCheckResult::Success();
}

void TUpdateFirwmareVersion::TakeRemoteDatabase(const QByteArray& Body, const TDatabaseIniFile& Remote) {
    WriteWholeFile(VendrelDatabasePath() + RemoteDatabaseFileName, Body);
    ReadRecords(Remote, *FWebRecords);
    FRemoteDatabaseAvailable = true;
}

bool TUpdateFirwmareVersion::FetchImages(TCheckGuard& Guard) {
    // Copies: a nested check may re-read the web records while an image is fetched.
    const TVersionRecords Records = *FWebRecords;
    for (const TTarget Target : ImageTargets) {
        const TCheckResult Fetched = GetUpdate(Records[Target]);
        if (Guard.Superseded())
            return false;
        if (!Fetched)
            return Guard.FailFetch(
                QStringLiteral("%1 image %2: %3")
                    .arg(TargetInfo(Target).Title, Records[Target].FullFilename(), Fetched.Reason));
    }
    return true;
}

bool TUpdateFirwmareVersion::MakeLocalDatabase(TDatabaseIniFile& Remote, TCheckGuard& Guard) {
    // The body received in this check, not remote.vdl, which a nested check may have replaced. Its
    // help version is the server's newest; the local file names the one present until the document
    // has arrived.
    bool Written = false;
    try {
        Remote.WriteString(ProgrammerSection, "CurrentHelpVersion", DoubleToStr(FCurrentHelpVersion));
        Remote.Save(LocalDbFilename());
        Written = true;
    } catch (const EUpdateDatabaseError& Error) {
        FLastRefusals << QString::fromUtf8(Error.what());
    }
    // What is in use from now on is what was just written.
    ReadLocalDatabase();
    if (!Written || !FLocalDatabaseAvailable)
        return Guard.Fail(QStringLiteral("the new local database could not be written or read back"));
    return true;
}

void TUpdateFirwmareVersion::UpdateHelpDocument(bool Download, bool LocalAvailable,
                                                const TCheckGuard& Guard) {
    const bool Wanted = FWebHelpVersion > FCurrentHelpVersion ||
                        CheckProgramFile(VendrelDatabasePath() + HelpFileName).Missing || Download;
    if (!Wanted)
        return;
    const double WebHelpVersion = FWebHelpVersion;
    const TCheckResult Fetched = DownloadNewHelp();
    if (Guard.Superseded() || !Fetched)
        return;
    FCurrentHelpVersion = WebHelpVersion;
    // A refused local file would only be refused again.
    if (LocalAvailable)
        UpdateHelpVersion(LocalDbFilename());
}

TCheckResult TUpdateFirwmareVersion::GetUpdate(const TVersionInfo& UpdateInfo) {
    if (!UpdateInfo.ValidVersion())
        return TCheckResult::Success();
    const TCheckResult Possible = FetchPossible();
    if (!Possible)
        return Possible;
    const QUrl Folder = ServerFolderUrl();
    // A name from the server that is not a plain file name could point out of the folder.
    const QString Name = UpdateInfo.FullFilename();
    if (!IsPlainFileName(Name))
        return TCheckResult::Failure(QStringLiteral("the database names no plain file"));
    // An error page or a file for another memory sent as the image is no image: a sync that kept it
    // would report success for a folder that cannot update the module.
    const std::optional<TTarget> Target = ImageTargetOf(UpdateInfo.DeviceType());
    const auto Judge = [&Target](const QByteArray& Body) {
        return Target ? CheckHexImageData(Body, *TargetInfo(*Target).ImageKind) : TCheckResult::Success();
    };
    return FetchToFile(FileUrl(Folder, Name), VendrelDatabasePath() + Name, MaxFirmwareImageSize, false,
                       Judge);
}

TCheckResult TUpdateFirwmareVersion::FetchPossible() const {
    if (!HasDatabaseFolder())
        return TCheckResult::Failure(QStringLiteral("no database folder is in use"));
    if (!ServerFolderUrl().isValid())
        return TCheckResult::Failure(
            QStringLiteral("the update server's address is not a usable https address"));
    return TCheckResult::Success();
}

TCheckResult TUpdateFirwmareVersion::DownloadNewHelp() {
    const TCheckResult Possible = FetchPossible();
    if (!Possible)
        return Possible;
    const QUrl Folder = ServerFolderUrl();
    return FetchToFile(FileUrl(Folder, HelpFileName), VendrelDatabasePath() + HelpFileName,
                       MaxHelpDocumentSize, true);
}
