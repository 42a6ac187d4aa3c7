#include "cli/ZadirCli.h"

#include "cli/CliOptions.h"
#include "cli/CliProgress.h"
#include "common/ZadirProduct.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "firmware/FirmwareExport.h"
#include "firmware/VersionBlock.h"
#include "host/DataFolder.h"
#include "host/ShutdownSignals.h"
#include "host/SingleInstance.h"
#include "log/KvoLog.h"
#include "update/ModuleSurvey.h"
#include "update/TargetChoice.h"
#include "update/UpdateRun.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <hidapi.h>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// How long a module that the bus lists may take to open and attach.
constexpr unsigned kAttachWaitMs = 5000;
// A module that has just attached may still be starting: the query is tried this often.
constexpr int kQueryAttempts = 3;
constexpr unsigned kQueryRetryMs = 1000;
// How long a restart into the application may keep the module away.
constexpr unsigned kRestartWaitMs = 10000;

QString ModeName(bool Bootloader) {
    return Bootloader ? QStringLiteral("bootloader") : QStringLiteral("application");
}

QJsonValue VersionValue(const TVersionInfo* Record) {
    return Record && Record->ValidVersion() ? QJsonValue(Record->VersionStr()) : QJsonValue();
}

QString VersionText(const TVersionInfo* Record) {
    return Record && Record->ValidVersion() ? Record->VersionStr() : QStringLiteral("not found");
}

QStringList ChosenKeys(const std::array<bool, TargetCount>& Chosen) {
    QStringList Keys;
    for (TTarget Target : ImageTargets)
        if (Chosen[Target])
            Keys << QString::fromLatin1(TargetInfo(Target).Key);
    return Keys;
}

class TZadirCli {
public:
    TZadirCli(const TCliOptions& Options, const TCliIo& Io) : FOptions(Options), FIo(Io), FProgress(Io) {}
    ~TZadirCli();
    int Run();

private:
    // Commands.
    int List();
    int Info();
    int Update();
    int Export();
    int Import();
    int Sync();

    // The module: chosen from the bus, locked, opened, read.
    int ChooseModule();
    int OpenModule();
    int ReadModule();
    // The database of the module's model (or of Model), refreshed from the server when Refresh.
    int OpenDatabase(TVendrelDevice Model);
    void RefreshDatabase();
    TChoiceFacts ChoiceFacts(const TRecordsInUse& InUse) const;
    // The outdated DSP and XMOS that the bundle-governed state leaves to the module's firmware.
    std::array<bool, TargetCount> ViaFirmware(const TRecordsInUse& InUse) const;
    // The model that import and sync work for.
    int ModelForDatabase(TVendrelDevice& Model);

    // Restarts a module that runs its bootloader into its application and waits until it runs it.
    int StartApplication();
    // The question before a run; true for yes.
    bool Confirm(const TUpdateRun& Run);
    void OnSignal(int Signal);
    bool Stopped() const { return FSignal != 0; }

    // Output.
    void Say(const QString& Text) {
        if (!FOptions.Json)
            FIo.Out(Text + QLatin1Char('\n'));
    }
    void Tell(const QString& Text) { FProgress.Line(Text); }
    int Fail(int Code, const QString& Message);
    void Log(const QString& Line) { CliLog(Line); }
    int Finish(int Code);

    const TCliOptions& FOptions;
    const TCliIo& FIo;
    TCliProgress FProgress;
    QJsonObject FJson;
    std::unique_ptr<TShutdownSignals> FSignals;
    int FSignal = 0;
    bool FProgramming = false;
    bool FToldStillRunning = false;

    QString FDataPath;
    std::unique_ptr<TModuleLocks> FLocks;
    QString FSerial;
    QString FProduct;
    std::unique_ptr<TKorvoUSBDriver> FDriver;
    std::optional<TQueryDeviceResponse> FQuery;
    // Why the module could not be opened, once the watcher has given up for a while.
    QString FOpenFailure;
    TModuleRecords FRecords;
    std::unique_ptr<TUpdateFirwmareVersion> FDatabase;
};

TZadirCli::~TZadirCli() {
    FProgress.Clear();
    // The driver's threads end before what their handlers use.
    FDriver.reset();
    FDatabase.reset();
}

int TZadirCli::Fail(int Code, const QString& Message) {
    FProgress.Clear();
    Log(Message);
    FIo.Err(QStringLiteral("vendrel-zadir: ") + Message + QLatin1Char('\n'));
    if (FOptions.Json && !FJson.contains(QLatin1String("error")))
        FJson[QStringLiteral("error")] = Message;
    return Code;
}

