#include "update/UpdateRun.h"

#include "database/SizeLimits.h"
#include "device/KorvoCommands.h"
#include "device/KvoWait.h"
#include "device/PwmDacCommands.h"
#include "files/ProgramFiles.h"
#include "firmware/HexLine.h"
#include "firmware/HexStreaming.h"
#include "update/ModuleSurvey.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

constexpr unsigned kBootloaderAttachMs = 5000;
constexpr unsigned kDeviceWaitMs = 10000;
// How long after a command's time-out the detach of a module that left shows at the latest: the
// watcher looks at the bus every 250 ms.
constexpr unsigned kDetachShowsMs = 750;
// How a failure names a module that left the bus under a command.
constexpr const char* ModuleLeftWords = "the module left the USB bus";

// "controller", "PWMDAC DSP": how the log names a target.
QLatin1String NameOf(TTarget Target) {
    return QLatin1String(TargetInfo(Target).Name);
}

QString Quoted(const QString& Text) {
    return '"' + Text + '"';
}

bool ModuleAttached() {
    return ActiveDriver && ActiveDriver->DeviceAttached();
}

int AttachCount() {
    return ActiveDriver ? ActiveDriver->AttachCount() : 0;
}

} // namespace

bool ResetModule(QString& ResultStr) {
    const bool Ok = KDLL_ResetDevice(true, ResultStr);
    kvo::SleepSteps(101, 10);
    return Ok;
}

TUpdateRun::TUpdateRun(TUpdatePlan Plan, TUpdateFirwmareVersion& Database,
                       const TDeviceVersionRecords& DeviceRecords, IUpdateRunObserver& Observer)
    : FPlan(std::move(Plan)), FDatabase(Database), FDeviceRecords(DeviceRecords), FObserver(Observer),
      FFirstApplicationFlashPage(FirstApplicationPageSize, 0) {
    // Board images exist only behind a Durnic module.
    if (FPlan.Model != mdDurnic)
        for (TTarget Target : ImageTargets)
            if (TargetInfo(Target).PwmDac)
                FPlan.Targets[Target].Chosen = false;
}

TCheckResult TUpdateRun::CheckImage(TTarget Target) const {
    const QString Path = ImagePath(Target);
    const std::optional<THexTargetKind> Kind = TargetInfo(Target).ImageKind;
    if (Path.isEmpty() || !Kind)
        return TCheckResult::Failure(QStringLiteral("No firmware file for the %1").arg(NameOf(Target)));
    return CheckHexImage(Path, *Kind);
}

QString TUpdateRun::ImagePath(TTarget Target) const {
    const std::optional<TVersionInfo>& Record = FPlan.Targets[Target].Record;
    const QString Name = Record ? Record->FullFilename() : QString();
    return Name.isEmpty() ? QString() : FPlan.ImageFolder + Name;
}

void TUpdateRun::NameModuleLeft() {
    const QString Raw = QLatin1String(CommandTimeoutText);
    if (!FLastReason.contains(Raw) || FLastReason.startsWith(QLatin1String(ModuleLeftWords)))
        return;
    // The watcher finds a module gone at its next look at the bus, a moment after the command gave up.
    kvo::WaitMs(kDetachShowsMs, [] { return !ModuleAttached(); });
    if (ModuleAttached())
        return;
    FLastReason = QStringLiteral("%1 (%2)").arg(QLatin1String(ModuleLeftWords), FLastReason);
    Log("Reason: " + FLastReason);
}

void TUpdateRun::Fail(const QString& SummaryLine) {
    if (FActive && FFailureCause.isEmpty())
        NameModuleLeft();
    if (FActive) {
        if (FFailureCause.isEmpty()) {
            const QString Why = FLastReason.isEmpty() ? SummaryLine : FLastReason;
            const int Stage = FTimeline.Current();
            const QString Subject = Stage >= 0 ? FTimeline.Stages()[size_t(Stage)].Subject : QString();
            FFailureCause = PlainCause(Subject.isEmpty() ? Why : Subject + ": " + Why);
        }
        FActive = false;
        FFailureResult = FLastResult;
        FObserver.RunFailed();
    }
    if (!SummaryLine.isEmpty()) {
        FSummary.Add(SummaryLine);
        Log(SummaryLine);
    }
}

