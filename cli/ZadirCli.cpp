/*
 * Carries out one command, from the parsed options to the exit code. RunZadirCli answers usage
 * errors, version and help itself and hands the rest to TZadirCli::Run, which calls one method per
 * command. Commands that use a module pass through ChooseModule and OpenModule, and through
 * ReadModule where versions are needed; each of these returns zero or the code that ends the
 * command. On the way they fill one JSON object, FJson, which Finish prints with --json. A signal
 * does no more than set FSignal, so the waits and the steps between them have to ask Stopped().
 */
#include "cli/ZadirCli.h"

#include "cli/CliOptions.h"
#include "cli/CliProgress.h"
#include "common/OutsideText.h"
#include "common/ZadirProduct.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "files/ProgramFiles.h"
#include "firmware/FirmwareExport.h"
#include "firmware/VersionBlock.h"
#include "host/DataFolder.h"
#include "host/ModuleLocks.h"
#include "host/ShutdownSignals.h"
#include "log/KvoLog.h"
#include "session/ModuleSession.h"
#include "update/ModuleSurvey.h"
#include "update/TargetChoice.h"
#include "update/UpdateRun.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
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
// How long a module that outlasted a run's restart wait may still take to come back.
constexpr unsigned kLateReturnMs = 10000;
// The command line's own log file, beside the window's: two programs never write into one log.
const QString kCliLogFileName = QStringLiteral("vendrel-zadir-log.txt");

// The same words go into the plain text and the JSON document, so a change here also changes what
// scripts read.
QString ModeName(bool Bootloader) {
    return Bootloader ? QStringLiteral("bootloader") : QStringLiteral("application");
}

// A missing record or one without a valid version becomes JSON null, which a script can tell from
// a version string. VersionText says "not found" in the same case.
QJsonValue VersionValue(const TVersionInfo* Record) {
    return Record && Record->ValidVersion() ? QJsonValue(Record->VersionStr()) : QJsonValue();
}

// The switch has no default label, so a compiler can warn when an enumerator is added. What
// matches no returning case reads as "none".
QString BoardName(TPWMDACActive Board) {
    switch (Board) {
    case pwmApplication:
        return QStringLiteral("application");
    case pwmBootloader:
        return QStringLiteral("bootloader");
    case pwmNone:
        break;
    }
    return QStringLiteral("none");
}

QString VersionText(const TVersionInfo* Record) {
    return Record && Record->ValidVersion() ? Record->VersionStr() : QStringLiteral("not found");
}

// The keys come out in the order of ImageTargets. UpdateModule takes an empty list to mean that no
// target is chosen.
QStringList ChosenKeys(const std::array<bool, TargetCount>& Chosen) {
    QStringList Keys;
    for (TTarget Target : ImageTargets)
        if (Chosen[Target])
            Keys << QString::fromLatin1(TargetInfo(Target).Key);
    return Keys;
}

// One object serves one command: the serial number, the product name, the JSON object and the
// noted signal build up while it runs and are not reset in between.
class TZadirCli : public ISessionObserver {
public:
    TZadirCli(const TCliOptions& Options, const TCliIo& Io)
        : FOptions(Options), FIo(Io), FProgress(Io), FSession(*this, QStringLiteral("vendrel-zadir")) {}
    ~TZadirCli() override;
    int Run();

    // The session's events.
    void SessionLog(const QString& Line) override {
        Log(Line);
        Tell(Line);
    }
    // Goes to the log file alone, whereas SessionLog also prints its line on standard error.
    void SessionNote(const QString& Line) override { Log(Line); }
    void SessionAttachDetach(TSignalAttachedDetached Event, const QString& Product,
                             const QString& Serial) override;
    void SessionQueryAnswer(const TQueryDeviceResponse&) override {}
    void SessionOpenFailed(const QString& Product, const QString& Serial, const QString& Path) override;
    void SessionTransfer(const QString& Name, qint64 Received, qint64 Total) override {
        // Received is capped at Total, so 300 of 200 bytes shows 100 percent and not 150. With a
        // total of zero or less there is nothing to divide by, and the bar stays at 0. A negative
        // Received shows nothing.
        if (Received >= 0)
            FProgress.Show(QStringLiteral("Downloading ") + Name,
                           Total > 0 ? int(std::min(Received, Total) * 100 / Total) : 0);
    }

private:
    // Commands.
    int List();
    int Info();
    int Update();
    int UpdateModule();
    int Export();
    int Import();
    int Sync();

    // The module: chosen from the bus, locked, opened, read.
    int ChooseModule();
    int OpenModule();
    int ReadModule();
    // The database of the module's model (or of Model).
    int OpenDatabase(TVendrelDevice Model);
    TChoiceFacts ChoiceFacts(const TRecordsInUse& InUse) const {
        return FSession.ChoiceFacts(InUse, false, false);
    }
    // The outdated DSP and XMOS that the bundle-governed state leaves to the module's firmware.
    std::array<bool, TargetCount> ViaFirmware(const TRecordsInUse& InUse) const;
    // The targets of the module (the board's on a Durnic) whose state cannot be told, with why.
    QStringList UnknownTargets(const TChoiceFacts& Facts) const;
    // The model that import and sync work for.
    int ModelForDatabase(TVendrelDevice& Model);
    const TModuleRecords& Records() const { return FSession.State().Records; }
    bool InBootloader() const { return FSession.State().Bootloader; }

    // Restarts a module that runs its bootloader into its application and waits until it runs it.
    int StartApplication();
    // After a run that outlasted a restart: waits for the module and says where it stands.
    void AwaitLateReturn();
    // The question before a run; true for yes.
    bool Confirm(const TUpdateRun& Run);
    void OnSignal(int Signal);
    bool Stopped() const { return FSignal != 0; }

    // Output. Plain text carries the module's names and versions and the server's: it reaches the
    // terminal cleaned, while the JSON document keeps each value as it came, escaped.
    void Say(const QString& Text) {
        // With --json the plain text is dropped, so that standard output carries the document
        // alone.
        if (!FOptions.Json)
            FIo.Out(CleanOutsideText(Text) + QLatin1Char('\n'));
    }
    // This goes to standard error, so it is printed with --json as well and does not mix with the
    // document.
    void Tell(const QString& Text) { FProgress.Line(Text); }
    int Fail(int Code, const QString& Message);
    void Log(const QString& Line) { CliLog(Line); }
    int Finish(int Code);

