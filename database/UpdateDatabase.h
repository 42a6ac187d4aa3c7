// The firmware update database: the local database file of the attached module's model,
// its refresh from the update server, the downloads of firmware images and of the help
// document, and the import of firmware files.
#pragma once

#include "common/CheckResult.h"
#include "database/HttpTransfer.h"
#include "database/UpdateDatabaseError.h"
#include "firmware/DeviceVersion.h"
#include "firmware/Targets.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class TDatabaseIniFile;

// One version record for each target, indexed by TTarget.
using TVersionRecords = std::array<TVersionInfo, TargetCount>;

// The product model whose database folder and server folder are in use.
enum TVendrelDevice { mdUnknown = 0, mdPelvar = 1, mdDurnic = 2 };

// Whether a check fetches the help document it finds wanted itself, or leaves it to
// FetchDeferredHelp, so that a run that follows the check never waits for the document.
enum class THelpFetch { InCheck, Deferred };

class TUpdateFirwmareVersion : public QObject {
public:
    // Creates the database folder of mdUnknown below aLocalDatabase; reads nothing.
    // aProgrammerSoftwareVersion is the running updater's version, written into a fresh
    // local database. Throws EUpdateDatabaseError when the folder cannot be created. An empty
    // aLocalDatabase gives an object without a database folder (see HasDatabaseFolder).
    TUpdateFirwmareVersion(QObject* AOwner, const QString& aLocalDatabase, double aProgrammerSoftwareVersion);
    ~TUpdateFirwmareVersion() override;

    // --- The database file ---

    // False when the object was made without a database folder: it then reads, writes and fetches
    // nothing (checks and downloads give false, an import throws EUpdateDatabaseError) and
    // SetVendrelDevice only stores the model.
    bool HasDatabaseFolder() const { return !FLocalDBPath.isEmpty(); }

    TVendrelDevice VendrelDevice() const { return FVendrelDevice; }
    // Selects the model's folder and creates it (owner-only); reads nothing. Throws
    // EUpdateDatabaseError when the folder cannot be made or is a link or no folder.
    void SetVendrelDevice(TVendrelDevice Value);
    // The database folder of the current model; always ends with "/".
    QString VendrelDatabasePath() const;
    QString LocalDatabasePath() const { return VendrelDatabasePath(); }
    QString LocalDbFilename() const;

    // False when no file exists at aFilename (records untouched). Throws EUpdateDatabaseError
    // when an existing file cannot be read, EDatabaseTooLargeError (records untouched) when it is
    // larger than MaxDatabaseSize.
    bool ReadVersions(const QString& aFilename, TVersionRecords& aRecords, bool aReadHelpVersion);
    // Writes version, prefix and release-notes text of the six records, keeping every other
    // key of the file. Throws EUpdateDatabaseError.
    void SaveVersions(const QString& aFilename, const TVersionRecords& aRecords);
    // Writes the current help version into aFilename, keeping every other key. Throws EUpdateDatabaseError.
    void UpdateHelpVersion(const QString& aFilename);
    bool ReadWebProgrammerVersion(const QString& aFilename);
    // Reads "1,25" and "1.25" alike in any locale; empty or unreadable text gives 0.
    static double FloatStrToDouble(const QString& aText);
    // The locale's shortest form with up to 15 significant digits, without group separators.
    static QString DoubleToStr(double aValue);
    void DefaultLocalUpdateInfo();
    bool SaveLogToFile(const QString& aDestinationFilename);

    // --- The update server ---

    // Reads (creating it first if needed) the local database, fetches the remote one and,
    // with Download, every image it lists and the help document before it becomes the local
    // database; without, the help document when wanted (with Help Deferred, FetchDeferredHelp does
    // that later). Throws
    // ENetworkTransferError when an image or help transfer breaks off or is too large, and
    // ETransferCancelledError when any of its transfers is cancelled (the local database stays). An
    // oversized local database counts as none and an oversized remote one as not received; both
    // are told in LastRefusals. A failure says why, as a phrase to follow a colon ("https://...: the
    // server answered HTTP 404", "Controller image C0001.hex: ..."): the first thing that failed; its
    // kind is ufDownload when that was a transfer's (the server's database or an image that did not
    // come, or came unusable: a refused size, an error page, an image that fails its check).
    TCheckResult CheckLatestSoftwareVersion(bool Download, THelpFetch Help = THelpFetch::InCheck);
    // Fetches the help document that the last check, made with THelpFetch::Deferred, found wanted;
    // nothing when it found none wanted, or when another check came since. Throws as DownloadNewHelp.
    void FetchDeferredHelp();
    // One log line for each database that the last CheckLatestSoftwareVersion refused for its size, and
    // one for an extra CA file that holds no certificate.
    const QStringList& LastRefusals() const { return FLastRefusals; }
    // Why the server's database is not in use, as the last check that ended found it: its failure's
    // reason. Empty after a check that succeeded and after one that raised (the error says why). A
    // check that another took the place of (the model changed, or the object went, during its
    // waits) leaves it as the newer check made it.
    const QString& LastCheckFailure() const { return FLastCheckFailure; }
    // Fetches the image of UpdateInfo into the database folder; a success without a transfer for an
    // invalid record, a failure that says why for a record without a usable file name or when the
    // server sends no file ("the server answered HTTP 404"). Throws ENetworkTransferError when the transfer
    // breaks off, ETransferTooLargeError (and keeps nothing) when the image is larger than
    // MaxFirmwareImageSize, EDownloadRefusedError (and keeps nothing) when it fails the whole-image check of
    // its target.
    TCheckResult GetUpdate(const TVersionInfo& UpdateInfo);
    // As GetUpdate, for the help document and MaxHelpDocumentSize.
    TCheckResult DownloadNewHelp();
    // The server folder of the current model.
    QString VendrelUrl() const;

