// The module session that the window and the command line share: the update database with its
// folder fallback and refresh, the module's lock and attach, the survey (query, the PWM DAC board's
// ping and versions, the version block), the restarts and the run journal. It yields one module
// state, with each target current, outdated, unknown or in between and why; the faces only show it.
#pragma once

#include "database/UpdateDatabase.h"
#include "device/KorvoDriver.h"
#include "device/PwmDacCommands.h"
#include "host/DataFolder.h"
#include "host/ModuleLocks.h"
#include "session/RunJournal.h"
#include "update/ModuleSurvey.h"
#include "update/TargetChoice.h"
#include "update/UpdateRun.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TUpdateFirwmareVersion;

// How the session reaches its face. Every call comes on the GUI thread, most of them inside a wait.
class ISessionObserver {
public:
    virtual ~ISessionObserver() = default;
    // A line for the user (the log window, the terminal) and the log file.
    virtual void SessionLog(const QString& Line) = 0;
    // A line for the log file alone.
    virtual void SessionNote(const QString& Line) = 0;
    // The driver's events, once the session has taken them in.
    virtual void SessionAttachDetach(TSignalAttachedDetached Event, const QString& Product,
                                     const QString& Serial) = 0;
    virtual void SessionQueryAnswer(const TQueryDeviceResponse& Data) = 0;
    virtual void SessionOpenFailed(const QString& Product, const QString& Serial, const QString& Path) = 0;
    // The database object was replaced after its folder failed: records borrowed from the old one
    // must not be used any more.
    virtual void SessionDatabaseReplaced() {}
    // A download's progress (Received < 0: it ended).
    virtual void SessionTransfer(const QString& Name, qint64 Received, qint64 Total) {
        (void)Name;
        (void)Received;
        (void)Total;
    }
};

// What the session knows of the attached module.
struct TModuleState {
    bool Attached = false;
    QString Product;
    QString Serial;
    TVendrelDevice Model = mdPelvar;
    // From the last query answer.
    bool QueryAnswered = false;
    bool Bootloader = false;
    uint16_t BootloaderVersion = 0;
    bool ApplicationPresent = false;
    // The board as its ping answered; pwmNone on a Pelvar and for a board that did not answer.
    TPWMDACActive Board = pwmNone;
    // The last survey read the version block whole.
    bool VersionsRead = false;
    TModuleRecords Records;
    // What the last survey could not read, and what an update left unfinished.
    TModuleDoubts Doubts;
    // The journal of a run of this module that did not end.
    std::optional<TRunJournal> Journal;
};

// What a survey found out.
struct TSurvey {
    bool QueryAnswered = false;
    QString QueryFailure;
    TCheckResult Versions;
};

class TModuleSession {
public:
    // Program: how the journal names the program that ran a run ("vendrel-zadir").
    TModuleSession(ISessionObserver& Observer, QString Program);
    ~TModuleSession();
    TModuleSession(const TModuleSession&) = delete;
    TModuleSession& operator=(const TModuleSession&) = delete;

    // --- The database ---
    // The data folder (ending with "/"; empty: none); the database lives below it.
    void SetDataPath(const QString& Path) { FDataPath = Path; }
    const QString& DataPath() const { return FDataPath; }
    // Makes the database object; a folder that takes none passes it on to the next choice, at last
    // to none. Logs the folders passed over.
    void CreateDatabase();
    TUpdateFirwmareVersion* Database() const { return FDatabase.get(); }
    // Selects the model's database folder, falling back as CreateDatabase does; false (the reason
    // logged) when not even the last choice takes it.
    bool SetModel(TVendrelDevice Model);
    // Reads the local database and fetches the server's; refusals and a new reason why the server's
    // did not come are logged, as is a transfer that was cancelled. A check that a run follows
    // defers the help document (see THelpFetch) to FetchDeferredHelp.
    void RefreshDatabase(THelpFetch Help = THelpFetch::InCheck);
    // The help document that the last refresh deferred, if it found one wanted; a failure is logged.
    void FetchDeferredHelp();
    // Asked during every transfer of every database object the session makes: true cancels it.
    void SetTransferAbort(TTransferAbort Abort) { FTransferAbort = std::move(Abort); }
    TDatabaseInUse DatabaseInUse(bool ForceLocal) const;
    // Why the server's database did not come has just been told: the next refresh does not repeat it.
    void ServerFailureTold();

