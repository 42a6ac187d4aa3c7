#include "update/UpdateRun.h"

#include "device/KorvoCommands.h"
#include "device/KvoWait.h"
#include "device/PwmDacCommands.h"
#include "firmware/HexStreaming.h"

#include <QElapsedTimer>

namespace {

constexpr unsigned kBootloaderAttachMs = 5000;
constexpr unsigned kDeviceWaitMs = 10000;

// What the log and the summary call each target.
struct TRunTargetTexts {
    const char* Name;
    const char* LocalFile;
    const char* Downloaded;
    const char* DownloadFailed;
    const char* Updated;
    const char* UpdateFailed;
};

const TRunTargetTexts kTargetTexts[RunTargetCount] = {
    {"controller", "Using local controller firmware ", "Controller firmware ",
     "Failed download controller firmware ",
     "Controller firmware updated to: ", "Controller firmare update FAILED: "},
    {"DSP", "Using local DSP firmware ", "DSP firmware ", "Failed download DSP firmware ",
     "DSP firmware updated to: ", "DSP firmware update FAILED: "},
    {"XMOS", "Using local Xmos firmware ", "Xmos firmware ", "Failed download Xmos firmware ",
     "XMOS firmware updated to: ", "XMOS firmware update FAILED: "},
    {"PWMDAC controller", "Using local PWMDAC controller firmware ", "PWMDAC controller firmware ",
     "Failed download PWMDAC controller firmware ",
     "PWMDAC controller firmware updated to: ", "PWMDAC controller firmware update FAILED: "},
    {"PWMDAC DSP", "Using local PWMDAC DSP firmware ", "PWMDAC DSP firmware ",
     "Failed download PWMDAC DSP firmware ",
     "PWMDAC DSP firmware updated to: ", "PWMDAC DSP firmware update FAILED: "},
};

QString Quoted(const QString& Text) {
    return '"' + Text + '"';
}

bool ModuleAttached() {
    return ActiveDriver && ActiveDriver->DeviceAttached();
}

int AttachCount() {
    return ActiveDriver ? ActiveDriver->AttachCount() : 0;
}

} // namespace

bool ResetModule(QString& ResultStr) {
    const bool Ok = KDLL_ResetDevice(true, ResultStr);
    kvo::SleepSteps(101, 10);
    return Ok;
}

TUpdateRun::TUpdateRun(TUpdatePlan Plan, TUpdateFirwmareVersion& Database,
                       const TDeviceVersionRecords& DeviceRecords, IUpdateRunObserver& Observer)
    : FPlan(std::move(Plan)), FDatabase(Database), FDeviceRecords(DeviceRecords), FObserver(Observer),
      FFirstApplicationFlashPage(FirstApplicationPageSize, 0) {
    // Board images exist only behind a Durnic module.
    if (FPlan.Model != mdDurnic) {
        FPlan.Targets[rtPwmDacController].Chosen = false;
        FPlan.Targets[rtPwmDacDsp].Chosen = false;
    }
}

THexTargetKind TUpdateRun::ImageKind(TRunTarget Target) {
    switch (Target) {
    case rtController:
        return THexTargetKind::Controller;
    case rtDsp:
        return THexTargetKind::Dsp;
    case rtXmos:
        return THexTargetKind::Xmos;
    case rtPwmDacController:
    case rtPwmDacDsp:
        break;
    }
    return THexTargetKind::PwmDac;
}

QString TUpdateRun::TargetName(TRunTarget Target) {
    return QString::fromLatin1(kTargetTexts[Target].Name);
}

THexCheckResult TUpdateRun::CheckImage(TRunTarget Target) const {
    const QString Path = ImagePath(Target);
    if (Path.isEmpty())
        return {false, "No firmware file for the " + TargetName(Target)};
    return CheckHexImage(Path, ImageKind(Target));
}

QString TUpdateRun::ImagePath(TRunTarget Target) const {
    const std::optional<TVersionInfo>& Record = FPlan.Targets[Target].Record;
    const QString Name = Record ? Record->FullFilename() : QString();
    return Name.isEmpty() ? QString() : FPlan.ImageFolder + Name;
}

void TUpdateRun::Fail(const QString& SummaryLine) {
    if (FActive) {
        FActive = false;
        FFailureResult = FLastResult;
        FObserver.RunFailed();
    }
    if (!SummaryLine.isEmpty()) {
        FSummary.Add(SummaryLine);
        Log(SummaryLine);
    }
}

