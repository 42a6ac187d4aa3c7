// One update run, from the downloads to the outcome: the plan is fixed when the run starts, every
// image is checked before the first command reaches the module, the targets are programmed in
// their fixed order and every failure leaves its reason in the log and a line in the summary.
// The run talks to the module through the command functions and to the user through an observer,
// so that a window and a command line can drive it alike.
#pragma once

#include "database/UpdateDatabase.h"
#include "firmware/DeviceVersion.h"
#include "firmware/HexImage.h"
#include "firmware/Targets.h"
#include "firmware/VersionBlock.h"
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

class TUpdateRun {
public:
    // The records of the module's version block are borrowed: the version-block writes keep them
    // up to date.
    TUpdateRun(TUpdatePlan Plan, TUpdateFirwmareVersion& Database, const TDeviceVersionRecords& DeviceRecords,
               IUpdateRunObserver& Observer);

    // The whole run; true when every chosen target was installed. Runs events inside its waits.
    bool Execute() { return Prepare() && Program(); }
    // The part that sends nothing to the module: the downloads and the check of every image. False
    // when the run cannot go on; the summary says why.
    bool Prepare();
    // The rest, after Prepare gave true: everything the module is sent.
    bool Program();
    // Runs right before the first command; a failure ends the run with its reason, nothing sent.
    void SetBeforeFirstCommand(std::function<TCheckResult()> Check) {
        FBeforeFirstCommand = std::move(Check);
    }
    // How long Program is expected to take, for a module that runs its bootloader or its
    // application; after Prepare, from the sizes of the images.
    unsigned EstimatedMs(bool InBootloader) const;
    const TRunTimeline& Timeline() const { return FTimeline; }
    // Why the run failed, in a line for the user: the stage and its cause ("DSP: no answer from the
    // module (!Command timeout)"); empty while the run has not failed.
    const QString& FailureCause() const { return FFailureCause; }

    // The run ended waiting for a restart that outlasted its wait: the module may be back later, in
    // its bootloader, and a new run continues from there.
    bool RestartOutlasted() const { return FRestartOutlasted; }

    const TUpdatePlan& Plan() const { return FPlan; }
    const TUpdateSummary& Summary() const { return FSummary; }
    // The outcome of the step that failed the run, else of the last step.
    TUpdateResult LastResult() const { return FFailureResult ? *FFailureResult : FLastResult; }
    // Set once the controller step ran: whether the module now holds a working application.
    std::optional<bool> ControllerProgrammed() const { return FControllerProgrammed; }
    // The controller image's first page, kept from the program pass for the signing.
    const TOperandArray& FirstApplicationFlashPage() const { return FFirstApplicationFlashPage; }
    void SetFirstApplicationFlashPage(const TOperandArray& Page) { FFirstApplicationFlashPage = Page; }

    // The phases and steps; each runs events inside its commands and waits.
    bool DownloadNeccesaryFirmware();
    bool CheckImages();
    void WaitForDevice(TUpdateState State, bool UntilAttached);
    bool PgmPicFirmware();
    bool SignApplication();
    bool PgmDspFirmware();
    bool PgmXmosFirmware();
    bool PgmPreparePWMDACForProgramming();
    bool PgmPWMDACPicFirmware();
    bool PgmPWMDACDspFirmware();
    bool PgmFinishPWMDACProgramming();
    // Why the last step failed, as the log has it; empty after a success.
    const QString& LastReason() const { return FLastReason; }

    QString ImagePath(TTarget Target) const;
    // The whole-image check of a target's planned image.
    TCheckResult CheckImage(TTarget Target) const;

    // What tells the DSP step from the XMOS step, and the board's two steps apart.
    struct TExternalFlashStep;
    struct TPwmDacStep;