    // Built-in server address, replaced by the environment variable VENDREL_UPDATE_URL.
    static QString DefaultUpdateBaseUrl();
    const QString& UpdateBaseUrl() const { return FUpdateBaseUrl; }
    // Only an https address is used; with any other no transfer is made.
    void SetUpdateBaseUrl(const QString& Value) { FUpdateBaseUrl = Value; }
    // PEM file of certificates trusted besides the system's (VENDREL_EXTRA_CA_CERTS).
    const QString& ExtraCaCertificatesFile() const { return FExtraCaCertificatesFile; }
    void SetExtraCaCertificatesFile(const QString& Value);
    // A transfer that makes no progress for this long is broken off.
    int TransferTimeoutMs() const { return FTransferLimits.StallTimeoutMs; }
    void SetTransferTimeoutMs(int Value) { FTransferLimits.StallTimeoutMs = Value; }
    // The stall timeout above and how slow a transfer may be (see TTransferLimits).
    const TTransferLimits& TransferLimits() const { return FTransferLimits; }
    void SetTransferLimits(const TTransferLimits& Value) { FTransferLimits = Value; }
    // Told of the progress of every download: database, images and help document.
    void SetTransferProgress(TTransferProgress Value) { FTransferProgress = std::move(Value); }
    // Asked during every transfer: true cancels it (ETransferCancelledError).
    void SetTransferAbort(TTransferAbort Value) { FTransferAbort = std::move(Value); }

    // --- Import ---

    // The target letter of the imported file, '?' when nothing was imported: a name that is not
    // exactly the entry's file name (prefix, blank, canonical version, ".hex"), a file that cannot be
    // read, an image its target could not take, a copy that failed. Nothing is copied or changed
    // then, and the result says why, such as "line 12: checksum error". The entry and the local
    // record change only after the image is in the folder. Throws EUpdateDatabaseError when the
    // database file cannot be written, or when there is no database folder.
    struct TImportResult {
        char Letter = '?';
        TCheckResult Result = TCheckResult::Success();
    };
    TImportResult ImportFirmwareHexfile(const QString& aFilename);

    // --- State ---

    bool LocalDatabaseAvailable() const { return FLocalDatabaseAvailable; }
    bool RemoteDatabaseAvailable() const { return FRemoteDatabaseAvailable; }
    // -1 while no remote database has arrived in the running check.
    double WebProgrammerSoftwareVersion() const { return FWebProgrammerSoftwareVersion; }
    double CurrentHelpVersion() const { return FCurrentHelpVersion; }
    double WebHelpVersion() const { return FWebHelpVersion; }

    // The records stay owned here, each at one address for the object's life; callers only borrow them.
    TVersionInfo* WebRecord(TTarget Target) const { return &(*FWebRecords)[Target]; }
    TVersionInfo* LocalRecord(TTarget Target) const { return &(*FLocalRecords)[Target]; }
    TVersionInfo* WebZadirUpdateInfo() const { return WebRecord(tgBundle); }
    TVersionInfo* WebPicUpdateInfo() const { return WebRecord(tgController); }
    TVersionInfo* WebDspUpdateInfo() const { return WebRecord(tgDsp); }
    TVersionInfo* WebXmosUpdateInfo() const { return WebRecord(tgXmos); }
    TVersionInfo* WebPWMDACPicUpdateInfo() const { return WebRecord(tgPwmDacController); }
    TVersionInfo* WebPWMDACDspUpdateInfo() const { return WebRecord(tgPwmDacDsp); }
    TVersionInfo* LocalZadirUpdateInfo() const { return LocalRecord(tgBundle); }
    TVersionInfo* LocalPicUpdateInfo() const { return LocalRecord(tgController); }
    TVersionInfo* LocalDspUpdateInfo() const { return LocalRecord(tgDsp); }
    TVersionInfo* LocalXmosUpdateInfo() const { return LocalRecord(tgXmos); }
    TVersionInfo* LocalPWMDACPicUpdateInfo() const { return LocalRecord(tgPwmDacController); }
    TVersionInfo* LocalPWMDACDspUpdateInfo() const { return LocalRecord(tgPwmDacDsp); }

private:
    // What a running check started with; see CheckLatestSoftwareVersion.
    struct TCheckGuard;