int TZadirCli::Finish(int Code) {
    FProgress.Clear();
    if (FOptions.Json) {
        FJson[QStringLiteral("command")] = CliCommandName(FOptions.Command);
        FJson[QStringLiteral("exitCode")] = Code;
        FIo.Out(QString::fromUtf8(QJsonDocument(FJson).toJson(QJsonDocument::Indented)));
    }
    return Code;
}

int TZadirCli::Run() {
    FSignals = std::make_unique<TShutdownSignals>();
    FSignals->SetHandler([this](int Signal) { OnSignal(Signal); });
    if (FOptions.DelayMs)
        KDLL_SetCommandDelay(*FOptions.DelayMs);

    if (FOptions.Command == TCliCommand::List)
        return Finish(List());
    // A run nobody can be asked about must be meant: said before anything else is done.
    if (FOptions.Command == TCliCommand::Update && !FOptions.Yes && !FIo.InTerminal)
        return Finish(
            Fail(ceUsage, QStringLiteral("update asks before it installs, and there is no terminal to "
                                         "ask on: add --yes")));

    const TDataFolderChoice Folder = ChooseDataFolder();
    FDataPath = Folder.Path;
    if (ProgramLog && !FDataPath.isEmpty())
        ProgramLog->OpenLog(FDataPath);
    for (const QString& Note : Folder.Notes)
        Log(Note);
    if (FDataPath.isEmpty())
        FIo.Err(QStringLiteral(
            "vendrel-zadir: no data folder: no firmware database, no downloads and no log file\n"));
    Log(QStringLiteral("vendrel-zadir %1").arg(QCoreApplication::arguments().mid(1).join(QLatin1Char(' '))));
    FLocks = std::make_unique<TModuleLocks>(ModuleLockFolders());

    int Code = ceSuccess;
    switch (FOptions.Command) {
    case TCliCommand::Info:
        Code = Info();
        break;
    case TCliCommand::Update:
        Code = Update();
        break;
    case TCliCommand::Export:
        Code = Export();
        break;
    case TCliCommand::Import:
        Code = Import();
        break;
    case TCliCommand::Sync:
        Code = Sync();
        break;
    case TCliCommand::List:
    case TCliCommand::None:
        break;
    }
    return Finish(Code);
}

void TZadirCli::OnSignal(int Signal) {
    const QString Name = QString::fromLatin1(TShutdownSignals::SignalName(Signal));
    if (FProgramming) {
        // Stopping now could leave a module without a working firmware: the run ends first.
        if (!FSignal)
            Log(QStringLiteral("Closing on %1 after the update run").arg(Name));
        if (!FToldStillRunning) {
            FToldStillRunning = true;
            Tell(QStringLiteral("The update is still running and ends by itself; do not unplug the module."));
        }
    } else {
        Log(QStringLiteral("Closing on %1").arg(Name));
    }
    if (!FSignal)
        FSignal = Signal;
}

// --- list ------------------------------------------------------------------------------------

int TZadirCli::List() {
    QJsonArray Modules;
    const std::vector<TKvoListedModule> Listed = ListModules(ZadirVendorId, ZadirProductId);
    for (const TKvoListedModule& Module : Listed) {
        const QString Model = QString::fromLatin1(ModelName(ModelOfSerial(Module.SerialNumberString)));
        const QString Mode = ModeName(IsBootloaderProduct(Module.ProductString));
        const QString Serial =
            Module.SerialNumberString.isEmpty() ? QStringLiteral("-") : Module.SerialNumberString;
        Say(QStringLiteral("%1  %2  %3").arg(Serial, -12).arg(Model, -7).arg(Mode));
        Modules.append(QJsonObject{{"serial", Module.SerialNumberString},
                                   {"model", Model},
                                   {"mode", Mode},
                                   {"product", Module.ProductString},
                                   {"path", Module.Path}});
    }
    if (Listed.empty() && !FOptions.Json)
        FIo.Err(QStringLiteral("No ZADIR module found on USB\n"));
    FJson[QStringLiteral("modules")] = Modules;
    return ceSuccess;
}

// --- the module ------------------------------------------------------------------------------

