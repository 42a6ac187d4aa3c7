// One update run, from the downloads to the outcome: the plan is fixed when the run starts, every
// image is checked and parsed before the first command reaches the module, and the run is one list
// of steps, each with its stage, its estimate and its action, run in order by one loop. Each step
// returns what it did; the outcome and the summary are made of those results, and every failure
// leaves its reason in the log and a line in the summary. The run talks to the module through the
// command functions and to the user through an observer, so that a window and a command line can
// drive it alike.
#pragma once

#include "database/UpdateDatabase.h"
#include "firmware/DeviceVersion.h"
#include "firmware/HexImage.h"
#include "firmware/HexStreaming.h"
#include "firmware/Targets.h"
#include "firmware/VersionBlock.h"
#include "update/NextStep.h"
#include "update/RunTimeline.h"
#include "update/UpdateResult.h"

#include <QElapsedTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct TPlannedTarget {
    bool Chosen = false;
    // The record to install, copied when the run starts; absent while no database is known.
    std::optional<TVersionInfo> Record;
    // The server's record (its image is downloaded) rather than the local database's.
    bool FromServer = false;
};

// What a run does, decided once when it starts; nothing that happens during the run changes it.
struct TUpdatePlan {
    TVendrelDevice Model = mdUnknown;
    // The database folder that holds the images; ends with "/".
    QString ImageFolder;
    // Indexed by TTarget; the bundle has no image and is never chosen.
    std::array<TPlannedTarget, TargetCount> Targets;
    std::optional<TVersionInfo> Bundle;
    // The module the run is for; a restart may take it away for a moment, but no other module may
    // take its place. Empty when the module gives none.
    QString Serial;

    bool Chosen(TTarget Target) const { return Targets[Target].Chosen; }
    // Whether a target on the PWM DAC board (PwmDac), or one of the module itself, is chosen.
    bool AnyChosen(bool PwmDac) const {
        for (TTarget Target : ImageTargets)
            if (TargetInfo(Target).PwmDac == PwmDac && Chosen(Target))
                return true;
        return false;
    }
};

class IUpdateRunObserver {
public:
    virtual ~IUpdateRunObserver() = default;
    virtual void RunLog(const QString& Line) = 0;
    // A fixed wait of the run starts (with its length) or ends (usUpdateActive, 0).
    virtual void RunWait(TUpdateState State, unsigned LengthMs) = 0;
    // The programming of a target's image starts (Visible) or ends.
    virtual void RunTargetBar(TTarget Target, bool Visible) = 0;
    virtual void RunProgress(int32_t LineCounter, int32_t LinesInHexFile) = 0;
    // A stage of the run starts, or the run is over (Timeline.Current() stays at its last stage and
    // LeftMs() is 0). Timeline lives as long as the run; between calls its LeftMs() and Percent()
    // move on with the time and the programming progress.
    virtual void RunStage(const TRunTimeline& Timeline) = 0;
    // The run has failed: every later phase is skipped.
    virtual void RunFailed() = 0;
};

// What one step of a run did: the lines it adds to the summary, in their order (what was installed
// and what failed), and its outcome: success, or the step's first failure with its kind and its
// reason as the log has it.
struct TStepResult {
    TCheckResult Outcome = TCheckResult::Success();
    QStringList Lines;
    // Where it failed, while Outcome is a failure.
    TFailedStep Step = TFailedStep::Target;
    TTarget Target = tgBundle;
};

// How a run ended, as the faces tell it: a failed run's cause in a line for the user ("DSP: no
// answer from the module (!Command timeout)"), and where and how it failed, which gives its next
// step (NextStepText).
struct TRunOutcome {
    bool Succeeded = false;
    // A download was cancelled (the program is stopping): nothing was sent, and the run ends as
    // cancelled rather than failed.
    bool Cancelled = false;
    QString Cause;
    // Set when the run failed.
    std::optional<TRunFailure> Failure;

    explicit operator bool() const { return Succeeded; }
    // The run ended waiting for a restart that outlasted its wait: the module may be back later, in
    // its bootloader, and a new run continues from there.
    bool RestartOutlasted() const { return Failure && Failure->Mode == TFailureMode::StillRestarting; }
};

// The steps that tests and benchmarks of a single transfer run on their own; see RunSingleStep.
enum class TSingleStep { Controller, Dsp, Xmos, BoardPrepare, BoardController, BoardDsp, BoardFinish };

class TUpdateRun {
public:
    // The records of the module's version block are borrowed: the version-block writes keep them
    // up to date.
    TUpdateRun(TUpdatePlan Plan, TUpdateFirwmareVersion& Database, const TDeviceVersionRecords& DeviceRecords,
               IUpdateRunObserver& Observer);

