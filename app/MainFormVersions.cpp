// The two version tables, the automatic choice of targets, the install boxes
// and the Update button.
#include "app/MainForm.h"

#include "app/About.h"
#include "app/MessageDialog.h"
#include "app/ZadirStyle.h"
#include "database/UpdateDatabase.h"
#include "update/TargetChoice.h"

#include <QAction>
#include <QPushButton>

namespace {

QColor VersionColor(bool Current) {
    return Current ? ZadirLimeGreen : ZadirOrange;
}

} // namespace

TChoiceFacts TfrmMain::ChoiceFacts() const {
    return {FUseRecords,         FDeviceRecords,  IsDurnicModel(), FApplicationPresent,
            FBootloaderAttached, FOrvanZADIRMode, FOrvanDACMode};
}

bool TfrmMain::IsDurnicModel() const {
    return FUpdateFirwmareVersion && FUpdateFirwmareVersion->VendrelDevice() == mdDurnic;
}

void TfrmMain::AppOnIdle() {
    if (!FAppIsBooting)
        return;
    FAppIsBooting = false;
    if (FShouldGetVersionInfo) {
        FShouldGetVersionInfo = false;
        RefreshDatabase();
        CheckNewApplicationSoftware();
    }
    if (!FDeviceAttached)
        AddToLog("Connect the ZADIR module over USB");
}

void TfrmMain::RefreshDatabase() {
    try {
        FUpdateFirwmareVersion->CheckLatestSoftwareVersion(false);
    } catch (const std::exception& Error) {
        AddToLog(QString::fromUtf8(Error.what()));
    }
    for (const QString& Refusal : FUpdateFirwmareVersion->LastRefusals())
        AddToLog(Refusal);
    LogServerFailure();
    miForceLocalDatabase->setEnabled(FUpdateFirwmareVersion->RemoteDatabaseAvailable());
}

void TfrmMain::LogServerFailure() {
    // Checked at every attach: a module plugged in again and again while offline must not fill the
    // log with the same line.
    const TUpdateFirwmareVersion& Db = *FUpdateFirwmareVersion;
    const QString Failure = Db.RemoteDatabaseAvailable() ? QString() : Db.LastCheckFailure();
    if (!Failure.isEmpty() && Failure != FLoggedServerFailure)
        AddToLog("Web database not available: " + Failure);
    FLoggedServerFailure = Failure;
}

void TfrmMain::ShowVersionDatabaseInfo() {
    const TDatabaseInUse InUse = DatabaseInUse(*FUpdateFirwmareVersion, miForceLocalDatabase->isChecked());
    FUseRecords = InUse.Records;
    if (InUse.Available())
        LblOriginFirmwareUpdate->setText(InUse.Origin);
    else
        ClearUpdateInfo();
    SetInfoUpdateEnabled();
    if (!FUsePicUpdateInfo())
        return;
    for (const TTargetInfo& Info : Targets) {
        const TVersionInfo* Record = FUseRecords[Info.Target];
        FRows[Info.Target].Database->setText(Record ? Record->VersionStr() : QString(kValuePlaceholder));
    }
}

void TfrmMain::SetInfoUpdateEnabled() {
    const TVersionInfo* Bundle = FUseZadirUpdateInfo();
    bInfoUpdate->setEnabled(!UpdateRunInProgress() && Bundle &&
                            (!Bundle->Info().isEmpty() || !Bundle->InfoTitle().isEmpty()));
}

void TfrmMain::bInfoUpdateClick() {
    const TVersionInfo* Bundle = FUseZadirUpdateInfo();
    if (!Bundle || RefusedDuringRun("Release information"))
        return;
    ShowKorvoReleaseNotes("Release information", Bundle->InfoTitle(), Bundle->Info());
}

void TfrmMain::ClearUpdateInfo() {
    LblOriginFirmwareUpdate->setText("No firmware versions available");
    for (const TTargetRow& Row : FRows)
        Row.Database->setText(kValuePlaceholder);
}

void TfrmMain::ClearAttachedDeviceInfo() {
    for (const TTargetRow& Row : FRows) {
        Row.Device->setText(kValuePlaceholder);
        SetTextColor(*Row.Device, ZadirWhite);
        if (Row.Install)
            Row.Install->hide();
    }
}

void TfrmMain::UpdateScreenInfo() {
    ShowVersionDatabaseInfo();
    if (!FDeviceAttached) {
        if (!FRunSucceeding)
            ClearAttachedDeviceInfo();
        return;
    }
    const bool Durnic = IsDurnicModel();
    for (TTarget Target : ImageTargets)
        FRows[Target].Install->setVisible(!TargetInfo(Target).PwmDac || Durnic);
    if (!FUsePicUpdateInfo() || FRunSucceeding)
        return;
    ProposeTargets();
}

// Ticks the targets that the database has newer firmware for; the service modes tick the module's
// own targets or the board's whatever their versions.
void TfrmMain::ProposeTargets() {
    const TChoiceFacts Facts = ChoiceFacts();
    for (TTarget Target : ImageTargets) {
        const bool Proposed = ProposedTarget(Target, Facts);
        TKvoCheckBox* Box = FRows[Target].Install;
        Box->Tag = Proposed ? 1 : 0;
        // Through the opposite state, so the change handler runs whatever the box held.
        Box->setChecked(!Proposed);
        Box->setChecked(Proposed);
    }
}

