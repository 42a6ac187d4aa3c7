// Presence of the module: attach and detach, the status line with its
// countdown, the query answer and the version read.
#include "app/MainForm.h"

#include "app/DataFolder.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "device/KvoWait.h"
#include "firmware/VersionBlock.h"
#include "log/KvoLog.h"
#include "update/UpdateRun.h"

#include <QAction>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVariantAnimation>

#include <algorithm>

namespace {
const QString kBrand = QStringLiteral("vendrel");
const QString kBootloaderWord = QStringLiteral(" bootloader");
// Installed with the program; lets the logged-in user open the module's device file.
const char* const kUdevRuleName = "70-vendrel-zadir.rules";

// Modules whose serial number has a "2" as its fourth character carry the PWM DAC board.
bool IsDurnicSerial(const QString& serial) {
    return serial.size() >= 4 && serial.at(3) == QLatin1Char('2');
}

// A line for the log file alone. A file that cannot take it must not break off the version read, which
// still has to give the board its front transmission back; the next window line reports the failure.
void WriteToProgramLogOnly(const QString& line) {
    try {
        if (ProgramLog)
            ProgramLog->WriteToLog(line);
    } catch (const EKvoLogError&) {
    }
}
} // namespace

QString TfrmMain::SerialNumberStr(const QString& SerialNumber) {
    return SerialNumber.isEmpty() ? QString() : QString(" [%1]").arg(SerialNumber);
}

void TfrmMain::AddToLog(const QString& aStr) {
    mmLog->appendPlainText(aStr);
    try {
        if (ProgramLog)
            ProgramLog->WriteToLog(aStr);
    } catch (const EKvoLogError& error) {
        // The log file is a record, not a step of the work: say so once and go on.
        if (!FLogFileFailureShown) {
            FLogFileFailureShown = true;
            mmLog->appendPlainText(
                QString("!Log file not written: %1").arg(QString::fromLocal8Bit(error.what())));
        }
    }
    QTextCursor cursor = mmLog->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    mmLog->setTextCursor(cursor);
    mmLog->ensureCursorVisible();
}

void TfrmMain::HandleAttachDetachEvent(TSignalAttachedDetached AttachOrDetach, const QString& ProductName,
                                       const QString& ProductSerialNumber) {
    QString displayName = ProductName + SerialNumberStr(ProductSerialNumber);
    if (AttachOrDetach == sadAttached) {
        FDeviceAttached = true;
        SetDeviceStatus(5000);
        const bool durnic = IsDurnicSerial(ProductSerialNumber);
        // A run's module comes back after each restart; the run keeps the model and the records it
        // started with, so the database stays as it is until the run is over.
        const bool running = UpdateRunInProgress();
        // A data folder that takes no model folder passes the database on to the next choice.
        bool modelSet = running;
        while (!modelSet) {
            try {
                FUpdateFirwmareVersion->SetVendrelDevice(durnic ? mdDurnic : mdPelvar);
                modelSet = true;
            } catch (const std::exception& error) {
                if (FUpdateDatabasePath.isEmpty()) {
                    AddToLog(QString::fromUtf8(error.what()));
                    break;
                }
                const TDataFolderChoice next =
                    DataFolderAfter(FUpdateDatabasePath, QString::fromUtf8(error.what()));
                for (const QString& note : next.Notes)
                    AddToLog(note);
                // A transfer of the old database may wait below this handler in the event loop: it
                // goes once that has returned, or with the window.
                TUpdateFirwmareVersion* old = FUpdateFirwmareVersion.release();
                old->setParent(this);
                old->deleteLater();
                FUpdateDatabasePath = next.Path;
                CreateUpdateDatabase();
                // The versions shown were borrowed from the old database.
                ShowVersionDatabaseInfo();
            }
        }
        for (TKvoLabel* label : PWMDACLabels())
            label->setVisible(durnic);
        if (!durnic && displayName.left(kBrand.size()).toLower() == kBrand)
            displayName.insert(kBrand.size(), " Pelvar");
        AddToLog(displayName + " connected");
        const int at = displayName.toLower().indexOf(kBootloaderWord);
        if (at >= 0)
            displayName.remove(at, kBootloaderWord.size());
        else
            FApplicationPresent = true;
        gbLog->setTitle("Update " + displayName);
        if (FAppIsBooting) {
            FShouldGetVersionInfo = true;
        } else if (!running) {
            FShouldGetVersionInfo = false;
            RefreshDatabase();
            CheckNewApplicationSoftware();
        }
        miExportControllerFirmware->setEnabled(!running);
        miExportDspFirmware->setEnabled(!running);
        miExportXmosFirmware->setEnabled(!running);
    } else if (AttachOrDetach == sadDetached) {
        lblDeviceStatus->setText("no device attached");
        if (!ProductName.isEmpty())
            AddToLog(displayName + " disconnected");
        gbLog->setTitle("Update");
        FDeviceAttached = false;
        // What ran on the module is known again only from its next answer.
        FBootloaderAttached = false;
        miExportControllerFirmware->setEnabled(false);
        miExportDspFirmware->setEnabled(false);
        miExportXmosFirmware->setEnabled(false);
        FApplicationPresent = false;
        bSwitchToApplication->hide();
        for (TVersionInfo* record : DeviceRecords())
            record->DefaultVersion();
        UpdateScreenInfo();
        ClearUpdateInfo();
        bUpdate->setEnabled(false);
    }
}

