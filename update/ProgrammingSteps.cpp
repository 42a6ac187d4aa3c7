// The programming steps of an update run: the controller with its signing, the DSP and XMOS
// in the external flash, and the PWM DAC board through the module's relay commands.
#include "update/UpdateRun.h"

#include "device/KorvoCommands.h"
#include "device/PwmDacCommands.h"
#include "firmware/HexStreaming.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace {

// The word the module puts at 0x1006 (low byte first) when it signs the application; its own
// checksum lands at 0x1016, which the image cannot know.
constexpr int SignatureIndex = 6;
constexpr uint8_t SignatureLow = 0x0D;
constexpr uint8_t SignatureHigh = 0x60;
constexpr int ModuleChecksumIndex = 22;

// The board's bootloader needs this long after the switch before it takes data.
constexpr unsigned PwmDacBootloaderStartMs = 100;

QString Timed(const char* Format, const QElapsedTimer& Watch) {
    return QString::asprintf(Format, static_cast<long long>(Watch.elapsed()));
}

} // namespace

// What tells the DSP step from the XMOS step.
struct TUpdateRun::TExternalFlashStep {
    TTarget Target;
    int EntryOffset;
    // The DSP's erase time counts the marking of its version entry; the XMOS's does not.
    bool EraseTimeWithEntry;
    const char* EraseLine;
    const char* EntryEraseFailed;
    const char* EraseFailed;
    const char* EraseComplete;
    const char* ProgrammingLine;
    const char* ProgrammingAborted;
    const char* VerifyLine;
    const char* VerifyFailed;
    const char* VerifyOk;
    const char* UpdateComplete;
    const char* WriteVersionFailed;
    const char* TryAgain;
};

// What tells the PWM DAC controller step from the PWM DAC DSP step.
struct TUpdateRun::TPwmDacStep {
    TTarget Target;
    TPwmDacHexTarget HexTarget;
    const char* FirstLine;
};

// --- Hex transfer ------------------------------------------------------------------------------

bool TUpdateRun::UploadHexFile(TTarget Target, bool Program) {
    QString CommandFailure;
    THexModuleTarget Module;
    Module.WriteData = [&CommandFailure](bool External, uint32_t Address, const TOperandArray& Data) {
        QString Result;
        const bool Ok = KDLL_WriteDeviceData(External, Address, uint8_t(Data.size()), Data, Result);
        if (!Ok)
            CommandFailure = Result;
        return Ok;
    };
    Module.ReadData = [&CommandFailure](bool External, uint32_t Address, TOperandArray& Data) {
        QString Result;
        const bool Ok = KDLL_ReadDeviceData(External, Address, uint8_t(Data.size()), Data, Result);
        if (!Ok)
            CommandFailure = Result;
        return Ok;
    };
    Module.ProgramComplete = [&CommandFailure] {
        QString Result;
        const bool Ok = KDLL_ProgramComplete(Result);
        if (!Ok)
            CommandFailure = Result;
        return Ok;
    };
    THexProgressState Progress{FLinesInHexFile, FLineCounter};
    QString StreamFailure;
    const bool Ok = ::UploadHexFile(
        Module, TargetInfo(Target).Area->ExternalFlash, ImagePath(Target), Program,
        FFirstApplicationFlashPage, Progress,
        [this](int32_t LineCounter, int32_t Lines) { ReportProgress(LineCounter, Lines); }, &StreamFailure);
    FLinesInHexFile = Progress.LinesInHexFile;
    FLineCounter = Progress.LineCounter;
    if (!Ok)
        FLastReason = CommandFailure.isEmpty() ? StreamFailure : StreamFailure + ": " + CommandFailure;
    return Ok;
}

bool TUpdateRun::HandlePwmDacHexFile(const TPwmDacStep& Step, bool Program) {
    QString CommandFailure;
    THexPwmDacTarget Board;
    Board.SetAddressInfo = [&CommandFailure](bool Verify, bool ControllerMemory, uint32_t Address) {
        QString Result;
        const bool Ok = KDLL_PWMDAC_SetAddressInfo(Verify, ControllerMemory, Address, Result);
        if (!Ok)
            CommandFailure = Result;
        return Ok;
    };
    Board.SendData = [&CommandFailure](bool Verify, const TOperandArray& Data) {
        QString Result;
        const bool Ok = KDLL_PWMDAC_SendData(Verify, Data, int32_t(Data.size()), Result);
        if (!Ok)
            CommandFailure = Result;
        return Ok;
    };
    THexProgressState Progress{FLinesInHexFile, FLineCounter};
    QString StreamFailure;
    const bool Ok = ::HandlePwmDacHexFile(
        Board, Step.HexTarget, ImagePath(Step.Target), Program, Progress,
        [this](int32_t LineCounter, int32_t Lines) { ReportProgress(LineCounter, Lines); }, &StreamFailure);
    FLinesInHexFile = Progress.LinesInHexFile;
    FLineCounter = Progress.LineCounter;
    if (!Ok)
        FLastReason = CommandFailure.isEmpty() ? StreamFailure : StreamFailure + ": " + CommandFailure;
    return Ok;
}