    // Both are references: the options and the output functions must outlive this object, as they
    // do in RunZadirCli.
    const TCliOptions& FOptions;
    const TCliIo& FIo;
    TCliProgress FProgress;
    QJsonObject FJson;
    std::unique_ptr<TShutdownSignals> FSignals;
    // The number of the first signal, or zero while none has come. It is not reset, so once
    // Stopped() is true it stays true.
    int FSignal = 0;
    // True while a step runs that has to reach its end: the programming, a restart into the
    // application, or the wait for a late return. OnSignal still notes a signal then, but tells
    // the user that the work goes on.
    bool FProgramming = false;
    bool FToldStillRunning = false;

    // Set by ChooseModule. It stays empty when the only module on the bus carries no serial
    // number.
    QString FSerial;
    QString FProduct;
    // Why the module could not be opened, once the watcher has given up for a while.
    QString FOpenFailure;
    // Declared last and so destroyed first, while the members that its events write to, such as
    // FProgress and FOpenFailure, still exist.
    TModuleSession FSession;
};

TZadirCli::~TZadirCli() {
    // Clear also stops the ticker and drops the timeline pointer, so no tick can come while the
    // rest is taken down.
    FProgress.Clear();
    // The driver's threads end before what their handlers use.
    FSession.CloseDriver();
}

void TZadirCli::SessionAttachDetach(TSignalAttachedDetached Event, const QString& Name,
                                    const QString& Serial) {
    const QString Display = Name + (Serial.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(Serial));
    if (Event == sadAttached) {
        // Taken anew at each attach: List tells the mode by the product name, so a module that
        // restarts into its other mode can come back under another name.
        FProduct = Name;
        Log(Display + QStringLiteral(" connected"));
    } else if (!Name.isEmpty()) {
        Log(Display + QStringLiteral(" disconnected"));
    }
}

void TZadirCli::SessionOpenFailed(const QString& Name, const QString& Serial, const QString& Path) {
    // The text is only stored here. The wait in OpenModule ends as soon as it is no longer empty,
    // and OpenModule then reports it instead of the plain timeout.
    FOpenFailure = (Name.isEmpty() ? QStringLiteral("The module") : Name) +
                   QStringLiteral(" [%1]").arg(Serial) + QStringLiteral(" is on USB but cannot be opened") +
                   (Path.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(Path)) +
                   QStringLiteral(": no permission? install the udev rule %1 and plug it in again; in use? "
                                  "close the other program that holds it")
                       .arg(QLatin1String(ZadirUdevRuleName));
}

// Takes the bar down and puts the message into the log, onto standard error and, with --json, into
// the document. The code comes back unchanged, so that a caller can write "return Fail(...)".
int TZadirCli::Fail(int Code, const QString& Message) {
    FProgress.Clear();
    Log(Message);
    FIo.Err(QStringLiteral("vendrel-zadir: ") + CleanOutsideText(Message) + QLatin1Char('\n'));
    // The first error stays in the document. A later call still logs and prints its message.
    if (FOptions.Json && !FJson.contains(QLatin1String("error")))
        FJson[QStringLiteral("error")] = Message;
    return Code;
}

// Run returns through here on each of its paths, so that with --json the document appears exactly
// once and carries the exit code, after failures too.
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
    // The handler is set before a module is chosen or a folder touched, so that a signal is noted
    // from the start and each later step can ask Stopped().
    FSignals = std::make_unique<TShutdownSignals>();
    FSignals->SetHandler([this](int Signal) { OnSignal(Signal); });
    // A download ends at the signal itself: nothing is sent to the module before a transfer is over.
    FSession.SetTransferAbort([this] { return Stopped(); });
    if (FOptions.DelayMs)
        KDLL_SetCommandDelay(*FOptions.DelayMs);

    // Listing needs neither the data folder nor the log, so it ends before either is set up.
    if (FOptions.Command == TCliCommand::List)
        return Finish(List());
    // A run nobody can be asked about must be meant: said before anything else is done.
    if (FOptions.Command == TCliCommand::Update && !FOptions.Yes && !FIo.InTerminal)
        return Finish(
            Fail(ceUsage, QStringLiteral("update asks before it installs, and there is no terminal to "
                                         "ask on: add --yes")));

    // The folder is chosen before the log can be opened in it, which is why its notes are kept and
    // logged only further down.
    const TDataFolderChoice Folder = ChooseDataFolder();
    FSession.SetDataPath(Folder.Path);
    if (ProgramLog && !Folder.Path.isEmpty()) {
        // Every line carries the process: two command lines may drive two modules at once.
        ProgramLog->SetLineTag(QStringLiteral("[%1] ").arg(QCoreApplication::applicationPid()));
        ProgramLog->OpenLog(Folder.Path, kCliLogFileName);
    }
    for (const QString& Note : Folder.Notes)
        Log(Note);
    // A missing folder does not end the command by itself, so this does not go through Fail. An
    // export, for one, opens no database and can still do its work.
    if (Folder.Path.isEmpty())
        FIo.Err(QStringLiteral(
            "vendrel-zadir: no data folder: no firmware database, no downloads and no log file\n"));
    Log(QStringLiteral("vendrel-zadir %1").arg(QCoreApplication::arguments().mid(1).join(QLatin1Char(' '))));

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
    // List has returned further up, and None has nothing to do, so both labels leave the code at
    // ceSuccess.
    case TCliCommand::List:
    case TCliCommand::None:
        break;
    }
    return Finish(Code);
}

// Called with the signal's number. It only notes and reports the signal; the command ends later,
// when a wait or a step finds Stopped() true.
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
    // Set after the branch above, whose log line depends on no signal having been noted before.
    // The first signal stays: SIGINT followed by SIGTERM still gives 128 + 2 = 130 where the exit
    // code follows the signal.
    if (!FSignal)
        FSignal = Signal;
}

