// The programming of the update run's targets: the controller with its signing, the DSP and XMOS
// in the external flash, and the PWM DAC board through the module's relay commands. Each returns a
// failure with its kind and the reason the log has; the run's steps make summary lines of them.
#include "update/UpdateRun.h"

#include "device/KorvoCommands.h"
#include "device/KorvoResult.h"
#include "device/PwmDacCommands.h"

#include <QElapsedTimer>
#include <QStringList>

#include <chrono>
#include <thread>

namespace {

// The word the module puts at 0x1006 (low byte first) when it signs the application; its own
// checksum lands at 0x1016, which the image cannot know.
constexpr int SignatureIndex = 6;
// The page is compared byte by byte, so the word 0x600D appears as 0x0D at index 6 and 0x60 at
// index 7.
constexpr uint8_t SignatureLow = 0x0D;
constexpr uint8_t SignatureHigh = 0x60;
// 22 is 0x16, the checksum's offset in a page that begins at 0x1000. The checksum takes two bytes,
// so the compare leaves out indexes 22 and 23.
constexpr int ModuleChecksumIndex = 22;

// The board's bootloader needs this long after the switch before it takes data.
constexpr unsigned PwmDacBootloaderStartMs = 100;

// Each format handed to Timed needs exactly one %lld, because asprintf cannot check its arguments
// against it.
constexpr const char* ProgrammingAborted = "Programming aborted (%lld msec)";

// The time counts from the last start or restart of Watch, so where a caller restarts it decides
// what the logged figure covers.
QString Timed(const char* Format, const QElapsedTimer& Watch) {
    return QString::asprintf(Format, static_cast<long long>(Watch.elapsed()));
}

// Keeps the reason of the first command that failed in a pass, for the stream's failure text.
class TCommandFailure {
public:
    // A later failure does not replace the first reason, which is the one that explains why the
    // pass broke off. The return value tells the stream whether to go on.
    bool Take(const TCheckResult& Result) {
        if (!Result && FReason.isEmpty())
            FReason = Result.Reason;
        return Result.Ok;
    }
    // The stream's text, with the command's reason after it ("write of 48 bytes at 0x1180 failed: !Command
    // timeout").
    TCheckResult Of(const QString& StreamFailure) const {
        // An empty reason means that no command reported one during the pass, so the stream's own
        // text has to explain the failure alone.
        return FReason.isEmpty()
                   ? TCheckResult::Failure(StreamFailure)
                   : TCheckResult::Failure(FReason).Prefixed(StreamFailure + QStringLiteral(": "));
    }

private:
    QString FReason;
};

} // namespace

// --- Hex transfer ------------------------------------------------------------------------------

TCheckResult TUpdateRun::UploadImage(TTarget Target, bool Program) {
    // The slot is dereferenced without a test, so ImageReady must have succeeded for this target
    // first. Callers run this method twice, with Program true to write the image and false to
    // verify it.
    const THexProgramImage& Image = *FImages[Target];
    const THexProgress Progress = [this](int32_t LineCounter, int32_t Lines) {
        ReportProgress(LineCounter, Lines);
    };
    // The lambdas below hold this object by reference, so they must not be kept beyond this call.
    // A new one for each pass keeps a reason from the programming out of the verify's failure
    // text.
    TCommandFailure Commands;
    TCheckResult Streamed;
    const TTargetInfo& Info = TargetInfo(Target);
    if (Info.PwmDac) {
        THexPwmDacTarget Board;
        // The board gets the address in one command and the bytes in another that carries no
        // address, whereas the module's read and write commands below take both together.
        Board.SetAddressInfo = [&Commands](bool Verify, bool ControllerMemory, uint32_t Address) {
            return Commands.Take(Command(KDLL_PWMDAC_SetAddressInfo, Verify, ControllerMemory, Address));
        };
        Board.SendData = [&Commands](bool Verify, const TOperandArray& Data) {
            return Commands.Take(Command(KDLL_PWMDAC_SendData, Verify, Data, int32_t(Data.size())));
        };
        Streamed = HandlePwmDacHexImage(Board, TPwmDacHexTarget(Info.Board.Memory), Image, Program, FProgress,
                                        Progress);
    } else {
        THexModuleTarget Module;
        // The length is passed as one byte, so a chunk may hold at most 255 bytes; 256 would be
        // passed as 0.
        Module.WriteData = [&Commands](bool External, uint32_t Address, const TOperandArray& Data) {
            return Commands.Take(
                Command(KDLL_WriteDeviceData, External, Address, uint8_t(Data.size()), Data));
        };
        Module.ReadData = [&Commands](bool External, uint32_t Address, TOperandArray& Data) {
            return Commands.Take(Command(KDLL_ReadDeviceData, External, Address, uint8_t(Data.size()), Data));
        };
        Module.ProgramComplete = [&Commands] { return Commands.Take(Command(KDLL_ProgramComplete)); };
        // FFirstApplicationFlashPage is the same buffer that SignApplication later sends to the
        // module and compares with the flash.
        Streamed = UploadHexImage(Module, InExternalFlash(Target), Image, Program, FFirstApplicationFlashPage,
                                  FProgress, Progress);
    }
    return Streamed ? Streamed : Commands.Of(Streamed.Reason);
}