void TUpdateRun::Summarize(const QString& Line) {
    FSummary.Add(Line);
    Log(Line);
}

void TUpdateRun::Reason(const QString& Text) {
    // A reason is one line: the summary joins its lines with carriage returns.
    FLastReason = Text.simplified();
    if (!FLastReason.isEmpty())
        Log("Reason: " + FLastReason);
}

QString TUpdateRun::CommandReason() const {
    if (!ActiveDriver)
        return QStringLiteral("!USB not initialised");
    const QString Text = ActiveDriver->LastCommandExecutedResultStr();
    return Text.isEmpty() ? QStringLiteral("the module's answer was not as expected") : Text;
}

// --- The run -----------------------------------------------------------------------------------

bool TUpdateRun::Execute() {
    FActive = true;
    FSummary.Clear();
    FLastResult = ufNoFailure;
    FLastReason.clear();
    if (!DownloadNeccesaryFirmware()) {
        FLastResult = ufDownload;
        Fail(UpdateResultText(ufDownload));
        for (const QString& Line : FDownloadFailures)
            FSummary.Add(Line);
    } else if (CheckImages() && ReadModuleState()) {
        RunSteps();
    }
    return FActive;
}

// Where the module stands is asked, not remembered: the window's view may be a restart old.
bool TUpdateRun::ReadModuleState() {
    FStartProduct = ActiveDriver ? ActiveDriver->AttachedProductName() : QString();
    QString Result;
    if (!KDLL_AskDeviceInfo(Result)) {
        // Only the controller step depends on the answer; without it the run pauses as for a
        // running application, and a module that does not answer fails at its first step.
        if (!FPlan.Chosen(rtController)) {
            Log("The module does not answer: " + Result);
            return PlannedModuleAttached();
        }
        StepFailed("The module does not answer", ufBootloaderSwitch, Result);
        Fail("Update FAILED: the module does not answer: " + FLastReason);
        return false;
    }
    FInBootloader = ReadQueryResponseFromBuffer(ActiveDriver->BufferIn()).isBootloader != 0;
    FStartedInBootloader = FInBootloader;
    return PlannedModuleAttached();
}

namespace {
bool IsBootloaderName(const QString& Product) {
    return Product.contains(QLatin1String(" bootloader"), Qt::CaseInsensitive);
}
} // namespace

bool TUpdateRun::PlannedModuleAttached() {
    const QString Attached = ActiveDriver ? ActiveDriver->AttachedProductSerialNumber() : QString();
    // The bootloader is a USB device of its own, whose serial number need not be the
    // application's: serial numbers are compared only between attaches of the same kind.
    const QString Product = ActiveDriver ? ActiveDriver->AttachedProductName() : QString();
    const bool SameKind = IsBootloaderName(Product) == IsBootloaderName(FStartProduct);
    if (FPlan.Serial.isEmpty() || Attached.isEmpty() || Attached == FPlan.Serial || !SameKind)
        return true;
    Log(QString("Module %1 is attached instead of %2, which is being updated").arg(Attached, FPlan.Serial));
    Reason("another module attached");
    Fail(QString("Update FAILED: module %1 attached in the middle of the update of %2")
             .arg(Attached, FPlan.Serial));
    return false;
}

bool TUpdateRun::DownloadNeccesaryFirmware() {
    bool Result = true;
    for (int T = 0; T < RunTargetCount; ++T) {
        const TPlannedTarget& Planned = FPlan.Targets[T];
        const TRunTargetTexts& Texts = kTargetTexts[T];
        if (!Planned.Chosen)
            continue;
        if (!Planned.Record) {
            // No database known: nothing to install, and nothing may reach the module.
            const QString Line =
                QString("No %1 firmware to install: no firmware database available").arg(Texts.Name);
            Log(Line);
            FDownloadFailures << Line;
            Result = false;
            continue;
        }
        // A record without a version names no image; the check before programming refuses it.
        if (!Planned.Record->ValidVersion())
            continue;
        const QString Name = Quoted(Planned.Record->FullFilename());
        if (!Planned.FromServer) {
            Log(Texts.LocalFile + Name);
            continue;
        }
        bool Fetched = false;
        QString Error;
        try {
            Fetched = FDatabase.GetUpdate(*Planned.Record);
        } catch (const std::exception& Thrown) {
            Error = QString::fromUtf8(Thrown.what());
            Log(Error);
        }
        if (Fetched) {
            Log(Texts.Downloaded + Name + " downloaded");
        } else {
            Log(Texts.DownloadFailed + Name);
            FDownloadFailures << Texts.DownloadFailed + Name +
                                     (Error.isEmpty() ? QString(": the server sent no file")
                                                      : ": " + Error.simplified());
            Result = false;
        }
    }
    return Result;
}

