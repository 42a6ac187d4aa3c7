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
    void RunTargetBar(TRunTarget Target, bool Visible) override { FWindow.ShowRunTarget(Target, Visible); }
    void RunProgress(int32_t LineCounter, int32_t LinesInHexFile) override {
        FWindow.FLinesInHEXFile = LinesInHexFile;
        FWindow.FLineCounter = LineCounter;
        FWindow.pbUpdate->setMaximum(2 * LinesInHexFile);
        FWindow.pbUpdate->setValue(LineCounter);
    }
    void RunFailed() override { FWindow.FUpdateActive = false; }

private:
    TfrmMain& FWindow;
};

namespace {

const char* const kRunTargetNames[RunTargetCount] = {"Controller", "DSP", "XMOS", "PWMDAC controller",
                                                     "PWMDAC DSP"};
const char* const kBusyTip = "Not available while an update is running";

} // namespace

// The programming bar stands on the target's row; its text names the target as well.
void TfrmMain::ShowRunTarget(int Target, bool Visible) {
    if (!Visible) {
        pbUpdate->hide();
        return;
    }
    const TKvoLabel* rows[RunTargetCount] = {LblRemoteDbController, LblRemoteDbDSP, LblRemoteDbXMOS,
                                             LblRemotePWMDACPic, LblRemotePWMDACdsp};
    pbUpdate->move(pbUpdate->x(), rows[Target]->y());
    pbUpdate->setFormat(QString(kRunTargetNames[Target]) + " %p%");
    pbUpdate->setTextVisible(true);
    pbUpdate->show();
}

void TfrmMain::AddToResultStr(const QString& Line) {
    FRunSummary.Add(Line);
}

TUpdatePlan TfrmMain::MakeUpdatePlan() const {
    const TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
    TUpdatePlan plan;
    plan.Model = db.VendrelDevice();
    plan.ImageFolder = db.VendrelDatabasePath();
    plan.Serial = FKorvoUSBDriver ? FKorvoUSBDriver->AttachedProductSerialNumber() : QString();
    struct TRow {
        TKvoCheckBox* Box;
        // Hidden boxes of these targets do not count, however they are ticked.
        bool NeedsVisible;
        TVersionInfo* InUse;
        TVersionInfo* Server;
    };
    const TRow rows[RunTargetCount] = {
        {cbPicInstall, false, FUsePicUpdateInfo, db.WebPicUpdateInfo()},
        {cbDspInstall, true, FUseDspUpdateInfo, db.WebDspUpdateInfo()},
        {cbXmosInstall, true, FUseXmosUpdateInfo, db.WebXmosUpdateInfo()},
        {cbPWMDACPicInstall, true, FUsePWMDACPicUpdateInfo, db.WebPWMDACPicUpdateInfo()},
        {cbPWMDACDspInstall, true, FUsePWMDACDSPUpdateInfo, db.WebPWMDACDspUpdateInfo()},
    };
    for (int t = 0; t < RunTargetCount; ++t) {
        TPlannedTarget& target = plan.Targets[t];
        target.Chosen = rows[t].Box->isChecked() && !(rows[t].NeedsVisible && rows[t].Box->isHidden());
        if (rows[t].InUse) {
            target.Record = *rows[t].InUse;
            target.FromServer = rows[t].InUse == rows[t].Server;
        }
    }
    if (FUseZadirUpdateInfo)
        plan.Bundle = *FUseZadirUpdateInfo;
    return plan;
}

bool TfrmMain::RunStep(bool (TUpdateRun::*Step)()) {
    TWindowRunObserver observer(*this);
    TUpdateRun run(MakeUpdatePlan(), *FUpdateFirwmareVersion, DeviceVersionRecords(), observer);
    run.SetFirstApplicationFlashPage(FFirstApplicationFlashPage);
    const bool ok = (run.*Step)();
    FLastUpdateResult = run.LastResult();
    FFirstApplicationFlashPage = run.FirstApplicationFlashPage();
    return ok;
}

