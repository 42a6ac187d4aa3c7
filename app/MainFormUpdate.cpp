// The update run: downloads, the bootloader switch, every chosen target in
// order, the bundle version, the resets and the final message.
#include "app/MainForm.h"

#include "app/MessageDialog.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "device/KvoWait.h"
#include "firmware/HexImage.h"

#include <QElapsedTimer>
#include <QProgressBar>

namespace {
constexpr unsigned kInitialPauseMs = 10000;
constexpr unsigned kBootloaderAttachMs = 5000;
constexpr unsigned kDeviceWaitMs = 10000;
constexpr unsigned kDeviceWaitStepMs = 50;
constexpr int kMaxResultStrLength = 255;
} // namespace

// The programming bar stands on the target's row; its text names the target as well.
void TfrmMain::ShowRunTarget(const QString& Name) {
    pbUpdate->setFormat(Name + " %p%");
    pbUpdate->setTextVisible(true);
}

void TfrmMain::AddToResultStr(const QString& Line) {
    FUpdateResultStr =
        (FUpdateResultStr.isEmpty() ? Line : FUpdateResultStr + QChar(0x0D) + Line).left(kMaxResultStrLength);
}

void TfrmMain::WaitForDevice(TUpdateState State, bool UntilAttached) {
    FUpdateState = State;
    SetDeviceStatus(float(kDeviceWaitMs));
    // The fixed length is a pause of the run; tests may shorten it through the one seam.
    const qint64 length = qint64(kDeviceWaitMs * kvo::PauseScale());
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < length && !(UntilAttached && FDeviceAttached))
        kvo::WaitMs(std::min<qint64>(kDeviceWaitStepMs, std::max<qint64>(1, length - watch.elapsed())));
    FUpdateState = usUpdateActive;
    SetDeviceStatus(0);
}

bool TfrmMain::DownloadNeccesaryFirmware() {
    struct Target {
        QCheckBox* box;
        bool needsVisible;
        TVersionInfo* record;
        TVersionInfo* web;
        const char* local;
        const char* downloaded;
        const char* failed;
        const char* name;
    };
    TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
    QList<Target> targets = {
        {cbPicInstall, false, FUsePicUpdateInfo, db.WebPicUpdateInfo(), "Using local controller firmware ",
         "Controller firmware ", "Failed download controller firmware ", "controller"},
        {cbDspInstall, true, FUseDspUpdateInfo, db.WebDspUpdateInfo(), "Using local DSP firmware ",
         "DSP firmware ", "Failed download DSP firmware ", "DSP"},
        {cbXmosInstall, true, FUseXmosUpdateInfo, db.WebXmosUpdateInfo(), "Using local Xmos firmware ",
         "Xmos firmware ", "Failed download Xmos firmware ", "XMOS"},
    };
    if (db.VendrelDevice() == mdDurnic) {
        targets.append({cbPWMDACPicInstall, true, FUsePWMDACPicUpdateInfo, db.WebPWMDACPicUpdateInfo(),
                        "Using local PWMDAC controller firmware ", "PWMDAC controller firmware ",
                        "Failed download PWMDAC controller firmware ", "PWMDAC controller"});
        targets.append({cbPWMDACDspInstall, true, FUsePWMDACDSPUpdateInfo, db.WebPWMDACDspUpdateInfo(),
                        "Using local PWMDAC DSP firmware ", "PWMDAC DSP firmware ",
                        "Failed download PWMDAC DSP firmware ", "PWMDAC DSP"});
    }
    bool result = true;
    for (const Target& t : targets) {
        if (!t.box->isChecked() || (t.needsVisible && t.box->isHidden()))
            continue;
        if (!t.record) {
            // No database known: nothing to install, and nothing may reach the module.
            AddToLog(QString("No %1 firmware to install: no firmware database available").arg(t.name));
            result = false;
            continue;
        }
        const QString quoted = '"' + t.record->FullFilename() + '"';
        if (t.record != t.web) {
            AddToLog(t.local + quoted);
            continue;
        }
        bool fetched = false;
        try {
            fetched = db.GetUpdate(*t.record);
        } catch (const std::exception& error) {
            AddToLog(QString::fromUtf8(error.what()));
        }
        if (fetched) {
            AddToLog(t.downloaded + quoted + " downloaded");
        } else {
            AddToLog(t.failed + quoted);
            result = false;
        }
    }
    return result;
}