void TfrmMain::HandleOpenFailedEvent(const QString& ProductName, const QString& ProductSerialNumber,
                                     const QString& DevicePath) {
    const QString name = ProductName.isEmpty() ? QStringLiteral("A ZADIR module") : ProductName;
    const QString where = DevicePath.isEmpty() ? QString() : QString(" (%1)").arg(DevicePath);
    AddToLog(name + SerialNumberStr(ProductSerialNumber) + " is on USB but cannot be opened" + where);
    AddToLog(QString("- no permission? install the udev rule %1 and plug it in again").arg(kUdevRuleName));
    AddToLog("- in use? close the other program that holds the module");
}

void TfrmMain::ShowTransferProgress(const QString& Name, qint64 Received, qint64 Total) {
    if (Received < 0) {
        if (FBarBeforeTransfer) {
            const TProgressBarState& before = *FBarBeforeTransfer;
            pbUpdate->setGeometry(before.Geometry);
            pbUpdate->setRange(before.Minimum, before.Maximum);
            pbUpdate->setValue(before.Value);
            pbUpdate->setFormat(before.Format);
            pbUpdate->setVisible(before.Visible);
            FBarBeforeTransfer.reset();
        }
        return;
    }
    if (!FBarBeforeTransfer)
        FBarBeforeTransfer =
            TProgressBarState{pbUpdate->isVisible(), pbUpdate->geometry(), pbUpdate->minimum(),
                              pbUpdate->maximum(),   pbUpdate->value(),    pbUpdate->format()};
    // An image is shown in the row of its target; the database and the help document where the
    // origin of the versions is named.
    const QList<QPair<TVersionInfo*, TKvoLabel*>> rows = {{FUsePicUpdateInfo, LblRemoteDbController},
                                                          {FUseDspUpdateInfo, LblRemoteDbDSP},
                                                          {FUseXmosUpdateInfo, LblRemoteDbXMOS},
                                                          {FUsePWMDACPicUpdateInfo, LblRemotePWMDACPic},
                                                          {FUsePWMDACDSPUpdateInfo, LblRemotePWMDACdsp}};
    const TKvoLabel* row = nullptr;
    for (const auto& [record, label] : rows)
        if (record && record->ValidVersion() && record->FullFilename() == Name)
            row = label;
    const QRect image = FBarBeforeTransfer->Geometry;
    if (row) {
        pbUpdate->setGeometry(image.x(), row->y(), image.width(), image.height());
        pbUpdate->setFormat("download %p%");
    } else {
        const int left = LblOriginFirmwareUpdate->x();
        pbUpdate->setGeometry(left, LblOriginFirmwareUpdate->y(), image.right() + 1 - left, image.height());
        pbUpdate->setFormat(Name + " %p%");
    }
    const bool known = Total > 0;
    pbUpdate->setRange(0, known ? 1000 : 0);
    pbUpdate->setValue(known ? int(std::min<qint64>(Received, Total) * 1000 / Total) : 0);
    pbUpdate->show();
}