int TZadirCli::ChooseModule() {
    const std::vector<TKvoListedModule> Listed = ListModules(ZadirVendorId, ZadirProductId);
    QStringList Serials;
    int Matching = 0;
    for (const TKvoListedModule& Module : Listed) {
        Serials << (Module.SerialNumberString.isEmpty() ? QStringLiteral("(none)")
                                                        : Module.SerialNumberString);
        if (!FOptions.Serial.isEmpty() && Module.SerialNumberString == FOptions.Serial) {
            ++Matching;
            FProduct = Module.ProductString;
        }
    }
    if (Listed.empty())
        return Fail(ceNoModule, QStringLiteral("No ZADIR module found on USB"));
    if (FOptions.Serial.isEmpty()) {
        if (Listed.size() > 1)
            return Fail(ceUsage, QStringLiteral("%1 modules are connected (%2): choose one with --serial")
                                     .arg(Listed.size())
                                     .arg(Serials.join(QStringLiteral(", "))));
        FSerial = Listed.front().SerialNumberString;
        FProduct = Listed.front().ProductString;
        return ceSuccess;
    }
    if (Matching == 0)
        return Fail(ceNoModule, QStringLiteral("No module with serial number %1 on USB (connected: %2)")
                                    .arg(FOptions.Serial, Serials.join(QStringLiteral(", "))));
    // Locks and opens go by serial number: two modules that carry one cannot be told apart.
    if (Matching > 1)
        return Fail(ceNoModule,
                    QStringLiteral("%1 modules carry the serial number %2: connect only one of them")
                        .arg(Matching)
                        .arg(FOptions.Serial));
    FSerial = FOptions.Serial;
    return ceSuccess;
}

int TZadirCli::OpenModule() {
    if (const int Code = ChooseModule())
        return Code;
    if (!FLocks->Claim(FSerial))
        return Fail(ceNoModule, FLocks->RefusalText(FSerial));
    FJson[QStringLiteral("serial")] = FSerial;
    FJson[QStringLiteral("model")] = QString::fromLatin1(ModelName(ModelOfSerial(FSerial)));

    FDriver = std::make_unique<TKorvoUSBDriver>();
    FDriver->SetAttachDetachEvent([this](TSignalAttachedDetached Event, const QString& Name,
                                         const QString& Serial) {
        const QString Display = Name + (Serial.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(Serial));
        if (Event == sadAttached) {
            FLocks->Confirm(Serial);
            FProduct = Name;
            Log(Display + QStringLiteral(" connected"));
        } else if (!Name.isEmpty()) {
            Log(Display + QStringLiteral(" disconnected"));
        }
    });
    FDriver->SetDataAvailableEvent([this](const TQueryDeviceResponse& Data) { FQuery = Data; });
    FDriver->SetOpenFailedEvent([this](const QString& Name, const QString& Serial, const QString& Path) {
        FOpenFailure =
            (Name.isEmpty() ? QStringLiteral("The module") : Name) + QStringLiteral(" [%1]").arg(Serial) +
            QStringLiteral(" is on USB but cannot be opened") +
            (Path.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(Path)) +
            QStringLiteral(": no permission? install the udev rule %1 and plug it in again; in use? "
                           "close the other program that holds it")
                .arg(QLatin1String(ZadirUdevRuleName));
    });
    // Only this module, and only while its lock is ours.
    FDriver->SetModuleClaim({[Locks = FLocks.get(), Serial = FSerial](const QString& Listed) {
                                 return Listed == Serial && Locks->Grant(Listed);
                             },
                             [Locks = FLocks.get()](const QString& Listed) { Locks->Ungrant(Listed); }});
    // An empty serial number matches any module; ChooseModule made sure there is only one.
    FDriver->Open(ZadirVendorId, ZadirProductId, FSerial);
    kvo::WaitMs(kAttachWaitMs,
                [&] { return FDriver->DeviceAttached() || !FOpenFailure.isEmpty() || Stopped(); });
    if (Stopped())
        return ExitAfterSignal(FSignal);
    if (!FDriver->DeviceAttached())
        return Fail(
            ceNoModule,
            FOpenFailure.isEmpty()
                ? QStringLiteral("Module %1 did not open within %2 s").arg(FSerial).arg(kAttachWaitMs / 1000)
                : FOpenFailure);
    return ceSuccess;
}

int TZadirCli::ReadModule() {
    QString Result;
    bool Answered = false;
    for (int Attempt = 0; Attempt < kQueryAttempts && !Answered && !Stopped() && FDriver->DeviceAttached();
         ++Attempt) {
        if (Attempt > 0)
            kvo::WaitMs(kQueryRetryMs, [this] { return Stopped(); });
        FQuery.reset();
        Answered = KDLL_AskDeviceInfo(Result);
        if (Answered)
            FQuery = ReadQueryResponseFromBuffer(FDriver->BufferIn());
    }
    if (Stopped())
        return ExitAfterSignal(FSignal);
    if (!FDriver->DeviceAttached())
        return Fail(ceNoModule, QStringLiteral("Module %1 left the bus before it was read").arg(FSerial));
    if (!Answered || !FQuery)
        return Fail(ceFailed, QStringLiteral("Module %1 did not answer the query: %2").arg(FSerial, Result));
    if (ModelOfSerial(FSerial) == mdDurnic)
        ReadPwmDacVersions(FRecords[tgPwmDacController], FRecords[tgPwmDacDsp],
                           [this](const QString& Line) { Log(Line); });
    const TCheckResult Read = GetDeviceFirmwareInfo(
        {&FRecords[tgBundle], &FRecords[tgController], &FRecords[tgDsp], &FRecords[tgXmos]});
    if (!Read)
        return Fail(ceFailed, QStringLiteral("failed to read firmware versions: ") + Read.Reason);
    for (const QString& Line : VersionReadLines(FRecords))
        Log(Line);
    return Stopped() ? ExitAfterSignal(FSignal) : ceSuccess;
}