// --- list ------------------------------------------------------------------------------------

int TZadirCli::List() {
    QJsonArray Modules;
    // No lock is claimed for this, unlike in OpenModule, so the list can be asked for while
    // another program drives a module.
    const std::vector<TKvoListedModule> Listed = ListModules(ZadirVendorId, ZadirProductId);
    for (const TKvoListedModule& Module : Listed) {
        const QString Model = QString::fromLatin1(ModelName(ModelOfSerial(Module.SerialNumberString)));
        const QString Mode = ModeName(IsBootloaderProduct(Module.ProductString));
        // The dash keeps the columns of the plain text in place; the JSON document gets the empty
        // string as it is.
        const QString Serial =
            Module.SerialNumberString.isEmpty() ? QStringLiteral("-") : Module.SerialNumberString;
        // Negative widths pad on the right: a serial number of 8 characters gets 4 spaces. A
        // longer one than 12 is not cut and pushes the other columns along.
        Say(QStringLiteral("%1  %2  %3").arg(Serial, -12).arg(Model, -7).arg(Mode));
        Modules.append(QJsonObject{{"serial", Module.SerialNumberString},
                                   {"model", Model},
                                   {"mode", Mode},
                                   {"product", Module.ProductString},
                                   {"path", Module.Path}});
    }
    // An empty bus is a valid answer here: the command succeeds with an empty array, where
    // ChooseModule would end with ceNoModule.
    if (Listed.empty() && !FOptions.Json)
        FIo.Err(QStringLiteral("No ZADIR module found on USB\n"));
    FJson[QStringLiteral("modules")] = Modules;
    return ceSuccess;
}

// --- the module ------------------------------------------------------------------------------

int TZadirCli::ChooseModule() {
    // Looks at the whole list before deciding, because the messages below name all connected
    // modules and a serial number may occur twice. Nothing is claimed or opened here; success only
    // sets FSerial and FProduct.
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
    // Without --serial there must be exactly one module, as a guess between several could drive
    // the wrong one.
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
    // ceSuccess is zero, so the condition holds for a failure alone, whose code is passed on. The
    // commands below chain their steps in the same way.
    if (const int Code = ChooseModule())
        return Code;
    // The claim comes before the driver is opened, so a module held by another program is refused
    // without being touched.
    if (!FSession.Locks().Claim(FSerial))
        return Fail(ceNoModule, FSession.Locks().RefusalText(FSerial));
    FSession.KeepLock(FSerial);
    // Written as soon as the lock is held, so that a command that fails later still names its
    // module in the document.
    FJson[QStringLiteral("serial")] = FSerial;
    FJson[QStringLiteral("model")] = QString::fromLatin1(ModelName(ModelOfSerial(FSerial)));
    // Only this module, and only while its lock is ours. An empty serial number matches any module;
    // ChooseModule made sure there is only one.
    FSession.OpenDriver(FSerial);
    TKorvoUSBDriver* Driver = FSession.Driver();
    // Ends at whichever comes first: the module is attached, the session reports that it cannot be
    // opened, a signal arrives, or 5 s are over. The tests after it sort these out, and a signal
    // wins even over a module that has just attached.
    kvo::WaitMs(kAttachWaitMs,
                [&] { return Driver->DeviceAttached() || !FOpenFailure.isEmpty() || Stopped(); });
    if (Stopped())
        return ExitAfterSignal(FSignal);
    // An attached module counts, even if an open failure was noted earlier.
    if (!Driver->DeviceAttached())
        return Fail(
            ceNoModule,
            FOpenFailure.isEmpty()
                ? QStringLiteral("Module %1 did not open within %2 s").arg(FSerial).arg(kAttachWaitMs / 1000)
                : FOpenFailure);
    return ceSuccess;
}

int TZadirCli::ReadModule() {
    // What the survey reads is found afterwards in the session's state, where Records() and
    // InBootloader() look. Both mean something only after this step.
    const TSurvey Survey = FSession.Survey(kQueryAttempts, [this] { return Stopped(); });
    // The order of the tests matters: a survey cut short by a signal or an unplugged module may
    // lack its answer too, and would otherwise be reported as a module that did not answer.
    if (Stopped())
        return ExitAfterSignal(FSignal);
    if (!FSession.Driver()->DeviceAttached())
        return Fail(ceNoModule, QStringLiteral("Module %1 left the bus before it was read").arg(FSerial));
    if (!Survey.QueryAnswered)
        return Fail(
            ceFailed,
            QStringLiteral("Module %1 did not answer the query: %2").arg(FSerial, Survey.QueryFailure));
    if (!Survey.Versions)
        return Fail(ceFailed, QStringLiteral("failed to read firmware versions: ") + Survey.Versions.Reason);
    for (const QString& Line : VersionReadLines(Records()))
        Log(Line);
    // The versions above go to the log alone, but what the journal says of an unfinished run is
    // also told to the user. Info puts the same lines into its JSON document.
    for (const QString& Line : FSession.JournalLines()) {
        Log(Line);
        Tell(Line);
    }
    // Asked once more, so that a signal that came after the first test still ends the command
    // before anything is chosen or installed.
    return Stopped() ? ExitAfterSignal(FSignal) : ceSuccess;
}

// --- the database ----------------------------------------------------------------------------

int TZadirCli::OpenDatabase(TVendrelDevice Model) {
    // A folder that takes no database passes it on to the next choice, as in the window.
    try {
        // This must have succeeded before FSession.Database() is used: the commands dereference
        // that pointer without testing it.
        FSession.CreateDatabase();
    } catch (const std::exception& Error) {
        return Fail(ceNoFirmware, QString::fromUtf8(Error.what()));
    }
    if (!FSession.SetModel(Model))
        return Fail(ceNoFirmware,
                    QStringLiteral("no folder takes the %1 database").arg(QLatin1String(ModelName(Model))));
    return ceSuccess;
}

