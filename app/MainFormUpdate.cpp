// The window's side of an update run: the plan from the ticked boxes, the run itself (update/),
// the commands that wait while it runs, and the final message.
#include "app/MainForm.h"

#include "app/BarPainter.h"
#include "app/MessageDialog.h"
#include "database/UpdateDatabase.h"
#include "update/UpdateRun.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <utility>

// Shows what the run reports in the window's controls.
class TWindowRunObserver : public IUpdateRunObserver {
public:
    explicit TWindowRunObserver(TfrmMain& Window) : FWindow(Window), FBar(*Window.pbUpdate) {}

    void RunLog(const QString& Line) override { FWindow.AddToLog(Line); }
    void RunWait(TUpdateState State, unsigned LengthMs) override {
        FWindow.FUpdateState = State;
        FWindow.SetDeviceStatus(float(LengthMs));
    }
    void RunTargetBar(TTarget Target, bool Visible) override { FWindow.ShowRunTarget(Target, Visible); }
    // The program pass fills the first half of the bar, the verify pass the second.
    void RunProgress(int32_t LineCounter, int32_t LinesInHexFile) override {
        FBar.SetProgress(LineCounter, 0, 2 * LinesInHexFile);
    }
    void RunFailed() override { FWindow.FRunSucceeding = false; }
    void RunStage(const TRunTimeline&) override { FWindow.ShowRunStage(true); }

private:
    TfrmMain& FWindow;
    TBarPainter FBar;
};

namespace {

const char* const kBusyTip = QT_TRANSLATE_NOOP("TfrmMain", "Not available while an update is running");

// The programming bar's text: the target's name with a capital.
QString BarName(TTarget Target) {
    QString Name = TargetWords(TargetInfo(Target).Name);
    Name[0] = Name[0].toUpper();
    return Name;
}

} // namespace

// The programming bar stands on the target's row; its text names the target as well.
void TfrmMain::ShowRunTarget(TTarget Target, bool Visible) {
    if (!Visible) {
        pbUpdate->hide();
        return;
    }
    pbUpdate->move(pbUpdate->x(), FRows[Target].Database->y());
    pbUpdate->setFormat(BarName(Target) + " %p%");
    pbUpdate->setAccessibleName(tr("%1 programming progress").arg(BarName(Target)));
    pbUpdate->setTextVisible(true);
    pbUpdate->show();
}

TUpdatePlan TfrmMain::MakeUpdatePlan() const {
    std::array<bool, TargetCount> Chosen{};
    for (TTarget Target : ImageTargets) {
        const TKvoCheckBox* Box = FRows[Target].Install;
        // Hidden boxes of all but the controller do not count, however they are ticked.
        Chosen[Target] = Box->isChecked() && !(Target != tgController && Box->isHidden());
    }
    const QString Serial = FKorvoUSBDriver() ? FKorvoUSBDriver()->AttachedProductSerialNumber() : QString();
    return ::MakeUpdatePlan(*FUpdateFirwmareVersion(), FUseRecords, Chosen, Serial);
}

bool TfrmMain::RefusedDuringRun(const QString& Command) {
    if (!UpdateRunInProgress())
        return false;
    AddToLog(Command + ": " + kBusyTip);
    return true;
}

void TfrmMain::SetRunCommandsEnabled(bool Enabled) {
    // Save log, Help (when it must say why it shows nothing) and About open modal windows, which
    // would hold the run up below them.
    for (QAction* Action : {miImport, miSaveLog, miSync, miSwitchToBootloader, miSwitchToApplication,
                            miUseDelay, miHelp, miAbout}) {
        Action->setEnabled(Enabled);
        Action->setStatusTip(Enabled ? QString() : tr(kBusyTip));
    }
    miForceLocalDatabase->setEnabled(Enabled && FUpdateFirwmareVersion()->RemoteDatabaseAvailable());
    SetExportsEnabled(Enabled && FDeviceAttached());
    bSwitchToApplication->setEnabled(Enabled);
    if (Enabled)
        SetInfoUpdateEnabled();
    else
        bInfoUpdate->setEnabled(false);
}