    // The six local records back in their default state.
    void ResetLocalRecords();
    // Reads the six records of a loaded database.
    static void ReadRecords(const TDatabaseIniFile& Ini, TVersionRecords& Records);
    // The updater's and the help document's newest versions from a loaded database.
    void ReadWebVersions(const TDatabaseIniFile& Ini);
    // Reads the local database into the local records; a file that cannot be read counts as no
    // database (flag false, records reset) and its reason joins LastRefusals.
    void ReadLocalDatabase();
    // The target whose image a file of this letter holds; none for the bundle and any other letter.
    static std::optional<TTarget> ImageTargetOf(char Letter);

    // The steps of CheckLatestSoftwareVersion; those that wait touch nothing of the object once
    // Guard finds the check superseded.

    // The check itself; Guard collects why it failed.
    bool RunCheck(bool Download, THelpFetch Help, TCheckGuard& Guard);
    // Creates the local database with defaults when there is none, then reads it.
    void ReadOrCreateLocalDatabase();
    // The body of the server's database when a whole one of a database's size arrived; nothing
    // when none did, when one was refused (its reason joins LastRefusals) or when the check was
    // superseded.
    std::optional<QByteArray> FetchRemoteDatabase(const QUrl& Url, TCheckGuard& Guard);
    // Parses the received body into Remote: refused when no reader could take it whole, or when it
    // has no section of a database (an error page sent as a success).
    static TCheckResult ParseRemoteDatabase(const QByteArray& Body, const QString& Source,
                                            TDatabaseIniFile& Remote);
    // Keeps the body as remote.vdl and takes Remote's records as the web records.
    void TakeRemoteDatabase(const QByteArray& Body, const TDatabaseIniFile& Remote);
    // Fetches the image of every web record; false at the first that is not fetched, or when the
    // check was superseded.
    bool FetchImages(TCheckGuard& Guard);
    // Writes Remote as the local database, with the help version of the document present, and reads
    // it back; false (reason in LastRefusals) when that fails. Remote keeps the written help version.
    bool MakeLocalDatabase(TDatabaseIniFile& Remote, TCheckGuard& Guard);
    // Fetches the help document when the server has a newer one, when there is none, or with Download.
    void UpdateHelpDocument(bool Download, bool LocalAvailable, const TCheckGuard& Guard);

    // A failure without a database folder or a usable server address.
    TCheckResult FetchPossible() const;
    // Invalid when the base address is not a usable https address.
    QUrl ServerFolderUrl() const;
    static QUrl FileUrl(const QUrl& Folder, const QString& FileName);
    const QSslConfiguration& SslConfiguration();
    // The GET status; the body went to Sink. Capped: see THttpTransfer::Fetch.
    int Fetch(const QUrl& Url, QIODevice& Sink, qint64 MaxSize, bool Capped);
    // Stores the body under Path only for a whole 2xx answer, replacing the file in one step. Judge,
    // when given, checks the body first: a refusal throws EDownloadRefusedError and keeps nothing.
    TCheckResult FetchToFile(const QUrl& Url, const QString& Path, qint64 MaxSize, bool Capped,
                             const std::function<TCheckResult(const QByteArray&)>& Judge = nullptr);

    QString FLocalDBPath;
    TVendrelDevice FVendrelDevice = mdUnknown;
    bool FRemoteDatabaseAvailable = false;
    bool FLocalDatabaseAvailable = false;
    // Held apart from the object, so that its const accessors can lend them out writable.
    std::unique_ptr<TVersionRecords> FWebRecords;
    std::unique_ptr<TVersionRecords> FLocalRecords;
    double FWebProgrammerSoftwareVersion = 0;
    double FCurrentHelpVersion = 0;
    double FWebHelpVersion = 0;

    double FProgrammerSoftwareVersion;
    QString FUpdateBaseUrl;
    QString FExtraCaCertificatesFile;
    std::optional<QSslConfiguration> FSslConfiguration;
    TTransferLimits FTransferLimits;
    TTransferProgress FTransferProgress;
    TTransferAbort FTransferAbort;
    // Set by a check made with THelpFetch::Deferred that reached the help step: whether it was a sync.
    std::optional<bool> FDeferredHelp;
    QStringList FLastRefusals;
    QString FLastCheckFailure;
    // An extra CA file that adds no certificate, until a check has told its caller.
    QString FUntoldCaProblem;
};