// A step checks its image once more before it erases anything, for callers other than the run.
bool TUpdateRun::ImageRefused(TTarget Target, const char* AbortedFormat, const QElapsedTimer& Watch) {
    const TCheckResult Check = CheckImage(Target);
    if (!Check)
        StepFailed(Timed(AbortedFormat, Watch), ufProgram, Check.Reason);
    return !Check;
}

// --- The controller ----------------------------------------------------------------------------

bool TUpdateRun::PgmPicFirmware() {
    FLastResult = ufNoFailure;
    FLastReason.clear();
    QElapsedTimer Watch;
    Watch.start();
    if (ImageRefused(tgController, "Programming aborted (%lld msec)", Watch))
        return false;
    const TVersionInfo& Record = *FPlan.Targets[tgController].Record;
    Log("Erase application...");
    if (!WriteApplicationVersionInfo(Record, ControllerEntryOffset, true, true, FDeviceRecords)) {
        StepFailed("Failed to erase application version info...", ufWriteVersion, CommandReason());
        return false;
    }
    QString Result;
    Watch.restart();
    if (!KDLL_EraseApplication(Result)) {
        FLastResult = ufErase;
        Reason(Result);
        return false;
    }
    Log(Timed("Erase complete (%lld msec)", Watch));
    Log("Programming controller...");
    FObserver.RunTargetBar(tgController, true);
    const bool Programmed = ProgramErasedController(Record);
    FObserver.RunTargetBar(tgController, false);
    return Programmed;
}

bool TUpdateRun::ProgramErasedController(const TVersionInfo& Record) {
    QElapsedTimer Watch;
    Watch.start();
    if (!UploadHexFile(tgController, true)) {
        StepFailed(Timed("Programming aborted (%lld msec)", Watch), ufProgram, FLastReason);
        return false;
    }
    Log(Timed("Programming complete (%lld msec)", Watch));
    Log("Verify ...");
    if (!UploadHexFile(tgController, false)) {
        StepFailed("Verify failed", ufVerify, FLastReason);
        return false;
    }
    Log("Verify OK, signing application...");
    return SignAndWriteControllerVersion(Record);
}

bool TUpdateRun::SignAndWriteControllerVersion(const TVersionInfo& Record) {
    if (SignApplication()) {
        Log("Application written successfully, writing version info...");
        if (WriteApplicationVersionInfo(Record, ControllerEntryOffset, true, false, FDeviceRecords)) {
            Log("Version update completed successfully");
            return true;
        }
        Log("Failed to write application version info...");
        StepFailed("Please try to program the device again...", ufWriteVersion, CommandReason());
        return false;
    }
    // An application whose signed page is not what the image holds must not stay bootable.
    FLastResult = ufSignApp;
    const QString SignFailure = FLastReason;
    Log("Failed to sign application, erasing device...");
    QElapsedTimer Watch;
    Watch.start();
    QString Result;
    const bool Erased = KDLL_EraseApplication(Result);
    if (!Erased)
        Log("Erase after a failed signing FAILED: " + Result);
    const bool EntryErased = ErasePICApplicationVersionInfo(FDeviceRecords);
    if (!EntryErased)
        Log("Erase of the version info after a failed signing FAILED: " + CommandReason());
    if (Erased && EntryErased)
        Log(Timed("Erase complete (%lld msec)", Watch));
    Log("Please try to program the device again...");
    Reason(SignFailure);
    return false;
}