void TfrmMain::bUpdateClick() {
    if (FUpdateStarted)
        return;
    // A click that comes inside the wait of a version read, an export or a restart would run the
    // whole update in the middle of it.
    if (FModuleActivity > 0) {
        AddToLog("Update: the module is busy, press Update again in a moment");
        return;
    }
    FUpdateStarted = true;
    FAttachInRun.reset();
    SetUpdateEnable();
    FRunSummary.Clear();

    TWindowRunObserver Observer(*this);
    const TUpdatePlan Plan = MakeUpdatePlan();
    FRun = std::make_unique<TUpdateRun>(Plan, *FUpdateFirwmareVersion(), DeviceVersionRecords(), Observer);
    FSession->SetRunActive(true);
    SetRunCommandsEnabled(false);

    // Nothing reaches the module before the user has seen what is written and said Yes; a run that
    // writes nothing (the super-user's run with no target ticked) asks nothing.
    TRunOutcome Outcome = FRun->Prepare();
    const bool Writes = FRun->Plan().AnyChosen(false) || FRun->Plan().AnyChosen(true);
    // A download that closing cancelled ends the run as the question's Cancel would.
    if (Outcome.Cancelled || (Outcome && Writes && !ConfirmRun(*FRun))) {
        AddToLog("Update cancelled: nothing was sent to the module");
        FRun.reset();
        FSession->SetRunActive(false);
        FUpdateStarted = false;
        SetRunCommandsEnabled(true);
        if (FCloseAfterRun) {
            close();
            return;
        }
        CatchUpAfterRun(Plan.Serial);
        SetUpdateEnable();
        return;
    }
    if (Outcome) {
        FRunSucceeding = true;
        FProgramming = true;
        Outcome = FSession->Program(*FRun);
        FProgramming = false;
    }
    const bool Succeeded = Outcome.Succeeded;
    FRunSummary = FRun->Summary();
    if (FRun->ControllerProgrammed())
        FSession->SetApplicationPresent(*FRun->ControllerProgrammed());
    // The DSP and XMOS boxes show the run's choice again after the run.
    for (TTarget Target : ImageTargets)
        if (InExternalFlash(Target))
            FRows[Target].Install->setChecked(Plan.Chosen(Target) || FOrvanZADIRMode);

    FRunSucceeding = false;
    FUpdateState = usUpdateActive;
    AddToLog(Succeeded ? "Update completed successfully" : "Update failed");
    // Still inside the run: a countdown that this stops reads nothing; the new one reads the
    // versions once the run is over. Without a module there is nothing to read.
    SetDeviceStatus(FDeviceAttached() ? 5000 : 0);
    ShowRunStage(false);
    FRun.reset();
    FSession->SetRunActive(false);
    SetRunCommandsEnabled(true);
    // The run kept the window's view of a module that restarts; one that is gone shows as gone now.
    CatchUpAfterRun(Plan.Serial);

    if (FCloseAfterRun) {
        // Nobody is left to read a message; the log holds every line of the outcome already.
        FUpdateStarted = false;
        close();
        return;
    }
    ShowRunOutcome(Outcome);
    FUpdateStarted = false;
    SetUpdateEnable();
}

bool TfrmMain::ConfirmRun(const TUpdateRun& Run) {
    // Told to close while the images came in: nothing was sent, so nothing needs finishing.
    if (FCloseAfterRun)
        return false;
    const TUpdatePlan& Plan = Run.Plan();
    const TRunQuestion Question = RunQuestion(Run, FDeviceRecords(), FBootloaderAttached());

    FConfirmingRun = true;
    const TModalResult Answer = ShowKorvoConfirmation(
        tr("Firmware update"), tr("Install this firmware?"),
        (Question.Changes + QStringList{Question.Duration}).join(QChar(0x0D)), Question.Warning);
    FConfirmingRun = false;
    if (Answer != mrYes)
        return false;
    // The question waited with events processed: the window may have been closed, or the module
    // unplugged or replaced, meanwhile.
    if (FCloseAfterRun || !isVisible())
        return false;
    const QString Serial = FKorvoUSBDriver() ? FKorvoUSBDriver()->AttachedProductSerialNumber() : QString();
    if (!FDeviceAttached() || Serial != Plan.Serial) {
        AddToLog("Update: the module changed while the question was open");
        return false;
    }
    return true;
}

