// The programming steps of the controller, DSP and XMOS and of the PWM DAC board.
#include "app/MainForm.h"

#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "firmware/HexImage.h"
#include "firmware/HexStreaming.h"
#include "firmware/VersionBlock.h"

#include <QElapsedTimer>
#include <QProgressBar>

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
constexpr auto PwmDacBootloaderStart = std::chrono::milliseconds(100);

THexModuleTarget KorvoModuleTarget() {
    THexModuleTarget Target;
    Target.WriteData = [](bool ExternalFlash, uint32_t Address, const TOperandArray& Data) {
        QString Result;
        return KDLL_WriteDeviceData(ExternalFlash, Address, static_cast<uint8_t>(Data.size()), Data, Result);
    };
    Target.ReadData = [](bool ExternalFlash, uint32_t Address, TOperandArray& Data) {
        QString Result;
        return KDLL_ReadDeviceData(ExternalFlash, Address, static_cast<uint8_t>(Data.size()), Data, Result);
    };
    Target.ProgramComplete = [] {
        QString Result;
        return KDLL_ProgramComplete(Result);
    };
    return Target;
}

THexPwmDacTarget KorvoPwmDacTarget() {
    THexPwmDacTarget Target;
    Target.SetAddressInfo = [](bool Verify, bool ControllerMemory, uint32_t Address) {
        QString Result;
        return KDLL_PWMDAC_SetAddressInfo(Verify, ControllerMemory, Address, Result);
    };
    Target.SendData = [](bool Verify, const TOperandArray& Data) {
        QString Result;
        return KDLL_PWMDAC_SendData(Verify, Data, static_cast<int32_t>(Data.size()), Result);
    };
    return Target;
}

QString ImagePath(const TfrmMain& Window, const QString& FileName) {
    return Window.FUpdateFirwmareVersion->VendrelDatabasePath() + FileName;
}

THexProgress ProgressOf(TfrmMain& Window) {
    return [&Window](int32_t LineCounter, int32_t LinesInHexFile) {
        Window.FLinesInHEXFile = LinesInHexFile;
        Window.FLineCounter = LineCounter;
        Window.pbUpdate->setMaximum(2 * LinesInHexFile);
        Window.pbUpdate->setValue(LineCounter);
    };
}

QString Timed(const char* Format, const QElapsedTimer& Watch) {
    return QString::asprintf(Format, static_cast<long long>(Watch.elapsed()));
}

// The step's own line for a program pass that failed or never started.
void AbortProgramming(TfrmMain& Window, const char* Format, const QElapsedTimer& Watch) {
    Window.AddToLog(Timed(Format, Watch));
    Window.FLastUpdateResult = ufProgram;
}

void ShowProgressBarAt(TfrmMain& Window, const QWidget* RowLabel) {
    Window.pbUpdate->move(Window.pbUpdate->x(), RowLabel->y());
    Window.pbUpdate->show();
}

// Erasing a target destroys the firmware that runs, so the whole image is checked before
// anything reaches the module. FileName receives the image to use.
bool ImageUsable(TfrmMain& Window, const TVersionInfo* Record, THexTargetKind Kind, const QString& TargetName,
                 QString& FileName) {
    FileName = Record ? Record->FullFilename() : QString();
    if (FileName.isEmpty()) {
        Window.AddToLog("No firmware file for the " + TargetName);
        return false;
    }
    const THexCheckResult Check = CheckHexImage(ImagePath(Window, FileName), Kind);
    if (!Check) {
        Window.AddToLog(QString("Firmware file \"%1\" not usable: %2").arg(FileName, Check.Reason));
        return false;
    }
    return true;
}

void SignAndWriteControllerVersion(TfrmMain& Window, const TVersionInfo& Record) {
    if (Window.SignApplication()) {
        Window.AddToLog("Application written successfully, writing version info...");
        if (Window.WriteApplicationVersionInfo(Record, ControllerEntryOffset, true, false)) {
            Window.AddToLog("Version update completed successfully");
        } else {
            Window.AddToLog("Failed to write application version info...");
            Window.AddToLog("Please try to program the device again...");
            Window.FLastUpdateResult = ufWriteVersion;
        }
        return;
    }
    // An application whose signed page is not what the image holds must not stay bootable.
    Window.FLastUpdateResult = ufSignApp;
    Window.AddToLog("Failed to sign application, erasing device...");
    QElapsedTimer Watch;
    Watch.start();
    QString Result;
    KDLL_EraseApplication(Result);
    Window.ErasePICApplicationVersionInfo();
    Window.AddToLog(Timed("Erase complete (%lld msec)", Watch));
    Window.AddToLog("Please try to program the device again...");
}