void TUpdateRun::Summarize(const QString& Line) {
    FSummary.Add(Line);
    Log(Line);
}

void TUpdateRun::Reason(const QString& Text) {
    // A reason is one line: the summary joins its lines with carriage returns.
    FLastReason = Text.simplified();
    if (!FLastReason.isEmpty())
        Log("Reason: " + FLastReason);
}

QString TUpdateRun::CommandReason() const {
    if (!ActiveDriver)
        return QStringLiteral("!USB not initialised");
    const QString Text = ActiveDriver->LastCommandExecutedResultStr();
    return Text.isEmpty() ? QStringLiteral("the module's answer was not as expected") : Text;
}

// --- The run -----------------------------------------------------------------------------------

bool TUpdateRun::Prepare() {
    FActive = true;
    FSummary.Clear();
    FLastResult = ufNoFailure;
    FLastReason.clear();
    FFailureCause.clear();
    if (!DownloadNeccesaryFirmware()) {
        FLastResult = ufDownload;
        Fail(UpdateResultText(ufDownload));
        for (const QString& Line : FDownloadFailures)
            FSummary.Add(Line);
        return false;
    }
    if (!CheckImages())
        return false;
    for (TTarget T : ImageTargets)
        FImageCounts[T] = FPlan.Chosen(T) ? CountImage(ImagePath(T)) : TImageCount();
    return true;
}

bool TUpdateRun::Program() {
    if (!FActive)
        return false;
    if (ReadyForFirstCommand() && ReadModuleState()) {
        FTimeline.SetStages(PlanStages(FInBootloader, &FStageKeys));
        RunSteps();
    }
    // Only a module still away at the end is restarting; one that is back answered for itself.
    FRestartOutlasted = FRestartOutlasted && !FActive && !ModuleAttached();
    // What to do next, as the last line of the summary.
    if (FRestartOutlasted)
        FSummary.Add(
            QStringLiteral("The module was still restarting when the wait for it ended: once it is back, "
                           "update again, and the update continues from there"));
    FTimeline.Finish();
    FObserver.RunStage(FTimeline);
    return FActive;
}

bool TUpdateRun::ReadyForFirstCommand() {
    if (!FBeforeFirstCommand)
        return true;
    const TCheckResult Ready = FBeforeFirstCommand();
    if (Ready)
        return true;
    FLastResult = ufBootloaderSwitch;
    Reason(Ready.Reason);
    Fail("Update FAILED before its first command: " + FLastReason);
    Log("Nothing was sent to the module");
    return false;
}

// --- Where the run stands ------------------------------------------------------------------------

namespace {

// What a command costs beyond the pause before it: the request out and the answer back, a USB
// frame each.
constexpr unsigned kAnswerMs = 2;
// The board's commands go through the module, which waits for the board's own answer.
constexpr unsigned kBoardAnswerMs = 6;
constexpr unsigned kBootloaderSwitchMs = 3000;
constexpr unsigned kControllerEraseMs = 1500;
constexpr unsigned kExternalEraseMs = 2000;
constexpr unsigned kBoardPrepareMs = 2500;
constexpr unsigned kBundleMs = 1000;
constexpr unsigned kRestartMs = 3000;
constexpr unsigned kCheckMs = 1000;

} // namespace

TUpdateRun::TImageCount TUpdateRun::CountImage(const QString& Path) {
    // The image passed its check already: every line is a whole record.
    TImageCount Count;
    const TFileContent File = ReadProgramFile(Path, MaxFirmwareImageSize);
    TOperandArray Buffer(HexLineBufferSize);
    for (const QByteArray& Line : File.Data.split('\n')) {
        int Bytes = 0;
        int Offset = 0;
        THexRecord Record;
        if (!ConvertHexStringToByteArray(Line.constData(), int(Line.size()), Buffer, Bytes) || Bytes == 0)
            continue;
        ++Count.Lines;
        if (TakeHexRecord(Buffer, Bytes, Offset, Record) == THexRecordStatus::Ok && Record.Type == hrData)
            Count.DataBytes += Record.Length;
    }
    return Count;
}