bool TUpdateRun::SignApplication() {
    QString Result;
    const TOperandArray NoData;
    for (uint8_t SubCommand = 0; SubCommand <= 2; ++SubCommand) {
        const bool Ok = SubCommand == 0   ? KDLL_SignFlash(0, FirstApplicationPageAddress, 0, NoData, Result)
                        : SubCommand == 1 ? KDLL_SignFlash(1, 0, FirstApplicationPageSize,
                                                           FFirstApplicationFlashPage, Result)
                                          : KDLL_SignFlash(2, 0, 0, NoData, Result);
        if (!Ok) {
            FLastReason = QString("signing step %1 failed: %2").arg(SubCommand).arg(Result);
            return false;
        }
    }
    TOperandArray ReadBack(FirstApplicationPageSize, 0);
    if (!KDLL_ReadDeviceData(false, FirstApplicationPageAddress, FirstApplicationPageSize, ReadBack,
                             Result)) {
        FLastReason = "read-back of the signed page failed: " + Result;
        return false;
    }
    for (int I = 0; I < FirstApplicationPageSize; ++I) {
        uint8_t Expected = FFirstApplicationFlashPage[size_t(I)];
        if (I == SignatureIndex)
            Expected = SignatureLow;
        else if (I == SignatureIndex + 1)
            Expected = SignatureHigh;
        else if (I == ModuleChecksumIndex || I == ModuleChecksumIndex + 1)
            continue;
        if (ReadBack[size_t(I)] != Expected) {
            FLastReason =
                QString::asprintf("signed page at 0x%X reads 0x%02X, expected 0x%02X",
                                  unsigned(FirstApplicationPageAddress + I), ReadBack[size_t(I)], Expected);
            return false;
        }
    }
    return true;
}

// --- DSP and XMOS ------------------------------------------------------------------------------

namespace {

const TUpdateRun::TExternalFlashStep DspStep = {tgDsp,
                                                DspEntryOffset,
                                                true,
                                                "Erase DSP firmware...",
                                                "Failed to erase DSP version info...",
                                                "Failed to erase DSP firmware",
                                                "DSP Erase complete (%lld msec)",
                                                "Programming DSP...",
                                                "DSP Programming aborted (%lld msec)",
                                                "Verify DSP firmware...",
                                                "DSP verify failed",
                                                "DSP Verify OK, writing version info...",
                                                "DSP firware update complete with no errors",
                                                "Failed to write DSP version info...",
                                                "Please try to program the DSP device again..."};

const TUpdateRun::TExternalFlashStep XmosStep = {tgXmos,
                                                 XmosEntryOffset,
                                                 false,
                                                 "Erase XMOS firmware...",
                                                 "Failed to erase Xmos version info...",
                                                 "Failed to erase XMOS firmware",
                                                 "XMOS Erase complete (%lld msec)",
                                                 "Programming XMOS...",
                                                 "XMOS Programming aborted (%lld msec)",
                                                 "Verify XMOS firmware...",
                                                 "XMOS verify failed",
                                                 "XMOS Verify OK, writing version info...",
                                                 "XMOS firware update complete with no errors",
                                                 "Failed to write XMOS version info...",
                                                 "Please try to program the XMOS device again..."};

} // namespace

bool TUpdateRun::PgmDspFirmware() {
    return PgmExternalFlashFirmware(DspStep);
}

bool TUpdateRun::PgmXmosFirmware() {
    return PgmExternalFlashFirmware(XmosStep);
}

bool TUpdateRun::PgmExternalFlashFirmware(const TExternalFlashStep& Step) {
    FLastReason.clear();
    QElapsedTimer Watch;
    Watch.start();
    if (ImageRefused(Step.Target, Step.ProgrammingAborted, Watch))
        return false;
    const TVersionInfo& Record = *FPlan.Targets[Step.Target].Record;
    Log(Step.EraseLine);
    Watch.restart();
    if (!WriteApplicationVersionInfo(Record, Step.EntryOffset, true, true, FDeviceRecords)) {
        StepFailed(Step.EntryEraseFailed, ufWriteVersion, CommandReason());
        return false;
    }
    if (!Step.EraseTimeWithEntry)
        Watch.restart();
    // The target's blocks are those its area spans.
    const TTargetArea& Area = *TargetInfo(Step.Target).Area;
    QString Result;
    for (uint32_t Block = Area.First / ExternalFlashBlockSize; Block <= Area.Last / ExternalFlashBlockSize;
         ++Block) {
        if (!KDLL_EraseExternalFlashBlock(uint8_t(Block), Result)) {
            StepFailed(Step.EraseFailed, ufErase,
                       QString("erase of block %1 failed: %2").arg(Block).arg(Result));
            return false;
        }
    }
    Log(Timed(Step.EraseComplete, Watch));
    Log(Step.ProgrammingLine);
    FObserver.RunTargetBar(Step.Target, true);
    ProgramErasedExternalFlash(Step, Record);
    FObserver.RunTargetBar(Step.Target, false);
    return FLastResult == ufNoFailure;
}