std::array<bool, TargetCount> TZadirCli::ViaFirmware(const TRecordsInUse& InUse) const {
    // All entries start false and stay so unless the state is bundle-governed. Then those targets
    // in external flash are marked whose database record is newer than the module's own.
    std::array<bool, TargetCount> Left{};
    if (!BundleGoverned(ChoiceFacts(InUse)))
        return Left;
    for (TTarget Target : ImageTargets)
        if (InExternalFlash(Target))
            Left[Target] = NewerVersion(InUse[Target], &Records()[Target]);
    return Left;
}

QStringList TZadirCli::UnknownTargets(const TChoiceFacts& Facts) const {
    QStringList Unknown;
    for (TTarget Target : ImageTargets) {
        // A Pelvar has no PWM DAC board. Without this test the missing board could make a module
        // that is otherwise current count as unknown.
        if (TargetInfo(Target).PwmDac && !Facts.Durnic)
            continue;
        const TTargetState State = TargetState(Target, Facts);
        if (State.Status == TTargetStatus::Unknown)
            Unknown << QStringLiteral("%1: %2").arg(QLatin1String(TargetInfo(Target).Name), State.Why);
    }
    return Unknown;
}

int TZadirCli::ModelForDatabase(TVendrelDevice& Model) {
    // The --model option wins and needs no module at all. Otherwise the serial number of a chosen
    // module tells the model; that module is neither locked nor opened, as only the database is
    // worked on.
    Model = FOptions.Model;
    if (Model != mdUnknown)
        return ceSuccess;
    // With no serial number given and none or several modules connected, the message below names
    // all three ways out, where ChooseModule would only speak of the bus.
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
    // The steps run from the cheapest to the longest, and the first that fails decides the exit
    // code: module, database folder, refresh, then reading the module.
    if (const int Code = OpenModule())
        return Code;
    if (const int Code = OpenDatabase(ModelOfSerial(FSerial)))
        return Code;
    FSession.RefreshDatabase();
    if (const int Code = ReadModule())
        return Code;

    // The table and the JSON document are both built from this one state and one set of database
    // records, so they cannot disagree with each other.
    const TModuleState& State = FSession.State();
    const TDatabaseInUse InUse = FSession.DatabaseInUse(FOptions.Local);
    const TChoiceFacts Facts = ChoiceFacts(InUse.Records);
    const std::array<bool, TargetCount> Chosen = AutomaticChoice(Facts);
    const std::array<bool, TargetCount> Left = ViaFirmware(InUse.Records);
    const bool Durnic = ModelOfSerial(FSerial) == mdDurnic;

    Say(QStringLiteral("Module:    %1 [%2]").arg(FProduct, FSerial));
    Say(QStringLiteral("Model:     %1").arg(QLatin1String(ModelName(ModelOfSerial(FSerial)))));
    QString Mode = ModeName(State.Bootloader);
    // The version holds its major number above the low byte and its minor number in it: 0x0102
    // prints as v1.2.
    if (State.Bootloader)
        Mode += QStringLiteral(" v%1.%2, %3")
                    .arg(State.BootloaderVersion >> 8)
                    .arg(State.BootloaderVersion & 0xFF)
                    .arg(State.ApplicationPresent ? QStringLiteral("application present")
                                                  : QStringLiteral("no application firmware"));
    Say(QStringLiteral("Mode:      %1").arg(Mode));
    if (Durnic)
        Say(QStringLiteral("PWM DAC:   %1").arg(BoardName(State.Board)));
    Say(QStringLiteral("Database:  %1").arg(InUse.Available() ? InUse.Origin : InUse.Missing));
    Say(QString());
    Say(QStringLiteral("%1  %2  %3  %4")
            .arg(QStringLiteral("Target"), -18)
            .arg(QStringLiteral("Module"), -12)
            .arg(QStringLiteral("Database"), -12)
            .arg(QStringLiteral("Update")));
    QJsonObject Module, Database, States;
    // Starts false without a database and can only fall from true to false: each target that the
    // module can have must be Current.
    bool UpToDate = InUse.Available();
    for (const TTargetInfo& Info : Targets) {
        const TVersionInfo* Offered = InUse.Records[Info.Target];
        const bool Absent = Info.PwmDac && !Durnic;
        const TTargetState TargetNow = TargetState(Info.Target, Facts);
        // The order of the cases decides. A target left to the firmware must be caught before the
        // last case, which would answer "yes" for any status but Current. The bundle gets neither
        // "yes" nor "no" of its own, and its cell stays empty unless one of the other cases
        // applies.
        QString Update;
        if (Absent)
            Update = QStringLiteral("-");
        else if (Info.Target != tgBundle && Chosen[Info.Target])
            Update = QStringLiteral("yes");
        else if (Left[Info.Target])
            Update = QStringLiteral("via firmware");
        else if (TargetNow.Status == TTargetStatus::Unknown)
            Update = QStringLiteral("unknown: ") + TargetNow.Why;
        else if (TargetNow.Status == TTargetStatus::InBetween)
            Update = QStringLiteral("in between: ") + TargetNow.Why;
        else if (Info.Target != tgBundle)
            Update =
                TargetNow.Status == TTargetStatus::Current ? QStringLiteral("no") : QStringLiteral("yes");
        // trimmed() takes away the blanks that an empty last cell leaves at the end of the line.
        Say(QStringLiteral("%1  %2  %3  %4")
                .arg(QLatin1String(Info.Title), -18)
                .arg(VersionText(&State.Records[Info.Target]), -12)
                .arg(InUse.Available() ? VersionText(Offered) : QStringLiteral("unknown"), -12)
                .arg(Update)
                .trimmed());
        Module[QLatin1String(Info.Key)] = VersionValue(&State.Records[Info.Target]);
        Database[QLatin1String(Info.Key)] = VersionValue(Offered);
        // A target of the board that a Pelvar lacks keeps its keys under the versions, but has no
        // entry among the states and does not count against UpToDate.
        if (Absent)
            continue;
        QJsonObject Entry{{"status", QString::fromLatin1(TargetStatusKey(TargetNow.Status))}};
        if (!TargetNow.Why.isEmpty())
            Entry[QStringLiteral("why")] = TargetNow.Why;
        States[QLatin1String(Info.Key)] = Entry;
        UpToDate = UpToDate && TargetNow.Status == TTargetStatus::Current;
    }
    FJson[QStringLiteral("product")] = FProduct;
    FJson[QStringLiteral("mode")] = ModeName(State.Bootloader);
    FJson[QStringLiteral("applicationPresent")] = State.ApplicationPresent;
    if (Durnic)
        FJson[QStringLiteral("board")] = BoardName(State.Board);
    FJson[QStringLiteral("module")] = Module;
    QJsonObject DatabaseJson{{"origin", !InUse.Available() ? QStringLiteral("none")
                                        : InUse.Online     ? QStringLiteral("online")
                                                           : QStringLiteral("local")},
                             {"originText", InUse.Origin},
                             {"versions", Database}};
    if (!InUse.Available())
        DatabaseJson[QStringLiteral("missing")] = InUse.Missing;
    FJson[QStringLiteral("database")] = DatabaseJson;
    FJson[QStringLiteral("states")] = States;
    // A module in its bootloader is not reported as up to date even when each of its targets is
    // Current, since it does not run its application.
    FJson[QStringLiteral("upToDate")] = UpToDate && !State.Bootloader;
    if (State.Journal)
        FJson[QStringLiteral("unfinishedRun")] = FSession.JournalLines().join(QStringLiteral(". "));
    // This comes from the same AutomaticChoice that update uses when no targets are given, so with
    // equal facts it shows what an update would install.
    FJson[QStringLiteral("automaticChoice")] = QJsonArray::fromStringList(ChosenKeys(Chosen));
    FJson[QStringLiteral("viaFirmware")] = QJsonArray::fromStringList(ChosenKeys(Left));
    // Nothing is known to be current without a database: a script must not read that as up to date.
    if (!InUse.Available())
        return Fail(ceNoFirmware, QStringLiteral("No firmware database available: ") + InUse.Missing);
    return ceSuccess;
}