std::vector<TRunStage> TUpdateRun::PlanStages(bool InBootloader, std::vector<TStageKey>* Keys) const {
    std::vector<TRunStage> Stages;
    std::vector<TStageKey> Order;
    const auto Add = [&](TStageKind Kind, TTarget Target, const QString& Subject, const QString& Label,
                         unsigned EstimateMs, bool Programming = false) {
        Stages.push_back({Subject, Label, EstimateMs, Programming});
        Order.push_back({Kind, Target});
    };
    const unsigned Pause = unsigned(kDeviceWaitMs * kvo::PauseScale());
    const QString PauseWords = DurationWords(Pause);
    // One write and one read back for each packet of the module's own memories, and for each line
    // of an image for the board.
    const auto Lines = [this](TTarget Target, unsigned PerCommandMs) {
        const TImageCount& Count = FImageCounts[Target];
        const int Commands =
            TargetInfo(Target).PwmDac ? Count.Lines : (Count.DataBytes + HexPacketSize - 1) / HexPacketSize;
        return unsigned(2 * Commands) * (CommandDelayMs + PerCommandMs);
    };
    const auto Programming = [&](TTarget Target, unsigned ExtraMs) {
        const QString Title = QString::fromLatin1(TargetInfo(Target).Title);
        const bool Board = TargetInfo(Target).PwmDac;
        Add(skProgram, Target, Title, Title + ": programming",
            ExtraMs + Lines(Target, Board ? kBoardAnswerMs : kAnswerMs), true);
    };
    if (!InBootloader)
        Add(skPause, tgBundle, "Preparation", "Waiting for the module to get ready (" + PauseWords + ")",
            Pause);
    if (FPlan.Chosen(tgController)) {
        if (!InBootloader)
            Add(skBootloader, tgBundle, "Bootloader", "Switching to the bootloader", kBootloaderSwitchMs);
        Programming(tgController, kControllerEraseMs);
        if (FPlan.Chosen(tgDsp) || FPlan.Chosen(tgXmos))
            Add(skRestart, tgBundle, "Restart", "Waiting for the module to restart (" + PauseWords + ")",
                Pause + kRestartMs);
    }
    for (TTarget Target : {tgDsp, tgXmos})
        if (FPlan.Chosen(Target))
            Programming(Target, kExternalEraseMs);
    if (FPlan.AnyChosen(false) && FPlan.Bundle && FPlan.Bundle->ValidVersion())
        Add(skBundle, tgBundle, "Bundle version", "Writing the bundle version",
            kBundleMs + (FPlan.Chosen(tgDsp) || FPlan.Chosen(tgXmos) ? kRestartMs : 0));
    bool FirstBoardTarget = true;
    for (TTarget Target : {tgPwmDacController, tgPwmDacDsp}) {
        if (!FPlan.Chosen(Target))
            continue;
        Programming(Target, FirstBoardTarget ? kBoardPrepareMs : 0);
        FirstBoardTarget = false;
    }
    Add(skCheck, tgBundle, "Module check", "Checking that the module runs", kCheckMs);
    if (Keys)
        *Keys = Order;
    return Stages;
}

unsigned TUpdateRun::EstimatedMs(bool InBootloader) const {
    unsigned Total = 0;
    for (const TRunStage& Stage : PlanStages(InBootloader))
        Total += Stage.EstimateMs;
    return Total;
}

void TUpdateRun::BeginStage(TStageKind Kind, TTarget Target) {
    for (size_t I = 0; I < FStageKeys.size(); ++I) {
        if (FStageKeys[I].Kind != Kind || (Kind == skProgram && FStageKeys[I].Target != Target))
            continue;
        if (int(I) == FTimeline.Current())
            return;
        FTimeline.Begin(int(I));
        FObserver.RunStage(FTimeline);
        return;
    }
}

