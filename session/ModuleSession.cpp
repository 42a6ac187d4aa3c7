#include "session/ModuleSession.h"

#include "common/ZadirProduct.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "device/KvoWait.h"
#include "firmware/VersionBlock.h"

#include <QCoreApplication>

namespace {

// Why a version cannot be judged: in the user's language where the program has one (the window),
// in English elsewhere (the command line loads no translation).
QString DoubtWords(const char* Source) {
    return QCoreApplication::translate("TModuleSession", Source);
}

// A module that has just attached may still be starting: a query is tried again after this.
constexpr unsigned kQueryRetryMs = 1000;
// How long a restart into the application may keep the module away.
constexpr unsigned kRestartWaitMs = 10000;
// What a target entry holds once a run has marked it erased (and not yet written it anew).
const QString kErasedPrefix = QStringLiteral("Erased");

} // namespace

TModuleSession::TModuleSession(ISessionObserver& Observer, QString Program)
    : FObserver(Observer), FProgram(std::move(Program)),
      FLocks(std::make_unique<TModuleLocks>(ModuleLockScope())) {}

TModuleSession::~TModuleSession() {
    // The driver's threads end before anything their handlers use.
    CloseDriver();
    FDatabase.reset();
    FRetired.clear();
}

// --- The database -------------------------------------------------------------------------------

void TModuleSession::CreateDatabase() {
    FDatabase.reset();
    while (!FDatabase) {
        try {
            FDatabase =
                std::make_unique<TUpdateFirwmareVersion>(nullptr, FDataPath, ProgrammerSoftwareVersion);
        } catch (const std::exception& Error) {
            // Made without a folder, the database touches no file and cannot fail.
            if (FDataPath.isEmpty())
                throw;
            const TDataFolderChoice Next = DataFolderAfter(FDataPath, QString::fromUtf8(Error.what()));
            for (const QString& Line : Next.Notes)
                Log(Line);
            FDataPath = Next.Path;
        }
    }
    WatchTransfers();
}

void TModuleSession::WatchTransfers() {
    // A transfer runs the event loop, in which the session may end.
    FDatabase->SetTransferProgress(
        [this, Alive = std::weak_ptr<bool>(FAlive)](const QString& Name, qint64 Received, qint64 Total) {
            if (!Alive.expired())
                FObserver.SessionTransfer(Name, Received, Total);
        });
    // Nobody waits for a transfer of a session that has ended, and the face that answers is gone.
    FDatabase->SetTransferAbort([Abort = FTransferAbort, Alive = std::weak_ptr<bool>(FAlive)] {
        return Alive.expired() || (Abort && Abort());
    });
}

bool TModuleSession::SetModel(TVendrelDevice Model) {
    for (;;) {
        try {
            FDatabase->SetVendrelDevice(Model);
            return true;
        } catch (const std::exception& Error) {
            if (!FallBack(QString::fromUtf8(Error.what())))
                return false;
        }
    }
}

bool TModuleSession::FallBack(const QString& Reason) {
    if (FDataPath.isEmpty()) {
        Log(Reason);
        return false;
    }
    const TDataFolderChoice Next = DataFolderAfter(FDataPath, Reason);
    for (const QString& Line : Next.Notes)
        Log(Line);
    // A transfer of the old database may wait below this call in the event loop: the object goes once
    // that has returned, or with the program.
    FDatabase->SetTransferProgress(nullptr);
    FRetired.push_back(std::move(FDatabase));
    FDataPath = Next.Path;
    CreateDatabase();
    FObserver.SessionDatabaseReplaced();
    return true;
}

void TModuleSession::RefreshDatabase(THelpFetch Help) {
    try {
        FDatabase->CheckLatestSoftwareVersion(false, Help);
    } catch (const std::exception& Error) {
        Log(QString::fromUtf8(Error.what()));
    }
    for (const QString& Refusal : FDatabase->LastRefusals())
        Log(Refusal);
    // Checked at every attach: a module plugged in again and again while offline must not fill the
    // log with the same line.
    const QString Failure = FDatabase->RemoteDatabaseAvailable() ? QString() : FDatabase->LastCheckFailure();
    if (!Failure.isEmpty() && Failure != FLoggedServerFailure)
        Log("Web database not available: " + Failure);
    FLoggedServerFailure = Failure;
}