// --- update ----------------------------------------------------------------------------------

int TZadirCli::Update() {
    // Each return of UpdateModule leads back here, so the help document is handled in one place
    // whatever the outcome was.
    const int Code = UpdateModule();
    // A signal during the programming was for after the run: its outcome stands, and nothing more is
    // fetched.
    if (Stopped())
        return Code;
    // The help document comes once the run is over, or once no run follows: the run never waits for it.
    FSession.FetchDeferredHelp();
    // No signal had come before the fetch, so one that is found now arrived during it.
    if (!Stopped())
        return Code;
    // A signal during it ends that download alone: a run that reached the module keeps its outcome.
    const QString Line =
        QStringLiteral("Help document not fetched: stopped by %1").arg(TShutdownSignals::SignalName(FSignal));
    Log(Line);
    Tell(Line);
    // A missing "sent" converts to false. So for a module that had nothing to install, SIGINT
    // during this download gives 130, while a run that was programmed successfully still ends with
    // 0.
    return FJson.value(QStringLiteral("sent")).toBool() ? Code : ExitAfterSignal(FSignal);
}

int TZadirCli::UpdateModule() {
    if (const int Code = OpenModule())
        return Code;
    const bool Durnic = ModelOfSerial(FSerial) == mdDurnic;
    // Explicit targets are held against the model before the database is refreshed, so a request
    // that cannot be met costs no download.
    if (FOptions.Targets && !Durnic)
        for (TTarget Target : ImageTargets)
            if ((*FOptions.Targets)[Target] && TargetInfo(Target).PwmDac)
                return Fail(
                    ceUsage,
                    QStringLiteral("module %1 is a Pelvar and has no PWM DAC board: %2 cannot be installed")
                        .arg(FSerial, QLatin1String(TargetInfo(Target).Key)));
    if (const int Code = OpenDatabase(ModelOfSerial(FSerial)))
        return Code;
    FSession.RefreshDatabase(THelpFetch::Deferred);
    if (const int Code = ReadModule())
        return Code;

    const TDatabaseInUse InUse = FSession.DatabaseInUse(FOptions.Local);
    if (!InUse.Available())
        return Fail(ceNoFirmware, QStringLiteral("No firmware database available: ") + InUse.Missing);
    const TChoiceFacts Facts = ChoiceFacts(InUse.Records);
    const std::array<bool, TargetCount> Chosen =
        FOptions.Targets ? *FOptions.Targets : AutomaticChoice(Facts);
    // As in the window: a bootloader with a current bundle leaves the DSP and the XMOS to the
    // module's firmware, and nobody chooses them.
    const std::array<bool, TargetCount> Left = ViaFirmware(InUse.Records);
    const bool Governed = BundleGoverned(Facts);
    // One such target refuses the whole request, even when the other chosen ones could be
    // installed, so that the user does not get less than was asked for without noticing.
    if (FOptions.Targets && Governed)
        for (TTarget Target : ImageTargets)
            if (InExternalFlash(Target) && Chosen[Target])
                return Fail(ceUsage,
                            QStringLiteral("module %1 runs its bootloader with a current bundle: its %2 is "
                                           "left to its firmware (update via firmware)")
                                .arg(FSerial, QLatin1String(TargetInfo(Target).Name)));
    // Written before anything can go wrong with the run, so that a cancelled or failed update
    // still shows what it would have installed and from which database.
    FJson[QStringLiteral("targets")] = QJsonArray::fromStringList(ChosenKeys(Chosen));
    FJson[QStringLiteral("database")] = InUse.Online ? QStringLiteral("online") : QStringLiteral("local");
    // Has to stand before the next test, which an empty choice meets as well and which can end in
    // "up-to-date".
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
    // The automatic choice can be empty for two reasons: all is current, or a state cannot be
    // told. Only the first may end in success, so the unknown targets are looked for first.
    if (ChosenKeys(Chosen).isEmpty()) {
        // What cannot be read is not up to date either.
        const QStringList Unknown = UnknownTargets(Facts);
        if (!Unknown.isEmpty()) {
            FJson[QStringLiteral("outcome")] = QStringLiteral("unknown");
            FJson[QStringLiteral("sent")] = false;
            return Fail(ceFailed, QStringLiteral("Cannot tell whether module %1 is up to date: %2")
                                      .arg(FSerial, Unknown.join(QStringLiteral("; "))));
        }
        // Nothing to install, but a module left in its bootloader is no module ready for use.
        if (InBootloader()) {
            // The restart comes before the outcome is written: "up-to-date" and the success code
            // are given only once the application runs.
            if (const int Code = StartApplication())
                return Code;
            FJson[QStringLiteral("restarted")] = true;
        }
        FJson[QStringLiteral("outcome")] = QStringLiteral("up-to-date");
        Say(QStringLiteral("Nothing to update: module %1 carries the firmware of the %2")
                .arg(FSerial, InUse.Origin));
        return ceSuccess;
    }

    // Declared before Run, which is handed a reference to it, and so destroyed after it. The
    // progress follows the run's timeline, so each way out below clears the progress before Run
    // goes.
    TCliRunObserver Observer(FProgress);
    TUpdateRun Run(MakeUpdatePlan(*FSession.Database(), InUse.Records, Chosen, FSerial), *FSession.Database(),
                   FSession.BlockRecords(), Observer);
    // Reports the end of a run twice, as plain lines and as fields of the document. RunOutcomeText
    // separates its lines with carriage returns (0x0D), hence the split.
    const auto Outcome = [&](const TRunOutcome& Ended, const QString& Word) {
        FProgress.Clear();
        const QStringList Lines =
            RunOutcomeText(Ended, Run.Summary(), false).split(QChar(0x0D), Qt::SkipEmptyParts);
        for (const QString& Line : Lines)
            Say(Line);
        FJson[QStringLiteral("outcome")] = Word;
        if (!Ended.Cause.isEmpty())
            FJson[QStringLiteral("cause")] = Ended.Cause;
        // The first line, the cause and the next step stand around the summary.
        const qsizetype First = Ended.Cause.isEmpty() ? 1 : 2;
        const qsizetype Last = Ended.Failure ? Lines.size() - 1 : Lines.size();
        FJson[QStringLiteral("summary")] = QJsonArray::fromStringList(Lines.mid(First, Last - First));
        if (Ended.Failure)
            FJson[QStringLiteral("next-step")] = Lines.last();
    };
    FSession.SetRunActive(true);
    // Covers the early returns below. After the programming the flag is cleared by hand, sooner
    // than the guard would, and the guard then only repeats the same value.
    const auto RunOver = qScopeGuard([this] { FSession.SetRunActive(false); });
    // For the time before the first command alone, since it states that nothing was sent. It hands
    // back the code it is given, so that the caller can return it directly.
    const auto Cancelled = [this](int Code) {
        FProgress.Clear();
        Log(QStringLiteral("Update cancelled: nothing was sent to the module"));
        Tell(QStringLiteral("Update cancelled: nothing was sent to the module"));
        FJson[QStringLiteral("outcome")] = QStringLiteral("cancelled");
        FJson[QStringLiteral("sent")] = false;
        return Code;
    };
    // Prepare runs before anything is sent, so its failure ends with ceNoFirmware and not with
    // ceFailed, and "sent" is false either way.
    if (const TRunOutcome Prepared = Run.Prepare(); !Prepared) {
        // A download ended by a signal is no failure of the server.
        if (Prepared.Cancelled || Stopped())
            return Cancelled(ExitAfterSignal(FSignal));
        Outcome(Prepared, QStringLiteral("failed"));
        FJson[QStringLiteral("sent")] = false;
        return ceNoFirmware;
    }
    // With --yes no question is put. A false answer from Confirm can mean a typed no, the end of
    // the input, a signal or a module that has gone. The tests below take out the signal first and
    // the missing module next, so that what remains at !Agreed is a refusal.
    const bool Agreed = FOptions.Yes || (!Stopped() && Confirm(Run));
    if (Stopped())
        return Cancelled(ExitAfterSignal(FSignal));
    // The downloads and the question waited with events processed: the module may have gone or
    // been replaced meanwhile.
    TKorvoUSBDriver* Driver = FSession.Driver();
    if (!Driver->DeviceAttached() || Driver->AttachedProductSerialNumber() != FSerial) {
        // Called for its message and its JSON fields. The return value is not needed, because Fail
        // gives the same code and adds the error.
        Cancelled(ceNoModule);
        return Fail(ceNoModule,
                    QStringLiteral("Module %1 is gone or was replaced: nothing was sent to it").arg(FSerial));
    }
    if (!Agreed)
        return Cancelled(ceFailed);
    // A signal is read by the event loop, which nothing ran since the last download with --yes (the
    // images were checked and parsed meanwhile): one that came is honoured before the first command.
    QCoreApplication::processEvents();
    if (Stopped())
        return Cancelled(ExitAfterSignal(FSignal));
    // Set before the first command goes out. From here on the exit code is that of the run, and a
    // signal during the later help download no longer replaces it in Update.
    FJson[QStringLiteral("sent")] = true;
    FProgramming = true;
    const TRunOutcome Ended = FSession.Program(Run);
    const bool Succeeded = Ended.Succeeded;
    FProgramming = false;
    // The run is over: what the module does from now on is taken in as outside a run.
    FSession.SetRunActive(false);
    Log(Succeeded ? QStringLiteral("Update completed successfully") : QStringLiteral("Update failed"));
    Outcome(Ended, Succeeded ? QStringLiteral("success") : QStringLiteral("failed"));
    // Waiting for the module does not alter the result: the exit code below still tells how the
    // run itself ended, even if the module comes back.
    if (Ended.RestartOutlasted())
        AwaitLateReturn();
    return Succeeded ? ceSuccess : ceFailed;
}