void TfrmMain::bUpdateClick(QObject*) {
    FUpdateActive = true;
    FUpdateStarted = true;
    SetUpdateEnable();
    FUpdateResultStr.clear();
    FLastUpdateResult = ufNoFailure;

    if (!DownloadNeccesaryFirmware()) {
        FLastUpdateResult = ufDownload;
        FUpdateActive = false;
        FUpdateResultStr = LastUpdateResultToString();
    } else {
        RunUpdateSteps();
    }

    if (FUpdateActive) {
        FUpdateActive = false;
        SetDeviceStatus(5000);
        AddToLog("Update completed successfully");
        ShowKorvoMessage("Information", "Firmware update",
                         QString("The update completed successfully") + QChar(0x0D) + FUpdateResultStr,
                         false);
    } else {
        AddToLog("Update failed");
        SetDeviceStatus(5000);
        ShowKorvoMessage("Information", "Firmware update",
                         QString("The update FAILED. Check log!") + QChar(0x0D) + FUpdateResultStr, false);
    }
    FUpdateStarted = false;
    SetUpdateEnable();
}

void TfrmMain::RunUpdateSteps() {
    const bool durnic = FUpdateFirwmareVersion->VendrelDevice() == mdDurnic;
    FUpdatePicChecked = cbPicInstall->isChecked();
    FUpdateDspChecked = cbDspInstall->isChecked();
    FUpdateXmosChecked = cbXmosInstall->isChecked();
    FUpdatePWMDACPicChecked = durnic && cbPWMDACPicInstall->isChecked();
    FUpdatePWMDACDspChecked = durnic && cbPWMDACDspInstall->isChecked();

    if (!FBootloaderAttached)
        WaitForDevice(usInitUpdate, false);

    if (FUpdatePicChecked)
        UpdateController();

    cbDspInstall->setChecked(FUpdateDspChecked || FOrvanZADIRMode);
    cbXmosInstall->setChecked(FUpdateXmosChecked || FOrvanZADIRMode);

    if (FUpdatePicChecked && FUpdateActive && (FUpdateDspChecked || FUpdateXmosChecked))
        WaitForDevice(usDeviceBoot, false);

    if (FUpdateActive && FUpdateDspChecked) {
        ShowRunTarget("DSP");
        FUpdateActive = PgmDspFirmware();
        AddToResultStr(FUpdateActive ? "DSP firmware updated to: " + FUseDspUpdateInfo->VersionStr()
                                     : "DSP firmware update FAILED: " + LastUpdateResultToString());
    }
    if (FUpdateActive && FUpdateXmosChecked) {
        ShowRunTarget("XMOS");
        FUpdateActive = PgmXmosFirmware();
        AddToResultStr(FUpdateActive ? "XMOS firmware updated to: " + FUseXmosUpdateInfo->VersionStr()
                                     : "XMOS firmware update FAILED: " + LastUpdateResultToString());
    }

    UpdateBundleVersion();

    if (FUpdateActive && (FUpdatePWMDACPicChecked || FUpdatePWMDACDspChecked))
        UpdatePwmDac();
}

void TfrmMain::UpdateController() {
    if (!FBootloaderAttached) {
        FDeviceAttached = false;
        SwitchToBootloader();
        AddToLog("Bootloader booting...");
        QElapsedTimer watch;
        watch.start();
        while (!FDeviceAttached && watch.elapsed() < kBootloaderAttachMs)
            kvo::WaitMs(10);
        if (FDeviceAttached) {
            AddToLog("Device restarted, fetching info...");
            QString result;
            FDeviceAttached = KDLL_AskDeviceInfo(result);
            if (!FDeviceAttached)
                FUpdateResultStr = result.left(kMaxResultStrLength);
        }
        if (!FDeviceAttached) {
            FUpdateActive = false;
            AddToLog("Failed to start bootloader...");
        }
    }
    if (!FUpdateActive)
        return;
    ShowRunTarget("Controller");
    FUpdateActive = PgmPicFirmware();
    ResetDevice();
    if (FUpdateActive) {
        FUpdateResultStr =
            ("Controller firmware updated to: " + FUsePicUpdateInfo->VersionStr()).left(kMaxResultStrLength);
        FApplicationPresent = true;
    } else {
        FUpdateResultStr =
            ("Controller firmare update FAILED: " + LastUpdateResultToString()).left(kMaxResultStrLength);
        FApplicationPresent = false;
    }
    AddToLog(FUpdateResultStr);
}