void TModuleSession::FetchDeferredHelp() {
    if (!FDatabase)
        return;
    try {
        FDatabase->FetchDeferredHelp();
    } catch (const std::exception& Error) {
        Log(QString::fromUtf8(Error.what()));
    }
}

void TModuleSession::ServerFailureTold() {
    FLoggedServerFailure = FDatabase->RemoteDatabaseAvailable() ? QString() : FDatabase->LastCheckFailure();
}

TDatabaseInUse TModuleSession::DatabaseInUse(bool ForceLocal) const {
    return ::DatabaseInUse(*FDatabase, ForceLocal);
}

// --- The module ---------------------------------------------------------------------------------

void TModuleSession::OpenDriver(const std::optional<QString>& Only) {
    CloseDriver();
    FDriver = std::make_unique<TKorvoUSBDriver>();
    TModuleLocks* Locks = FLocks.get();
    if (Only)
        FDriver->SetModuleClaim({[Locks, Serial = *Only](const QString& Listed) {
                                     return Listed == Serial && Locks->Grant(Listed);
                                 },
                                 [Locks](const QString& Listed) { Locks->Ungrant(Listed); }});
    else
        FDriver->SetModuleClaim({[Locks](const QString& Serial) { return Locks->Grant(Serial); },
                                 [Locks](const QString& Serial) { Locks->Ungrant(Serial); }});
    FDriver->SetAttachDetachEvent([this](TSignalAttachedDetached Event, const QString& Product,
                                         const QString& Serial) { OnAttachDetach(Event, Product, Serial); });
    FDriver->SetDataAvailableEvent([this](const TQueryDeviceResponse& Data) { OnQueryAnswer(Data); });
    FDriver->SetOpenFailedEvent([this](const QString& Product, const QString& Serial, const QString& Path) {
        FObserver.SessionOpenFailed(Product, Serial, Path);
    });
    FDriver->Open(ZadirVendorId, ZadirProductId, Only.value_or(QString()));
}

void TModuleSession::CloseDriver() {
    FDriver.reset();
}

TDeviceVersionRecords TModuleSession::BlockRecords() {
    TModuleRecords& Records = FState.Records;
    return {&Records[tgBundle], &Records[tgController], &Records[tgDsp], &Records[tgXmos]};
}

void TModuleSession::OnAttachDetach(TSignalAttachedDetached Event, const QString& Product,
                                    const QString& Serial) {
    if (Event == sadAttached) {
        FState.Attached = true;
        FState.Product = Product;
        FState.Serial = Serial;
        if (!IsBootloaderProduct(Product))
            FState.ApplicationPresent = true;
        // The watcher took the module's lock for this attach; it is this program's now.
        if (!FLocks->Confirm(Serial))
            Log(FLocks->RefusalText(Serial));
        // A run's module comes back after each restart; the run keeps the model and the records it
        // started with, so the database stays as it is until the run is over.
        if (!FRunActive)
            TakeInAttachedModule();
    } else if (Event == sadDetached) {
        FState.Attached = false;
        // What ran on the module is known again only from its next answer.
        FState.QueryAnswered = false;
        FState.Bootloader = false;
        FState.ApplicationPresent = false;
        FState.Board = pwmNone;
        FState.VersionsRead = false;
        for (TVersionInfo& Record : FState.Records)
            Record.DefaultVersion();
        FState.Doubts = TModuleDoubts();
        // A run's module comes back after its restarts, and stays this program's meanwhile.
        if (!FRunActive)
            FLocks->ReleaseAllBut(FKeptLock.value_or(QString()));
    }
    FObserver.SessionAttachDetach(Event, Product, Serial);
}

void TModuleSession::TakeInAttachedModule() {
    if (!FState.Attached)
        return;
    FLocks->ReleaseAllBut(FState.Serial);
    FState.Model = ModelOfSerial(FState.Serial);
    // The command line opens its database once the module is there, for its model.
    if (FDatabase)
        SetModel(FState.Model);
    TakeInJournal();
}