void TZadirCli::AwaitLateReturn() {
    TKorvoUSBDriver* Driver = FSession.Driver();
    Tell(QStringLiteral("Waiting for module %1 to come back...").arg(FSerial));
    // Neither the wait nor the survey below asks Stopped(), so a signal does not shorten them.
    // With this set, the user is told to leave the module plugged in meanwhile.
    FProgramming = true;
    kvo::WaitMs(kLateReturnMs, [Driver] { return Driver->DeviceAttached(); });
    // Read as any module is: the session tells the user that the next run continues from there.
    const bool Answered = Driver->DeviceAttached() && FSession.Survey().QueryAnswered;
    FProgramming = false;
    // In this case only the document is filled, as the session has already told the user to go on
    // with another run. The other two cases get their line below.
    if (Answered && InBootloader()) {
        FJson[QStringLiteral("next")] = QStringLiteral("update-again");
        return;
    }
    Tell(Answered ? QStringLiteral("Module %1 is back and runs its application").arg(FSerial)
                  : QStringLiteral("Module %1 is not back: once it is, run the update again").arg(FSerial));
}

int TZadirCli::StartApplication() {
    Tell(QStringLiteral("Module %1 runs its bootloader: starting its application").arg(FSerial));
    // Like the run's own restarts, this one finishes whatever signal comes meanwhile.
    FProgramming = true;
    const TCheckResult Started = FSession.StartApplication();
    FProgramming = false;
    // Only the result of the restart counts here. A signal that came meanwhile is noted, and
    // Update then skips the help document but keeps this code.
    if (!Started)
        return Fail(ceFailed, Started.Reason);
    Log(QStringLiteral("Module %1 runs its application").arg(FSerial));
    return ceSuccess;
}