void TfrmMain::CatchUpAfterRun(const QString& RunSerial) {
    const std::optional<std::pair<QString, QString>> Attach = std::exchange(FAttachInRun, std::nullopt);
    if (!FDeviceAttached()) {
        FModuleLocks().ReleaseAllBut(QString());
        ShowNoModule();
        return;
    }
    // The attaches during the run were left to it: the module there now is taken in as after any attach.
    FSession->TakeInAttachedModule();
    // Another module came while the run or its question was under way: its model, database and
    // versions are read as for any attach.
    if (Attach && Attach->second != RunSerial) {
        HandleAttachDetachEvent(sadAttached, Attach->first, Attach->second);
        return;
    }
    // The same module came back (unplugged and plugged in again during the question): its versions
    // are read anew.
    if (Attach && !FCountdownRunning) {
        FUpdateState = usUpdateActive;
        SetDeviceStatus(5000);
    }
}

bool TfrmMain::CancelConfirmation() {
    if (!FConfirmingRun)
        return false;
    FCloseAfterRun = true;
    if (auto* Question = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        Question->done(mrCancel);
    return true;
}

void TfrmMain::ShowRunStage(bool Visible) {
    const bool Show = Visible && FRun && FRun->Timeline().Current() >= 0;
    if (!Show) {
        FRunTicker->stop();
        pbRun->hide();
        bUpdate->show();
        return;
    }
    const TRunTimeline& Timeline = FRun->Timeline();
    pbRun->setValue(Timeline.Percent());
    pbRun->setFormat(Timeline.Line() + " (%p%)");
    pbRun->setToolTip(pbRun->text());
    if (pbRun->isHidden()) {
        pbRun->show();
        bUpdate->hide();
    }
    if (!FRunTicker->isActive())
        FRunTicker->start();
}

void TfrmMain::ShowRunOutcome(const TRunOutcome& Outcome) {
    const QString Text = RunOutcomeText(Outcome, FRunSummary, true);
    // Named by its outcome, so that a screen reader says it before anything else.
    ShowKorvoResult(Outcome.Succeeded ? tr("Update succeeded") : tr("Update failed"), tr("Firmware update"),
                    Text, Outcome.Succeeded ? TMessageKind::Success : TMessageKind::Failure);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Nothing was sent yet: closing answers the question with Cancel, and the window closes after.
    if (CancelConfirmation()) {
        event->ignore();
        return;
    }
    if (!UpdateRunInProgress()) {
        FClosed = true;
        QMainWindow::closeEvent(event);
        return;
    }
    // Still fetching the images: nothing was sent, so the download ends now and the window closes
    // once the run has said so.
    if (!FProgramming) {
        event->ignore();
        FCloseAfterRun = true;
        AddToLog("Closing: the update is cancelled before anything is sent to the module");
        return;
    }
    // Closing now would leave the run unseen and tempt the user to unplug a module in the middle
    // of its programming.
    event->ignore();
    AddToLog("An update is running: the updater stays open until it has finished");
    ShowKorvoNotice(this, tr("Information"), tr("Firmware update"),
                    tr("An update is running.") + QChar(0x0D) +
                        tr("Please wait until it has finished and do not unplug the module."));
}

bool TfrmMain::HandleShutdownSignal(const QString& SignalName) {
    if (CancelConfirmation()) {
        AddToLog(QString("Closing on %1").arg(SignalName));
        return false;
    }
    // The run's downloads: nothing was sent yet, so the run is cancelled, as a close would.
    if (UpdateRunInProgress() && !FProgramming) {
        AddToLog(QString("Closing on %1: the update is cancelled before anything is sent to the module")
                     .arg(SignalName));
        FCloseAfterRun = true;
        return false;
    }
    if (UpdateRunInProgress()) {
        AddToLog(QString("Closing on %1 after the update run").arg(SignalName));
        FCloseAfterRun = true;
        return false;
    }
    AddToLog(QString("Closing on %1").arg(SignalName));
    close();
    return true;
}