void TUpdateRun::ReportProgress(int32_t LineCounter, int32_t Lines) {
    if (Lines > 0)
        FTimeline.SetProgress(double(LineCounter) / (2.0 * Lines));
    FObserver.RunProgress(LineCounter, Lines);
}

QString PlainCause(const QString& Reason) {
    const struct {
        const char* Raw;
        const char* Words;
    } Known[] = {{CommandTimeoutText, "no answer from the module"},
                 {"!No device attached", "the module left the USB bus"},
                 {"!USB not initialised", "the USB connection was not set up"}};
    QString Text = Reason;
    if (Text.contains(QLatin1String(ModuleLeftWords)))
        return Text;
    for (const auto& Entry : Known) {
        const int At = Text.indexOf(QLatin1String(Entry.Raw));
        if (At < 0)
            continue;
        // The rest of the raw text stays with it, as support knows it.
        int End = Text.indexOf(QLatin1Char(':'), At);
        if (End < 0)
            End = Text.size();
        const QString Raw = Text.mid(At, End - At);
        Text.replace(At, Raw.size(), QStringLiteral("%1 (%2)").arg(QLatin1String(Entry.Words), Raw));
        break;
    }
    return Text;
}

// Where the module stands is asked, not remembered: the window's view may be a restart old.
bool TUpdateRun::ReadModuleState() {
    FStartProduct = ActiveDriver ? ActiveDriver->AttachedProductName() : QString();
    QString Result;
    if (!KDLL_AskDeviceInfo(Result)) {
        // Only the controller step depends on the answer; without it the run pauses as for a
        // running application, and a module that does not answer fails at its first step.
        if (!FPlan.Chosen(tgController)) {
            Log("The module does not answer: " + Result);
            return PlannedModuleAttached();
        }
        StepFailed("The module does not answer", ufBootloaderSwitch, Result);
        Fail("Update FAILED: the module does not answer: " + FLastReason);
        return false;
    }
    FInBootloader = ReadQueryResponseFromBuffer(ActiveDriver->BufferIn()).isBootloader != 0;
    FStartedInBootloader = FInBootloader;
    return PlannedModuleAttached();
}

bool TUpdateRun::PlannedModuleAttached() {
    const QString Attached = ActiveDriver ? ActiveDriver->AttachedProductSerialNumber() : QString();
    // The bootloader is a USB device of its own, whose serial number need not be the
    // application's: serial numbers are compared only between attaches of the same kind.
    const QString Product = ActiveDriver ? ActiveDriver->AttachedProductName() : QString();
    const bool SameKind = IsBootloaderProduct(Product) == IsBootloaderProduct(FStartProduct);
    if (FPlan.Serial.isEmpty() || Attached.isEmpty() || Attached == FPlan.Serial || !SameKind)
        return true;
    Log(QString("Module %1 is attached instead of %2, which is being updated").arg(Attached, FPlan.Serial));
    Reason("another module attached");
    Fail(QString("Update FAILED: module %1 attached in the middle of the update of %2")
             .arg(Attached, FPlan.Serial));
    return false;
}