// --- the database ----------------------------------------------------------------------------

int TZadirCli::OpenDatabase(TVendrelDevice Model) {
    // A folder that takes no database passes it on to the next choice, as in the window.
    while (!FDatabase) {
        try {
            auto Database =
                std::make_unique<TUpdateFirwmareVersion>(nullptr, FDataPath, ProgrammerSoftwareVersion);
            Database->SetVendrelDevice(Model);
            Database->SetTransferProgress([this](const QString& Name, qint64 Received, qint64 Total) {
                if (Received >= 0)
                    FProgress.Show(QStringLiteral("Downloading ") + Name,
                                   Total > 0 ? int(std::min(Received, Total) * 100 / Total) : 0);
            });
            FDatabase = std::move(Database);
        } catch (const std::exception& Error) {
            if (FDataPath.isEmpty())
                return Fail(ceNoFirmware, QString::fromUtf8(Error.what()));
            const TDataFolderChoice Next = DataFolderAfter(FDataPath, QString::fromUtf8(Error.what()));
            for (const QString& Note : Next.Notes)
                Log(Note);
            FDataPath = Next.Path;
        }
    }
    return ceSuccess;
}

void TZadirCli::RefreshDatabase() {
    // As the window refreshes at an attach; nothing here replaces the database object meanwhile.
    try {
        FDatabase->CheckLatestSoftwareVersion(false);
    } catch (const std::exception& Error) {
        Log(QString::fromUtf8(Error.what()));
    }
    for (const QString& Refusal : FDatabase->LastRefusals())
        Log(Refusal);
    if (!FDatabase->RemoteDatabaseAvailable() && !FDatabase->LastCheckFailure().isEmpty())
        Log(QStringLiteral("Web database not available: ") + FDatabase->LastCheckFailure());
}

TChoiceFacts TZadirCli::ChoiceFacts(const TRecordsInUse& InUse) const {
    const bool Bootloader = FQuery && FQuery->isBootloader != 0;
    const bool ApplicationPresent = !Bootloader || FQuery->isApplicationPresent != 0;
    return {InUse, FRecords, ModelOfSerial(FSerial) == mdDurnic, ApplicationPresent, Bootloader,
            false, false};
}

std::array<bool, TargetCount> TZadirCli::ViaFirmware(const TRecordsInUse& InUse) const {
    std::array<bool, TargetCount> Left{};
    if (!BundleGoverned(ChoiceFacts(InUse)))
        return Left;
    for (TTarget Target : {tgDsp, tgXmos})
        Left[Target] = NewerVersion(InUse[Target], &FRecords[Target]);
    return Left;
}

int TZadirCli::ModelForDatabase(TVendrelDevice& Model) {
    Model = FOptions.Model;
    if (Model != mdUnknown)
        return ceSuccess;
    if (!FOptions.Serial.isEmpty() || ListModules(ZadirVendorId, ZadirProductId).size() == 1) {
        if (const int Code = ChooseModule())
            return Code;
        Model = ModelOfSerial(FSerial);
        return ceSuccess;
    }
    return Fail(ceUsage,
                QStringLiteral("say which model's database to use: --model pelvar|durnic, --serial S, or "
                               "connect one module"));
}

// --- info ------------------------------------------------------------------------------------

