// The two version tables, the automatic choice of targets, the install boxes
// and the Update button.
#include "app/MainForm.h"

#include "app/About.h"
#include "app/MessageDialog.h"
#include "app/VersionState.h"
#include "app/ZadirStyle.h"
#include "common/OutsideText.h"
#include "database/UpdateDatabase.h"
#include "update/TargetChoice.h"

#include <QAction>
#include <QEvent>
#include <QPushButton>

namespace {

// The state beside the colour: a mark after the version, a word in its tooltip and its accessible
// name.
void ShowVersionState(TKvoLabel& Label, const TTargetState& State) {
    const TStateLook Look = VersionStateLook(State.Status);
    const QString Word = VersionStateWord(State.Status);
    SetTextColor(Label, Look.Colour);
    Label.SetMark(Look.Mark);
    Label.SetStateWord(Word);
    Label.setToolTip(State.Why.isEmpty() ? Word : Word + QStringLiteral(": ") + State.Why);
}

// A placeholder has no state.
void ShowNoVersionState(TKvoLabel& Label) {
    SetTextColor(Label, ZadirWhite);
    Label.SetMark(QString());
    Label.SetStateWord(QString());
    Label.setToolTip(QString());
}

} // namespace

// A box the user may not change says why: the program chooses its state.
void TKvoCheckBox::changeEvent(QEvent* Event) {
    QCheckBox::changeEvent(Event);
    if (Event->type() == QEvent::EnabledChange)
        setToolTip(isEnabled() ? QString() : tr("chosen automatically"));
}

TChoiceFacts TfrmMain::ChoiceFacts() const {
    TChoiceFacts Facts = FSession->ChoiceFacts(FUseRecords, FOrvanZADIRMode, FOrvanDACMode);
    // The run's model, while a run's module restarts.
    Facts.Durnic = IsDurnicModel();
    return Facts;
}

bool TfrmMain::IsDurnicModel() const {
    return FUpdateFirwmareVersion() && FUpdateFirwmareVersion()->VendrelDevice() == mdDurnic;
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
    if (!FDeviceAttached())
        AddToLog("Connect the ZADIR module over USB");
}

void TfrmMain::RefreshDatabase() {
    FSession->RefreshDatabase();
    FDatabaseLookedFor = true;
    miForceLocalDatabase->setEnabled(FUpdateFirwmareVersion()->RemoteDatabaseAvailable());
}

void TfrmMain::ShowVersionDatabaseInfo() {
    const TDatabaseInUse InUse = FSession->DatabaseInUse(miForceLocalDatabase->isChecked());
    FUseRecords = InUse.Records;
    if (InUse.Available())
        LblOriginFirmwareUpdate->setText(InUse.Origin);
    else
        ClearUpdateInfo();
    SetInfoUpdateEnabled();
    if (!FUsePicUpdateInfo()) {
        // Looked for and not found: what the module carries cannot be judged, and the table says so.
        if (FDatabaseLookedFor) {
            LblOriginFirmwareUpdate->setText(InUse.Missing);
            for (const TTargetRow& Row : FRows)
                Row.Database->setText(tr(kUnknownValue));
        }
        return;
    }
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
    ShowKorvoReleaseNotes(tr("Release information"), Bundle->InfoTitle(), Bundle->Info());
}

void TfrmMain::ClearUpdateInfo() {
    LblOriginFirmwareUpdate->setText(ChoiceWords(NoFirmwareVersionsText));
    for (const TTargetRow& Row : FRows)
        Row.Database->setText(kValuePlaceholder);
}

void TfrmMain::ClearAttachedDeviceInfo() {
    for (const TTargetRow& Row : FRows) {
        Row.Device->setText(kValuePlaceholder);
        ShowNoVersionState(*Row.Device);
        if (Row.Install)
            Row.Install->hide();
    }
}

void TfrmMain::UpdateScreenInfo() {
    ShowVersionDatabaseInfo();
    if (!FDeviceAttached()) {
        if (!FRunSucceeding)
            ClearAttachedDeviceInfo();
        return;
    }
    const bool Durnic = IsDurnicModel();
    for (TTarget Target : ImageTargets)
        FRows[Target].Install->setVisible(!TargetInfo(Target).PwmDac || Durnic);
    if (FRunSucceeding)
        return;
    if (!FUsePicUpdateInfo()) {
        ShowWithoutDatabase();
        return;
    }
    ProposeTargets();
}

// No database to judge against, perhaps since a moment ago (forced offline without a local one): no
// target is proposed, and versions already on show lose their colours and captions.
void TfrmMain::ShowWithoutDatabase() {
    // The service modes tick their targets whatever the versions; nothing else is ticked now.
    for (TTarget Target : ImageTargets) {
        TKvoCheckBox* Box = FRows[Target].Install;
        Box->Tag = 0;
        // A change raises the handler, which shows the module as it is without a database.
        if (!FOrvanZADIRMode && !FOrvanDACMode)
            Box->setChecked(false);
    }
    if (FRows[tgController].Device->text() != QLatin1String(kValuePlaceholder))
        ShowDeviceVersionInfo();
    SetUpdateEnable();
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
    if (FDeviceAttached() && !FInShowDeviceVersionInfo)
        ShowDeviceVersionInfo();
}