void TModuleSession::OnQueryAnswer(const TQueryDeviceResponse& Data) {
    FState.QueryAnswered = true;
    FState.Bootloader = Data.isBootloader != 0;
    FState.BootloaderVersion = Data.bootLoaderVersion;
    FState.ApplicationPresent = !FState.Bootloader || Data.isApplicationPresent != 0;
    // The module that a run left restarting is back: in its bootloader the next run continues from
    // there; in its application it has come back on its own.
    if (FRestart.Serial && *FRestart.Serial == FState.Serial && !FRunActive) {
        if (FState.Bootloader)
            TellRestartDone();
        FRestart = TPendingRestart();
    }
    FObserver.SessionQueryAnswer(Data);
}

void TModuleSession::TellRestartDone() {
    Log(QStringLiteral(
            "Module %1 is back and runs its bootloader now: update again, and the update continues "
            "from there")
            .arg(FState.Serial));
}

std::optional<TRunJournal> TModuleSession::LeftoverJournal(const QString& Serial) const {
    std::optional<TRunJournal> Journal = TRunJournals(FDataPath).Leftover(Serial);
    // A journal that names everything names nothing of a board that is not there.
    if (Journal && ModelOfSerial(Serial) != mdDurnic)
        for (TTarget Target : ImageTargets)
            if (TargetInfo(Target).PwmDac)
                Journal->Targets[Target] = false;
    return Journal;
}

void TModuleSession::TakeInJournal() {
    FState.Journal = LeftoverJournal(FState.Serial);
}

TSurvey TModuleSession::Survey(int Attempts, const std::function<bool()>& Stopped) {
    const auto Stop = [&Stopped] { return Stopped && Stopped(); };
    TSurvey Result;
    FState.Doubts = TModuleDoubts();
    FState.QueryAnswered = false;
    QString Reason;
    for (int Attempt = 0; Attempt < Attempts && !Result.QueryAnswered && !Stop(); ++Attempt) {
        if (Attempt > 0)
            kvo::WaitMs(kQueryRetryMs, Stop);
        if (!FDriver || !FDriver->DeviceAttached())
            break;
        // The answer reaches the state (and the face) through the data event before this returns.
        Result.QueryAnswered = KDLL_AskDeviceInfo(Reason);
    }
    if (!Result.QueryAnswered)
        Result.QueryFailure = Reason.isEmpty() ? QStringLiteral("!No device attached") : Reason;
    if (Stop())
        return Result;

    TModuleDoubts& Doubts = FState.Doubts;
    FState.Board = pwmNone;
    if (FState.Model == mdDurnic) {
        FState.Board = ReadPwmDacVersions(FState.Records[tgPwmDacController], FState.Records[tgPwmDacDsp],
                                          [this](const QString& Line) { Note(Line); });
        for (TTarget Target : {tgPwmDacController, tgPwmDacDsp}) {
            if (FState.Board == pwmBootloader)
                Doubts.Unfinished[Target] =
                    DoubtWords(QT_TRANSLATE_NOOP("TModuleSession", "the PWM DAC board runs its bootloader"));
            else if (FState.Board == pwmNone)
                Doubts.Unread[Target] =
                    DoubtWords(QT_TRANSLATE_NOOP("TModuleSession", "the PWM DAC board did not answer"));
        }
    }

    Result.Versions = GetDeviceFirmwareInfo(BlockRecords());
    FState.VersionsRead = Result.Versions.Ok;
    for (const TTargetInfo& Info : Targets) {
        if (!InVersionBlock(Info.Target))
            continue;
        const TTarget Target = Info.Target;
        const TVersionInfo& Record = FState.Records[Target];
        if (!Result.Versions)
            Doubts.Unread[Target] =
                DoubtWords(QT_TRANSLATE_NOOP("TModuleSession", "the version block was not read: %1"))
                    .arg(Result.Versions.Reason);
        else if (!Record.ValidVersion() && Record.FilenamePrefix() == kErasedPrefix)
            Doubts.Unfinished[Target] = DoubtWords(
                QT_TRANSLATE_NOOP("TModuleSession", "left erased by an update that did not finish"));
    }

    if (FState.Journal) {
        const TRunJournal& Journal = *FState.Journal;
        const QString Why =
            DoubtWords(QT_TRANSLATE_NOOP("TModuleSession", "the last update of this module did not finish"));
        for (TTarget Target : ImageTargets)
            if (Journal.Targets[Target] && Doubts.Unfinished[Target].isEmpty() &&
                Doubts.Unread[Target].isEmpty())
                Doubts.Unfinished[Target] = Why;
        // New DSP or XMOS firmware starts only with the reset after the bundle version.
        if (Journal.Bundle && (Journal.Targets[tgDsp] || Journal.Targets[tgXmos]) &&
            Doubts.Unfinished[tgBundle].isEmpty())
            Doubts.Unfinished[tgBundle] = Why;
    }
    return Result;
}