void TfrmMain::HandleDataAvailableEvent(const TQueryDeviceResponse& Data) {
    FBootloaderAttached = Data.isBootloader != 0;
    if (FBootloaderAttached) {
        lblDeviceStatus->setText(QString::asprintf("bootloader running (v%d.%d)", Data.bootLoaderVersion >> 8,
                                                   Data.bootLoaderVersion & 0xFF));
        const bool present = Data.isApplicationPresent != 0;
        bSwitchToApplication->setVisible(present);
        AddToLog(present ? "Bootable application firmware found" : "No application firmware found");
        FApplicationPresent = present;
        gbAttachedDevice->setTitle(FConnectedBootloaderName + " firmware versions");
    } else {
        lblDeviceStatus->setText("application running");
        bSwitchToApplication->hide();
        FApplicationPresent = true;
        gbAttachedDevice->setTitle("Attached device firmware versions");
    }
}

void TfrmMain::SetDeviceStatus(float LengthMs) {
    switch (FUpdateState) {
    case usDeviceBoot:
        lblDeviceStatus->setText("device reboot...");
        break;
    case usInitUpdate:
        lblDeviceStatus->setText("prepare update...");
        break;
    case usPwmDacCollect:
        lblDeviceStatus->setText("collect PWMDAC data...");
        break;
    case usUpdateActive:
        if (FUpdateActive) {
            lblDeviceStatus->setText("update in progress...");
            return;
        }
        lblDeviceStatus->setText("collecting data...");
        break;
    }
    // Stopping a running countdown counts as its end.
    if (FCountdownRunning) {
        FCountdownRunning = false;
        faPosition->stop();
        faPositionFinish(faPosition);
    }
    pbCollectData->show();
    pbCollectData->setValue(pbCollectData->maximum());
    const int durationMs = LengthMs > 0 ? static_cast<int>(LengthMs) : 0;
    if (durationMs == 0) {
        faPositionFinish(faPosition);
        return;
    }
    FCountdownRunning = true;
    faPosition->setDuration(durationMs);
    faPosition->setStartValue(double(pbCollectData->maximum()));
    faPosition->setEndValue(0.0);
    faPosition->start();
}

void TfrmMain::faPositionFinish(QObject*) {
    FCountdownRunning = false;
    pbCollectData->hide();
    // During a run nothing but the run talks to the module; the versions are read after it.
    if (FUpdateState != usDeviceBoot && !UpdateRunInProgress())
        ExecuteTimerEvent();
}

void TfrmMain::ExecuteTimerEvent() {
    const TModuleActivity activity(*this);
    QString result;
    KDLL_AskDeviceInfo(result);
    const bool pwmdac = GetPWMDACFirmwareInfo();
    const bool device = GetDeviceFirmwareInfo();
    if (pwmdac && device) {
        auto line = [this](const QString& name, const TVersionInfo& record) {
            AddToLog("- " + name +
                     " version: " + (record.ValidVersion() ? record.VersionStr() : QString("not found")));
        };
        AddToLog("Firmware versions loaded:");
        line("Bundle", *FDeviceZadirUpdateInfo);
        line("Controller", *FDevicePicUpdateInfo);
        line("DSP", *FDeviceDspUpdateInfo);
        line("XMOS", *FDeviceXmosUpdateInfo);
        line("PWMDAC Controller", *FDevicePWMDACPicUpdateInfo);
        line("PWMDAC DSP", *FDevicePWMDACDSPUpdateInfo);
    } else {
        AddToLog("failed to read firmware versions");
    }
    UpdateScreenInfo();
    SetUpdateEnable();
}