QString TfrmMain::InstallCaption(bool Checked, const TVersionInfo* Database, const TTargetState& State,
                                 bool ForceUpdateWith) const {
    if (Checked || ForceUpdateWith)
        return tr("Update with: %1").arg(Database ? CleanOutsideText(Database->VersionStr()) : QString());
    switch (State.Status) {
    case TTargetStatus::Outdated:
        return tr("Firmware out of date");
    case TTargetStatus::InBetween:
        return tr("Update not finished");
    case TTargetStatus::Unknown:
        return tr("Version unknown");
    case TTargetStatus::Current:
        break;
    }
    return tr("No update needed");
}

void TfrmMain::ShowDeviceVersionInfo() {
    // The boxes' change handler calls back here; the flag stops the recursion.
    FInShowDeviceVersionInfo = true;
    // The work sits in its own method so that its early returns still come back here and the flag
    // is cleared.
    ShowModuleVersions();
    FInShowDeviceVersionInfo = false;
}

// The module's versions in the first table, coloured against the database, and each target's box
// with its caption.
void TfrmMain::ShowModuleVersions() {
    if (!FDeviceAttached()) {
        ClearAttachedDeviceInfo();
        return;
    }
    if (FRunSucceeding)
        return;
    for (const TTargetInfo& Info : Targets) {
        const TVersionInfo& Record = FDeviceRecords()[Info.Target];
        FRows[Info.Target].Device->setText(Record.ValidVersion() ? Record.VersionStr()
                                                                 : ChoiceWords(kVersionNotFound));
    }
    if (!FApplicationPresent())
        FRows[tgController].Device->setText(ChoiceWords(kVersionNotFound));
    const TChoiceFacts Facts = ChoiceFacts();
    // Without a database the boxes alone decide the Update button; a press stays noted until a run
    // can apply the automatic choice. Nothing can be judged current then.
    if (!FUsePicUpdateInfo()) {
        for (const TTargetInfo& Info : Targets) {
            const TTargetRow& Row = FRows[Info.Target];
            TTargetState State = TargetState(Info.Target, Facts);
            State.Status = TTargetStatus::Unknown;
            ShowVersionState(*Row.Device, State);
            if (Row.Install)
                Row.Install->setText(Row.Install->isChecked() ? tr("Update: no database")
                                                              : tr("Version unknown"));
        }
        SetUpdateEnable();
        return;
    }

    const bool Governed = BundleGoverned(Facts);
    const bool Durnic = IsDurnicModel();
    for (const TTargetInfo& Info : Targets) {
        const TTarget Target = Info.Target;
        const TTargetRow& Row = FRows[Target];
        const TTargetState State = TargetState(Target, Facts);
        ShowVersionState(*Row.Device, State);
        TKvoCheckBox* Box = Row.Install;
        if (!Box)
            continue;
        const TVersionInfo* Database = FUseRecords[Target];
        if (Target == tgController) {
            Box->setEnabled(FSuperUserMode);
            Box->setText(InstallCaption(Box->isChecked(), Database, State, !FApplicationPresent()));
        } else if (Info.PwmDac) {
            if (!Durnic) {
                Box->hide();
                Box->setChecked(false);
                continue;
            }
            Box->setEnabled(FSuperUserMode);
            Box->setText(InstallCaption(Box->isChecked(), Database, State, false));
        } else {
            const std::optional<bool> Tick = BundleTick(Target, Facts);
            if (Tick && !FDisableIsCheckedOnce)
                Box->setChecked(*Tick);
            Box->setEnabled(!Governed && FSuperUserMode);
            Box->setText(Governed ? tr("update via firmware")
                                  : InstallCaption(Box->isChecked(), Database, State, false));
        }
    }
    FDisableIsCheckedOnce = false;
    SetUpdateEnable();
}

void TfrmMain::SetUpdateEnable() {
    const TVersionInfo* Bundle = FUseZadirUpdateInfo();
    const TVersionInfo& ModuleBundle = FDeviceRecords()[tgBundle];
    // A bundle entry that a run left half written counts as outdated.
    const bool BundleNewer = Bundle && Bundle->ValidVersion() && ModuleBundle.ValidVersion() &&
                             (NewerVersion(Bundle, &ModuleBundle) || ChoiceFacts().Unfinished(tgBundle));
    const bool Durnic = IsDurnicModel();
    bool AnyTicked = false;
    for (TTarget Target : ImageTargets)
        AnyTicked =
            AnyTicked || (FRows[Target].Install->isChecked() && (!TargetInfo(Target).PwmDac || Durnic));
    // Without a module there is nothing to update: a read that ended after a detach must not leave
    // the button enabled by boxes still ticked from an earlier module.
    const bool Enable = FDeviceAttached() && !FUpdateStarted && (FSuperUserMode || AnyTicked || BundleNewer);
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
    // A window that is closing (a signal or a close ended the check's download) shows nothing more:
    // a message now would keep the program from ending.
    if (FShowedNewApplicationVersion || FClosed || FCloseAfterRun)
        return;
    FShowedNewApplicationVersion = true;
    const double Web = FUpdateFirwmareVersion()->WebProgrammerSoftwareVersion();
    if (!(Web > ProgrammerSoftwareVersion))
        return;
    const QString Number = QString::asprintf("%0.3f", Web).replace(',', '.');
    ShowKorvoMessage(
        tr("Information"), tr("Programmer application software"),
        tr("Version %1 is available. Please update this application with the new version from %2")
                .arg(Number, VendrelWebAddress()) +
            QChar(0x0D) + tr("(see also About screen)"),
        false);
}