void TfrmMain::cbInstallChange(TKvoCheckBox* Box) {
    SetTextColor(*Box, Box->isChecked() || Box->Tag == 0 ? ZadirLimeGreen : ZadirOrange);
    if (FDeviceAttached && !FInShowDeviceVersionInfo)
        ShowDeviceVersionInfo();
}

QString TfrmMain::InstallCaption(bool Checked, const TVersionInfo* Database, const TVersionInfo* Module,
                                 bool ForceUpdateWith) const {
    if (Checked || ForceUpdateWith)
        return "Update with: " + (Database ? Database->VersionStr() : QString());
    return NewerVersion(Database, Module) ? "Firmware out of date" : "No update needed";
}

void TfrmMain::ShowDeviceVersionInfo() {
    // The boxes' change handler calls back here; the flag stops the recursion.
    FInShowDeviceVersionInfo = true;
    ShowModuleVersions();
    FInShowDeviceVersionInfo = false;
}

// The module's versions in the first table, coloured against the database, and each target's box
// with its caption.
void TfrmMain::ShowModuleVersions() {
    if (!FDeviceAttached) {
        ClearAttachedDeviceInfo();
        return;
    }
    if (FRunSucceeding)
        return;
    for (const TTargetInfo& Info : Targets) {
        const TVersionInfo& Record = FDeviceRecords[Info.Target];
        FRows[Info.Target].Device->setText(Record.ValidVersion() ? Record.VersionStr()
                                                                 : QString("Not found"));
    }
    if (!FApplicationPresent)
        FRows[tgController].Device->setText("Not found");
    // Without a database the boxes alone decide the Update button; a press stays noted until a run
    // can apply the automatic choice.
    if (!FUsePicUpdateInfo()) {
        SetUpdateEnable();
        return;
    }

    const bool BundleNewer = NewerVersion(FUseZadirUpdateInfo(), &FDeviceRecords[tgBundle]);
    SetTextColor(*FRows[tgBundle].Device, VersionColor(!BundleNewer));
    const TChoiceFacts Facts = ChoiceFacts();
    const bool Governed = BundleGoverned(Facts);
    const bool Durnic = IsDurnicModel();
    for (TTarget Target : ImageTargets) {
        const TTargetRow& Row = FRows[Target];
        TKvoCheckBox* Box = Row.Install;
        const TVersionInfo* Database = FUseRecords[Target];
        const TVersionInfo* Module = &FDeviceRecords[Target];
        const bool Current = !NewerVersion(Database, Module);
        if (Target == tgController) {
            SetTextColor(*Row.Device, VersionColor(Current && FApplicationPresent));
            Box->setEnabled(FSuperUserMode);
            Box->setText(InstallCaption(Box->isChecked(), Database, Module, !FApplicationPresent));
        } else if (TargetInfo(Target).PwmDac) {
            if (!Durnic) {
                Box->hide();
                Box->setChecked(false);
                continue;
            }
            SetTextColor(*Row.Device, VersionColor(Current));
            Box->setEnabled(FSuperUserMode);
            Box->setText(InstallCaption(Box->isChecked(), Database, Module, false));
        } else {
            SetTextColor(*Row.Device, VersionColor(Current));
            const std::optional<bool> Tick = BundleTick(Target, Facts);
            if (Tick && !FDisableIsCheckedOnce)
                Box->setChecked(*Tick);
            Box->setEnabled(!Governed && FSuperUserMode);
            Box->setText(Governed ? QString("update via firmware")
                                  : InstallCaption(Box->isChecked(), Database, Module, false));
        }
    }
    FDisableIsCheckedOnce = false;
    SetUpdateEnable();
}

void TfrmMain::SetUpdateEnable() {
    const TVersionInfo* Bundle = FUseZadirUpdateInfo();
    const TVersionInfo& ModuleBundle = FDeviceRecords[tgBundle];
    const bool BundleNewer = Bundle && Bundle->ValidVersion() && ModuleBundle.ValidVersion() &&
                             NewerVersion(Bundle, &ModuleBundle);
    const bool Durnic = IsDurnicModel();
    bool AnyTicked = false;
    for (TTarget Target : ImageTargets)
        AnyTicked =
            AnyTicked || (FRows[Target].Install->isChecked() && (!TargetInfo(Target).PwmDac || Durnic));
    // Without a module there is nothing to update: a read that ended after a detach must not leave
    // the button enabled by boxes still ticked from an earlier module.
    const bool Enable = FDeviceAttached && !FUpdateStarted && (FSuperUserMode || AnyTicked || BundleNewer);
    bUpdate->setEnabled(Enable);
    // Only an enabled button carries the click binding, so no click can start a run otherwise.
    if (Enable && !FUpdateClickBinding)
        FUpdateClickBinding = connect(bUpdate, &QPushButton::clicked, this, [this] { bUpdateClick(); });
    else if (!Enable && FUpdateClickBinding) {
        disconnect(FUpdateClickBinding);
        FUpdateClickBinding = QMetaObject::Connection();
    }
}

void TfrmMain::CheckNewApplicationSoftware() {
    if (FShowedNewApplicationVersion)
        return;
    FShowedNewApplicationVersion = true;
    const double Web = FUpdateFirwmareVersion->WebProgrammerSoftwareVersion();
    if (!(Web > ProgrammerSoftwareVersion))
        return;
    const QString Number = QString::asprintf("%0.3f", Web).replace(',', '.');
    ShowKorvoMessage(
        "Information", "Programmer application software",
        QString("Version %1 is available. Please update this application with the new version from ")
                .arg(Number) +
            VendrelWebAddress() + QChar(0x0D) + "(see also About screen)",
        false);
}