bool TUpdateRun::DownloadNeccesaryFirmware() {
    bool Result = true;
    for (TTarget T : ImageTargets) {
        const TPlannedTarget& Planned = FPlan.Targets[T];
        const TTargetRunTexts& Texts = TargetInfo(T).RunTexts;
        if (!Planned.Chosen)
            continue;
        if (!Planned.Record) {
            // No database known: nothing to install, and nothing may reach the module.
            const QString Line =
                QString("No %1 firmware to install: no firmware database available").arg(NameOf(T));
            Log(Line);
            FDownloadFailures << Line;
            if (FFailureCause.isEmpty())
                FFailureCause = Line;
            Result = false;
            continue;
        }
        // A record without a version names no image; the check before programming refuses it.
        if (!Planned.Record->ValidVersion())
            continue;
        const QString Name = Quoted(Planned.Record->FullFilename());
        if (!Planned.FromServer) {
            Log(Texts.LocalFile + Name);
            continue;
        }
        bool Fetched = false;
        QString Error;
        try {
            Fetched = FDatabase.GetUpdate(*Planned.Record);
        } catch (const std::exception& Thrown) {
            Error = QString::fromUtf8(Thrown.what());
            Log(Error);
        }
        if (Fetched) {
            Log(Texts.Downloaded + Name + " downloaded");
        } else {
            Log(Texts.DownloadFailed + Name);
            const QString Why = !Error.isEmpty() ? Error.simplified()
                                : !FDatabase.LastFetchFailure().isEmpty()
                                    ? FDatabase.LastFetchFailure()
                                    : QString("the server sent no file");
            FDownloadFailures << Texts.DownloadFailed + Name + ": " + Why;
            if (FFailureCause.isEmpty())
                FFailureCause = QString("%1: download of %2 failed: %3")
                                    .arg(QLatin1String(TargetInfo(T).Title), Name, Why);
            Result = false;
        }
    }
    return Result;
}

// Erasing a target destroys the firmware that runs, so every image of the run is checked whole
// before the first command: a run that cannot finish must not start.
bool TUpdateRun::CheckImages() {
    for (TTarget T : ImageTargets) {
        if (!FPlan.Chosen(T))
            continue;
        const TCheckResult Check = PlannedImageUsable(T);
        if (Check)
            continue;
        Log(QString("The %1 image cannot be installed: %2").arg(NameOf(T), Check.Reason));
        FLastResult = ufProgram;
        FLastReason = Check.Reason;
        if (FFailureCause.isEmpty())
            FFailureCause = QString::fromLatin1(TargetInfo(T).Title) + ": " + Check.Reason;
        Fail(TargetInfo(T).RunTexts.UpdateFailed + Check.Reason);
    }
    if (!FActive)
        Log("Nothing was sent to the module");
    return FActive;
}

TCheckResult TUpdateRun::PlannedImageUsable(TTarget Target) const {
    const std::optional<TVersionInfo>& Record = FPlan.Targets[Target].Record;
    if (!Record || !Record->ValidVersion())
        return TCheckResult::Failure(
            QStringLiteral("no valid %1 firmware version in the database").arg(NameOf(Target)));
    const TCheckResult Check = CheckImage(Target);
    if (!Check)
        return TCheckResult::Failure(
            QString("firmware file %1 not usable: %2").arg(Quoted(Record->FullFilename()), Check.Reason));
    return Check;
}

void TUpdateRun::WaitForDevice(TUpdateState State, bool UntilAttached) {
    FObserver.RunWait(State, kDeviceWaitMs);
    // The fixed length is a pause of the run; tests may shorten it through the one seam.
    const auto Length = unsigned(kDeviceWaitMs * kvo::PauseScale());
    if (UntilAttached)
        kvo::WaitMs(Length, ModuleAttached);
    else
        kvo::WaitMs(Length);
    FObserver.RunWait(usUpdateActive, 0);
}

void TUpdateRun::RunSteps() {
    if (!FInBootloader) {
        BeginStage(skPause);
        WaitForDevice(usInitUpdate, false);
    }

    if (FPlan.Chosen(tgController))
        UpdateController();

    if (FPlan.Chosen(tgController) && FActive && (FPlan.Chosen(tgDsp) || FPlan.Chosen(tgXmos))) {
        BeginStage(skRestart);
        WaitForDevice(usDeviceBoot, false);
        SettleAfterReset();
    }

    for (TTarget Target : {tgDsp, tgXmos}) {
        if (!FActive || !FPlan.Chosen(Target))
            continue;
        // Begun before the first thing that can fail it, so that a failure is put down to it.
        BeginStage(skProgram, Target);
        if (!PlannedModuleAttached())
            continue;
        const bool Ok = Target == tgDsp ? PgmDspFirmware() : PgmXmosFirmware();
        const TTargetRunTexts& Texts = TargetInfo(Target).RunTexts;
        if (Ok)
            Summarize(Texts.Updated + FPlan.Targets[Target].Record->VersionStr());
        else
            Fail(Texts.UpdateFailed + UpdateResultText(FLastResult) + ": " + FLastReason);
    }

    UpdateBundleVersion();

    if (FActive && FPlan.AnyChosen(true))
        UpdatePwmDac();

    if (FActive)
        EnsureModuleBack();
    if (FActive)
        PlannedModuleAttached();
}