    // The whole run; it succeeds when every chosen target was installed. Runs events inside its waits.
    TRunOutcome Execute() {
        TRunOutcome Prepared = Prepare();
        return Prepared ? Program() : Prepared;
    }
    // The part that sends nothing to the module: the downloads, and the check and parse of every
    // image. A failure when the run cannot go on; the summary says why.
    TRunOutcome Prepare();
    // The rest, after Prepare succeeded: everything the module is sent.
    TRunOutcome Program();
    // Runs right before the first command; a failure ends the run with its reason, nothing sent.
    void SetBeforeFirstCommand(std::function<TCheckResult()> Check) {
        FBeforeFirstCommand = std::move(Check);
    }
    // Runs before each stage that sends the module something new; a failure ends the run there
    // with its reason (a prepared PWM DAC board is still restarted).
    void SetBeforeEachStage(std::function<TCheckResult()> Check) { FBeforeEachStage = std::move(Check); }
    // How long Program is expected to take, for a module that runs its bootloader or its
    // application; after Prepare, from the images, at the answer time a module usually has.
    unsigned EstimatedMs(bool InBootloader) const;
    const TRunTimeline& Timeline() const { return FTimeline; }

    const TUpdatePlan& Plan() const { return FPlan; }
    const TUpdateSummary& Summary() const { return FSummary; }
    // Set once the controller step ran: whether the module now holds a working application.
    std::optional<bool> ControllerProgrammed() const { return FControllerProgrammed; }

private:
    friend TCheckResult RunSingleStep(TUpdateRun& Run, TSingleStep Step);

    // A step's action, for the step's target (tgBundle where it has none).
    using TStepAction = TStepResult (TUpdateRun::*)(TTarget);
    // Whether a step runs: only while no step has failed; while the PWM DAC board can still be
    // programmed (a failed version text fails the run but leaves the board's other target to do);
    // or once the board was prepared, to be restarted and given its audio back.
    enum TStepWhen { swRunOk, swBoardProgrammable, swBoardPrepared };
    struct TRunStep {
        // Index into the stages of the plan: the stage under way while the step runs.
        int Stage;
        TStepAction Action;
        TTarget Target;
        TStepWhen When;
        // Logged instead of running, for a step that a failure before it skips.
        const char* Skipped;
    };
    struct TRunPlan {
        std::vector<TRunStage> Stages;
        std::vector<TRunStep> Steps;
    };
    // What a command costs: its pause, its request and its answer, for the module's own commands and
    // for the board's, which the module relays.
    struct TPace {
        double CommandMs;
        double BoardCommandMs;
    };
    static TPace PaceOf(double AnswerMs);
    // At the answer time measured on the run's first command, or a usual one before it.
    TPace LearnedPace() const;
    // The commands of a target's two passes at Pace, from its parsed image.
    unsigned ProgrammingMs(TTarget Target, const TPace& Pace) const;
    // The steps that apply, each under its stage with its estimate: what is planned is what runs.
    TRunPlan MakePlan(bool InBootloader, const TPace& Pace) const;
    void RunPlan(const TRunPlan& Plan);
    // Adds a step's lines to the summary; its failure, the first of the run, fails the run.
    void TakeResult(const TStepResult& Result);
    bool Failed() const { return FFailure.has_value(); }
    TRunOutcome Outcome() const;
    void ReportProgress(int32_t LineCounter, int32_t Lines);

    // Before the plan: the downloads and the image checks, the check before the first command and
    // the module's state.
    TStepResult DownloadImages();
    TStepResult CheckAndParseImages();
    // A chosen target's planned record and its image, checked whole and parsed.
    TCheckResult PlannedImageUsable(TTarget Target);
    QString ImagePath(TTarget Target) const;
    TCheckResult ParseImage(TTarget Target);
    // The parsed image of a step, parsed now for a step run on its own; a refusal is logged with
    // AbortedFormat's line.
    TCheckResult ImageReady(TTarget Target, const char* AbortedFormat, const QElapsedTimer& Watch);
    TStepResult ReadyForFirstCommand();
    // Asks before a stage whether the run may go on; a refusal fails the run with its reason.
    bool MayBeginStage(const TRunStage& Stage);
    TStepResult ReadModuleState();

    // The steps. Each runs events inside its commands and waits.
    TStepResult PauseBeforeStart(TTarget);
    TStepResult EnterBootloader(TTarget);
    TStepResult UpdateController(TTarget);
    TStepResult WaitAfterController(TTarget);
    TStepResult UpdateExternalFlash(TTarget Target);
    TStepResult UpdateBundleVersion(TTarget);
    TStepResult PrepareBoard(TTarget);
    TStepResult UpdateBoardTarget(TTarget Target);
    TStepResult FinishBoard(TTarget);
    TStepResult CheckModuleRuns(TTarget);