int TZadirCli::Info() {
    if (const int Code = OpenModule())
        return Code;
    if (const int Code = OpenDatabase(ModelOfSerial(FSerial)))
        return Code;
    RefreshDatabase();
    if (const int Code = ReadModule())
        return Code;

    const TDatabaseInUse InUse = DatabaseInUse(*FDatabase, FOptions.Local);
    const std::array<bool, TargetCount> Chosen = AutomaticChoice(ChoiceFacts(InUse.Records));
    const std::array<bool, TargetCount> Left = ViaFirmware(InUse.Records);
    const bool Bootloader = FQuery->isBootloader != 0;
    const bool Durnic = ModelOfSerial(FSerial) == mdDurnic;

    Say(QStringLiteral("Module:    %1 [%2]").arg(FProduct, FSerial));
    Say(QStringLiteral("Model:     %1").arg(QLatin1String(ModelName(ModelOfSerial(FSerial)))));
    QString Mode = ModeName(Bootloader);
    if (Bootloader)
        Mode += QStringLiteral(" v%1.%2, %3")
                    .arg(FQuery->bootLoaderVersion >> 8)
                    .arg(FQuery->bootLoaderVersion & 0xFF)
                    .arg(FQuery->isApplicationPresent ? QStringLiteral("application present")
                                                      : QStringLiteral("no application firmware"));
    Say(QStringLiteral("Mode:      %1").arg(Mode));
    Say(QStringLiteral("Database:  %1").arg(InUse.Origin));
    Say(QString());
    Say(QStringLiteral("%1  %2  %3  %4")
            .arg(QStringLiteral("Target"), -18)
            .arg(QStringLiteral("Module"), -12)
            .arg(QStringLiteral("Database"), -12)
            .arg(QStringLiteral("Update")));
    QJsonObject Module, Database;
    for (const TTargetInfo& Info : Targets) {
        const TVersionInfo* Offered = InUse.Records[Info.Target];
        QString Update;
        if (Info.Target != tgBundle)
            Update = Info.PwmDac && !Durnic ? QStringLiteral("-")
                     : Chosen[Info.Target]  ? QStringLiteral("yes")
                     : Left[Info.Target]    ? QStringLiteral("via firmware")
                                            : QStringLiteral("no");
        Say(QStringLiteral("%1  %2  %3  %4")
                .arg(QLatin1String(Info.Title), -18)
                .arg(VersionText(&FRecords[Info.Target]), -12)
                .arg(InUse.Available() ? VersionText(Offered) : QStringLiteral("-"), -12)
                .arg(Update)
                .trimmed());
        Module[QLatin1String(Info.Key)] = VersionValue(&FRecords[Info.Target]);
        Database[QLatin1String(Info.Key)] = VersionValue(Offered);
    }
    FJson[QStringLiteral("product")] = FProduct;
    FJson[QStringLiteral("mode")] = ModeName(Bootloader);
    FJson[QStringLiteral("applicationPresent")] = !Bootloader || FQuery->isApplicationPresent != 0;
    FJson[QStringLiteral("module")] = Module;
    FJson[QStringLiteral("database")] = QJsonObject{{"origin", !InUse.Available() ? QStringLiteral("none")
                                                               : InUse.Online     ? QStringLiteral("online")
                                                                                  : QStringLiteral("local")},
                                                    {"originText", InUse.Origin},
                                                    {"versions", Database}};
    FJson[QStringLiteral("automaticChoice")] = QJsonArray::fromStringList(ChosenKeys(Chosen));
    FJson[QStringLiteral("viaFirmware")] = QJsonArray::fromStringList(ChosenKeys(Left));
    return ceSuccess;
}

// --- update ----------------------------------------------------------------------------------