// Switches an application into the bootloader and makes sure that the bootloader, and not the
// application, answers before anything is erased.
bool TUpdateRun::EnterBootloader() {
    const int AttachesBefore = AttachCount();
    Log("Application active, switching to bootloader...");
    QString Result;
    // A module that re-enumerates slowly is still switching, which the wait below finds out: only a
    // command that was not sent is told here.
    const bool Sent = KDLL_SwitchToBootloader(Result) || RestartUnderWay(Result);
    if (!Sent)
        Log("Switch to bootloader not sent: " + Result);
    Log("Bootloader booting...");
    kvo::WaitMs(kBootloaderAttachMs,
                [AttachesBefore] { return AttachCount() != AttachesBefore && ModuleAttached(); });
    TCheckResult Check =
        TCheckResult::Failure(QString("the module did not come back within %1 ms").arg(kBootloaderAttachMs));
    if (ModuleAttached()) {
        Log(AttachCount() != AttachesBefore ? "Device restarted, fetching info..."
                                            : "Device did not restart, fetching info...");
        if (!PlannedModuleAttached())
            return false;
        Check = ModuleRuns(true);
    }
    if (Check)
        return true;
    Log("Failed to start bootloader...");
    FLastResult = ufBootloaderSwitch;
    Reason(Check.Reason);
    // Nothing was erased; a module slower than the wait comes back in its bootloader.
    FRestartOutlasted = Sent && !ModuleAttached();
    return false;
}

TCheckResult TUpdateRun::ModuleRuns(bool Bootloader) {
    QString Result;
    if (!KDLL_AskDeviceInfo(Result))
        return TCheckResult::Failure("no answer to the query: " + Result);
    if ((ReadQueryResponseFromBuffer(ActiveDriver->BufferIn()).isBootloader != 0) == Bootloader)
        return TCheckResult::Success();
    return TCheckResult::Failure(
        Bootloader ? QStringLiteral("the module answers from its application, not from its bootloader")
                   : QStringLiteral("the module runs its bootloader, not its application"));
}

void TUpdateRun::UpdateController() {
    if (!FInBootloader)
        BeginStage(skBootloader);
    if (!FInBootloader && !EnterBootloader()) {
        // Nothing was erased: the application, if any, is still there.
        if (FActive)
            Fail(QString(TargetInfo(tgController).RunTexts.UpdateFailed) + UpdateResultText(FLastResult) +
                 ": " + FLastReason);
        return;
    }
    BeginStage(skProgram, tgController);
    const bool Ok = PgmPicFirmware();
    // Before the reset below takes the module away on purpose.
    if (!Ok)
        NameModuleLeft();
    // The module restarts whatever the outcome: into the new application, or into the bootloader
    // that waits for another attempt.
    const int AttachesBefore = AttachCount();
    ResetModule("Reset after the controller step");
    FPendingRestart = AttachesBefore;
    FControllerProgrammed = Ok;
    const TTargetRunTexts& Texts = TargetInfo(tgController).RunTexts;
    const QString Line = Ok ? Texts.Updated + FPlan.Targets[tgController].Record->VersionStr()
                            : Texts.UpdateFailed + UpdateResultText(FLastResult) + ": " + FLastReason;
    if (Ok)
        Summarize(Line);
    else
        Fail(Line);
}

// The run waits for the module's return itself. A reset answers only whether the module was back
// half a second after it, which a module that takes longer to re-enumerate never is: only a reset
// that could not be sent at all is told.
void TUpdateRun::ResetModule(const char* Context) {
    QString Result;
    if (!::ResetModule(Result) && !RestartUnderWay(Result))
        Log(QString("%1 not sent: %2").arg(QLatin1String(Context), Result));
}