    // The programming of one target, as the steps above and RunSingleStep use it: a failure with
    // its kind and the reason the log has.
    TCheckResult ProgramController();
    TCheckResult ProgramErasedController(const TVersionInfo& Record);
    TCheckResult SignAndWriteControllerVersion(const TVersionInfo& Record);
    TCheckResult SignApplication();
    TCheckResult ProgramExternalFlash(TTarget Target);
    TCheckResult ProgramErasedExternalFlash(TTarget Target, const TVersionInfo& Record);
    // Stops the board's front transmission and starts its bootloader.
    TCheckResult PrepareBoardForProgramming();
    TCheckResult ProgramBoardTarget(TTarget Target);
    TCheckResult RestartBoard();
    // One pass of a target's image: the stream's reason, with the command's after it.
    TCheckResult UploadImage(TTarget Target, bool Program);

    // Where the module stands. False, with the failure and its summary line in Result, when
    // another module than the run's is attached.
    bool PlannedModuleAttached(TStepResult& Result);
    // Asks the module whether it runs its bootloader (Bootloader) or its application.
    TCheckResult ModuleRuns(bool Bootloader);
    // Waits, at most as long as a restart may take, until the module has attached anew; false when
    // it did not.
    bool WaitForRestart(int AttachesBefore);
    void SettleAfterReset();
    void WaitForDevice(TUpdateState State, bool UntilAttached);
    // Context names the reset in the log line of one that the module did not confirm.
    void ResetModule(const char* Context);
    TCheckResult RestartBoardIntoApplication();
    void RestoreFrontUnlessBootloader(TStepResult& Result);
    void RestoreFrontTransmission(TStepResult& Result);

    // The steps' results. A failure's reason is logged where it arises ("Reason: ..."), a summary
    // line when it is added; a step's first failure, when it is the run's first, is checked for a
    // module that left the bus (the reason then says so) and told to the observer at once.
    void Log(const QString& Line) { FObserver.RunLog(Line); }
    TCheckResult Reasoned(TCheckResult Failure);
    // Logs Line, then the failure's reason, as of this Kind.
    TCheckResult StepFailed(const QString& Line, const TCheckResult& Why, TUpdateResult Kind);
    // A command that got no answer because the module left the USB bus is named that way; waits a
    // moment for the detach to show. Runs events.
    TCheckResult NameModuleLeft(TCheckResult Failure);
    void Installed(TStepResult& Result, const QString& Line);
    // Adds the failure at Step (of Target, for a target's step) with the summary line Headline and its
    // reason.
    void Failure(TStepResult& Result, TFailedStep Step, const TCheckResult& Why, const QString& Headline,
                 TTarget Target = tgBundle);
    // Adds the failure with a summary line of its own.
    void FailureLine(TStepResult& Result, TFailedStep Step, const TCheckResult& Why, const QString& Line,
                     TTarget Target = tgBundle);

    TUpdatePlan FPlan;
    TUpdateFirwmareVersion& FDatabase;
    TDeviceVersionRecords FDeviceRecords;
    IUpdateRunObserver& FObserver;
    bool FPrepared = false;
    // The chosen images, parsed by Prepare; both passes of each target program from them.
    std::array<std::optional<THexProgramImage>, TargetCount> FImages;
    // Asked of the module when the run starts.
    bool FInBootloader = false;
    bool FStartedInBootloader = false;
    QString FStartProduct;
    // What the module takes to answer a command, from the request to the answer, as measured when
    // the run asked the module's state.
    std::optional<double> FAnswerMs;
    // The attach count before a reset whose return nothing waited for yet.
    std::optional<int> FPendingRestart;
    // The board through its steps: prepared (its transmission stopped and its bootloader started),
    // programmable until a programming failure leaves it in its bootloader, restarted into its
    // application; its front transmission stopped.
    bool FBoardPrepared = false;
    bool FBoardProgrammable = false;
    bool FBoardRestarted = false;
    bool FFrontStopped = false;
    // The run's first failure, from the step that failed it, and where it failed.
    std::optional<TCheckResult> FFailure;
    TRunFailure FFailedAt;
    TUpdateSummary FSummary;
    std::optional<bool> FControllerProgrammed;
    // The controller image's first page, kept from the program pass for the signing.
    TOperandArray FFirstApplicationFlashPage;
    THexProgressState FProgress;
    TRunTimeline FTimeline;
    QString FFailureCause;
    bool FRestartOutlasted = false;
    bool FCancelled = false;
    std::function<TCheckResult()> FBeforeFirstCommand;
    std::function<TCheckResult()> FBeforeEachStage;
};

// Runs one step of a run on its own, outside the run's list, after Run.Prepare: what tests and
// benchmarks of a single transfer need. The result is the step's, with its kind and reason.
TCheckResult RunSingleStep(TUpdateRun& Run, TSingleStep Step);

// A reason from the module's commands in words a user can read, the raw text kept in brackets.
QString PlainCause(const QString& Reason);
// How a failure came about, as its reason and kind tell it: the module gone, silent, or reading
// back what it was not given.
TFailureMode FailureModeOf(const TCheckResult& Failure);

// The reset that starts the application: the command (which waits about half a second itself),
// then about one more second with events processed. The result is the command's.
bool ResetModule(QString& ResultStr);