int TZadirCli::Update() {
    if (const int Code = OpenModule())
        return Code;
    const bool Durnic = ModelOfSerial(FSerial) == mdDurnic;
    if (FOptions.Targets && !Durnic)
        for (TTarget Target : ImageTargets)
            if ((*FOptions.Targets)[Target] && TargetInfo(Target).PwmDac)
                return Fail(
                    ceUsage,
                    QStringLiteral("module %1 is a Pelvar and has no PWM DAC board: %2 cannot be installed")
                        .arg(FSerial, QLatin1String(TargetInfo(Target).Key)));
    if (const int Code = OpenDatabase(ModelOfSerial(FSerial)))
        return Code;
    RefreshDatabase();
    if (const int Code = ReadModule())
        return Code;

    const TDatabaseInUse InUse = DatabaseInUse(*FDatabase, FOptions.Local);
    // A local database made with defaults on a first start names no firmware at all.
    bool AnyFirmware = false;
    for (TTarget Target : ImageTargets)
        AnyFirmware = AnyFirmware || (InUse.Records[Target] && InUse.Records[Target]->ValidVersion());
    if (!AnyFirmware) {
        const QString Why = FDatabase->LastCheckFailure();
        return Fail(ceNoFirmware,
                    QStringLiteral("No firmware database available: neither the update server's nor a "
                                   "local one") +
                        (Why.isEmpty() ? QString() : QStringLiteral(" (") + Why + QLatin1Char(')')));
    }
    const std::array<bool, TargetCount> Chosen =
        FOptions.Targets ? *FOptions.Targets : AutomaticChoice(ChoiceFacts(InUse.Records));
    // As in the window: a bootloader with a current bundle leaves the DSP and the XMOS to the
    // module's firmware, and nobody chooses them.
    const std::array<bool, TargetCount> Left = ViaFirmware(InUse.Records);
    const bool Governed = BundleGoverned(ChoiceFacts(InUse.Records));
    if (FOptions.Targets && Governed)
        for (TTarget Target : {tgDsp, tgXmos})
            if (Chosen[Target])
                return Fail(ceUsage,
                            QStringLiteral("module %1 runs its bootloader with a current bundle: its %2 is "
                                           "left to its firmware (update via firmware)")
                                .arg(FSerial, QLatin1String(TargetInfo(Target).Name)));
    FJson[QStringLiteral("targets")] = QJsonArray::fromStringList(ChosenKeys(Chosen));
    FJson[QStringLiteral("database")] = InUse.Online ? QStringLiteral("online") : QStringLiteral("local");
    if (ChosenKeys(Chosen).isEmpty() && !ChosenKeys(Left).isEmpty()) {
        // Not up to date, and nothing here brings it there: no success.
        FJson[QStringLiteral("outcome")] = QStringLiteral("via-firmware");
        FJson[QStringLiteral("sent")] = false;
        return Fail(
            ceFailed,
            QStringLiteral("Nothing installed: module %1 runs its bootloader with a current bundle, and its "
                           "%2 are left to its firmware (update via firmware). Start its application (unplug "
                           "it and plug it in again), then update again")
                .arg(FSerial, ChosenKeys(Left).join(QStringLiteral(" and "))));
    }
    if (ChosenKeys(Chosen).isEmpty()) {
        // Nothing to install, but a module left in its bootloader is no module ready for use.
        if (FQuery->isBootloader != 0) {
            if (const int Code = StartApplication())
                return Code;
            FJson[QStringLiteral("restarted")] = true;
        }
        FJson[QStringLiteral("outcome")] = QStringLiteral("up-to-date");
        Say(QStringLiteral("Nothing to update: module %1 carries the firmware of the %2")
                .arg(FSerial, InUse.Origin));
        return ceSuccess;
    }

    TCliRunObserver Observer(FProgress);
    TUpdateRun Run(MakeUpdatePlan(*FDatabase, InUse.Records, Chosen, FSerial), *FDatabase,
                   {&FRecords[tgBundle], &FRecords[tgController], &FRecords[tgDsp], &FRecords[tgXmos]},
                   Observer);
    const auto Outcome = [&](bool Succeeded, const QString& Word) {
        FProgress.Clear();
        const QString Cause = Succeeded ? QString() : Run.FailureCause();
        const QStringList Lines =
            RunOutcomeText(Succeeded, Cause, Run.Summary()).split(QChar(0x0D), Qt::SkipEmptyParts);
        for (const QString& Line : Lines)
            Say(Line);
        FJson[QStringLiteral("outcome")] = Word;
        if (!Cause.isEmpty())
            FJson[QStringLiteral("cause")] = Cause;
        FJson[QStringLiteral("summary")] = QJsonArray::fromStringList(Lines.mid(Cause.isEmpty() ? 1 : 2));
    };
    if (!Run.Prepare()) {
        Outcome(false, QStringLiteral("failed"));
        FJson[QStringLiteral("sent")] = false;
        return ceNoFirmware;
    }
    const bool Agreed = FOptions.Yes || (!Stopped() && Confirm(Run));
    const auto Cancelled = [this](int Code) {
        Log(QStringLiteral("Update cancelled: nothing was sent to the module"));
        Tell(QStringLiteral("Update cancelled: nothing was sent to the module"));
        FJson[QStringLiteral("outcome")] = QStringLiteral("cancelled");
        FJson[QStringLiteral("sent")] = false;
        return Code;
    };
    if (Stopped())
        return Cancelled(ExitAfterSignal(FSignal));
    // The downloads and the question waited with events processed: the module may have gone or
    // been replaced meanwhile.
    if (!FDriver->DeviceAttached() || FDriver->AttachedProductSerialNumber() != FSerial) {
        Cancelled(ceNoModule);
        return Fail(ceNoModule,
                    QStringLiteral("Module %1 is gone or was replaced: nothing was sent to it").arg(FSerial));
    }
    if (!Agreed)
        return Cancelled(ceFailed);
    FJson[QStringLiteral("sent")] = true;
    FProgramming = true;
    const bool Succeeded = Run.Program();
    FProgramming = false;
    Log(Succeeded ? QStringLiteral("Update completed successfully") : QStringLiteral("Update failed"));
    Outcome(Succeeded, Succeeded ? QStringLiteral("success") : QStringLiteral("failed"));
    return Succeeded ? ceSuccess : ceFailed;
}

