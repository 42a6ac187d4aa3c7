#include "update/UpdateRun.h"

#include "database/SizeLimits.h"
#include "database/UpdateDatabaseError.h"
#include "device/KorvoCommands.h"
#include "device/KorvoResult.h"
#include "device/KvoWait.h"
#include "device/PwmDacCommands.h"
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
// The driver's text for a command that found no module.
constexpr const char* NoDeviceText = "!No device attached";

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

// "DSP firmware update FAILED: erase failure: ", before the failure's reason.
QString TargetFailedHeadline(TTarget Target, TUpdateResult Kind) {
    return QLatin1String(TargetInfo(Target).RunTexts.UpdateFailed) + UpdateResultText(Kind) +
           QStringLiteral(": ");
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

QString TUpdateRun::ImagePath(TTarget Target) const {
    const std::optional<TVersionInfo>& Record = FPlan.Targets[Target].Record;
    const QString Name = Record ? Record->FullFilename() : QString();
    return Name.isEmpty() ? QString() : FPlan.ImageFolder + Name;
}

// --- Results -----------------------------------------------------------------------------------

TCheckResult TUpdateRun::Reasoned(TCheckResult Failure) {
    // A reason is one line: the summary joins its lines with carriage returns.
    Failure.Reason = Failure.Reason.simplified();
    if (!Failure.Reason.isEmpty())
        Log("Reason: " + Failure.Reason);
    return Failure;
}

TCheckResult TUpdateRun::StepFailed(const QString& Line, const TCheckResult& Why, TUpdateResult Kind) {
    Log(Line);
    return Reasoned(Why.As(Kind));
}

TCheckResult TUpdateRun::NameModuleLeft(TCheckResult Failure) {
    const QString Raw = QLatin1String(CommandTimeoutText);
    if (Failure.Ok || !Failure.Reason.contains(Raw) ||
        Failure.Reason.startsWith(QLatin1String(ModuleLeftWords)))
        return Failure;
    // The watcher finds a module gone at its next look at the bus, a moment after the command gave up.
    kvo::WaitMs(kDetachShowsMs, [] { return !ModuleAttached(); });
    if (ModuleAttached())
        return Failure;
    Failure.Reason = QStringLiteral("%1 (%2)").arg(QLatin1String(ModuleLeftWords), Failure.Reason);
    Log("Reason: " + Failure.Reason);
    return Failure;
}

void TUpdateRun::Installed(TStepResult& Result, const QString& Line) {
    Result.Lines << Line;
    Log(Line);
}

void TUpdateRun::Failure(TStepResult& Result, TFailedStep Step, const TCheckResult& Why,
                         const QString& Headline, TTarget Target) {
    const bool First = !Failed() && Result.Outcome.Ok;
    const TCheckResult Named = First ? NameModuleLeft(Why) : Why;
    FailureLine(Result, Step, Named, Headline + Named.Reason, Target);
}

void TUpdateRun::FailureLine(TStepResult& Result, TFailedStep Step, const TCheckResult& Why,
                             const QString& Line, TTarget Target) {
    if (Result.Outcome.Ok) {
        Result.Step = Step;
        Result.Target = Target;
        // The user hears of the run's first failure as it happens, before any cleanup of the step.
        if (!Failed())
            FObserver.RunFailed();
        // A failure without a reason of its own is told by its line.
        Result.Outcome = Why.Ok ? TCheckResult::Failure(Line) : Why;
        if (Result.Outcome.Reason.isEmpty())
            Result.Outcome.Reason = Line;
    }
    Result.Lines << Line;
    Log(Line);
}

void TUpdateRun::TakeResult(const TStepResult& Result) {
    for (const QString& Line : Result.Lines)
        FSummary.Add(Line);
    if (Result.Outcome || Failed())
        return;
    FFailure = Result.Outcome;
    FFailedAt = {Result.Step, Result.Target, Result.Outcome.Kind, FailureModeOf(Result.Outcome)};
    const QString& Why = Result.Outcome.Reason;
    const int Stage = FTimeline.Current();
    const QString Subject = Stage >= 0 ? FTimeline.Stages()[size_t(Stage)].Subject : QString();
    FFailureCause = PlainCause(Subject.isEmpty() ? Why : Subject + ": " + Why);
}

// --- The run -----------------------------------------------------------------------------------

TRunOutcome TUpdateRun::Outcome() const {
    TRunOutcome Outcome;
    Outcome.Succeeded = !Failed();
    Outcome.Cancelled = FCancelled;
    if (!Failed())
        return Outcome;
    Outcome.Cause = FFailureCause;
    Outcome.Failure = FFailedAt;
    // However the run failed, a module still away in a restart is what the user meets next.
    if (FRestartOutlasted)
        Outcome.Failure->Mode = TFailureMode::StillRestarting;
    return Outcome;
}

TRunOutcome TUpdateRun::Prepare() {
    FSummary.Clear();
    FFailure.reset();
    FFailureCause.clear();
    FCancelled = false;
    FPrepared = true;
    TakeResult(DownloadImages());
    if (!Failed())
        TakeResult(CheckAndParseImages());
    return Outcome();
}

TRunOutcome TUpdateRun::Program() {
    if (!FPrepared || Failed())
        return Outcome();
    TakeResult(ReadyForFirstCommand());
    if (!Failed())
        TakeResult(ReadModuleState());
    if (!Failed()) {
        const TRunPlan Plan = MakePlan(FInBootloader, LearnedPace());
        FTimeline.SetStages(Plan.Stages);
        RunPlan(Plan);
    }
    // Only a module still away at the end is restarting; one that is back answered for itself.
    FRestartOutlasted = FRestartOutlasted && Failed() && !ModuleAttached();
    FTimeline.Finish();
    FObserver.RunStage(FTimeline);
    return Outcome();
}

void TUpdateRun::RunPlan(const TRunPlan& Plan) {
    // Set when a stage may not begin: only the board's restart runs after that.
    bool Stopped = false;
    for (const TRunStep& Step : Plan.Steps) {
        const bool Cleanup = Step.When == swBoardPrepared;
        const bool Runs = Stopped && !Cleanup                ? false
                          : Step.When == swRunOk             ? !Failed()
                          : Step.When == swBoardProgrammable ? FBoardProgrammable
                                                             : FBoardPrepared;
        if (!Runs) {
            if (Step.Skipped && Failed())
                Log(QLatin1String(Step.Skipped));
            continue;
        }
        if (Step.Stage != FTimeline.Current()) {
            if (!Cleanup && !MayBeginStage(Plan.Stages[size_t(Step.Stage)])) {
                Stopped = true;
                continue;
            }
            FTimeline.Begin(Step.Stage);
            FObserver.RunStage(FTimeline);
        }
        TakeResult((this->*Step.Action)(Step.Target));
    }
}

bool TUpdateRun::MayBeginStage(const TRunStage& Stage) {
    if (!FBeforeEachStage)
        return true;
    const TCheckResult May = FBeforeEachStage();
    if (May)
        return true;
    TStepResult Result;
    Failure(Result, TFailedStep::ModuleLock,
            May.Prefixed(QStringLiteral("stopped before %1: ").arg(Stage.Subject)),
            QStringLiteral("Update FAILED: "));
    TakeResult(Result);
    return false;
}

TStepResult TUpdateRun::ReadyForFirstCommand() {
    TStepResult Result;
    if (!FBeforeFirstCommand)
        return Result;
    const TCheckResult Ready = FBeforeFirstCommand();
    if (Ready)
        return Result;
    const TCheckResult Why = Reasoned(Ready.As(ufBootloaderSwitch));
    Failure(Result, TFailedStep::BeforeFirstCommand, Why,
            QStringLiteral("Update FAILED before its first command: "));
    Log("Nothing was sent to the module");
    return Result;
}

// --- The plan and its estimate -------------------------------------------------------------------

namespace {

// What a command of the module costs beyond the pause before it, until the run has measured it: the
// request out and the answer back.
constexpr double kUsualAnswerMs = 1.1;
// What the program adds to each command beyond the pause and the answer.
constexpr double kCommandOverheadMs = 0.1;
// Beyond any answer that comes before a command's time-out.
constexpr double kLongestAnswerMs = 1000;
// Marking a version entry erased and writing it: a write and its read-back, then the whole block
// read anew, twice.
constexpr int kVersionEntryCommands = 12;
// The signing: three steps and the read-back of the signed page.
constexpr int kSigningCommands = 4;
// The switch and the bootloader's attach.
constexpr unsigned kBootloaderSwitchMs = 1500;
// The reset command waits about half a second, then the run a second more; the module is back soon
// after.
constexpr unsigned kResetMs = 1500;
// Stopping the board's transmission and starting its bootloader, which then needs a moment.
constexpr unsigned kBoardPrepareMs = 200;

} // namespace

TUpdateRun::TPace TUpdateRun::PaceOf(double AnswerMs) {
    // The module relays the board's commands within the time of its own.
    const double Command = CommandDelayMs + kCommandOverheadMs + std::clamp(AnswerMs, 0.0, kLongestAnswerMs);
    return {Command, Command};
}

TUpdateRun::TPace TUpdateRun::LearnedPace() const {
    return PaceOf(FAnswerMs ? *FAnswerMs : kUsualAnswerMs);
}

unsigned TUpdateRun::ProgrammingMs(TTarget Target, const TPace& Pace) const {
    const std::optional<THexProgramImage>& Image = FImages[Target];
    const TTargetInfo& Info = TargetInfo(Target);
    if (Info.PwmDac) {
        // The same commands in the program pass and in the verify pass, and the version text erased
        // and written.
        const int Commands = Image ? Image->PwmDacCommands(TPwmDacHexTarget(Info.Board.Memory)).Packets : 0;
        return unsigned((2 * Commands + 2) * Pace.BoardCommandMs);
    }
    // A write per packet and a program-complete per run of addresses, then a read per packet; the
    // erase, and the version entry marked and written.
    const THexProgramImage::TCommands Commands =
        Image ? Image->ModuleCommands(InExternalFlash(Target)) : THexProgramImage::TCommands();
    int Others = kVersionEntryCommands;
    if (InExternalFlash(Target))
        Others +=
            int(Info.Area->Last / ExternalFlashBlockSize - Info.Area->First / ExternalFlashBlockSize + 1);
    else
        Others += 1 + kSigningCommands;
    const unsigned Ms = unsigned((2 * Commands.Packets + Commands.Completes + Others) * Pace.CommandMs);
    // The controller's step ends with the reset into its new application.
    return Target == tgController ? Ms + kResetMs : Ms;
}

TUpdateRun::TRunPlan TUpdateRun::MakePlan(bool InBootloader, const TPace& Pace) const {
    TRunPlan Plan;
    const auto Stage = [&Plan](const QString& Subject, const QString& Label, unsigned EstimateMs,
                               bool Programming = false, bool Countdown = false) {
        Plan.Stages.push_back({Subject, Label, EstimateMs, Programming, Countdown});
    };
    // Under the stage added last.
    const auto Step = [&Plan](TStepAction Action, TTarget Target = tgBundle, TStepWhen When = swRunOk,
                              const char* Skipped = nullptr) {
        Plan.Steps.push_back({int(Plan.Stages.size()) - 1, Action, Target, When, Skipped});
    };
    const auto Programming = [&](TTarget Target, unsigned ExtraMs) {
        const QString Title = QString::fromLatin1(TargetInfo(Target).Title);
        Stage(Title,
              TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "%1: programming"))
                  .arg(TargetWords(TargetInfo(Target).Title)),
              ExtraMs + ProgrammingMs(Target, Pace), true);
    };
    const unsigned Pause = unsigned(kDeviceWaitMs * kvo::PauseScale());
    bool ExternalFlash = false;
    for (TTarget Target : ImageTargets)
        ExternalFlash = ExternalFlash || (InExternalFlash(Target) && FPlan.Chosen(Target));

    if (!InBootloader) {
        Stage("Preparation",
              TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "Waiting for the module to get ready")), Pause,
              false, true);
        Step(&TUpdateRun::PauseBeforeStart);
    }
    if (FPlan.Chosen(tgController)) {
        if (!InBootloader) {
            Stage("Bootloader",
                  TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "Switching to the bootloader")),
                  kBootloaderSwitchMs);
            Step(&TUpdateRun::EnterBootloader);
        }
        Programming(tgController, 0);
        Step(&TUpdateRun::UpdateController, tgController);
        if (ExternalFlash) {
            Stage("Restart",
                  TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "Waiting for the module to restart")),
                  Pause, false, true);
            Step(&TUpdateRun::WaitAfterController);
        }
    }
    for (TTarget Target : ImageTargets)
        if (InExternalFlash(Target) && FPlan.Chosen(Target)) {
            Programming(Target, 0);
            Step(&TUpdateRun::UpdateExternalFlash, Target);
        }
    if (FPlan.AnyChosen(false) && FPlan.Bundle && FPlan.Bundle->ValidVersion()) {
        // New DSP or XMOS firmware starts with a reset after it.
        Stage("Bundle version",
              TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "Writing the bundle version")),
              unsigned(2 * kVersionEntryCommands * Pace.CommandMs) + (ExternalFlash ? kResetMs : 0));
        Step(&TUpdateRun::UpdateBundleVersion, tgBundle, swRunOk, "Skipped bundleversion update");
    }
    bool FirstBoardTarget = true;
    for (TTarget Target : ImageTargets) {
        if (!TargetInfo(Target).PwmDac || !FPlan.Chosen(Target))
            continue;
        // The board's preparation counts to its first target.
        Programming(Target, FirstBoardTarget ? kBoardPrepareMs : 0);
        if (FirstBoardTarget)
            Step(&TUpdateRun::PrepareBoard);
        Step(&TUpdateRun::UpdateBoardTarget, Target, swBoardProgrammable);
        FirstBoardTarget = false;
    }
    if (!FirstBoardTarget)
        Step(&TUpdateRun::FinishBoard, tgBundle, swBoardPrepared);
    Stage("Module check", TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "Checking that the module runs")),
          unsigned(2 * Pace.CommandMs));
    Step(&TUpdateRun::CheckModuleRuns);
    return Plan;
}