void TUpdateRun::UpdateBundleVersion() {
    if (!FPlan.AnyChosen(false) || !FPlan.Bundle || !FPlan.Bundle->ValidVersion())
        return;
    if (!FActive) {
        Log("Skipped bundleversion update");
        return;
    }
    BeginStage(skBundle);
    if (!PlannedModuleAttached())
        return;
    SettleAfterReset();
    const bool Written = WriteBundleApplicationVersionInfo(*FPlan.Bundle, FDeviceRecords);
    if (!Written) {
        StepFailed("Failed to write the bundle version", ufWriteVersion, CommandReason());
        Fail("Bundle version update FAILED: " + UpdateResultText(ufWriteVersion) + ": " + FLastReason);
    }
    // New DSP or XMOS firmware starts only with a reset, whether or not the bundle entry took.
    if (FPlan.Chosen(tgDsp) || FPlan.Chosen(tgXmos)) {
        Log("Resetting device...");
        const int AttachesBefore = AttachCount();
        ResetModule("Reset after the bundle version");
        WaitForRestart(AttachesBefore);
    }
    if (Written)
        Log("Bundleversion update complete");
}

// A run that ends with the module gone has not left a working module behind.
void TUpdateRun::EnsureModuleBack() {
    BeginStage(skCheck);
    SettleAfterReset();
    if (!ModuleAttached())
        WaitForDevice(usDeviceBoot, true);
    FRestartOutlasted = !ModuleAttached();
    if (!ModuleAttached()) {
        StepFailed("The module did not come back after its restart", ufBootloaderSwitch,
                   QString("no module on USB %1 ms after the restart").arg(kDeviceWaitMs));
        Fail("Module restart FAILED: " + FLastReason);
        return;
    }
    // A module that runs its application must still run one: an application that does not start
    // leaves the module in its bootloader, however well the rest went.
    if (FStartedInBootloader && FControllerProgrammed != true)
        return;
    const TCheckResult Check = ModuleRuns(false);
    if (Check)
        return;
    StepFailed("The module did not start its application", ufBootloaderSwitch, Check.Reason);
    Fail("Module restart FAILED: " + FLastReason);
}

// After the controller's reset nothing else waited for the module: it must be back before the
// next command, or that command goes to a handle that is gone.
void TUpdateRun::SettleAfterReset() {
    if (!FPendingRestart)
        return;
    WaitForRestart(*FPendingRestart);
    FPendingRestart.reset();
}

void TUpdateRun::WaitForRestart(int AttachesBefore) {
    FObserver.RunWait(usDeviceBoot, kDeviceWaitMs);
    const bool Back = kvo::WaitMs(unsigned(kDeviceWaitMs * kvo::PauseScale()), [AttachesBefore] {
        return AttachCount() != AttachesBefore && ModuleAttached();
    });
    // A later wait that sees the module back has the last word.
    FRestartOutlasted = !Back;
    FObserver.RunWait(usUpdateActive, 0);
}

void TUpdateRun::UpdatePwmDac() {
    // The board's preparation counts to its first target.
    BeginStage(skProgram, FPlan.Chosen(tgPwmDacController) ? tgPwmDacController : tgPwmDacDsp);
    SettleAfterReset();
    if (!PlannedModuleAttached())
        return;
    if (!PgmPreparePWMDACForProgramming()) {
        Fail("PWMDAC preparation FAILED: " + FLastReason);
        RestoreFrontUnlessBootloader();
        return;
    }
    // A failed version text fails the run but leaves a working board: the other target is still
    // installed and the board restarted. Only failed programming leaves it in its bootloader.
    bool Restartable = true;
    for (TTarget Target : {tgPwmDacController, tgPwmDacDsp})
        if (Restartable && FPlan.Chosen(Target))
            Restartable = UpdatePwmDacTarget(Target);
    if (Restartable) {
        if (PgmFinishPWMDACProgramming())
            FBoardRestarted = true;
        else
            Fail("PWMDAC restart FAILED: " + FLastReason);
    }
    // A board left in its bootloader is addressed once more by the next attempt; the relay stays off.
    if (Restartable || FBoardRestarted)
        RestoreFrontUnlessBootloader();
}

