// The two version tables, the automatic choice of targets, the install boxes
// and the Update button.
#include "app/MainForm.h"

#include "app/About.h"
#include "app/MessageDialog.h"
#include "app/ZadirStyle.h"
#include "database/UpdateDatabase.h"

#include <QAction>
#include <QPushButton>

namespace {
const QColor kOrange = QColor::fromRgba(0xFFFFA500);
const QColor kLimeGreen = QColor::fromRgba(0xFF32CD32);
const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);

uint32_t VersionIntOf(const TVersionInfo* record) {
    return record ? record->VersionInt() : 0;
}

// The database offers something newer than the module carries.
bool Newer(const TVersionInfo* database, const TVersionInfo* module) {
    return VersionIntOf(database) > VersionIntOf(module);
}
} // namespace

bool TfrmMain::IsDurnicModel() const {
    return FUpdateFirwmareVersion && FUpdateFirwmareVersion->VendrelDevice() == mdDurnic;
}

QList<TVersionInfo**> TfrmMain::UseRecords() {
    return {&FUseZadirUpdateInfo, &FUsePicUpdateInfo,       &FUseDspUpdateInfo,
            &FUseXmosUpdateInfo,  &FUsePWMDACPicUpdateInfo, &FUsePWMDACDSPUpdateInfo};
}

QList<TKvoLabel*> TfrmMain::DatabaseLabels() const {
    return {LblRemoteBundleVersion, LblRemoteDbController, LblRemoteDbDSP,
            LblRemoteDbXMOS,        LblRemotePWMDACPic,    LblRemotePWMDACdsp};
}

QList<TKvoLabel*> TfrmMain::DeviceLabels() const {
    return {LblAttachedBundleVersion, LblAttachedController, LblAttachedDSP,
            LblAttachedXMOS,          LblAttachedPWMDACPIC,  LblAttachedPWMDACDSP};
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
}

void TfrmMain::RefreshDatabase() {
    try {
        FUpdateFirwmareVersion->CheckLatestSoftwareVersion(false);
    } catch (const std::exception& error) {
        AddToLog(QString::fromUtf8(error.what()));
    }
    for (const QString& refusal : FUpdateFirwmareVersion->LastRefusals())
        AddToLog(refusal);
    miForceLocalDatabase->setEnabled(FUpdateFirwmareVersion->RemoteDatabaseAvailable());
}

void TfrmMain::ShowVersionDatabaseInfo() {
    TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
    const QList<TVersionInfo**> use = UseRecords();
    auto useSide = [&](bool web) {
        const QList<TVersionInfo*> side =
            web ? QList<TVersionInfo*>{db.WebZadirUpdateInfo(),     db.WebPicUpdateInfo(),
                                       db.WebDspUpdateInfo(),       db.WebXmosUpdateInfo(),
                                       db.WebPWMDACPicUpdateInfo(), db.WebPWMDACDspUpdateInfo()}
                : QList<TVersionInfo*>{db.LocalZadirUpdateInfo(),     db.LocalPicUpdateInfo(),
                                       db.LocalDspUpdateInfo(),       db.LocalXmosUpdateInfo(),
                                       db.LocalPWMDACPicUpdateInfo(), db.LocalPWMDACDspUpdateInfo()};
        for (int i = 0; i < use.size(); ++i)
            *use[i] = side[i];
    };
    if (db.RemoteDatabaseAvailable()) {
        const bool forced = miForceLocalDatabase->isChecked();
        useSide(!forced);
        LblOriginFirmwareUpdate->setText(forced ? "local database (forced offline)"
                                                : "Vendrel database (online)");
    } else if (db.LocalDatabaseAvailable()) {
        LblOriginFirmwareUpdate->setText("local database (offline)");
        useSide(false);
    } else {
        ClearUpdateInfo();
        for (TVersionInfo** record : use)
            *record = nullptr;
    }
    SetInfoUpdateEnabled();
    if (!FUsePicUpdateInfo)
        return;
    const QList<TKvoLabel*> labels = DatabaseLabels();
    for (int i = 0; i < use.size(); ++i)
        labels[i]->setText(*use[i] ? (*use[i])->VersionStr() : QString(kValuePlaceholder));
}

void TfrmMain::SetInfoUpdateEnabled() {
    bInfoUpdate->setEnabled(
        !UpdateRunInProgress() && FUseZadirUpdateInfo &&
        (!FUseZadirUpdateInfo->Info().isEmpty() || !FUseZadirUpdateInfo->InfoTitle().isEmpty()));
}

void TfrmMain::bInfoUpdateClick(QObject*) {
    if (!FUseZadirUpdateInfo || RefusedDuringRun("Release information"))
        return;
    ShowKorvoReleaseNotes("Release information", FUseZadirUpdateInfo->InfoTitle(),
                          FUseZadirUpdateInfo->Info());
}