// Program pass, verify pass, signing and the new version entry of the erased controller.
void ProgramErasedController(TfrmMain& Window, const TVersionInfo& Record, const QString& FileName) {
    QElapsedTimer Watch;
    Watch.start();
    if (!Window.UploadHexFile(false, FileName, true)) {
        AbortProgramming(Window, "Programming aborted (%lld msec)", Watch);
        return;
    }
    Window.AddToLog(Timed("Programming complete (%lld msec)", Watch));
    Window.AddToLog("Verify ...");
    if (!Window.UploadHexFile(false, FileName, false)) {
        Window.AddToLog("Verify failed");
        Window.FLastUpdateResult = ufVerify;
        return;
    }
    Window.AddToLog("Verify OK, signing application...");
    SignAndWriteControllerVersion(Window, Record);
}

// What tells the DSP step from the XMOS step.
struct TExternalFlashStep {
    TVersionInfo* TfrmMain::*Record;
    TKvoLabel* TfrmMain::*RowLabel;
    const char* TargetName;
    int EntryOffset;
    uint8_t FirstBlock, LastBlock;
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

const TExternalFlashStep DspStep = {&TfrmMain::FUseDspUpdateInfo,
                                    &TfrmMain::LblRemoteDbDSP,
                                    "DSP",
                                    DspEntryOffset,
                                    1,
                                    7,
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

const TExternalFlashStep XmosStep = {&TfrmMain::FUseXmosUpdateInfo,
                                     &TfrmMain::LblRemoteDbXMOS,
                                     "XMOS",
                                     XmosEntryOffset,
                                     0,
                                     0,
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

bool EraseExternalFlashBlocks(uint8_t FirstBlock, uint8_t LastBlock) {
    QString Result;
    for (int Block = FirstBlock; Block <= LastBlock; ++Block)
        if (!KDLL_EraseExternalFlashBlock(static_cast<uint8_t>(Block), Result))
            return false;
    return true;
}

// Program pass, verify pass and the new version entry of an erased DSP or XMOS target.
void ProgramErasedExternalFlash(TfrmMain& Window, const TExternalFlashStep& Step, const TVersionInfo& Record,
                                const QString& FileName) {
    QElapsedTimer Watch;
    Watch.start();
    if (!Window.UploadHexFile(true, FileName, true)) {
        AbortProgramming(Window, Step.ProgrammingAborted, Watch);
        return;
    }
    Window.AddToLog(Timed("Programming complete (%lld msec)", Watch));
    Window.AddToLog(Step.VerifyLine);
    if (!Window.UploadHexFile(true, FileName, false)) {
        Window.AddToLog(Step.VerifyFailed);
        Window.FLastUpdateResult = ufVerify;
        return;
    }
    Window.AddToLog(Step.VerifyOk);
    if (Window.WriteApplicationVersionInfo(Record, Step.EntryOffset, true, false)) {
        Window.AddToLog(Step.UpdateComplete);
    } else {
        Window.AddToLog(Step.WriteVersionFailed);
        Window.AddToLog(Step.TryAgain);
        Window.FLastUpdateResult = ufWriteVersion;
    }
}

bool PgmExternalFlashFirmware(TfrmMain& Window, const TExternalFlashStep& Step) {
    const TVersionInfo* Record = Window.*Step.Record;
    QElapsedTimer Watch;
    Watch.start();
    QString FileName;
    if (!ImageUsable(Window, Record, THexTargetKind::Dsp, Step.TargetName, FileName)) {
        AbortProgramming(Window, Step.ProgrammingAborted, Watch);
        return false;
    }
    Window.AddToLog(Step.EraseLine);
    Watch.restart();
    if (!Window.WriteApplicationVersionInfo(*Record, Step.EntryOffset, true, true)) {
        Window.AddToLog(Step.EntryEraseFailed);
        Window.FLastUpdateResult = ufWriteVersion;
        return false;
    }
    if (!Step.EraseTimeWithEntry)
        Watch.restart();
    if (!EraseExternalFlashBlocks(Step.FirstBlock, Step.LastBlock)) {
        Window.AddToLog(Step.EraseFailed);
        Window.FLastUpdateResult = ufErase;
        return false;
    }
    Window.AddToLog(Timed(Step.EraseComplete, Watch));
    Window.AddToLog(Step.ProgrammingLine);
    ShowProgressBarAt(Window, Window.*Step.RowLabel);
    ProgramErasedExternalFlash(Window, Step, *Record, FileName);
    Window.pbUpdate->hide();
    return Window.FLastUpdateResult == ufNoFailure;
}

// What tells the PWM DAC controller step from the PWM DAC DSP step.
struct TPwmDacStep {
    TVersionInfo* TfrmMain::*Record;
    TKvoLabel* TfrmMain::*RowLabel;
    uint8_t Target;
    const char* TargetName;
    const char* FirstLine;
};

const TPwmDacStep PwmDacPicStep = {&TfrmMain::FUsePWMDACPicUpdateInfo, &TfrmMain::LblRemotePWMDACPic,
                                   static_cast<uint8_t>(TPwmDacHexTarget::Controller), "PWMDAC controller",
                                   "Programming PWMDAC controller..."};
const TPwmDacStep PwmDacDspStep = {&TfrmMain::FUsePWMDACDSPUpdateInfo, &TfrmMain::LblRemotePWMDACdsp,
                                   static_cast<uint8_t>(TPwmDacHexTarget::Dsp), "PWMDAC DSP",
                                   "Programming PWMDAC DSP's..."};

void ProgramAndVerifyPwmDac(TfrmMain& Window, const TPwmDacStep& Step, const QString& FileName,
                            const QElapsedTimer& Watch) {
    if (!Window.HandlePwmDacHexFile(Step.Target, FileName, true)) {
        AbortProgramming(Window, "Programming aborted (%lld msec)", Watch);
        return;
    }
    Window.AddToLog(Timed("Programming complete (%lld msec)", Watch));
    Window.AddToLog("Verify ...");
    if (Window.HandlePwmDacHexFile(Step.Target, FileName, false)) {
        Window.AddToLog("Verify OK");
    } else {
        Window.AddToLog("Verify failed");
        Window.FLastUpdateResult = ufVerify;
    }
}

bool PgmPwmDacFirmware(TfrmMain& Window, const TPwmDacStep& Step) {
    Window.FLastUpdateResult = ufNoFailure;
    Window.AddToLog(Step.FirstLine);
    QElapsedTimer Watch;
    Watch.start();
    QString FileName;
    if (!ImageUsable(Window, Window.*Step.Record, THexTargetKind::PwmDac, Step.TargetName, FileName)) {
        AbortProgramming(Window, "Programming aborted (%lld msec)", Watch);
        return false;
    }
    ShowProgressBarAt(Window, Window.*Step.RowLabel);
    ProgramAndVerifyPwmDac(Window, Step, FileName, Watch);
    Window.pbUpdate->hide();
    return Window.FLastUpdateResult == ufNoFailure;
}

} // namespace

bool TfrmMain::UploadHexFile(bool ExternalFlash, const QString& FileName, bool Program) {
    THexProgressState Progress{FLinesInHEXFile, FLineCounter};
    return ::UploadHexFile(KorvoModuleTarget(), ExternalFlash, ImagePath(*this, FileName), Program,
                           FFirstApplicationFlashPage, Progress, ProgressOf(*this));
}

bool TfrmMain::HandlePwmDacHexFile(uint8_t PwmDacTarget, const QString& FileName, bool Program) {
    if (PwmDacTarget != static_cast<uint8_t>(TPwmDacHexTarget::Controller) &&
        PwmDacTarget != static_cast<uint8_t>(TPwmDacHexTarget::Dsp))
        return false;
    THexProgressState Progress{FLinesInHEXFile, FLineCounter};
    return ::HandlePwmDacHexFile(KorvoPwmDacTarget(), static_cast<TPwmDacHexTarget>(PwmDacTarget),
                                 ImagePath(*this, FileName), Program, Progress, ProgressOf(*this));
}

bool TfrmMain::PgmPicFirmware() {
    FLastUpdateResult = ufNoFailure;
    const TVersionInfo* Record = FUsePicUpdateInfo;
    QElapsedTimer Watch;
    Watch.start();
    QString FileName;
    if (!ImageUsable(*this, Record, THexTargetKind::Controller, "controller", FileName)) {
        AbortProgramming(*this, "Programming aborted (%lld msec)", Watch);
        return false;
    }
    AddToLog("Erase application...");
    if (!WriteApplicationVersionInfo(*Record, ControllerEntryOffset, true, true)) {
        AddToLog("Failed to erase application version info...");
        FLastUpdateResult = ufWriteVersion;
        return false;
    }
    QString Result;
    Watch.restart();
    if (!KDLL_EraseApplication(Result)) {
        FLastUpdateResult = ufErase;
        return false;
    }
    AddToLog(Timed("Erase complete (%lld msec)", Watch));
    AddToLog("Programming controller...");
    ShowProgressBarAt(*this, LblRemoteDbController);
    ProgramErasedController(*this, *Record, FileName);
    pbUpdate->hide();
    return FLastUpdateResult == ufNoFailure;
}

bool TfrmMain::SignApplication() {
    QString Result;
    const TOperandArray NoData;
    if (!KDLL_SignFlash(0, FirstApplicationPageAddress, 0, NoData, Result) ||
        !KDLL_SignFlash(1, 0, FirstApplicationPageSize, FFirstApplicationFlashPage, Result) ||
        !KDLL_SignFlash(2, 0, 0, NoData, Result))
        return false;
    TOperandArray ReadBack(FirstApplicationPageSize, 0);
    if (!KDLL_ReadDeviceData(false, FirstApplicationPageAddress, FirstApplicationPageSize, ReadBack, Result))
        return false;
    for (int I = 0; I < FirstApplicationPageSize; ++I) {
        uint8_t Expected = FFirstApplicationFlashPage[static_cast<size_t>(I)];
        if (I == SignatureIndex)
            Expected = SignatureLow;
        else if (I == SignatureIndex + 1)
            Expected = SignatureHigh;
        else if (I == ModuleChecksumIndex || I == ModuleChecksumIndex + 1)
            continue;
        if (ReadBack[static_cast<size_t>(I)] != Expected)
            return false;
    }
    return true;
}

bool TfrmMain::PgmDspFirmware() {
    return PgmExternalFlashFirmware(*this, DspStep);
}

bool TfrmMain::PgmXmosFirmware() {
    return PgmExternalFlashFirmware(*this, XmosStep);
}

bool TfrmMain::PgmPreparePWMDACForProgramming() {
    FLastUpdateResult = ufNoFailure;
    QElapsedTimer Watch;
    Watch.start();
    AddToLog("Preparing PWMDAC for programming...");
    QString Result;
    const bool Contacted = KDLL_PWMDAC_FrontTransmission(false, Result);
    if (!Contacted || !KDLL_PWMDAC_SwitchToBootloader(Result)) {
        AddToLog(Contacted ? "Failed to start PWMDAC bootloader..." : "Failed to contact PWMDAC ...");
        AddToLog("Please try to program the PWMDAC again...");
        FLastUpdateResult = ufPwmdacPrepare;
        return false;
    }
    AddToLog(Timed("PWMDAC bootloader active (%lld msec)", Watch));
    // No events meanwhile: a handler could relay a command to the board while its bootloader starts.
    std::this_thread::sleep_for(PwmDacBootloaderStart);
    return true;
}

bool TfrmMain::PgmPWMDACPicFirmware() {
    return PgmPwmDacFirmware(*this, PwmDacPicStep);
}

bool TfrmMain::PgmPWMDACDspFirmware() {
    return PgmPwmDacFirmware(*this, PwmDacDspStep);
}

void TfrmMain::PgmFinishPWMDACProgramming() {
    FLastUpdateResult = ufNoFailure;
    AddToLog("Rebooting PWMDAC...");
    QString Result;
    AddToLog(KDLL_PWMDAC_Reboot(true, Result) ? "PWMDAC application active"
                                              : "PWMDAC failed to start application");
}