    // --- The module ---
    TModuleLocks& Locks() { return *FLocks; }
    TKorvoUSBDriver* Driver() const { return FDriver.get(); }
    // Makes the driver and watches the bus: for any module whose lock it gets (Only unset), or only for
    // the module with serial number *Only.
    void OpenDriver(const std::optional<QString>& Only);
    // The command line holds its module's lock for its whole life, through every restart.
    void KeepLock(const QString& Serial) { FKeptLock = Serial; }
    // Stops the driver's threads; the events of the module end here.
    void CloseDriver();
    const TModuleState& State() const { return FState; }
    // The records of the module that a run keeps up to date.
    TDeviceVersionRecords BlockRecords();
    // After a run: the module attached meanwhile is taken in as any attach outside a run is (its lock
    // alone kept, its model's database, a journal left over).
    void TakeInAttachedModule();
    // After a run: whether the module holds a working application now.
    void SetApplicationPresent(bool Present) { FState.ApplicationPresent = Present; }

    // The query (tried Attempts times, a second apart, while Stopped gives false), the board's ping
    // and versions, the version block, and the journal of a run that did not end. Runs events.
    TSurvey Survey(int Attempts = 1, const std::function<bool()>& Stopped = nullptr);
    // What the automatic choice and the faces look at, against the database records in use.
    TChoiceFacts ChoiceFacts(const TRecordsInUse& InUse, bool OrvanZadir, bool OrvanDac) const;
    // The lines that tell a journal left over: what was cut off and what brings the module back.
    QStringList JournalLines() const;

    // --- Restarts ---
    // The reset that starts the application, then the wait for the module's return in it.
    TCheckResult StartApplication();
    // "Switch to application" and "Switch to bootloader" of the window: sent, not waited for.
    void ResetDevice();
    void SwitchToBootloader();

    // --- Runs ---
    // From the press of Update (or the command) until the run's outcome is known.
    bool RunActive() const { return FRunActive; }
    void SetRunActive(bool Active) { FRunActive = Active; }
    // Program of the run, between a journal written before its first command and removed after its
    // last, however it ended.
    TRunOutcome Program(TUpdateRun& Run);

private:
    void OnAttachDetach(TSignalAttachedDetached Event, const QString& Product, const QString& Serial);
    void OnQueryAnswer(const TQueryDeviceResponse& Data);
    void TakeInJournal();
    std::optional<TRunJournal> LeftoverJournal(const QString& Serial) const;
    void Log(const QString& Line) { FObserver.SessionLog(Line); }
    void Note(const QString& Line) { FObserver.SessionNote(Line); }
    // Replaces the database object after its folder failed for Reason; false when none is left.
    bool FallBack(const QString& Reason);
    void WatchTransfers();
    // The module the run left in a slow restart is back: says that Update continues from there.
    void TellRestartDone();

    ISessionObserver& FObserver;
    QString FProgram;
    QString FDataPath;
    std::unique_ptr<TUpdateFirwmareVersion> FDatabase;
    // Databases whose folder failed; a transfer of one may still wait below the call that replaced it.
    std::vector<std::unique_ptr<TUpdateFirwmareVersion>> FRetired;
    QString FLoggedServerFailure;
    TTransferAbort FTransferAbort;
    std::unique_ptr<TModuleLocks> FLocks;
    std::unique_ptr<TKorvoUSBDriver> FDriver;
    TModuleState FState;
    std::optional<QString> FKeptLock;
    bool FRunActive = false;
    // The module that the last run left in a restart that outlasted its wait.
    struct TPendingRestart {
        std::optional<QString> Serial;
    } FRestart;
    // Ends with the session: a transfer's progress that comes later reaches nobody.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