    // The parts of Program that the timeline tells apart.
    enum TStageKind { skPause, skBootloader, skProgram, skRestart, skBundle, skCheck };

private:
    struct TStageKey {
        TStageKind Kind;
        TTarget Target;
    };
    std::vector<TRunStage> PlanStages(bool InBootloader, std::vector<TStageKey>* Keys = nullptr) const;
    struct TImageCount {
        int Lines = 0;
        int DataBytes = 0;
    };
    static TImageCount CountImage(const QString& Path);
    // The stage starts now, when the run plans it; the observer hears of it.
    void BeginStage(TStageKind Kind, TTarget Target = tgBundle);
    void ReportProgress(int32_t LineCounter, int32_t Lines);
    void RunSteps();
    // A chosen target's planned record and its image, checked before anything reaches the module.
    TCheckResult PlannedImageUsable(TTarget Target) const;
    // The check set by SetBeforeFirstCommand; a failure fails the run with its reason.
    bool ReadyForFirstCommand();
    bool ReadModuleState();
    bool PlannedModuleAttached();
    // Adds a line of a target that was installed, to the summary and the log.
    void Summarize(const QString& Line);
    void UpdateController();
    bool EnterBootloader();
    // Asks the module whether it runs its bootloader (Bootloader) or its application.
    TCheckResult ModuleRuns(bool Bootloader);
    void UpdateBundleVersion();
    void UpdatePwmDac();
    // Whether the board may be restarted afterwards: false when the target's programming failed
    // (the board stays in its bootloader) or the board was restarted already.
    bool UpdatePwmDacTarget(TTarget Target);
    void RestartBoardIntoApplication();
    void RestoreFrontTransmission();
    void RestoreFrontUnlessBootloader();
    // Waits, at most as long as a restart may take, until the module has attached anew.
    void WaitForRestart(int AttachesBefore);
    void SettleAfterReset();
    void EnsureModuleBack();
    void Fail(const QString& SummaryLine);
    // A command that got no answer because the module left the USB bus is named that way; waits a
    // moment for the detach to show. Runs events.
    void NameModuleLeft();
    void Log(const QString& Line) { FObserver.RunLog(Line); }
    // Records the reason of a failed stage and logs it under its stage's line.
    void Reason(const QString& Text);
    // A stage failed: its own log line, its outcome and why.
    void StepFailed(const QString& Line, TUpdateResult Result, const QString& Why) {
        Log(Line);
        FLastResult = Result;
        Reason(Why);
    }
    bool ImageRefused(TTarget Target, const char* AbortedFormat, const QElapsedTimer& Watch);
    QString CommandReason() const;

    bool UploadHexFile(TTarget Target, bool Program);
    bool HandlePwmDacHexFile(const TPwmDacStep& Step, bool Program);
    bool ProgramErasedController(const TVersionInfo& Record);
    bool SignAndWriteControllerVersion(const TVersionInfo& Record);
    bool PgmExternalFlashFirmware(const TExternalFlashStep& Step);
    void ProgramErasedExternalFlash(const TExternalFlashStep& Step, const TVersionInfo& Record);
    bool PgmPwmDacFirmware(const TPwmDacStep& Step);
    // Context names the reset in the log line of one that the module did not confirm.
    void ResetModule(const char* Context);

    TUpdatePlan FPlan;
    TUpdateFirwmareVersion& FDatabase;
    TDeviceVersionRecords FDeviceRecords;
    IUpdateRunObserver& FObserver;
    bool FActive = false;
    // Asked of the module when the run starts.
    bool FInBootloader = false;
    bool FStartedInBootloader = false;
    QString FStartProduct;
    // The attach count before a reset whose return nothing waited for yet.
    std::optional<int> FPendingRestart;
    bool FBoardRestarted = false;
    // The board's front transmission was stopped for its programming.
    bool FFrontStopped = false;
    std::optional<TUpdateResult> FFailureResult;
    QStringList FDownloadFailures;
    TUpdateSummary FSummary;
    TUpdateResult FLastResult = ufNoFailure;
    QString FLastReason;
    std::optional<bool> FControllerProgrammed;
    TOperandArray FFirstApplicationFlashPage;
    int32_t FLinesInHexFile = 0, FLineCounter = 0;
    // Lines and data bytes of each chosen image, counted by Prepare.
    std::array<TImageCount, TargetCount> FImageCounts{};
    TRunTimeline FTimeline;
    std::vector<TStageKey> FStageKeys;
    QString FFailureCause;
    bool FRestartOutlasted = false;
    std::function<TCheckResult()> FBeforeFirstCommand;
};

// A reason from the module's commands in words a user can read, the raw text kept in brackets.
QString PlainCause(const QString& Reason);

// The reset that starts the application: the command (which waits about half a second itself),
// then about one more second with events processed. The result is the command's.
bool ResetModule(QString& ResultStr);