// Erasing a target destroys the firmware that runs, so every image of the run is checked whole
// before the first command: a run that cannot finish must not start.
bool TUpdateRun::CheckImages() {
    for (int T = 0; T < RunTargetCount; ++T) {
        const TPlannedTarget& Planned = FPlan.Targets[T];
        if (!Planned.Chosen)
            continue;
        const TRunTargetTexts& Texts = kTargetTexts[T];
        QString Problem;
        if (!Planned.Record || !Planned.Record->ValidVersion()) {
            Problem = QStringLiteral("no valid %1 firmware version in the database").arg(Texts.Name);
        } else {
            const THexCheckResult Check = CheckImage(TRunTarget(T));
            if (!Check)
                Problem = QString("firmware file %1 not usable: %2")
                              .arg(Quoted(Planned.Record->FullFilename()), Check.Reason);
        }
        if (Problem.isEmpty())
            continue;
        Log(QString("The %1 image cannot be installed: %2").arg(Texts.Name, Problem));
        FLastResult = ufProgram;
        FLastReason = Problem;
        Fail(Texts.UpdateFailed + Problem);
    }
    if (!FActive)
        Log("Nothing was sent to the module");
    return FActive;
}

void TUpdateRun::WaitForDevice(TUpdateState State, bool UntilAttached) {
    FObserver.RunWait(State, kDeviceWaitMs);
    // The fixed length is a pause of the run; tests may shorten it through the one seam.
    const auto Length = unsigned(kDeviceWaitMs * kvo::PauseScale());
    if (UntilAttached)
        kvo::WaitMs(Length, ModuleAttached);
    else
        kvo::WaitMs(Length);
    FObserver.RunWait(usUpdateActive, 0);
}

void TUpdateRun::RunSteps() {
    if (!FInBootloader)
        WaitForDevice(usInitUpdate, false);

    if (FPlan.Chosen(rtController))
        UpdateController();

    if (FPlan.Chosen(rtController) && FActive && (FPlan.Chosen(rtDsp) || FPlan.Chosen(rtXmos))) {
        WaitForDevice(usDeviceBoot, false);
        SettleAfterReset();
    }

    for (TRunTarget Target : {rtDsp, rtXmos}) {
        if (!FActive || !FPlan.Chosen(Target) || !PlannedModuleAttached())
            continue;
        const bool Ok = Target == rtDsp ? PgmDspFirmware() : PgmXmosFirmware();
        const TRunTargetTexts& Texts = kTargetTexts[Target];
        if (Ok)
            Summarize(Texts.Updated + FPlan.Targets[Target].Record->VersionStr());
        else
            Fail(Texts.UpdateFailed + UpdateResultText(FLastResult) + ": " + FLastReason);
    }

    UpdateBundleVersion();

    if (FActive && (FPlan.Chosen(rtPwmDacController) || FPlan.Chosen(rtPwmDacDsp)))
        UpdatePwmDac();

    if (FActive)
        EnsureModuleBack();
    if (FActive)
        PlannedModuleAttached();
}

// Switches an application into the bootloader and makes sure that the bootloader, and not the
// application, answers before anything is erased.
bool TUpdateRun::EnterBootloader() {
    const int AttachesBefore = AttachCount();
    Log("Application active, switching to bootloader...");
    QString Result;
    if (!KDLL_SwitchToBootloader(Result))
        Log("The module did not confirm the switch: " + Result);
    Log("Bootloader booting...");
    kvo::WaitMs(kBootloaderAttachMs,
                [AttachesBefore] { return AttachCount() != AttachesBefore && ModuleAttached(); });
    QString Problem;
    if (!ModuleAttached()) {
        Problem = QString("the module did not come back within %1 ms").arg(kBootloaderAttachMs);
    } else {
        Log(AttachCount() != AttachesBefore ? "Device restarted, fetching info..."
                                            : "Device did not restart, fetching info...");
        if (!PlannedModuleAttached())
            return false;
        if (!KDLL_AskDeviceInfo(Result))
            Problem = "no answer to the query: " + Result;
        else if (!ReadQueryResponseFromBuffer(ActiveDriver->BufferIn()).isBootloader)
            Problem = QStringLiteral("the module answers from its application, not from its bootloader");
    }
    if (Problem.isEmpty())
        return true;
    Log("Failed to start bootloader...");
    FLastResult = ufBootloaderSwitch;
    Reason(Problem);
    return false;
}