// Parses an image only if its slot is still empty. ProgramController and ProgramExternalFlash call
// it before their first erase, so an image that does not parse fails while the target still has
// its old firmware.
TCheckResult TUpdateRun::ImageReady(TTarget Target, const char* AbortedFormat, const QElapsedTimer& Watch) {
    if (FImages[Target])
        return TCheckResult::Success();
    const TCheckResult Parsed = ParseImage(Target);
    return Parsed ? Parsed : StepFailed(Timed(AbortedFormat, Watch), Parsed, ufProgram);
}

// --- The controller ----------------------------------------------------------------------------

TCheckResult TUpdateRun::ProgramController() {
    QElapsedTimer Watch;
    Watch.start();
    const TCheckResult Image = ImageReady(tgController, ProgrammingAborted, Watch);
    if (!Image)
        return Image;
    const TVersionInfo& Record = *FPlan.Targets[tgController].Record;
    Log("Erase application...");
    // The version entry goes first and is written again only after programming, verify and signing
    // have passed. A run broken off in between therefore leaves no entry that claims a version for
    // missing or partial firmware. The erase and the later write are the same call; only its
    // fourth argument differs.
    const TCheckResult EntryErased =
        WriteApplicationVersionInfo(Record, ControllerEntryOffset, true, true, FDeviceRecords);
    if (!EntryErased)
        return StepFailed("Failed to erase application version info...", EntryErased, ufWriteVersion);
    // Restarted so that the logged erase time leaves out the parsing and the erase of the entry.
    Watch.restart();
    const TCheckResult Erased = Command(KDLL_EraseApplication);
    if (!Erased)
        return Reasoned(Erased.As(ufErase));
    Log(Timed("Erase complete (%lld msec)", Watch));
    Log("Programming controller...");
    FObserver.RunTargetBar(tgController, true);
    // The stages with several ways to fail sit in a method of their own, so that each of its
    // returns still passes the call that ends the progress bar.
    const TCheckResult Programmed = ProgramErasedController(Record);
    FObserver.RunTargetBar(tgController, false);
    return Programmed;
}

// Expects an erased application area. Each stage runs only if the one before it succeeded, so an
// image that fails the verify is never signed and gets no version entry.
TCheckResult TUpdateRun::ProgramErasedController(const TVersionInfo& Record) {
    QElapsedTimer Watch;
    Watch.start();
    const TCheckResult Programmed = UploadImage(tgController, true);
    if (!Programmed)
        return StepFailed(Timed(ProgrammingAborted, Watch), Programmed, ufProgram);
    Log(Timed("Programming complete (%lld msec)", Watch));
    Log("Verify ...");
    const TCheckResult Verified = UploadImage(tgController, false);
    if (!Verified)
        return StepFailed("Verify failed", Verified, ufVerify);
    Log("Verify OK, signing application...");
    return SignAndWriteControllerVersion(Record);
}