void TUpdateRun::ProgramErasedExternalFlash(const TExternalFlashStep& Step, const TVersionInfo& Record) {
    QElapsedTimer Watch;
    Watch.start();
    if (!UploadHexFile(Step.Target, true)) {
        StepFailed(Timed(Step.ProgrammingAborted, Watch), ufProgram, FLastReason);
        return;
    }
    Log(Timed("Programming complete (%lld msec)", Watch));
    Log(Step.VerifyLine);
    if (!UploadHexFile(Step.Target, false)) {
        StepFailed(Step.VerifyFailed, ufVerify, FLastReason);
        return;
    }
    Log(Step.VerifyOk);
    if (WriteApplicationVersionInfo(Record, Step.EntryOffset, true, false, FDeviceRecords)) {
        Log(Step.UpdateComplete);
    } else {
        Log(Step.WriteVersionFailed);
        StepFailed(Step.TryAgain, ufWriteVersion, CommandReason());
    }
}

// --- The PWM DAC board -------------------------------------------------------------------------

bool TUpdateRun::PgmPreparePWMDACForProgramming() {
    FLastResult = ufNoFailure;
    FLastReason.clear();
    QElapsedTimer Watch;
    Watch.start();
    Log("Preparing PWMDAC for programming...");
    QString Result;
    if (!KDLL_PWMDAC_FrontTransmission(false, Result)) {
        Log("Failed to contact PWMDAC ...");
        StepFailed("Please try to program the PWMDAC again...", ufPwmdacPrepare,
                   "front transmission not stopped: " + Result);
        return false;
    }
    FFrontStopped = true;
    if (!KDLL_PWMDAC_SwitchToBootloader(Result)) {
        Log("Failed to start PWMDAC bootloader...");
        StepFailed("Please try to program the PWMDAC again...", ufPwmdacPrepare,
                   "bootloader not started: " + Result);
        // Nothing was programmed: the board goes back to the firmware it has.
        RestartBoardIntoApplication();
        return false;
    }
    Log(Timed("PWMDAC bootloader active (%lld msec)", Watch));
    // No events meanwhile: nothing else may reach the board while its bootloader starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(PwmDacBootloaderStartMs));
    return true;
}

namespace {
const TUpdateRun::TPwmDacStep PwmDacPicStep = {tgPwmDacController, TPwmDacHexTarget::Controller,
                                               "Programming PWMDAC controller..."};
const TUpdateRun::TPwmDacStep PwmDacDspStep = {tgPwmDacDsp, TPwmDacHexTarget::Dsp,
                                               "Programming PWMDAC DSP's..."};
} // namespace

bool TUpdateRun::PgmPWMDACPicFirmware() {
    return PgmPwmDacFirmware(PwmDacPicStep);
}

bool TUpdateRun::PgmPWMDACDspFirmware() {
    return PgmPwmDacFirmware(PwmDacDspStep);
}

bool TUpdateRun::PgmPwmDacFirmware(const TPwmDacStep& Step) {
    FLastResult = ufNoFailure;
    FLastReason.clear();
    Log(Step.FirstLine);
    QElapsedTimer Watch;
    Watch.start();
    if (ImageRefused(Step.Target, "Programming aborted (%lld msec)", Watch))
        return false;
    FObserver.RunTargetBar(Step.Target, true);
    if (!HandlePwmDacHexFile(Step, true)) {
        StepFailed(Timed("Programming aborted (%lld msec)", Watch), ufProgram, FLastReason);
    } else {
        Log(Timed("Programming complete (%lld msec)", Watch));
        Log("Verify ...");
        if (HandlePwmDacHexFile(Step, false)) {
            Log("Verify OK");
        } else {
            StepFailed("Verify failed", ufVerify, FLastReason);
        }
    }
    FObserver.RunTargetBar(Step.Target, false);
    return FLastResult == ufNoFailure;
}

bool TUpdateRun::PgmFinishPWMDACProgramming() {
    FLastResult = ufNoFailure;
    FLastReason.clear();
    Log("Rebooting PWMDAC...");
    QString Result;
    if (KDLL_PWMDAC_Reboot(true, Result)) {
        Log("PWMDAC application active");
        return true;
    }
    Log("PWMDAC failed to start application");
    Reason(Result);
    return false;
}