// A board in its bootloader waits for an image: the module's own traffic must not reach it. Once the
// transmission was stopped, a board whose restart was not confirmed is asked first.
void TUpdateRun::RestoreFrontUnlessBootloader() {
    if (FFrontStopped && !FBoardRestarted) {
        TPWMDACActive Mode = pwmNone;
        QString Result;
        if (!KDLL_PWMDAC_Ping(Mode, Result) || Mode != pwmApplication) {
            Log("The PWMDAC board does not run its application: its front transmission stays off");
            return;
        }
    }
    RestoreFrontTransmission();
}

// The module relays the audio to the board again: nothing after the run may be needed for that.
void TUpdateRun::RestoreFrontTransmission() {
    QString Result;
    if (KDLL_PWMDAC_FrontTransmission(true, Result))
        return;
    Log("PWMDAC front transmission not switched on, trying again: " + Result);
    if (KDLL_PWMDAC_FrontTransmission(true, Result))
        return;
    StepFailed("Failed to switch the PWMDAC front transmission on", FLastResult, Result);
    Fail("PWMDAC front transmission FAILED: " + FLastReason);
}

bool TUpdateRun::UpdatePwmDacTarget(TTarget Target) {
    BeginStage(skProgram, Target);
    const bool Controller = Target == tgPwmDacController;
    const uint8_t Which = Controller ? 1 : 2;
    const TTargetRunTexts& Texts = TargetInfo(Target).RunTexts;
    QString Result;
    if (!KDLL_PWMDAC_WritePwmDacVersion(Which, QString(), Result)) {
        StepFailed(Controller ? "Failed to erase PWMDAC controller versioninfo"
                              : "Failed to erase PWMDAC DSP versioninfo",
                   ufEraseVersion, Result);
        Fail(Texts.UpdateFailed + UpdateResultText(ufEraseVersion) + ": " + FLastReason);
        // Nothing of this target was programmed: the board goes back to the firmware it has.
        RestartBoardIntoApplication();
        return false;
    }
    Log(Controller ? "PWMDAC controller versioninfo erased" : "PWMDAC DSP versioninfo erased");
    const bool Programmed = Controller ? PgmPWMDACPicFirmware() : PgmPWMDACDspFirmware();
    if (!Programmed) {
        Fail(Texts.UpdateFailed + UpdateResultText(FLastResult) + ": " + FLastReason);
        return false;
    }
    const QString Version = FPlan.Targets[Target].Record->VersionStr();
    Summarize(Texts.Updated + Version);
    Log(Controller ? "Writing new controller versioninfo to PWMDAC..."
                   : "Writing new DSP versioninfo to PWMDAC...");
    if (KDLL_PWMDAC_WritePwmDacVersion(Which, Version, Result)) {
        Log((Controller ? "PWMDAC controller versioninfo updated with " : "PWMDAC DSP versioninfo updated ") +
            Version);
        return true;
    }
    StepFailed(Controller ? "Failed to update PWMDAC controller versioninfo"
                          : "Failed to update PWMDAC DSP versioninfo",
               ufWriteVersion, Result);
    Fail((Controller ? "PWMDAC controller versioninfo update FAILED: "
                     : "PWMDAC DSP versioninfo update FAILED: ") +
         UpdateResultText(ufWriteVersion) + ": " + FLastReason);
    return true;
}

void TUpdateRun::RestartBoardIntoApplication() {
    QString Result;
    FBoardRestarted = KDLL_PWMDAC_Reboot(true, Result);
    if (FBoardRestarted) {
        Log("PWMDAC application active");
        return;
    }
    StepFailed("PWMDAC failed to start application", FLastResult, Result);
    Fail("PWMDAC restart FAILED: " + FLastReason);
}