TCheckResult TUpdateRun::SignAndWriteControllerVersion(const TVersionInfo& Record) {
    const TCheckResult Signed = SignApplication();
    if (Signed) {
        Log("Application written successfully, writing version info...");
        const TCheckResult Written =
            WriteApplicationVersionInfo(Record, ControllerEntryOffset, true, false, FDeviceRecords);
        if (Written) {
            Log("Version update completed successfully");
            return Written;
        }
        Log("Failed to write application version info...");
        return StepFailed("Please try to program the device again...", Written, ufWriteVersion);
    }
    // An application whose signed page is not what the image holds must not stay bootable.
    Log("Failed to sign application, erasing device...");
    QElapsedTimer Watch;
    Watch.start();
    // The application and its version entry are erased independently: a failure of the first is
    // logged and the second is still tried. The completion line needs both to succeed.
    const TCheckResult Erased = Command(KDLL_EraseApplication);
    if (!Erased)
        Log("Erase after a failed signing FAILED: " + Erased.Reason);
    const TCheckResult EntryErased = ErasePICApplicationVersionInfo(FDeviceRecords);
    if (!EntryErased)
        Log("Erase of the version info after a failed signing FAILED: " + EntryErased.Reason);
    if (Erased && EntryErased)
        Log(Timed("Erase complete (%lld msec)", Watch));
    Log("Please try to program the device again...");
    // The signing failure stays the result whatever the two erases gave, so the caller sees
    // ufSignApp and the reason that started the clean-up.
    return Reasoned(Signed.As(ufSignApp));
}

TCheckResult TUpdateRun::SignApplication() {
    const TOperandArray NoData;
    // The three subcommands go out in order and the first failure ends the signing: 0 carries the
    // page's address, 1 the page's bytes, 2 neither. Success of all three is not taken as proof;
    // the page is read back afterwards.
    for (uint8_t SubCommand = 0; SubCommand <= 2; ++SubCommand) {
        const TCheckResult Signed =
            SubCommand == 0
                ? Command(KDLL_SignFlash, uint8_t(0), FirstApplicationPageAddress, uint8_t(0), NoData)
            : SubCommand == 1 ? Command(KDLL_SignFlash, uint8_t(1), uint32_t(0),
                                        uint8_t(FirstApplicationPageSize), FFirstApplicationFlashPage)
                              : Command(KDLL_SignFlash, uint8_t(2), uint32_t(0), uint8_t(0), NoData);
        if (!Signed)
            return Signed.Prefixed(QString("signing step %1 failed: ").arg(SubCommand));
    }
    // Sized before the read because the command is given the same length as a separate argument.
    TOperandArray ReadBack(FirstApplicationPageSize, 0);
    const TCheckResult Read = Command(KDLL_ReadDeviceData, false, FirstApplicationPageAddress,
                                      uint8_t(FirstApplicationPageSize), ReadBack);
    if (!Read)
        return Read.Prefixed(QStringLiteral("read-back of the signed page failed: "));
    for (int I = 0; I < FirstApplicationPageSize; ++I) {
        // FFirstApplicationFlashPage must hold at least FirstApplicationPageSize bytes, since it
        // is indexed without a check. At index 5 the image's own byte is expected, at 6 it is
        // 0x0D, at 7 it is 0x60, and 22 and 23 are passed over.
        uint8_t Expected = FFirstApplicationFlashPage[size_t(I)];
        if (I == SignatureIndex)
            Expected = SignatureLow;
        else if (I == SignatureIndex + 1)
            Expected = SignatureHigh;
        else if (I == ModuleChecksumIndex || I == ModuleChecksumIndex + 1)
            continue;
        if (ReadBack[size_t(I)] != Expected)
            return TCheckResult::Failure(
                QString::asprintf("signed page at 0x%X reads 0x%02X, expected 0x%02X",
                                  unsigned(FirstApplicationPageAddress + I), ReadBack[size_t(I)], Expected));
    }
    return TCheckResult::Success();
}