bool TfrmMain::GetPWMDACFirmwareInfo() {
    if (!IsDurnicModel())
        return true;
    FDevicePWMDACPicUpdateInfo->DefaultVersion();
    FDevicePWMDACDSPUpdateInfo->DefaultVersion();
    FPWMDACPicMode = pwmNone;
    QString result;
    if (KDLL_PWMDAC_FrontTransmission(false, result) || KDLL_PWMDAC_FrontTransmission(false, result)) {
        if (KDLL_PWMDAC_Ping(FPWMDACPicMode, result)) {
            kvo::WaitMs(10);
            if (KDLL_PWMDAC_ReadPwmDacVersion(1, result))
                FDevicePWMDACPicUpdateInfo->SetVersion(result);
            else
                WriteToProgramLogOnly("-- failed to get PWMDAC controller version");
            kvo::WaitMs(10);
            if (KDLL_PWMDAC_ReadPwmDacVersion(2, result))
                FDevicePWMDACDSPUpdateInfo->SetVersion(result);
        }
        kvo::WaitMs(10);
        if (!KDLL_PWMDAC_FrontTransmission(true, result))
            KDLL_PWMDAC_FrontTransmission(true, result);
    }
    return true;
}

bool TfrmMain::SwitchToBootloader() {
    if (FBootloaderAttached)
        return true;
    const TModuleActivity activity(*this);
    AddToLog("Application active, switching to bootloader...");
    QString result;
    const bool ok = KDLL_SwitchToBootloader(result);
    if (!ok)
        FLastUpdateResult = ufBootloaderSwitch;
    return ok;
}

bool TfrmMain::ResetDevice() {
    const TModuleActivity activity(*this);
    FResetDeviceActive = true;
    QString result;
    const bool ok = ResetModule(result);
    FResetDeviceActive = false;
    return ok;
}

void TfrmMain::bSwitchToApplicationClick(QObject*) {
    if (!RefusedDuringRun("Switch to application"))
        ResetDevice();
}

void TfrmMain::miSwitchToApplicationClick(QObject*) {
    if (!RefusedDuringRun("Switch to Application") && FBootloaderAttached)
        ResetDevice();
}

void TfrmMain::miSwitchToBootloaderClick(QObject*) {
    if (!RefusedDuringRun("Switch to Bootloader") && !FBootloaderAttached)
        SwitchToBootloader();
}

void TfrmMain::miUseDelayClick(QObject*) {
    if (RefusedDuringRun("Use USB Delay")) {
        // The check mark flipped before this handler ran.
        miUseDelay->setChecked(CommandDelayMs != 0);
        return;
    }
    KDLL_SetCommandDelay(miUseDelay->isChecked() ? int32_t(FUsbDelay) : 0);
}

// The version block's logic lives with the firmware model; these keep the window's names.
TDeviceVersionRecords TfrmMain::DeviceVersionRecords() {
    return {FDeviceZadirUpdateInfo.get(), FDevicePicUpdateInfo.get(), FDeviceDspUpdateInfo.get(),
            FDeviceXmosUpdateInfo.get()};
}

bool TfrmMain::WriteApplicationVersionInfo(const TVersionInfo& Info, int Offset, bool WithPrefix,
                                           bool Erase) {
    return ::WriteApplicationVersionInfo(Info, Offset, WithPrefix, Erase, DeviceVersionRecords());
}

bool TfrmMain::WriteBundleApplicationVersionInfo(const TVersionInfo& Info) {
    return ::WriteBundleApplicationVersionInfo(Info, DeviceVersionRecords());
}

bool TfrmMain::ErasePICApplicationVersionInfo() {
    return ::ErasePICApplicationVersionInfo(DeviceVersionRecords());
}

bool TfrmMain::GetDeviceFirmwareInfo() {
    return ::GetDeviceFirmwareInfo(DeviceVersionRecords());
}