unsigned TUpdateRun::EstimatedMs(bool InBootloader) const {
    unsigned Total = 0;
    for (const TRunStage& Stage : MakePlan(InBootloader, LearnedPace()).Stages)
        Total += Stage.EstimateMs;
    return Total;
}

void TUpdateRun::ReportProgress(int32_t LineCounter, int32_t Lines) {
    if (Lines > 0)
        FTimeline.SetProgress(double(LineCounter) / (2.0 * Lines));
    FObserver.RunProgress(LineCounter, Lines);
}

TFailureMode FailureModeOf(const TCheckResult& Failure) {
    const QString& Why = Failure.Reason;
    if (Why.contains(QLatin1String(ModuleLeftWords)) || Why.contains(QLatin1String(NoDeviceText)))
        return TFailureMode::ModuleLeft;
    if (Why.contains(QLatin1String(CommandTimeoutText)))
        return TFailureMode::NoAnswer;
    // A pass that got every answer and still failed read back what it did not write.
    if (Failure.Kind == ufVerify || Failure.Kind == ufSignApp)
        return TFailureMode::Differs;
    return TFailureMode::Failed;
}

QString PlainCause(const QString& Reason) {
    const struct {
        const char* Raw;
        const char* Words;
    } Known[] = {{CommandTimeoutText, "no answer from the module"},
                 {NoDeviceText, ModuleLeftWords},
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

// --- Before the first step ----------------------------------------------------------------------

// Where the module stands is asked, not remembered: the window's view may be a restart old.
TStepResult TUpdateRun::ReadModuleState() {
    TStepResult Result;
    FStartProduct = ActiveDriver ? ActiveDriver->AttachedProductName() : QString();
    const TCheckResult Query = Command(KDLL_AskDeviceInfo);
    if (!Query) {
        // Only the controller step depends on the answer; without it the run pauses as for a
        // running application, and a module that does not answer fails at its first step.
        if (!FPlan.Chosen(tgController)) {
            Log("The module does not answer: " + Query.Reason);
            PlannedModuleAttached(Result);
            return Result;
        }
        const TCheckResult Why = StepFailed("The module does not answer", Query, ufBootloaderSwitch);
        Failure(Result, TFailedStep::ModuleQuery, Why,
                QStringLiteral("Update FAILED: the module does not answer: "));
        return Result;
    }
    // The module's pace, with this answer the newest of those it is measured on: from each request
    // out to its answer in, which the pause before the command and whatever ran in it do not blur.
    FAnswerMs = ActiveDriver->TypicalAnswerMs();
    FInBootloader = ReadQueryResponseFromBuffer(ActiveDriver->BufferIn()).isBootloader != 0;
    FStartedInBootloader = FInBootloader;
    PlannedModuleAttached(Result);
    return Result;
}

bool TUpdateRun::PlannedModuleAttached(TStepResult& Result) {
    const QString Attached = ActiveDriver ? ActiveDriver->AttachedProductSerialNumber() : QString();
    // The bootloader is a USB device of its own, whose serial number need not be the
    // application's: serial numbers are compared only between attaches of the same kind.
    const QString Product = ActiveDriver ? ActiveDriver->AttachedProductName() : QString();
    const bool SameKind = IsBootloaderProduct(Product) == IsBootloaderProduct(FStartProduct);
    if (FPlan.Serial.isEmpty() || Attached.isEmpty() || Attached == FPlan.Serial || !SameKind)
        return true;
    Log(QString("Module %1 is attached instead of %2, which is being updated").arg(Attached, FPlan.Serial));
    const TCheckResult Why = Reasoned(TCheckResult::Failure(QStringLiteral("another module attached")));
    FailureLine(Result, TFailedStep::OtherModule, Why,
                QString("Update FAILED: module %1 attached in the middle of the update of %2")
                    .arg(Attached, FPlan.Serial));
    return false;
}

TStepResult TUpdateRun::DownloadImages() {
    TStepResult Result;
    QStringList Failures;
    TCheckResult First = TCheckResult::Success();
    // A download that came whole but is no usable image failed its check, not its transfer.
    TFailedStep FirstStep = TFailedStep::Download;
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
            Failures << Line;
            if (First)
                First = TCheckResult::Failure(Line, ufDownload);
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
        TCheckResult Fetched = TCheckResult::Failure(QString());
        // A transfer that breaks off, or an image the server sends but that is no image, is raised.
        try {
            Fetched = FDatabase.GetUpdate(*Planned.Record);
        } catch (const ETransferCancelledError& Thrown) {
            // Nothing more is fetched: the program is stopping, and the run ends before its first command.
            FCancelled = true;
            const QString Why = QString::fromUtf8(Thrown.what());
            FailureLine(Result, TFailedStep::Download, TCheckResult::Failure(Why), Why);
            return Result;
        } catch (const std::exception& Thrown) {
            Fetched = TCheckResult::Failure(QString::fromUtf8(Thrown.what()));
            Log(Fetched.Reason);
            if (First && dynamic_cast<const EDownloadRefusedError*>(&Thrown))
                FirstStep = TFailedStep::ImageCheck;
        }
        if (Fetched) {
            Log(Texts.Downloaded + Name + " downloaded");
            continue;
        }
        Log(Texts.DownloadFailed + Name);
        const QString Why = Fetched.Reason.simplified();
        Failures << Texts.DownloadFailed + Name + ": " + Why;
        if (First)
            First = TCheckResult::Failure(
                QString("%1: download of %2 failed: %3").arg(QLatin1String(TargetInfo(T).Title), Name, Why),
                ufDownload);
    }
    if (First)
        return Result;
    FailureLine(Result, FirstStep, First, UpdateResultText(ufDownload));
    // The lines of the targets were logged as they failed.
    Result.Lines << Failures;
    return Result;
}

// Erasing a target destroys the firmware that runs, so every image of the run is checked whole
// before the first command, and parsed into the image that both passes use: a run that cannot
// finish must not start, and a file changed on the disk during the run changes nothing.
TStepResult TUpdateRun::CheckAndParseImages() {
    TStepResult Result;
    for (TTarget T : ImageTargets) {
        if (!FPlan.Chosen(T))
            continue;
        const TCheckResult Check = PlannedImageUsable(T);
        if (Check)
            continue;
        Log(QString("The %1 image cannot be installed: %2").arg(NameOf(T), Check.Reason));
        FailureLine(
            Result, TFailedStep::ImageCheck,
            TCheckResult::Failure(QString::fromLatin1(TargetInfo(T).Title) + ": " + Check.Reason, ufProgram),
            TargetInfo(T).RunTexts.UpdateFailed + Check.Reason, T);
    }
    if (!Result.Outcome)
        Log("Nothing was sent to the module");
    return Result;
}

TCheckResult TUpdateRun::PlannedImageUsable(TTarget Target) {
    const std::optional<TVersionInfo>& Record = FPlan.Targets[Target].Record;
    if (!Record || !Record->ValidVersion())
        return TCheckResult::Failure(
            QStringLiteral("no valid %1 firmware version in the database").arg(NameOf(Target)));
    return ParseImage(Target).Prefixed(
        QString("firmware file %1 not usable: ").arg(Quoted(Record->FullFilename())));
}

TCheckResult TUpdateRun::ParseImage(TTarget Target) {
    const QString Path = ImagePath(Target);
    const std::optional<THexTargetKind> Kind = TargetInfo(Target).ImageKind;
    if (Path.isEmpty() || !Kind)
        return TCheckResult::Failure(QStringLiteral("No firmware file for the %1").arg(NameOf(Target)));
    THexProgramImage Image;
    const TCheckResult Loaded = THexProgramImage::LoadChecked(Path, *Kind, Image);
    if (Loaded)
        FImages[Target] = std::move(Image);
    return Loaded;
}

// --- The steps of the module -------------------------------------------------------------------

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

TStepResult TUpdateRun::PauseBeforeStart(TTarget) {
    WaitForDevice(usInitUpdate, false);
    return {};
}

// Switches an application into the bootloader and makes sure that the bootloader, and not the
// application, answers before anything is erased.
TStepResult TUpdateRun::EnterBootloader(TTarget) {
    TStepResult Result;
    const int AttachesBefore = AttachCount();
    Log("Application active, switching to bootloader...");
    // A module that re-enumerates slowly is still switching, which the wait below finds out: only a
    // command that was not sent is told here.
    const TCheckResult Switch = Command(KDLL_SwitchToBootloader);
    const bool Sent = Switch || RestartUnderWay(Switch.Reason);
    if (!Sent)
        Log("Switch to bootloader not sent: " + Switch.Reason);
    Log("Bootloader booting...");
    kvo::WaitMs(kBootloaderAttachMs,
                [AttachesBefore] { return AttachCount() != AttachesBefore && ModuleAttached(); });
    TCheckResult Check =
        TCheckResult::Failure(QString("the module did not come back within %1 ms").arg(kBootloaderAttachMs));
    if (ModuleAttached()) {
        Log(AttachCount() != AttachesBefore ? "Device restarted, fetching info..."
                                            : "Device did not restart, fetching info...");
        if (!PlannedModuleAttached(Result))
            return Result;
        Check = ModuleRuns(true);
    }
    if (Check)
        return Result;
    // Nothing was erased: the application, if any, is still there; a module slower than the wait
    // comes back in its bootloader.
    const TCheckResult Why = StepFailed("Failed to start bootloader...", Check, ufBootloaderSwitch);
    FRestartOutlasted = Sent && !ModuleAttached();
    Failure(Result, TFailedStep::Bootloader, Why, TargetFailedHeadline(tgController, ufBootloaderSwitch));
    return Result;
}

TCheckResult TUpdateRun::ModuleRuns(bool Bootloader) {
    const TCheckResult Query = Command(KDLL_AskDeviceInfo);
    if (!Query)
        return Query.Prefixed(QStringLiteral("no answer to the query: "));
    if ((ReadQueryResponseFromBuffer(ActiveDriver->BufferIn()).isBootloader != 0) == Bootloader)
        return TCheckResult::Success();
    return TCheckResult::Failure(
        Bootloader ? QStringLiteral("the module answers from its application, not from its bootloader")
                   : QStringLiteral("the module runs its bootloader, not its application"));
}

TStepResult TUpdateRun::UpdateController(TTarget) {
    TStepResult Result;
    TCheckResult Programmed = ProgramController();
    // Before the reset below takes the module away on purpose.
    Programmed = NameModuleLeft(Programmed);
    // The module restarts whatever the outcome: into the new application, or into the bootloader
    // that waits for another attempt.
    const int AttachesBefore = AttachCount();
    ResetModule("Reset after the controller step");
    FPendingRestart = AttachesBefore;
    FControllerProgrammed = Programmed.Ok;
    const TTargetRunTexts& Texts = TargetInfo(tgController).RunTexts;
    if (Programmed)
        Installed(Result, Texts.Updated + FPlan.Targets[tgController].Record->VersionStr());
    else
        Failure(Result, TFailedStep::Target, Programmed, TargetFailedHeadline(tgController, Programmed.Kind),
                tgController);
    return Result;
}

// The run waits for the module's return itself. A reset answers only whether the module was back
// half a second after it, which a module that takes longer to re-enumerate never is: only a reset
// that could not be sent at all is told.
void TUpdateRun::ResetModule(const char* Context) {
    QString Result;
    if (!::ResetModule(Result) && !RestartUnderWay(Result))
        Log(QString("%1 not sent: %2").arg(QLatin1String(Context), Result));
}

TStepResult TUpdateRun::WaitAfterController(TTarget) {
    WaitForDevice(usDeviceBoot, false);
    SettleAfterReset();
    return {};
}

TStepResult TUpdateRun::UpdateExternalFlash(TTarget Target) {
    TStepResult Result;
    if (!PlannedModuleAttached(Result))
        return Result;
    const TCheckResult Programmed = ProgramExternalFlash(Target);
    if (Programmed)
        Installed(Result, TargetInfo(Target).RunTexts.Updated + FPlan.Targets[Target].Record->VersionStr());
    else
        Failure(Result, TFailedStep::Target, Programmed, TargetFailedHeadline(Target, Programmed.Kind),
                Target);
    return Result;
}

TStepResult TUpdateRun::UpdateBundleVersion(TTarget) {
    TStepResult Result;
    if (!PlannedModuleAttached(Result))
        return Result;
    SettleAfterReset();
    const TCheckResult Written = WriteBundleApplicationVersionInfo(*FPlan.Bundle, FDeviceRecords);
    if (!Written)
        Failure(Result, TFailedStep::Bundle,
                StepFailed("Failed to write the bundle version", Written, ufWriteVersion),
                "Bundle version update FAILED: " + UpdateResultText(ufWriteVersion) + ": ");
    // New DSP or XMOS firmware starts only with a reset, whether or not the bundle entry took.
    bool ExternalFlash = false;
    for (TTarget Target : ImageTargets)
        ExternalFlash = ExternalFlash || (InExternalFlash(Target) && FPlan.Chosen(Target));
    if (ExternalFlash) {
        Log("Resetting device...");
        const int AttachesBefore = AttachCount();
        ResetModule("Reset after the bundle version");
        WaitForRestart(AttachesBefore);
    }
    if (Written)
        Log("Bundleversion update complete");
    return Result;
}

// A run that ends with the module gone has not left a working module behind.
TStepResult TUpdateRun::CheckModuleRuns(TTarget) {
    TStepResult Result;
    SettleAfterReset();
    if (!ModuleAttached())
        WaitForDevice(usDeviceBoot, true);
    FRestartOutlasted = !ModuleAttached();
    if (!ModuleAttached()) {
        const TCheckResult Gone =
            TCheckResult::Failure(QString("no module on USB %1 ms after the restart").arg(kDeviceWaitMs));
        Failure(Result, TFailedStep::ModuleRestart,
                StepFailed("The module did not come back after its restart", Gone, ufBootloaderSwitch),
                QStringLiteral("Module restart FAILED: "));
        return Result;
    }
    // A module that runs its application must still run one: an application that does not start
    // leaves the module in its bootloader, however well the rest went.
    if (!FStartedInBootloader || FControllerProgrammed == true) {
        const TCheckResult Check = ModuleRuns(false);
        if (!Check) {
            Failure(Result, TFailedStep::ModuleRestart,
                    StepFailed("The module did not start its application", Check, ufBootloaderSwitch),
                    QStringLiteral("Module restart FAILED: "));
            return Result;
        }
    }
    PlannedModuleAttached(Result);
    return Result;
}

// After the controller's reset nothing else waited for the module: it must be back before the
// next command, or that command goes to a handle that is gone.
void TUpdateRun::SettleAfterReset() {
    if (!FPendingRestart)
        return;
    WaitForRestart(*FPendingRestart);
    FPendingRestart.reset();
}

bool TUpdateRun::WaitForRestart(int AttachesBefore) {
    FObserver.RunWait(usDeviceBoot, kDeviceWaitMs);
    const bool Back = kvo::WaitMs(unsigned(kDeviceWaitMs * kvo::PauseScale()), [AttachesBefore] {
        return AttachCount() != AttachesBefore && ModuleAttached();
    });
    // A later wait that sees the module back has the last word.
    FRestartOutlasted = !Back;
    FObserver.RunWait(usUpdateActive, 0);
    return Back;
}

// --- The steps of the PWM DAC board --------------------------------------------------------------

TStepResult TUpdateRun::PrepareBoard(TTarget) {
    TStepResult Result;
    SettleAfterReset();
    if (!PlannedModuleAttached(Result))
        return Result;
    const TCheckResult Prepared = PrepareBoardForProgramming();
    if (Prepared) {
        FBoardPrepared = FBoardProgrammable = true;
        return Result;
    }
    Failure(Result, TFailedStep::BoardPrepare, Prepared, QStringLiteral("PWMDAC preparation FAILED: "));
    // A board whose bootloader did not start goes back to the firmware it has: nothing was programmed.
    if (FFrontStopped) {
        const TCheckResult Restart = RestartBoardIntoApplication();
        if (!Restart)
            Failure(Result, TFailedStep::BoardRestart, Restart, QStringLiteral("PWMDAC restart FAILED: "));
    }
    RestoreFrontUnlessBootloader(Result);
    return Result;
}

// A failed version text fails the run but leaves a working board: the other target is still
// installed and the board restarted. Only failed programming leaves it in its bootloader.
TStepResult TUpdateRun::UpdateBoardTarget(TTarget Target) {
    TStepResult Result;
    const TTargetRunTexts& Texts = TargetInfo(Target).RunTexts;
    const TBoardTarget& Board = TargetInfo(Target).Board;
    const TCheckResult Erased = Command(KDLL_PWMDAC_WritePwmDacVersion, Board.VersionSlot, QString());
    if (!Erased) {
        Failure(Result, TFailedStep::Target, StepFailed(Board.VersionEraseFailed, Erased, ufEraseVersion),
                TargetFailedHeadline(Target, ufEraseVersion), Target);
        // Nothing of this target was programmed: the board goes back to the firmware it has.
        FBoardProgrammable = false;
        const TCheckResult Restart = RestartBoardIntoApplication();
        if (!Restart)
            Failure(Result, TFailedStep::BoardRestart, Restart, QStringLiteral("PWMDAC restart FAILED: "));
        return Result;
    }
    Log(Board.VersionErased);
    const TCheckResult Programmed = ProgramBoardTarget(Target);
    if (!Programmed) {
        FBoardProgrammable = false;
        Failure(Result, TFailedStep::Target, Programmed, TargetFailedHeadline(Target, Programmed.Kind),
                Target);
        return Result;
    }
    const QString Version = FPlan.Targets[Target].Record->VersionStr();
    Installed(Result, Texts.Updated + Version);
    Log(Board.VersionWriting);
    const TCheckResult Written = Command(KDLL_PWMDAC_WritePwmDacVersion, Board.VersionSlot, Version);
    if (Written) {
        Log(QLatin1String(Board.VersionWritten) + Version);
        return Result;
    }
    Failure(Result, TFailedStep::Target, StepFailed(Board.VersionWriteFailed, Written, ufWriteVersion),
            QLatin1String(Board.VersionUpdateFailed) + UpdateResultText(ufWriteVersion) +
                QStringLiteral(": "),
            Target);
    return Result;
}

// A board left in its bootloader is addressed once more by the next attempt; the relay stays off.
TStepResult TUpdateRun::FinishBoard(TTarget) {
    TStepResult Result;
    if (FBoardProgrammable) {
        const TCheckResult Restarted = RestartBoard();
        if (Restarted)
            FBoardRestarted = true;
        else
            Failure(Result, TFailedStep::BoardRestart, Restarted, QStringLiteral("PWMDAC restart FAILED: "));
    }
    if (FBoardProgrammable || FBoardRestarted)
        RestoreFrontUnlessBootloader(Result);
    return Result;
}

TCheckResult TUpdateRun::RestartBoardIntoApplication() {
    const TCheckResult Restarted = Command(KDLL_PWMDAC_Reboot, true);
    FBoardRestarted = Restarted.Ok;
    if (Restarted) {
        Log("PWMDAC application active");
        return Restarted;
    }
    return StepFailed("PWMDAC failed to start application", Restarted, ufNoFailure);
}

// A board in its bootloader waits for an image: the module's own traffic must not reach it. Once the
// transmission was stopped, a board whose restart was not confirmed is asked first.
void TUpdateRun::RestoreFrontUnlessBootloader(TStepResult& Result) {
    if (FFrontStopped && !FBoardRestarted) {
        TPWMDACActive Mode = pwmNone;
        if (!Command(KDLL_PWMDAC_Ping, Mode) || Mode != pwmApplication) {
            Log("The PWMDAC board does not run its application: its front transmission stays off");
            return;
        }
    }
    RestoreFrontTransmission(Result);
}

// The module relays the audio to the board again: nothing after the run may be needed for that.
void TUpdateRun::RestoreFrontTransmission(TStepResult& Result) {
    const TCheckResult First = Command(KDLL_PWMDAC_FrontTransmission, true);
    if (First)
        return;
    Log("PWMDAC front transmission not switched on, trying again: " + First.Reason);
    const TCheckResult Again = Command(KDLL_PWMDAC_FrontTransmission, true);
    if (Again)
        return;
    Failure(Result, TFailedStep::BoardSound,
            StepFailed("Failed to switch the PWMDAC front transmission on", Again, ufNoFailure),
            QStringLiteral("PWMDAC front transmission FAILED: "));
}