void TUpdateRun::UpdateController() {
    if (!FInBootloader && !EnterBootloader()) {
        // Nothing was erased: the application, if any, is still there.
        if (FActive)
            Fail(QString(kTargetTexts[rtController].UpdateFailed) + UpdateResultText(FLastResult) + ": " +
                 FLastReason);
        return;
    }
    const bool Ok = PgmPicFirmware();
    // The module restarts whatever the outcome: into the new application, or into the bootloader
    // that waits for another attempt.
    const int AttachesBefore = AttachCount();
    ResetModule();
    FPendingRestart = AttachesBefore;
    FControllerProgrammed = Ok;
    const TRunTargetTexts& Texts = kTargetTexts[rtController];
    const QString Line = Ok ? Texts.Updated + FPlan.Targets[rtController].Record->VersionStr()
                            : Texts.UpdateFailed + UpdateResultText(FLastResult) + ": " + FLastReason;
    if (Ok)
        Summarize(Line);
    else
        Fail(Line);
}

bool TUpdateRun::ResetModule() {
    QString Result;
    return ::ResetModule(Result);
}

void TUpdateRun::UpdateBundleVersion() {
    const bool ModuleTargets = FPlan.Chosen(rtController) || FPlan.Chosen(rtDsp) || FPlan.Chosen(rtXmos);
    if (!ModuleTargets || !FPlan.Bundle || !FPlan.Bundle->ValidVersion())
        return;
    if (!FActive) {
        Log("Skipped bundleversion update");
        return;
    }
    if (!PlannedModuleAttached())
        return;
    SettleAfterReset();
    const bool Written = WriteBundleApplicationVersionInfo(*FPlan.Bundle, FDeviceRecords);
    if (!Written) {
        StepFailed("Failed to write the bundle version", ufWriteVersion, CommandReason());
        Fail("Bundle version update FAILED: " + UpdateResultText(ufWriteVersion) + ": " + FLastReason);
    }
    // New DSP or XMOS firmware starts only with a reset, whether or not the bundle entry took.
    if (FPlan.Chosen(rtDsp) || FPlan.Chosen(rtXmos)) {
        Log("Resetting device...");
        const int AttachesBefore = AttachCount();
        ResetModule();
        WaitForRestart(AttachesBefore);
    }
    if (Written)
        Log("Bundleversion update complete");
}

// A run that ends with the module gone has not left a working module behind.
void TUpdateRun::EnsureModuleBack() {
    SettleAfterReset();
    if (!ModuleAttached())
        WaitForDevice(usDeviceBoot, true);
    if (!ModuleAttached()) {
        StepFailed("The module did not come back after its restart", ufBootloaderSwitch,
                   QString("no module on USB %1 ms after the restart").arg(kDeviceWaitMs));
        Fail("Module restart FAILED: " + FLastReason);
        return;
    }
    // A module that runs its application must still run one: an application that does not start
    // leaves the module in its bootloader, however well the rest went.
    if (FStartedInBootloader && FControllerProgrammed != true)
        return;
    QString Result;
    QString Problem;
    if (!KDLL_AskDeviceInfo(Result))
        Problem = "no answer to the query: " + Result;
    else if (ReadQueryResponseFromBuffer(ActiveDriver->BufferIn()).isBootloader)
        Problem = QStringLiteral("the module runs its bootloader, not its application");
    if (Problem.isEmpty())
        return;
    StepFailed("The module did not start its application", ufBootloaderSwitch, Problem);
    Fail("Module restart FAILED: " + FLastReason);
}

// After the controller's reset nothing else waited for the module: it must be back before the
// next command, or that command goes to a handle that is gone.
void TUpdateRun::SettleAfterReset() {
    if (!FPendingRestart)
        return;
    WaitForRestart(*FPendingRestart);
    FPendingRestart.reset();
}