int TZadirCli::StartApplication() {
    Tell(QStringLiteral("Module %1 runs its bootloader: starting its application").arg(FSerial));
    const int AttachesBefore = FDriver->AttachCount();
    // Like the run's own restarts, this one finishes whatever signal comes meanwhile.
    FProgramming = true;
    QString Result;
    const bool Sent = ResetModule(Result) || RestartUnderWay(Result);
    if (Sent)
        kvo::WaitMs(kRestartWaitMs, [this, AttachesBefore] {
            return FDriver->AttachCount() != AttachesBefore && FDriver->DeviceAttached();
        });
    bool Running = false;
    if (Sent && FDriver->DeviceAttached() && FDriver->AttachCount() != AttachesBefore) {
        FQuery.reset();
        if (KDLL_AskDeviceInfo(Result))
            Running = ReadQueryResponseFromBuffer(FDriver->BufferIn()).isBootloader == 0;
    }
    FProgramming = false;
    if (!Sent)
        return Fail(ceFailed, QStringLiteral("Restart not sent: ") + Result);
    if (!Running)
        return Fail(ceFailed,
                    QStringLiteral("Module %1 did not come back running its application").arg(FSerial));
    Log(QStringLiteral("Module %1 runs its application").arg(FSerial));
    return ceSuccess;
}

bool TZadirCli::Confirm(const TUpdateRun& Run) {
    FProgress.Clear();
    FIo.Err(QStringLiteral("Install this firmware on module %1?\n").arg(FSerial));
    for (const QString& Line : RunQuestionLines(Run, FRecords, FQuery->isBootloader != 0))
        FIo.Err(QStringLiteral("  ") + Line + QLatin1Char('\n'));
    FIo.Err(QStringLiteral("Install? [y/N] "));
    QByteArray Answer;
    bool Ended = false;
    QSocketNotifier Input(FIo.InFd, QSocketNotifier::Read);
    QObject::connect(&Input, &QSocketNotifier::activated, [&] {
        char Buffer[256];
        const ssize_t Got = read(FIo.InFd, Buffer, sizeof Buffer);
        if (Got <= 0) {
            Ended = true;
            Input.setEnabled(false);
            return;
        }
        Answer.append(Buffer, Got);
        Ended = Answer.contains('\n');
    });
    const QString Serial = FSerial;
    // Unplugged, replaced or stopped while the question is open: nothing is sent.
    const auto Gone = [&] {
        return Stopped() || !FDriver->DeviceAttached() || FDriver->AttachedProductSerialNumber() != Serial;
    };
    while (!Ended && !Gone())
        kvo::WaitMs(200, [&] { return Ended || Gone(); });
    if (!Ended)
        FIo.Err(QStringLiteral("\n"));
    const QString Word = QString::fromLocal8Bit(Answer).section(QLatin1Char('\n'), 0, 0).trimmed().toLower();
    return Ended && !Gone() && (Word == QLatin1String("y") || Word == QLatin1String("yes"));
}

// --- export, import, sync --------------------------------------------------------------------

int TZadirCli::Export() {
    if (const int Code = OpenModule())
        return Code;
    const TTarget Target = FOptions.ExportTarget;
    const QString Words = QString::fromLatin1(TargetInfo(Target).Name);
    const TCheckResult Exported = ExportTargetFirmware(
        Target, FOptions.File, [this, &Words](uint32_t Address, const TTargetArea& Area) {
            const double Share = double(Address - Area.First) / double(Area.Last - Area.First);
            FProgress.Show(QStringLiteral("Exporting the %1 firmware").arg(Words), int(Share * 100));
            return !Stopped();
        });
    FProgress.Clear();
    FJson[QStringLiteral("target")] = QString::fromLatin1(TargetInfo(Target).Key);
    FJson[QStringLiteral("file")] = FOptions.File;
    if (!Exported) {
        Log(QStringLiteral("Export of the %1 firmware failed: %2").arg(Words, Exported.Reason));
        Fail(ceFailed, QStringLiteral("Failed to export %1 firmware! %2").arg(Words, Exported.Reason));
        return Stopped() ? ExitAfterSignal(FSignal) : ceFailed;
    }
    Log(QStringLiteral("The %1 firmware is exported to: %2").arg(Words, FOptions.File));
    Say(QStringLiteral("The %1 firmware is exported to: %2").arg(Words, FOptions.File));
    return ceSuccess;
}

int TZadirCli::Import() {
    TVendrelDevice Model = mdUnknown;
    if (const int Code = ModelForDatabase(Model))
        return Code;
    if (const int Code = OpenDatabase(Model))
        return Code;
    FJson[QStringLiteral("model")] = QString::fromLatin1(ModelName(Model));
    FJson[QStringLiteral("file")] = FOptions.File;
    char Letter = '?';
    try {
        // The local database is read first, so the import adds to what is there.
        FDatabase->CheckLatestSoftwareVersion(false);
        Letter = FDatabase->ImportFirmwareHexfile(FOptions.File);
    } catch (const std::exception& Error) {
        return Fail(ceFailed, QString::fromUtf8(Error.what()));
    }
    const std::optional<TTarget> Imported = TargetOfLetter(Letter);
    if (!Imported) {
        const QString Refusal = FDatabase->LastImportRefusal();
        if (!Refusal.isEmpty())
            Log(QStringLiteral("Import refused: ") + Refusal);
        return Fail(ceFailed, QStringLiteral("Unable to import file (not a valid firmware-file)!") +
                                  (Refusal.isEmpty() ? QString() : QStringLiteral(" ") + Refusal));
    }
    FJson[QStringLiteral("target")] = QString::fromLatin1(TargetInfo(*Imported).Key);
    if (*Imported == tgBundle)
        return ceSuccess;
    const QString Version = FDatabase->LocalRecord(*Imported)->VersionStr();
    FJson[QStringLiteral("version")] = Version;
    const QString Line = QString::fromLatin1(TargetInfo(*Imported).Title) +
                         QStringLiteral(" firmware imported, version: ") + Version;
    Log(Line);
    Say(Line);
    return ceSuccess;
}