bool TZadirCli::Confirm(const TUpdateRun& Run) {
    // The bar goes first, so that the ticker cannot draw over the question. The question itself is
    // written to standard error, which keeps standard output free for the document.
    FProgress.Clear();
    FIo.Err(QStringLiteral("Install this firmware on module %1?\n").arg(CleanOutsideText(FSerial)));
    for (const QString& Line : RunQuestionLines(Run, Records(), InBootloader()))
        FIo.Err(QStringLiteral("  ") + CleanOutsideText(Line) + QLatin1Char('\n'));
    FIo.Err(QStringLiteral("Install? [y/N] "));
    QByteArray Answer;
    bool Ended = false;
    // A notifier instead of a blocking read keeps the event loop running, so that a signal or an
    // unplugged module is noticed while the question is open.
    QSocketNotifier Input(FIo.InFd, QSocketNotifier::Read);
    QObject::connect(&Input, &QSocketNotifier::activated, [&] {
        char Buffer[256];
        const ssize_t Got = read(FIo.InFd, Buffer, sizeof Buffer);
        // Zero is the end of the input and a negative value an error: both end the question. The
        // notifier is switched off, since a descriptor at its end stays readable and would fire
        // again and again.
        if (Got <= 0) {
            Ended = true;
            Input.setEnabled(false);
            return;
        }
        // An answer may come in pieces, so they are gathered until one of them brings the line
        // end.
        Answer.append(Buffer, Got);
        Ended = Answer.contains('\n');
    });
    const QString Serial = FSerial;
    // Unplugged, replaced or stopped while the question is open: nothing is sent.
    const auto Gone = [&] {
        const TKorvoUSBDriver* Driver = FSession.Driver();
        return Stopped() || !Driver->DeviceAttached() || Driver->AttachedProductSerialNumber() != Serial;
    };
    // Gone() is looked at again at least every 200 ms, and the loop goes on until the input has
    // ended or there is no longer a module to ask about.
    while (!Ended && !Gone())
        kvo::WaitMs(200, [&] { return Ended || Gone(); });
    // Without an answer the cursor still stands behind the prompt, and the next message would
    // begin there.
    if (!Ended)
        FIo.Err(QStringLiteral("\n"));
    // Only the first line counts, without its surrounding blanks and in lower case: " YES " is
    // taken as "yes". An empty line is no consent, as the capital N in the prompt says.
    const QString Word = QString::fromLocal8Bit(Answer).section(QLatin1Char('\n'), 0, 0).trimmed().toLower();
    // Gone() is asked a last time, so that a yes typed just as the module was pulled out does not
    // count.
    return Ended && !Gone() && (Word == QLatin1String("y") || Word == QLatin1String("yes"));
}

// --- export, import, sync --------------------------------------------------------------------