void TfrmMain::ClearUpdateInfo() {
    LblOriginFirmwareUpdate->setText("No firmware versions available");
    for (TKvoLabel* label : DatabaseLabels())
        label->setText(kValuePlaceholder);
}

void TfrmMain::ClearAttachedDeviceInfo() {
    for (TKvoLabel* label : DeviceLabels()) {
        label->setText(kValuePlaceholder);
        SetTextColor(*label, kWhite);
    }
    for (TKvoCheckBox* box : InstallCheckBoxes())
        box->hide();
}

void TfrmMain::UpdateScreenInfo() {
    ShowVersionDatabaseInfo();
    if (!FDeviceAttached) {
        if (!FUpdateActive)
            ClearAttachedDeviceInfo();
        return;
    }
    cbPicInstall->show();
    cbDspInstall->show();
    cbXmosInstall->show();
    const bool durnic = IsDurnicModel();
    cbPWMDACPicInstall->setVisible(durnic);
    cbPWMDACDspInstall->setVisible(durnic);
    if (!FUsePicUpdateInfo || FUpdateActive)
        return;

    const bool zadir = FOrvanZADIRMode, dac = FOrvanDACMode;
    const bool moduleSide = !dac || zadir;
    const bool dacSide = !zadir || dac;
    const bool proposals[5] = {
        (Newer(FUsePicUpdateInfo, FDevicePicUpdateInfo.get()) || !FApplicationPresent || zadir) && moduleSide,
        (Newer(FUseDspUpdateInfo, FDeviceDspUpdateInfo.get()) || zadir) && moduleSide,
        (Newer(FUseXmosUpdateInfo, FDeviceXmosUpdateInfo.get()) || zadir) && moduleSide,
        durnic && (Newer(FUsePWMDACPicUpdateInfo, FDevicePWMDACPicUpdateInfo.get()) || dac) && dacSide,
        durnic && (Newer(FUsePWMDACDSPUpdateInfo, FDevicePWMDACDSPUpdateInfo.get()) || dac) && dacSide,
    };
    const QList<TKvoCheckBox*> boxes = InstallCheckBoxes();
    for (int i = 0; i < boxes.size(); ++i) {
        boxes[i]->Tag = proposals[i] ? 1 : 0;
        // Through the opposite state, so the change handler runs whatever the box held.
        boxes[i]->setChecked(!proposals[i]);
        boxes[i]->setChecked(proposals[i]);
    }
}

void TfrmMain::cbInstallChange(QObject* Sender) {
    auto* box = static_cast<TKvoCheckBox*>(Sender);
    SetTextColor(*box, box->isChecked() || box->Tag == 0 ? kLimeGreen : kOrange);
    if (FDeviceAttached && !FInShowDeviceVersionInfo)
        ShowDeviceVersionInfo();
}

void TfrmMain::cbInstallMouseDown(QObject*) {
    FDisableIsCheckedOnce = true;
}

QString TfrmMain::InstallCaption(bool Checked, const TVersionInfo* Database, const TVersionInfo* Module,
                                 bool ForceUpdateWith) const {
    if (Checked || ForceUpdateWith)
        return "Update with: " + (Database ? Database->VersionStr() : QString());
    return Newer(Database, Module) ? "Firmware out of date" : "No update needed";
}

void TfrmMain::ShowDeviceVersionInfo() {
    FInShowDeviceVersionInfo = true;
    ShowDeviceVersionInfoSteps();
    FInShowDeviceVersionInfo = false;
}

