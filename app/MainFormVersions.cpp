// The two version tables, the install choices and the Update button.
#include "app/MainForm.h"

#include <QPushButton>

namespace {
const char* const kValuePlaceholder = "...";
}

void TfrmMain::AppOnIdle() { FAppIsBooting = false; }

void TfrmMain::ShowVersionDatabaseInfo() { ClearUpdateInfo(); }

void TfrmMain::UpdateScreenInfo() {
    ShowVersionDatabaseInfo();
    if (!FDeviceAttached && !FUpdateActive)
        ClearAttachedDeviceInfo();
}

void TfrmMain::SetUpdateEnable() {}

void TfrmMain::ClearUpdateInfo() {
    LblOriginFirmwareUpdate->setText("No firmware versions available");
    for (TKvoLabel* label : {LblRemoteBundleVersion, LblRemoteDbController, LblRemoteDbDSP, LblRemoteDbXMOS,
                             LblRemotePWMDACPic, LblRemotePWMDACdsp})
        label->setText(kValuePlaceholder);
}

void TfrmMain::ClearAttachedDeviceInfo() {
    for (TKvoLabel* label : {LblAttachedBundleVersion, LblAttachedController, LblAttachedDSP, LblAttachedXMOS,
                             LblAttachedPWMDACPIC, LblAttachedPWMDACDSP}) {
        label->setText(kValuePlaceholder);
        label->setStyleSheet("color: #FFFFFFFF;");
    }
    for (TKvoCheckBox* box : InstallCheckBoxes())
        box->hide();
}

void TfrmMain::cbInstallChange(QObject*) {}

void TfrmMain::cbInstallMouseDown(QObject*) { FDisableIsCheckedOnce = true; }