void TUpdateRun::WaitForRestart(int AttachesBefore) {
    FObserver.RunWait(usDeviceBoot, kDeviceWaitMs);
    kvo::WaitMs(unsigned(kDeviceWaitMs * kvo::PauseScale()),
                [AttachesBefore] { return AttachCount() != AttachesBefore && ModuleAttached(); });
    FObserver.RunWait(usUpdateActive, 0);
}

void TUpdateRun::UpdatePwmDac() {
    SettleAfterReset();
    if (!PlannedModuleAttached())
        return;
    if (!PgmPreparePWMDACForProgramming()) {
        Fail("PWMDAC preparation FAILED: " + FLastReason);
        RestoreFrontTransmission();
        return;
    }
    // A failed version text fails the run but leaves a working board: the other target is still
    // installed and the board restarted. Only failed programming leaves it in its bootloader.
    bool Restartable = true;
    for (TRunTarget Target : {rtPwmDacController, rtPwmDacDsp})
        if (Restartable && FPlan.Chosen(Target))
            Restartable = UpdatePwmDacTarget(Target);
    if (Restartable && !PgmFinishPWMDACProgramming())
        Fail("PWMDAC restart FAILED: " + FLastReason);
    // A board left in its bootloader is addressed once more by the next attempt; the relay stays off.
    if (Restartable || FBoardRestarted)
        RestoreFrontTransmission();
}

// The module relays the audio to the board again: nothing after the run may be needed for that.
void TUpdateRun::RestoreFrontTransmission() {
    QString Result;
    if (KDLL_PWMDAC_FrontTransmission(true, Result) || KDLL_PWMDAC_FrontTransmission(true, Result))
        return;
    StepFailed("Failed to switch the PWMDAC front transmission on", FLastResult, Result);
    Fail("PWMDAC front transmission FAILED: " + FLastReason);
}

bool TUpdateRun::UpdatePwmDacTarget(TRunTarget Target) {
    const bool Controller = Target == rtPwmDacController;
    const uint8_t Which = Controller ? 1 : 2;
    const TRunTargetTexts& Texts = kTargetTexts[Target];
    QString Result;
    if (!KDLL_PWMDAC_WritePwmDacVersion(Which, QString(), Result)) {
        StepFailed(Controller ? "Failed to erase PWMDAC controller versioninfo"
                              : "Failed to erase PWMDAC DSP versioninfo",
                   ufEraseVersion, Result);
        Fail(Texts.UpdateFailed + UpdateResultText(ufEraseVersion) + ": " + FLastReason);
        // Nothing of this target was programmed: the board goes back to the firmware it has.
        RestartBoardIntoApplication();
        return false;
    }
    Log(Controller ? "PWMDAC controller versioninfo erased" : "PWMDAC DSP versioninfo erased");
    const bool Programmed = Controller ? PgmPWMDACPicFirmware() : PgmPWMDACDspFirmware();
    if (!Programmed) {
        Fail(Texts.UpdateFailed + UpdateResultText(FLastResult) + ": " + FLastReason);
        return false;
    }
    const QString Version = FPlan.Targets[Target].Record->VersionStr();
    Summarize(Texts.Updated + Version);
    Log(Controller ? "Writing new controller versioninfo to PWMDAC..."
                   : "Writing new DSP versioninfo to PWMDAC...");
    if (KDLL_PWMDAC_WritePwmDacVersion(Which, Version, Result)) {
        Log((Controller ? "PWMDAC controller versioninfo updated with " : "PWMDAC DSP versioninfo updated ") +
            Version);
        return true;
    }
    StepFailed(Controller ? "Failed to update PWMDAC controller versioninfo"
                          : "Failed to update PWMDAC DSP versioninfo",
               ufWriteVersion, Result);
    Fail((Controller ? "PWMDAC controller versioninfo update FAILED: "
                     : "PWMDAC DSP versioninfo update FAILED: ") +
         UpdateResultText(ufWriteVersion) + ": " + FLastReason);
    return true;
}

void TUpdateRun::RestartBoardIntoApplication() {
    QString Result;
    FBoardRestarted = KDLL_PWMDAC_Reboot(true, Result);
    if (FBoardRestarted) {
        Log("PWMDAC application active");
        return;
    }
    StepFailed("PWMDAC failed to start application", FLastResult, Result);
    Fail("PWMDAC restart FAILED: " + FLastReason);
}