void TfrmMain::ShowDeviceVersionInfoSteps() {
    if (!FDeviceAttached) {
        ClearAttachedDeviceInfo();
        return;
    }
    if (FUpdateActive)
        return;
    const QList<TVersionInfo*> records = DeviceRecords();
    const QList<TKvoLabel*> labels = DeviceLabels();
    for (int i = 0; i < labels.size(); ++i)
        labels[i]->setText(records[i]->ValidVersion() ? records[i]->VersionStr() : QString("Not found"));
    if (!FApplicationPresent)
        LblAttachedController->setText("Not found");
    // Without a database the boxes alone decide the Update button; a press stays noted until a run
    // can apply the automatic choice.
    if (!FUsePicUpdateInfo) {
        SetUpdateEnable();
        return;
    }

    SetTextColor(*LblAttachedBundleVersion,
                 Newer(FUseZadirUpdateInfo, FDeviceZadirUpdateInfo.get()) ? kOrange : kLimeGreen);

    const bool controllerCurrent = !Newer(FUsePicUpdateInfo, FDevicePicUpdateInfo.get());
    SetTextColor(*LblAttachedController, controllerCurrent && FApplicationPresent ? kLimeGreen : kOrange);
    cbPicInstall->setEnabled(FSuperUserMode);
    cbPicInstall->setText(InstallCaption(cbPicInstall->isChecked(), FUsePicUpdateInfo,
                                         FDevicePicUpdateInfo.get(), !FApplicationPresent));

    const bool bundleGoverned = FBootloaderAttached && FDeviceZadirUpdateInfo->ValidVersion() &&
                                !Newer(FUseZadirUpdateInfo, FDeviceZadirUpdateInfo.get());
    const bool bundleOutdated =
        Newer(FUseZadirUpdateInfo, FDeviceZadirUpdateInfo.get()) || !FDeviceZadirUpdateInfo->ValidVersion();
    struct ModuleTarget {
        TKvoCheckBox* box;
        TKvoLabel* label;
        TVersionInfo* database;
        TVersionInfo* module;
        bool autoChecked;
    };
    const ModuleTarget targets[2] = {
        {cbDspInstall, LblAttachedDSP, FUseDspUpdateInfo, FDeviceDspUpdateInfo.get(),
         !FOrvanDACMode || FOrvanZADIRMode},
        {cbXmosInstall, LblAttachedXMOS, FUseXmosUpdateInfo, FDeviceXmosUpdateInfo.get(), !FOrvanDACMode},
    };
    for (const ModuleTarget& t : targets) {
        SetTextColor(*t.label, Newer(t.database, t.module) ? kOrange : kLimeGreen);
        if (bundleGoverned) {
            t.box->setEnabled(false);
            if (!FDisableIsCheckedOnce)
                t.box->setChecked(FOrvanZADIRMode);
            t.box->setText("update via firmware");
        } else {
            t.box->setEnabled(FSuperUserMode);
            if (!FDisableIsCheckedOnce && bundleOutdated)
                t.box->setChecked(t.autoChecked);
            t.box->setText(InstallCaption(t.box->isChecked(), t.database, t.module, false));
        }
    }

    struct DacTarget {
        TKvoCheckBox* box;
        TKvoLabel* label;
        TVersionInfo* database;
        TVersionInfo* module;
    };
    const DacTarget dacTargets[2] = {
        {cbPWMDACPicInstall, LblAttachedPWMDACPIC, FUsePWMDACPicUpdateInfo, FDevicePWMDACPicUpdateInfo.get()},
        {cbPWMDACDspInstall, LblAttachedPWMDACDSP, FUsePWMDACDSPUpdateInfo, FDevicePWMDACDSPUpdateInfo.get()},
    };
    const bool durnic = IsDurnicModel();
    for (const DacTarget& t : dacTargets) {
        if (durnic) {
            SetTextColor(*t.label, Newer(t.database, t.module) ? kOrange : kLimeGreen);
            t.box->setEnabled(FSuperUserMode);
            t.box->setText(InstallCaption(t.box->isChecked(), t.database, t.module, false));
        } else {
            t.box->hide();
            t.box->setChecked(false);
        }
    }
    FDisableIsCheckedOnce = false;
    SetUpdateEnable();
}

void TfrmMain::SetUpdateEnable() {
    const bool bundleNewer = FUseZadirUpdateInfo && FDeviceZadirUpdateInfo &&
                             FUseZadirUpdateInfo->ValidVersion() && FDeviceZadirUpdateInfo->ValidVersion() &&
                             Newer(FUseZadirUpdateInfo, FDeviceZadirUpdateInfo.get());
    // Without a module there is nothing to update: a read that ended after a detach must not leave
    // the button enabled by boxes still ticked from an earlier module.
    const bool enable =
        FDeviceAttached && !FUpdateStarted &&
        (FSuperUserMode || cbDspInstall->isChecked() || cbXmosInstall->isChecked() ||
         cbPicInstall->isChecked() ||
         (IsDurnicModel() && (cbPWMDACPicInstall->isChecked() || cbPWMDACDspInstall->isChecked())) ||
         bundleNewer);
    bUpdate->setEnabled(enable);
    // Only an enabled button carries the click binding, so no click can start a run otherwise.
    if (enable && !FUpdateClickBinding)
        FUpdateClickBinding =
            connect(bUpdate, &QPushButton::clicked, this, [this] { bUpdateClick(bUpdate); });
    else if (!enable && FUpdateClickBinding) {
        disconnect(FUpdateClickBinding);
        FUpdateClickBinding = QMetaObject::Connection();
    }
}

void TfrmMain::CheckNewApplicationSoftware() {
    if (FShowedNewApplicationVersion)
        return;
    FShowedNewApplicationVersion = true;
    const double web = FUpdateFirwmareVersion->WebProgrammerSoftwareVersion();
    if (!(web > ProgrammerSoftwareVersion))
        return;
    const QString number = QString::asprintf("%0.3f", web).replace(',', '.');
    ShowKorvoMessage(
        "Information", "Programmer application software",
        QString("Version %1 is available. Please update this application with the new version from ")
                .arg(number) +
            VendrelWebAddress() + QChar(0x0D) + "(see also About screen)",
        false);
}