TChoiceFacts TModuleSession::ChoiceFacts(const TRecordsInUse& InUse, bool OrvanZadir, bool OrvanDac) const {
    TChoiceFacts Facts{
        InUse,      FState.Records, FState.Model == mdDurnic, FState.ApplicationPresent, FState.Bootloader,
        OrvanZadir, OrvanDac,       TModuleDoubts()};
    Facts.Doubts = FState.Doubts;
    // The bundle's text and its short version are two writes: a run cut between them leaves the text
    // new and the byte old.
    const TVersionInfo* Database = InUse[tgBundle];
    const TVersionInfo& Module = FState.Records[tgBundle];
    // A database that gives no short version (0) cannot tell.
    if (Database && Database->ValidVersion() && Module.ValidVersion() && Database->ShortVersion() != 0 &&
        Database->VersionInt() == Module.VersionInt() && Database->ShortVersion() != Module.ShortVersion() &&
        Facts.Doubts.Unfinished[tgBundle].isEmpty())
        Facts.Doubts.Unfinished[tgBundle] =
            DoubtWords(QT_TRANSLATE_NOOP("TModuleSession",
                                         "the bundle entry is half written: short version %1 where the "
                                         "database has %2"))
                .arg(Module.ShortVersion())
                .arg(Database->ShortVersion());
    return Facts;
}

QStringList TModuleSession::JournalLines() const {
    if (!FState.Journal)
        return {};
    const TRunJournal& Journal = *FState.Journal;
    const QString When = Journal.Started.isValid()
                             ? Journal.Started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             : QStringLiteral("at an unknown time");
    const QString Who = Journal.Program.isEmpty() ? QString() : QStringLiteral(" by ") + Journal.Program;
    QStringList Lines{
        QStringLiteral("The last update of module %1 (started %2%3) did not finish: the program "
                       "stopped in the middle of it")
            .arg(FState.Serial, When, Who)};
    QString Fix = QStringLiteral("Update installs the %1 again").arg(Journal.TargetWords());
    if (Journal.Bundle && (Journal.Targets[tgDsp] || Journal.Targets[tgXmos]))
        Fix += QStringLiteral(", writes the bundle version and restarts the module, which starts the new DSP "
                              "and XMOS firmware");
    Lines << Fix;
    return Lines;
}

// --- Restarts -----------------------------------------------------------------------------------

TCheckResult TModuleSession::StartApplication() {
    if (!FDriver)
        return TCheckResult::Failure(QStringLiteral("!USB not initialised"));
    const int AttachesBefore = FDriver->AttachCount();
    QString Result;
    if (!ResetModule(Result) && !RestartUnderWay(Result))
        return TCheckResult::Failure(QStringLiteral("Restart not sent: ") + Result);
    // Like the run's own restarts, this one is waited for whatever comes meanwhile.
    kvo::WaitMs(kRestartWaitMs, [this, AttachesBefore] {
        return FDriver->AttachCount() != AttachesBefore && FDriver->DeviceAttached();
    });
    if (!FDriver->DeviceAttached() || FDriver->AttachCount() == AttachesBefore)
        return TCheckResult::Failure(QStringLiteral("Module %1 did not come back within %2 s of its restart")
                                         .arg(FState.Serial)
                                         .arg(kRestartWaitMs / 1000));
    if (!KDLL_AskDeviceInfo(Result))
        return TCheckResult::Failure(
            QStringLiteral("Module %1 did not answer after its restart: %2").arg(FState.Serial, Result));
    if (FState.Bootloader)
        return TCheckResult::Failure(
            QStringLiteral("Module %1 did not come back running its application").arg(FState.Serial));
    return TCheckResult::Success();
}