void TfrmMain::UpdateBundleVersion() {
    if (!(FUpdatePicChecked || FUpdateDspChecked || FUpdateXmosChecked) || !FUseZadirUpdateInfo ||
        !FUseZadirUpdateInfo->ValidVersion())
        return;
    if (!FUpdateActive) {
        AddToLog("Skipped bundleversion update");
        return;
    }
    if (!WriteBundleApplicationVersionInfo(*FUseZadirUpdateInfo))
        return;
    if (FUpdateDspChecked || FUpdateXmosChecked) {
        AddToLog("Resetting device...");
        ResetDevice();
        WaitForDevice(usDeviceBoot, true);
    }
    AddToLog("Bundleversion update complete");
}

void TfrmMain::UpdatePwmDac() {
    if (!PgmPreparePWMDACForProgramming()) {
        FUpdateActive = false;
        return;
    }
    struct DacTarget {
        bool chosen;
        uint8_t which;
        TVersionInfo* record;
        bool (TfrmMain::*program)();
        const char *erased, *updated, *writing, *versionUpdated, *versionFailed, *failed;
    };
    const DacTarget targets[2] = {
        {FUpdatePWMDACPicChecked, 1, FUsePWMDACPicUpdateInfo, &TfrmMain::PgmPWMDACPicFirmware,
         "PWMDAC controller versioninfo erased", "PWMDAC controller firmware updated to: ",
         "Writing new controller versioninfo to PWMDAC...", "PWMDAC controller versioninfo updated with ",
         "Failed to update PWMDAC controller versioninfo", "PWMDAC controller firmware update FAILED: "},
        {FUpdatePWMDACDspChecked, 2, FUsePWMDACDSPUpdateInfo, &TfrmMain::PgmPWMDACDspFirmware,
         "PWMDAC DSP versioninfo erased", "PWMDAC DSP firmware updated to: ",
         "Writing new DSP versioninfo to PWMDAC...", "PWMDAC DSP versioninfo updated ",
         "Failed to update PWMDAC DSP versioninfo", "PWMDAC DSP firmware update FAILED: "},
    };
    for (const DacTarget& t : targets) {
        if (!FUpdateActive || !t.chosen)
            continue;
        // The board's version text is erased only for an image that can be programmed.
        const QString file = t.record ? t.record->FullFilename() : QString();
        const THexCheckResult check =
            file.isEmpty()
                ? THexCheckResult{false, "no firmware file"}
                : CheckHexImage(FUpdateFirwmareVersion->VendrelDatabasePath() + file, THexTargetKind::PwmDac);
        if (!check) {
            AddToLog(QString("Firmware file \"%1\" not usable: %2").arg(file, check.Reason));
            FLastUpdateResult = ufProgram;
            FUpdateActive = false;
            AddToResultStr(t.failed + LastUpdateResultToString());
            continue;
        }
        QString result;
        if (!KDLL_PWMDAC_WritePwmDacVersion(t.which, QString(), result)) {
            FUpdateActive = false;
            FUpdateResultStr = result.left(kMaxResultStrLength);
            continue;
        }
        AddToLog(t.erased);
        ShowRunTarget(t.which == 1 ? "PWMDAC controller" : "PWMDAC DSP");
        FUpdateActive = (this->*t.program)();
        if (!FUpdateActive) {
            AddToResultStr(t.failed + LastUpdateResultToString());
            continue;
        }
        const QString version = t.record->VersionStr();
        AddToResultStr(t.updated + version);
        AddToLog(t.writing);
        if (KDLL_PWMDAC_WritePwmDacVersion(t.which, version, result)) {
            AddToLog(t.versionUpdated + version);
        } else {
            AddToLog(t.versionFailed);
            FUpdateResultStr = result.left(kMaxResultStrLength);
        }
    }
    if (FUpdateActive)
        PgmFinishPWMDACProgramming();
}