int TZadirCli::Export() {
    const TTarget Target = FOptions.ExportTarget;
    const QString Words = QString::fromLatin1(TargetInfo(Target).Name);
    // Told before the module is claimed: nothing is read for a file that will not be written.
    const TChosenDestination Destination = CheckChosenDestination(FOptions.File);
    if (!Destination.Result)
        return Fail(ceUsage,
                    QStringLiteral("Failed to export %1 firmware! %2").arg(Words, Destination.Result.Reason));
    if (Destination.Exists && !FOptions.Force)
        return Fail(ceUsage, QStringLiteral("%1 exists: --force replaces it").arg(FOptions.File));
    if (const int Code = OpenModule())
        return Code;
    // The callback shows the progress and also steers the export: once a signal has come it
    // returns false, which asks the export to stop.
    const TCheckResult Exported = ExportTargetFirmware(
        Target, FOptions.File, [this, &Words](uint32_t Address, const TTargetArea& Area) {
            // The share of the area that lies behind Address: with First 0x1000 and Last 0x3000,
            // address 0x2000 gives 0.5 and shows 50. The subtraction comes before the division, so
            // Address may not lie below First, and Last must differ from it.
            const double Share = double(Address - Area.First) / double(Area.Last - Area.First);
            FProgress.Show(QStringLiteral("Exporting the %1 firmware").arg(Words), int(Share * 100));
            return !Stopped();
        });
    FProgress.Clear();
    FJson[QStringLiteral("target")] = QString::fromLatin1(TargetInfo(Target).Key);
    FJson[QStringLiteral("file")] = FOptions.File;
    // The result decides and not the signal: an export that was completed although a signal came
    // still counts as a success.
    if (!Exported) {
        Log(QStringLiteral("Export of the %1 firmware failed: %2").arg(Words, Exported.Reason));
        Fail(ceFailed, QStringLiteral("Failed to export %1 firmware! %2").arg(Words, Exported.Reason));
        // The code returned by Fail is set aside, because an export ended by a signal reports 128
        // + the signal. Message and JSON error are written in both cases.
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
    // The local database is read first, so the import adds to what is there.
    FSession.RefreshDatabase();
    // A signal may have cut the refresh short, so it is asked for before the import changes the
    // local database.
    if (Stopped())
        return ExitAfterSignal(FSignal);
    TUpdateFirwmareVersion::TImportResult Import;
    // An import can fail in two ways: by an exception, whose text is reported as it is, or by a
    // result whose letter belongs to no target, which is handled below.
    try {
        Import = FSession.Database()->ImportFirmwareHexfile(FOptions.File);
    } catch (const std::exception& Error) {
        return Fail(ceFailed, QString::fromUtf8(Error.what()));
    }
    const std::optional<TTarget> Imported = TargetOfLetter(Import.Letter);
    if (!Imported) {
        const QString Refusal = Import.Result.Reason;
        if (!Refusal.isEmpty())
            Log(QStringLiteral("Import refused: ") + Refusal);
        return Fail(ceFailed, QStringLiteral("Unable to import file (not a valid firmware-file)!") +
                                  (Refusal.isEmpty() ? QString() : QStringLiteral(" ") + Refusal));
    }
    FJson[QStringLiteral("target")] = QString::fromLatin1(TargetInfo(*Imported).Key);
    // The bundle returns before LocalRecord is asked, so its document names the target without a
    // version.
    if (*Imported == tgBundle)
        return ceSuccess;
    // Read back from the local database after the import, so the line names the version that the
    // database now holds.
    const QString Version = FSession.Database()->LocalRecord(*Imported)->VersionStr();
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
    // These three gather the result of the check and of each exception that means failure, so that
    // a single report below serves them all.
    bool Synced = false;
    bool FetchFailed = false;
    QString Why;
    // Handlers are tried from top to bottom, so the one for std::exception has to stay last: ahead
    // of the others it could take a cancelled transfer for a failure.
    try {
        const TCheckResult Sync = FSession.Database()->CheckLatestSoftwareVersion(true);
        Synced = Sync.Ok;
        Why = Sync.Reason;
        FetchFailed = Sync.Kind == ufDownload;
    } catch (const ETransferCancelledError& Error) {
        // Stopped by a signal: nothing replaced the local database, and that is no failure to report.
        Log(QString::fromUtf8(Error.what()));
        Log(QStringLiteral("Sync cancelled"));
        // FSignal is set when a signal caused this, because the abort test that Run gave to the
        // session is Stopped() itself. SIGINT ends in 130, with no error in the document.
        return ExitAfterSignal(FSignal);
    } catch (const ENetworkTransferError& Error) {
        Why = QString::fromUtf8(Error.what());
        FetchFailed = true;
    } catch (const EDownloadRefusedError& Error) {
        Why = QString::fromUtf8(Error.what());
        FetchFailed = true;
    } catch (const std::exception& Error) {
        Why = QString::fromUtf8(Error.what());
    }
    // Logged before the result is looked at, so that refusals are on record after a successful
    // sync too.
    for (const QString& Refusal : FSession.Database()->LastRefusals())
        Log(Refusal);
    if (!Synced) {
        Log(QStringLiteral("Failed to sync local update database"));
        // A fetch that failed ends with ceNoFirmware, so that a script can tell it from other
        // failures of the sync, which end with ceFailed.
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
    // The call can succeed and still report zero columns, so that case falls back to 80 just like
    // a failed call.
    return ioctl(Fd, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0 ? Size.ws_col : 80;
}

} // namespace

TCliIo StandardCliIo() {
    TCliIo Io;
    Io.Out = [](const QString& Text) {
        const QByteArray Bytes = Text.toLocal8Bit();
        std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stdout);
        // Output into a pipe or a file is buffered in blocks; flushing hands each text on at once.
        std::fflush(stdout);
    };
    Io.Err = [](const QString& Text) {
        const QByteArray Bytes = Text.toLocal8Bit();
        std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stderr);
        std::fflush(stderr);
    };
    Io.ErrTerminal = isatty(STDERR_FILENO) == 1;
    // Measured once at the start. A terminal resized later keeps this value, and Draw goes on
    // cutting the bar to it.
    Io.ErrColumns = Io.ErrTerminal ? TerminalColumns(STDERR_FILENO) : 80;
    Io.InTerminal = isatty(STDIN_FILENO) == 1;
    Io.InFd = STDIN_FILENO;
    return Io;
}

int RunZadirCli(const QStringList& Arguments, const TCliIo& Io) {
    const TCliParse Parse = ParseCliArguments(Arguments);
    // Refers into Parse, which lives until this function returns and therefore outlives the
    // TZadirCli that keeps the reference.
    const TCliOptions& Options = Parse.Options;
    if (!Parse.Error.isEmpty()) {
        Io.Err(QStringLiteral("vendrel-zadir: %1\nTry \"vendrel-zadir --help\".\n").arg(Parse.Error));
        // A script that asked for JSON gets its document, with the error, here too.
        if (Arguments.contains(QStringLiteral("--json"))) {
            // The option is looked for in the raw arguments, as parsing may have stopped at the
            // error before it got to --json.
            QJsonObject Document{{"error", Parse.Error}, {"exitCode", int(ceUsage)}};
            if (Options.Command != TCliCommand::None)
                Document[QStringLiteral("command")] = CliCommandName(Options.Command);
            Io.Out(QString::fromUtf8(QJsonDocument(Document).toJson()));
        }
        return ceUsage;
    }
    // Version and help are answered before a TZadirCli exists, so no module, folder or log is
    // touched. When both are given, the version wins.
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
    // Paired with hid_exit below; all use of the modules has to lie between the two calls.
    hid_init();
    int Result = 0;
    {
        TProgramLogScope ProgramLog;
        // The temporary TCliIo lives until the call has returned, which is as long as the
        // references to it are used. By the time the block closes, the TZadirCli and its driver
        // are gone, then the log scope ends, and only after that is the HID library shut down.
        Result = RunZadirCli(QCoreApplication::arguments().mid(1), StandardCliIo());
    }
    hid_exit();
    return Result;
}
