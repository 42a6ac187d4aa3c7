// The window's side of an update run: the plan from the ticked boxes, the run itself (update/),
// the commands that wait while it runs, and the final message.
#include "app/MainForm.h"

#include "app/MessageDialog.h"
#include "database/UpdateDatabase.h"
#include "update/UpdateRun.h"

#include <QAction>
#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>

// Shows what the run reports in the window's controls.
class TWindowRunObserver : public IUpdateRunObserver {
public:
    explicit TWindowRunObserver(TfrmMain& Window) : FWindow(Window) {}

    void RunLog(const QString& Line) override { FWindow.AddToLog(Line); }
    void RunWait(TUpdateState State, unsigned LengthMs) override {
        FWindow.FUpdateState = State;
        FWindow.SetDeviceStatus(float(LengthMs));
    }
    void RunTargetBar(TTarget Target, bool Visible) override { FWindow.ShowRunTarget(Target, Visible); }
    void RunProgress(int32_t LineCounter, int32_t LinesInHexFile) override {
        FWindow.pbUpdate->setMaximum(2 * LinesInHexFile);
        FWindow.pbUpdate->setValue(LineCounter);
    }
    void RunFailed() override { FWindow.FRunSucceeding = false; }

private:
    TfrmMain& FWindow;
};

namespace {

const char* const kBusyTip = "Not available while an update is running";

// The programming bar's text: the target's name with a capital.
QString BarName(TTarget Target) {
    QString Name = QString::fromLatin1(TargetInfo(Target).Name);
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
    pbUpdate->setTextVisible(true);
    pbUpdate->show();
}

TUpdatePlan TfrmMain::MakeUpdatePlan() const {
    const TUpdateFirwmareVersion& Db = *FUpdateFirwmareVersion;
    TUpdatePlan Plan;
    Plan.Model = Db.VendrelDevice();
    Plan.ImageFolder = Db.VendrelDatabasePath();
    Plan.Serial = FKorvoUSBDriver ? FKorvoUSBDriver->AttachedProductSerialNumber() : QString();
    for (TTarget Target : ImageTargets) {
        const TKvoCheckBox* Box = FRows[Target].Install;
        const TVersionInfo* InUse = FUseRecords[Target];
        TPlannedTarget& Planned = Plan.Targets[Target];
        // Hidden boxes of all but the controller do not count, however they are ticked.
        Planned.Chosen = Box->isChecked() && !(Target != tgController && Box->isHidden());
        if (InUse) {
            Planned.Record = *InUse;
            Planned.FromServer = InUse == Db.WebRecord(Target);
        }
    }
    if (const TVersionInfo* Bundle = FUseZadirUpdateInfo())
        Plan.Bundle = *Bundle;
    return Plan;
}

bool TfrmMain::RefusedDuringRun(const QString& Command) {
    if (!UpdateRunInProgress())
        return false;
    AddToLog(Command + ": " + kBusyTip);
    return true;
}

void TfrmMain::SetRunCommandsEnabled(bool Enabled) {
    // Save log and About open modal windows, which would hold the run up below them.
    for (QAction* Action :
         {miImport, miSaveLog, miSync, miSwitchToBootloader, miSwitchToApplication, miUseDelay, miAbout}) {
        Action->setEnabled(Enabled);
        Action->setStatusTip(Enabled ? QString() : QString(kBusyTip));
    }
    miForceLocalDatabase->setEnabled(Enabled && FUpdateFirwmareVersion->RemoteDatabaseAvailable());
    SetExportsEnabled(Enabled && FDeviceAttached);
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
    FRunSucceeding = true;
    FUpdateStarted = true;
    SetUpdateEnable();
    FRunSummary.Clear();

    TWindowRunObserver Observer(*this);
    const TUpdatePlan Plan = MakeUpdatePlan();
    FRun = std::make_unique<TUpdateRun>(Plan, *FUpdateFirwmareVersion, DeviceVersionRecords(), Observer);
    SetRunCommandsEnabled(false);

    const bool Succeeded = FRun->Execute();
    FRunSummary = FRun->Summary();
    if (FRun->ControllerProgrammed())
        FApplicationPresent = *FRun->ControllerProgrammed();
    // The DSP and XMOS boxes show the run's choice again after the run.
    for (TTarget Target : {tgDsp, tgXmos})
        FRows[Target].Install->setChecked(Plan.Chosen(Target) || FOrvanZADIRMode);

    FRunSucceeding = false;
    FUpdateState = usUpdateActive;
    AddToLog(Succeeded ? "Update completed successfully" : "Update failed");
    // Still inside the run: a countdown that this stops reads nothing; the new one reads the
    // versions once the run is over.
    SetDeviceStatus(5000);
    FRun.reset();
    SetRunCommandsEnabled(true);

    const QString Text =
        QString(Succeeded ? "The update completed successfully" : "The update FAILED. Check log!") +
        QChar(0x0D) + FRunSummary.Text();
    if (FCloseAfterRun) {
        // Nobody is left to read a message; the log holds every line of the outcome already.
        FUpdateStarted = false;
        close();
        return;
    }
    ShowKorvoMessage("Information", "Firmware update", Text, false);
    FUpdateStarted = false;
    SetUpdateEnable();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!UpdateRunInProgress()) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Closing now would leave the run unseen and tempt the user to unplug a module in the middle
    // of its programming.
    event->ignore();
    AddToLog("An update is running: the updater stays open until it has finished");
    ShowKorvoNotice(this, "Information", "Firmware update",
                    QString("An update is running.") + QChar(0x0D) +
                        "Please wait until it has finished and do not unplug the module.");
}

bool TfrmMain::HandleShutdownSignal(const QString& SignalName) {
    if (UpdateRunInProgress()) {
        AddToLog(QString("Closing on %1 after the update run").arg(SignalName));
        FCloseAfterRun = true;
        return false;
    }
    AddToLog(QString("Closing on %1").arg(SignalName));
    close();
    return true;
}