// --- DSP and XMOS ------------------------------------------------------------------------------

TCheckResult TUpdateRun::ProgramExternalFlash(TTarget Target) {
    const TExternalFlashTexts& Texts = TargetInfo(Target).ExternalFlashTexts;
    QElapsedTimer Watch;
    Watch.start();
    const TCheckResult Image = ImageReady(Target, Texts.ProgrammingAborted, Watch);
    if (!Image)
        return Image;
    const TVersionInfo& Record = *FPlan.Targets[Target].Record;
    Log(Texts.EraseLine);
    Watch.restart();
    const TCheckResult EntryErased =
        WriteApplicationVersionInfo(Record, TargetInfo(Target).VersionEntry, true, true, FDeviceRecords);
    if (!EntryErased)
        return StepFailed(Texts.EntryEraseFailed, EntryErased, ufWriteVersion);
    // Without EraseTimedWithEntry the clock starts again here and the logged time covers the
    // blocks alone; with it, the time includes the erase of the version entry.
    if (!Texts.EraseTimedWithEntry)
        Watch.restart();
    // The target's blocks are those its area spans.
    const TTargetArea& Area = *TargetInfo(Target).Area;
    // Area.Last is inclusive. If a block were 0x10000 bytes, an area from 0x20000 to 0x4FFFF would
    // erase blocks 2, 3 and 4. Whole blocks go, even where an area begins or ends inside one, and
    // the number is passed as one byte, so it must not exceed 255.
    for (uint32_t Block = Area.First / ExternalFlashBlockSize; Block <= Area.Last / ExternalFlashBlockSize;
         ++Block) {
        const TCheckResult Erased = Command(KDLL_EraseExternalFlashBlock, uint8_t(Block));
        // The version entry is already gone at this point, so a target with only some blocks
        // erased does not keep its old version on record.
        if (!Erased)
            return StepFailed(Texts.EraseFailed,
                              Erased.Prefixed(QString("erase of block %1 failed: ").arg(Block)), ufErase);
    }
    Log(Timed(Texts.EraseComplete, Watch));
    Log(Texts.ProgrammingLine);
    FObserver.RunTargetBar(Target, true);
    const TCheckResult Programmed = ProgramErasedExternalFlash(Target, Record);
    FObserver.RunTargetBar(Target, false);
    return Programmed;
}

// Follows the same order as the controller's method but has no signing: the version entry is
// written directly after the verify.
TCheckResult TUpdateRun::ProgramErasedExternalFlash(TTarget Target, const TVersionInfo& Record) {
    const TExternalFlashTexts& Texts = TargetInfo(Target).ExternalFlashTexts;
    QElapsedTimer Watch;
    Watch.start();
    const TCheckResult Programmed = UploadImage(Target, true);
    if (!Programmed)
        return StepFailed(Timed(Texts.ProgrammingAborted, Watch), Programmed, ufProgram);
    Log(Timed("Programming complete (%lld msec)", Watch));
    Log(Texts.VerifyLine);
    const TCheckResult Verified = UploadImage(Target, false);
    if (!Verified)
        return StepFailed(Texts.VerifyFailed, Verified, ufVerify);
    Log(Texts.VerifyOk);
    const TCheckResult Written =
        WriteApplicationVersionInfo(Record, TargetInfo(Target).VersionEntry, true, false, FDeviceRecords);
    if (Written) {
        Log(Texts.UpdateComplete);
        return Written;
    }
    Log(Texts.WriteVersionFailed);
    return StepFailed(Texts.TryAgain, Written, ufWriteVersion);
}

// --- The PWM DAC board -------------------------------------------------------------------------