bool TfrmMain::DownloadNeccesaryFirmware() {
    return RunStep(&TUpdateRun::DownloadNeccesaryFirmware);
}

void TfrmMain::WaitForDevice(TUpdateState State, bool UntilAttached) {
    TWindowRunObserver observer(*this);
    TUpdateRun run(MakeUpdatePlan(), *FUpdateFirwmareVersion, DeviceVersionRecords(), observer);
    run.WaitForDevice(State, UntilAttached);
}

bool TfrmMain::RefusedDuringRun(const QString& Command) {
    if (!UpdateRunInProgress())
        return false;
    AddToLog(Command + ": " + kBusyTip);
    return true;
}

void TfrmMain::SetRunCommandsEnabled(bool Enabled) {
    // Save log and About open modal windows, which would hold the run up below them.
    for (QAction* action :
         {miImport, miSaveLog, miSync, miSwitchToBootloader, miSwitchToApplication, miUseDelay, miAbout}) {
        action->setEnabled(Enabled);
        action->setStatusTip(Enabled ? QString() : QString(kBusyTip));
    }
    miForceLocalDatabase->setEnabled(Enabled && FUpdateFirwmareVersion->RemoteDatabaseAvailable());
    for (QAction* action : {miExportControllerFirmware, miExportDspFirmware, miExportXmosFirmware})
        action->setEnabled(Enabled && FDeviceAttached);
    bSwitchToApplication->setEnabled(Enabled);
    if (Enabled)
        SetInfoUpdateEnabled();
    else
        bInfoUpdate->setEnabled(false);
}

void TfrmMain::bUpdateClick(QObject*) {
    if (FUpdateStarted)
        return;
    // A click that comes inside the wait of a version read, an export or a restart would run the
    // whole update in the middle of it.
    if (FModuleActivity > 0) {
        AddToLog("Update: the module is busy, press Update again in a moment");
        return;
    }
    FUpdateActive = true;
    FUpdateStarted = true;
    SetUpdateEnable();
    FLastUpdateResult = ufNoFailure;
    FRunSummary.Clear();

    TWindowRunObserver observer(*this);
    const TUpdatePlan plan = MakeUpdatePlan();
    FUpdatePicChecked = plan.Chosen(rtController);
    FUpdateDspChecked = plan.Chosen(rtDsp);
    FUpdateXmosChecked = plan.Chosen(rtXmos);
    const bool durnic = plan.Model == mdDurnic;
    FUpdatePWMDACPicChecked = durnic && plan.Chosen(rtPwmDacController);
    FUpdatePWMDACDspChecked = durnic && plan.Chosen(rtPwmDacDsp);
    FRun = std::make_unique<TUpdateRun>(plan, *FUpdateFirwmareVersion, DeviceVersionRecords(), observer);
    SetRunCommandsEnabled(false);

    const bool succeeded = FRun->Execute();
    FLastUpdateResult = FRun->LastResult();
    FRunSummary = FRun->Summary();
    if (FRun->ControllerProgrammed())
        FApplicationPresent = *FRun->ControllerProgrammed();
    cbDspInstall->setChecked(FUpdateDspChecked || FOrvanZADIRMode);
    cbXmosInstall->setChecked(FUpdateXmosChecked || FOrvanZADIRMode);

    FUpdateActive = false;
    FUpdateState = usUpdateActive;
    AddToLog(succeeded ? "Update completed successfully" : "Update failed");
    // Still inside the run: a countdown that this stops reads nothing; the new one reads the
    // versions once the run is over.
    SetDeviceStatus(5000);
    FRun.reset();
    SetRunCommandsEnabled(true);

    const QString text =
        QString(succeeded ? "The update completed successfully" : "The update FAILED. Check log!") +
        QChar(0x0D) + FRunSummary.Text();
    if (FCloseAfterRun) {
        // Nobody is left to read a message; the log holds every line of the outcome already.
        FUpdateStarted = false;
        close();
        return;
    }
    ShowKorvoMessage("Information", "Firmware update", text, false);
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