int TZadirCli::Sync() {
    TVendrelDevice Model = mdUnknown;
    if (const int Code = ModelForDatabase(Model))
        return Code;
    if (const int Code = OpenDatabase(Model))
        return Code;
    FJson[QStringLiteral("model")] = QString::fromLatin1(ModelName(Model));
    bool Synced = false;
    bool FetchFailed = false;
    QString Why;
    try {
        Synced = FDatabase->CheckLatestSoftwareVersion(true);
        Why = FDatabase->LastCheckFailure();
        FetchFailed = FDatabase->LastCheckFetchFailed();
    } catch (const ENetworkTransferError& Error) {
        Why = QString::fromUtf8(Error.what());
        FetchFailed = true;
    } catch (const EDownloadRefusedError& Error) {
        Why = QString::fromUtf8(Error.what());
        FetchFailed = true;
    } catch (const std::exception& Error) {
        Why = QString::fromUtf8(Error.what());
    }
    for (const QString& Refusal : FDatabase->LastRefusals())
        Log(Refusal);
    if (!Synced) {
        Log(QStringLiteral("Failed to sync local update database"));
        return Fail(FetchFailed ? ceNoFirmware : ceFailed,
                    QStringLiteral("Failed to sync local update database") +
                        (Why.isEmpty() ? QString() : QStringLiteral(": ") + Why));
    }
    Log(QStringLiteral("Local update database synced with web database"));
    Say(QStringLiteral("Local update database synced with web database"));
    return ceSuccess;
}

int TerminalColumns(int Fd) {
    struct winsize Size {};
    return ioctl(Fd, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0 ? Size.ws_col : 80;
}

} // namespace

TCliIo StandardCliIo() {
    TCliIo Io;
    Io.Out = [](const QString& Text) {
        const QByteArray Bytes = Text.toLocal8Bit();
        std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stdout);
        std::fflush(stdout);
    };
    Io.Err = [](const QString& Text) {
        const QByteArray Bytes = Text.toLocal8Bit();
        std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stderr);
        std::fflush(stderr);
    };
    Io.ErrTerminal = isatty(STDERR_FILENO) == 1;
    Io.ErrColumns = Io.ErrTerminal ? TerminalColumns(STDERR_FILENO) : 80;
    Io.InTerminal = isatty(STDIN_FILENO) == 1;
    Io.InFd = STDIN_FILENO;
    return Io;
}

int RunZadirCli(const QStringList& Arguments, const TCliIo& Io) {
    const TCliParse Parse = ParseCliArguments(Arguments);
    const TCliOptions& Options = Parse.Options;
    if (!Parse.Error.isEmpty()) {
        Io.Err(QStringLiteral("vendrel-zadir: %1\nTry \"vendrel-zadir --help\".\n").arg(Parse.Error));
        // A script that asked for JSON gets its document, with the error, here too.
        if (Arguments.contains(QStringLiteral("--json"))) {
            QJsonObject Document{{"error", Parse.Error}, {"exitCode", int(ceUsage)}};
            if (Options.Command != TCliCommand::None)
                Document[QStringLiteral("command")] = CliCommandName(Options.Command);
            Io.Out(QString::fromUtf8(QJsonDocument(Document).toJson()));
        }
        return ceUsage;
    }
    if (Options.Version) {
        Io.Out(CliVersionText());
        return ceSuccess;
    }
    if (Options.Help) {
        Io.Out(CliHelp(Options.Command));
        return ceSuccess;
    }
    TZadirCli Cli(Options, Io);
    return Cli.Run();
}

int ZadirCliMain(int argc, char** argv) {
    // Whoever reads the output may go away (a pipe into head, an ssh session that drops): that must
    // not end the program in the middle of programming a module. Writes then fail, and are lost.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    QCoreApplication Application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vendrel-zadir"));
    hid_init();
    int Result = 0;
    {
        TProgramLogScope ProgramLog;
        Result = RunZadirCli(QCoreApplication::arguments().mid(1), StandardCliIo());
    }
    hid_exit();
    return Result;
}