TCheckResult TUpdateRun::PrepareBoardForProgramming() {
    QElapsedTimer Watch;
    Watch.start();
    Log("Preparing PWMDAC for programming...");
    // Stopped before the switch, so that the module's own traffic does not reach a board that is
    // entering its bootloader.
    const TCheckResult Stopped = Command(KDLL_PWMDAC_FrontTransmission, false);
    if (!Stopped) {
        Log("Failed to contact PWMDAC ...");
        return StepFailed("Please try to program the PWMDAC again...",
                          Stopped.Prefixed(QStringLiteral("front transmission not stopped: ")),
                          ufPwmdacPrepare);
    }
    // Set as soon as the stop succeeds and before the switch is tried, so that a failed switch
    // still shows that there is something to undo. RunSingleStep relies on this.
    FFrontStopped = true;
    const TCheckResult Switched = Command(KDLL_PWMDAC_SwitchToBootloader);
    if (!Switched) {
        Log("Failed to start PWMDAC bootloader...");
        return StepFailed("Please try to program the PWMDAC again...",
                          Switched.Prefixed(QStringLiteral("bootloader not started: ")), ufPwmdacPrepare);
    }
    Log(Timed("PWMDAC bootloader active (%lld msec)", Watch));
    // No events meanwhile: nothing else may reach the board while its bootloader starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(PwmDacBootloaderStartMs));
    return TCheckResult::Success();
}

// Relies on PrepareBoardForProgramming having put the board into its bootloader. Unlike the
// module's own targets, it sends no separate erase command and writes no version entry.
TCheckResult TUpdateRun::ProgramBoardTarget(TTarget Target) {
    Log(TargetInfo(Target).Board.ProgrammingLine);
    QElapsedTimer Watch;
    Watch.start();
    // A failed parse returns before the progress bar is started; from there on a single exit keeps
    // the two RunTargetBar calls paired.
    const TCheckResult Image = ImageReady(Target, ProgrammingAborted, Watch);
    if (!Image)
        return Image;
    FObserver.RunTargetBar(Target, true);
    TCheckResult Result = UploadImage(Target, true);
    if (!Result) {
        Result = StepFailed(Timed(ProgrammingAborted, Watch), Result, ufProgram);
    } else {
        Log(Timed("Programming complete (%lld msec)", Watch));
        Log("Verify ...");
        Result = UploadImage(Target, false);
        if (Result)
            Log("Verify OK");
        else
            Result = StepFailed("Verify failed", Result, ufVerify);
    }
    FObserver.RunTargetBar(Target, false);
    return Result;
}

// Sends the reboot alone and does not switch the front transmission on again. A failure is
// reported with the kind ufNoFailure, so callers have to test the result itself, not its kind.
TCheckResult TUpdateRun::RestartBoard() {
    Log("Rebooting PWMDAC...");
    const TCheckResult Restarted = Command(KDLL_PWMDAC_Reboot, true);
    if (Restarted) {
        Log("PWMDAC application active");
        return Restarted;
    }
    return StepFailed("PWMDAC failed to start application", Restarted, ufNoFailure);
}

// --- One step on its own -----------------------------------------------------------------------

TCheckResult RunSingleStep(TUpdateRun& Run, TSingleStep Step) {
    switch (Step) {
    case TSingleStep::Controller:
        return Run.ProgramController();
    case TSingleStep::Dsp:
        return Run.ProgramExternalFlash(tgDsp);
    case TSingleStep::Xmos:
        return Run.ProgramExternalFlash(tgXmos);
    case TSingleStep::BoardPrepare: {
        const TCheckResult Prepared = Run.PrepareBoardForProgramming();
        // As in the run: a board whose bootloader did not start goes back to its application.
        if (!Prepared && Run.FFrontStopped)
            Run.RestartBoardIntoApplication();
        return Prepared;
    }
    case TSingleStep::BoardController:
        return Run.ProgramBoardTarget(tgPwmDacController);
    case TSingleStep::BoardDsp:
        return Run.ProgramBoardTarget(tgPwmDacDsp);
    case TSingleStep::BoardFinish:
        return Run.RestartBoard();
    }
    // Reached only with a value that matches none of the cases, such as one cast from an integer.
    return TCheckResult::Failure(QStringLiteral("no such step"));
}