void TModuleSession::ResetDevice() {
    QString Result;
    if (!ResetModule(Result) && !RestartUnderWay(Result))
        Log("Restart not sent: " + Result);
}

void TModuleSession::SwitchToBootloader() {
    if (FState.Bootloader)
        return;
    Log("Application active, switching to bootloader...");
    QString Result;
    // A module that does not come back shows as detached; only a command that was not sent is told.
    if (!KDLL_SwitchToBootloader(Result) && !RestartUnderWay(Result))
        Log("Switch to bootloader not sent: " + Result);
}

// --- Runs ---------------------------------------------------------------------------------------

TRunOutcome TModuleSession::Program(TUpdateRun& Run) {
    const TUpdatePlan& Plan = Run.Plan();
    const TRunJournals Journals(FDataPath);
    TRunJournal Journal;
    Journal.Serial = Plan.Serial;
    Journal.Started = QDateTime::currentDateTimeUtc();
    Journal.Program = FProgram;
    Journal.Pid = QCoreApplication::applicationPid();
    for (TTarget Target : ImageTargets)
        Journal.Targets[Target] = Plan.Chosen(Target);
    Journal.Bundle = Plan.AnyChosen(false) && Plan.Bundle && Plan.Bundle->ValidVersion();
    // A run cut earlier stays on record until a run that redoes all it had begun has succeeded.
    const std::optional<TRunJournal> Earlier = LeftoverJournal(Plan.Serial);
    bool Covered = true;
    if (Earlier) {
        for (TTarget Target : ImageTargets) {
            Covered = Covered && (!Earlier->Targets[Target] || Journal.Targets[Target]);
            Journal.Targets[Target] = Journal.Targets[Target] || Earlier->Targets[Target];
        }
        Covered = Covered && (!Earlier->Bundle || Journal.Bundle);
        Journal.Bundle = Journal.Bundle || Earlier->Bundle;
    }
    bool Begun = false;
    // Some cuts (after the bundle's write, before the reset that starts new DSP and XMOS firmware)
    // leave a module that reads as current: without its journal a run must not start.
    Run.SetBeforeFirstCommand([&]() -> TCheckResult {
        if (!Journals.Kept())
            return TCheckResult::Success();
        const TCheckResult Written = Journals.Begin(Journal);
        if (!Written)
            return TCheckResult::Failure(QStringLiteral("the run journal %1 cannot be written: %2")
                                             .arg(Journals.PathOf(Plan.Serial), Written.Reason));
        Begun = true;
        return Written;
    });
    // Nothing takes a held lock away; should it be gone all the same, no other stage begins.
    Run.SetBeforeEachStage([this, &Plan] { return FLocks->StillHeld(Plan.Serial); });
    FRestart = TPendingRestart();
    const TRunOutcome Outcome = Run.Program();
    const bool Succeeded = Outcome.Succeeded;
    Run.SetBeforeFirstCommand(nullptr);
    Run.SetBeforeEachStage(nullptr);
    if (Begun && (!Earlier || (Succeeded && Covered))) {
        if (const TCheckResult Removed = Journals.End(Plan.Serial); !Removed)
            Log(QStringLiteral("Run journal not removed: ") + Removed.Reason);
        FState.Journal.reset();
    } else if (Earlier) {
        Log(QStringLiteral("The journal of the unfinished update stays: this run did not install all it had "
                           "begun"));
        // What this run installed is whole; what the cut run had begun is still to do.
        if (Begun && Succeeded)
            if (const TCheckResult Written = Journals.Begin(*Earlier); !Written)
                Log(QStringLiteral("Run journal not written: ") + Written.Reason);
        FState.Journal = Begun && !Succeeded ? Journal : *Earlier;
    }
    if (Outcome.RestartOutlasted())
        FRestart.Serial = Plan.Serial;
    return Outcome;
}
