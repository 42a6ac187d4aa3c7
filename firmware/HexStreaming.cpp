/*
 * Turns an Intel HEX file into a list of records with resolved addresses and sends their data to
 * the device through callbacks, to program it or to verify it. THexProgramImage parses the text;
 * its lines then go through a module stream that gathers bytes into packets, or through a PWM DAC
 * stream that sends record by record. A line with a fault is marked during parsing and stops the
 * streaming when its turn comes. The command counts come from the same streaming code, run with
 * callbacks that count instead of sending.
 */
#include "firmware/HexStreaming.h"

#include "firmware/HexFile.h"
#include "firmware/HexImage.h"
#include "firmware/HexLine.h"
#include "firmware/Targets.h"

#include <algorithm>

namespace {

// The relay commands carry three address bytes.
constexpr int PwmDacAddressDigits = 6;

QString HexByteText(uint8_t Byte) {
    return HexAddressText(Byte, 2);
}

// Says what the line check finds wrong with a line on which streaming stopped.
QString LineFault(int32_t LineNumber, const char* Line, int Length, THexTargetKind Kind) {
    QString Fault = CheckHexLine(Line, Length, Kind);
    // The line check and the parser are separate code, so a line that stopped the streaming may
    // still pass the check; the text must not end up empty then.
    if (Fault.isEmpty())
        Fault = QStringLiteral("malformed record");
    return QStringLiteral("line %1: %2").arg(LineNumber).arg(Fault);
}

// Keeps references to the caller's state and callback, so it must not outlive the call that made
// it.
class THexProgressReporter {
public:
    THexProgressReporter(THexProgressState& State, const THexProgress& OnProgress)
        : FState(State), FOnProgress(OnProgress) {}

    void Start(bool Program, int32_t LineCount) {
        // A verify pass leaves the counter alone: with the same state after programming 100 lines,
        // it goes on from 101 to 200 while LinesInHexFile stays 100.
        if (Program) {
            FState.LinesInHexFile = LineCount;
            FState.LineCounter = 0;
        }
        Report();
    }
    void NextLine() {
        ++FState.LineCounter;
        Report();
    }

private:
    void Report() {
        if (FOnProgress)
            FOnProgress(FState.LineCounter, FState.LinesInHexFile);
    }

    THexProgressState& FState;
    const THexProgress& FOnProgress;
};

// Gathers the data of an image into packets for the module's bootloader.
class TModuleHexStream {
public:
    TModuleHexStream(const THexModuleTarget& Target, bool ExternalFlash, bool Program,
                     TOperandArray& FirstPage)
        : FTarget(Target), FExternalFlash(ExternalFlash), FProgram(Program), FFirstPage(FirstPage) {
        FPacket.reserve(HexPacketSize);
    }

    bool AddData(uint32_t Address, const uint8_t* Data, int Length);
    // Sends or checks what the packet holds and, in the program pass, closes the run.
    bool WriteBuffer();
    // What failed, once a command failed or a byte differed.
    const QString& Failure() const { return FFailure; }

private:
    bool SendPacket();
    bool Fail(const QString& Failure) {
        FFailure = Failure;
        return false;
    }
    // The external flash has no such page, so the same addresses there are ordinary data.
    bool InFirstPage(uint32_t Address) const {
        return !FExternalFlash && Address >= FirstApplicationPageAddress &&
               Address < FirstApplicationPageAddress + FirstApplicationPageSize;
    }

    const THexModuleTarget& FTarget;
    const bool FExternalFlash;
    const bool FProgram;
    TOperandArray& FFirstPage;
    TOperandArray FPacket;
    TOperandArray FReadBack;
    uint32_t FPacketAddress = 0;
    uint32_t FNextAddress = 0;
    // Whether data was placed since the last flush, so that FNextAddress means something.
    bool FRunOpen = false;
    // The last byte placed, for the failure text; meaningful once FAnyData.
    uint32_t FLastAddress = 0;
    bool FAnyData = false;
    QString FFailure;
};

// Appends a record's bytes to the current run. A jump in the address, or a record above the
// controller's top address, first flushes the run that is open, because a packet carries one start
// address and its bytes must be contiguous. False means that a command or the comparison failed,
// with the reason in Failure.
bool TModuleHexStream::AddData(uint32_t Address, const uint8_t* Data, int Length) {
    const bool Skipped = !FExternalFlash && Address > ControllerTopAddress;
    if ((FRunOpen && Address != FNextAddress) || Skipped) {
        if (FRunOpen) {
            // Closed before the flush, so that after a skipped record the next one starts a new
            // run instead of being compared with an outdated FNextAddress.
            FRunOpen = false;
            if (!WriteBuffer())
                return false;
        }
        if (Skipped)
            return true;
    }
    FRunOpen = true;
    FNextAddress = Address;
    for (int I = 0; I < Length; ++I) {
        // The packet's address is that of its first byte, so a run never inherits the address of
        // a skipped record.
        if (FPacket.empty())
            FPacketAddress = FNextAddress;
        uint8_t Byte = Data[I];
        if (InFirstPage(FNextAddress)) {
            // The page's real bytes go to the caller and the packet carries 0xFF in their place,
            // which keeps the packet contiguous. A verify pass expects 0xFF there too, so it
            // succeeds only while that page still reads as erased. The index is the offset in the
            // page: the byte at the page's start + 4 lands in element 4.
            FFirstPage[FNextAddress - FirstApplicationPageAddress] = Byte;
            Byte = 0xFF;
        }
        FPacket.push_back(Byte);
        FLastAddress = FNextAddress++;
        FAnyData = true;
        // A full packet goes out in the middle of a run without a program complete; the next byte
        // then sets a new FPacketAddress.
        if (FPacket.size() == HexPacketSize && !SendPacket())
            return false;
    }
    return true;
}

bool TModuleHexStream::WriteBuffer() {
    bool Ok = FPacket.empty() || SendPacket();
    // Also sent with an empty packet, for instance when the last packet was exactly full. An image
    // that ends with a skipped record therefore gets two: one when the run closes and one from the
    // final flush.
    if (FProgram && Ok && !FTarget.ProgramComplete())
        Ok = Fail(FAnyData
                      ? QStringLiteral("program complete after %1 failed").arg(HexAddressText(FLastAddress))
                      : QStringLiteral("program complete failed"));
    FPacket.clear();
    return Ok;
}

// Writes the packet, or reads the same range back and compares it, and leaves the packet empty
// either way. The failure texts use the packet's size and address, so they have to be made before
// the clear at the end.
bool TModuleHexStream::SendPacket() {
    const auto Failed = [this](const char* Command) {
        return Fail(QStringLiteral("%1 of %2 bytes at %3 failed")
                        .arg(QLatin1String(Command))
                        .arg(FPacket.size())
                        .arg(HexAddressText(FPacketAddress)));
    };
    bool Ok = true;
    if (FProgram) {
        if (!FTarget.WriteData(FExternalFlash, FPacketAddress, FPacket))
            Ok = Failed("write");
    } else {
        // ReadData gets no separate length: the size of this array tells it how much to read, and
        // the comparison below needs that many bytes in it.
        FReadBack.assign(FPacket.size(), 0);
        if (!FTarget.ReadData(FExternalFlash, FPacketAddress, FReadBack)) {
            Ok = Failed("read");
        } else {
            // The offset of the first difference gives its address: a packet at 0x2000 whose fifth
            // byte differs is reported at 0x2004.
            const auto Differs = std::mismatch(FPacket.begin(), FPacket.end(), FReadBack.begin());
            if (Differs.first != FPacket.end())
                Ok = Fail(QStringLiteral("verify at %1: read %2, expected %3")
                              .arg(HexAddressText(FPacketAddress +
                                                  static_cast<uint32_t>(Differs.first - FPacket.begin())),
                                   HexByteText(*Differs.second), HexByteText(*Differs.first)));
        }
    }
    FPacket.clear();
    return Ok;
}

// Sends each data record as one command. Verifying sends the same data with the verify flag set,
// so nothing is read back or compared here.
class TPwmDacHexStream {
public:
    TPwmDacHexStream(const THexPwmDacTarget& Target, bool ControllerMemory, bool Program)
        : FTarget(Target), FControllerMemory(ControllerMemory), FVerify(!Program) {
        FData.reserve(MaxPwmDacRecordLength);
    }

    // False without a failure text for a record the board cannot take.
    bool SendRecord(uint32_t Address, const uint8_t* Data, int Length) {
        // No failure text is set, which makes the caller describe the line through LineFault
        // instead.
        if (Length > MaxPwmDacRecordLength)
            return false;
        // An address goes out for the first record and after a jump. 32 bytes at 0x100 make
        // FNextAddress 0x120, so a record at 0x120 follows without an address command and one at
        // 0x140 needs its own.
        if ((FFirstLine || Address != FNextAddress) && !SetAddress(Address))
            return false;
        FFirstLine = false;
        FNextAddress = Address + static_cast<uint32_t>(Length);
        FData.assign(Data, Data + Length);
        if (FTarget.SendData(FVerify, FData))
            return true;
        FFailure = QStringLiteral("%1 of %2 bytes at %3 failed")
                       .arg(FVerify ? QStringLiteral("verify") : QStringLiteral("data"))
                       .arg(Length)
                       .arg(HexAddressText(Address, PwmDacAddressDigits));
        return false;
    }
    // The board gets its first address command with the first line, data or not.
    bool EndLine() {
        if (!FFirstLine)
            return true;
        FFirstLine = false;
        // FNextAddress is still 0 here, in step with the address just sent: data at 0 can follow
        // directly, while data elsewhere brings a new address command.
        return SetAddress(0);
    }
    // What failed, once a command failed.
    const QString& Failure() const { return FFailure; }

private:
    bool SetAddress(uint32_t Address) {
        if (FTarget.SetAddressInfo(FVerify, FControllerMemory, Address))
            return true;
        FFailure = QStringLiteral("address info %1 failed").arg(HexAddressText(Address, PwmDacAddressDigits));
        return false;
    }

    const THexPwmDacTarget& FTarget;
    const bool FControllerMemory;
    const bool FVerify;
    TOperandArray FData;
    uint32_t FNextAddress = 0;
    bool FFirstLine = true;
    QString FFailure;
};

TCheckResult Finish(bool Result, const QString& Failure) {
    return Result ? TCheckResult::Success() : TCheckResult::Failure(Failure);
}

} // namespace

// Ok gives an empty text. The switch has no default, so a new status needs its own case or it
// would also come out empty.
QString HexFileStatusText(THexFileStatus Status) {
    switch (Status) {
    case THexFileStatus::Ok:
        break;
    case THexFileStatus::Missing:
        return QStringLiteral("file not found");
    case THexFileStatus::CannotOpen:
        return QStringLiteral("file cannot be opened");
    case THexFileStatus::TooLarge:
        return QStringLiteral("file larger than %1 MiB").arg(MaxHexFileSize / (1024 * 1024));
    case THexFileStatus::NotRegular:
        return QStringLiteral("a link or special file, not an image file: refused");
    case THexFileStatus::NotOwn:
        return QStringLiteral("a file of another user, or one that other users may change: refused");
    }
    return {};
}

// Digits is a minimum width: 0x1F with 4 digits gives "0x001F", and a longer number is never cut.
// The prefix is added after toUpper so that its 'x' stays small.
QString HexAddressText(uint64_t Address, int Digits) {
    return QStringLiteral("0x") +
           QString::number(Address, 16).toUpper().rightJustified(Digits, QLatin1Char('0'));
}

// The check and the parsing work on the same bytes from a single read, so what was checked is what
// gets streamed. A refused file leaves Image as it was.
TCheckResult THexProgramImage::LoadChecked(const QString& FilePath, THexTargetKind Kind,
                                           THexProgramImage& Image) {
    THexFileLines File;
    const THexFileStatus Status = File.Load(FilePath);
    // The check walks the data through a line reader of its own, so File is still at its first
    // line when Parse takes it.
    const TCheckResult Check = Status == THexFileStatus::Ok
                                   ? CheckHexImageData(File.Data(), Kind)
                                   : TCheckResult::Failure(HexFileStatusText(Status));
    if (Check)
        Image.Parse(File);
    return Check;
}

THexFileStatus THexProgramImage::Load(const QString& FilePath) {
    THexFileLines File;
    const THexFileStatus Status = File.Load(FilePath);
    // Done even after a failed load: File is empty then, and the image ends up empty instead of
    // keeping its earlier content.
    Parse(File);
    return Status;
}

// Reads File from its current position to the end and replaces the image's content. Malformed
// marks a line with too many bytes or a record that TakeHexRecord refuses; Fault covers those and
// also an address record that the bases reject. The two are kept apart because the PWM DAC
// streaming sends nothing of a malformed line, while the module streaming sends the good records
// before the fault.
void THexProgramImage::Parse(THexFileLines& File) {
    FLineCount = File.LineCount();
    FLines.clear();
    FRecords.clear();
    FData.clear();
    FLines.reserve(size_t(FLineCount));
    // Lives across the lines, since an address record applies to the data records of later lines
    // as well.
    THexAddressBases Bases;
    TOperandArray Buffer(HexLineBufferSize);
    const char* Text = nullptr;
    int Length = 0;
    while (File.NextLine(Text, Length)) {
        TLine Line;
        Line.FirstRecord = int(FRecords.size());
        bool LongRecord = false;
        int Count = 0;
        Line.Malformed = !ConvertHexStringToByteArray(Text, Length, Buffer, Count);
        Line.Fault = Line.Malformed;
        int Offset = 0;
        THexRecord Record;
        // A line may hold several records, taken one after another until fewer bytes are left than
        // the smallest record needs.
        while (!Line.Malformed && Count - Offset >= HexRecordOverhead) {
            if (TakeHexRecord(Buffer, Count, Offset, Record) != THexRecordStatus::Ok) {
                Line.Malformed = Line.Fault = true;
                break;
            }
            if (Line.Fault)
                continue; // only whether a later record is malformed still matters
            if (Record.Type != hrData && !Bases.Apply(Record)) {
                Line.Fault = true;
                continue;
            }
            // The record keeps an offset and not a pointer, because FData may move in memory as it
            // grows.
            FRecords.push_back({Record.Type, Bases.AddressOf(Record), int(FData.size()), Record.Length});
            FData.append(reinterpret_cast<const char*>(Record.Data), Record.Length);
            ++Line.RecordCount;
            LongRecord = LongRecord || Record.Length > MaxPwmDacRecordLength;
        }
        // The text is copied for the lines whose form can stop a streaming, since Text points into
        // File, which does not live as long as the image. A record that is too long for the PWM
        // DAC board is no fault for the module.
        if (Line.Fault || LongRecord)
            Line.Text = QByteArray(Text, Length);
        FLines.push_back(std::move(Line));
    }
}

// Counts the commands of a program pass by running it with callbacks that succeed without a
// device, so packet limits, jumps and skipped records count just as in the real pass. For a faulty
// image the count ends at the fault.
THexProgramImage::TCommands THexProgramImage::ModuleCommands(bool ExternalFlash) const {
    TCommands Commands;
    THexModuleTarget Counter;
    Counter.WriteData = [&Commands](bool, uint32_t, const TOperandArray&) {
        return ++Commands.Packets, true;
    };
    Counter.ReadData = [](bool, uint32_t, TOperandArray&) { return true; };
    Counter.ProgramComplete = [&Commands] { return ++Commands.Completes, true; };
    TOperandArray Page;
    THexProgressState Progress;
    UploadHexImage(Counter, ExternalFlash, *this, true, Page, Progress);
    return Commands;
}

// Address and data commands both count as packets: two adjoining data records at the start of a
// file give 1 + 2 = 3.
THexProgramImage::TCommands THexProgramImage::PwmDacCommands(TPwmDacHexTarget Target) const {
    TCommands Commands;
    THexPwmDacTarget Counter;
    Counter.SetAddressInfo = [&Commands](bool, bool, uint32_t) { return ++Commands.Packets, true; };
    Counter.SendData = [&Commands](bool, const TOperandArray&) { return ++Commands.Packets, true; };
    THexProgressState Progress;
    HandlePwmDacHexImage(Counter, Target, *this, true, Progress);
    return Commands;
}

// Streams the image to one of the module's memories. For the controller flash, a program pass
// first resets the page to 0xFF, so bytes the image does not give read as erased; a verify pass
// keeps a page that already has the right size.
TCheckResult UploadHexImage(const THexModuleTarget& Target, bool ExternalFlash, const THexProgramImage& Image,
                            bool Program, TOperandArray& FirstApplicationFlashPage,
                            THexProgressState& Progress, const THexProgress& OnProgress) {
    // The verify pass stores the page too; it must hold 32 bytes even if no program pass ran.
    if (!ExternalFlash && (Program || FirstApplicationFlashPage.size() != FirstApplicationPageSize))
        FirstApplicationFlashPage.assign(FirstApplicationPageSize, 0xFF);
    THexProgressReporter Reporter(Progress, OnProgress);
    Reporter.Start(Program, Image.LineCount());

    TModuleHexStream Stream(Target, ExternalFlash, Program, FirstApplicationFlashPage);
    bool Result = true;
    QString Failure;
    int32_t LineNumber = 0;
    for (const THexProgramImage::TLine& Line : Image.Lines()) {
        ++LineNumber;
        Reporter.NextLine();
        // The remaining lines are still counted after a failure, so the progress reaches the end
        // of the image.
        if (!Result)
            continue;
        for (int I = Line.FirstRecord; Result && I < Line.FirstRecord + Line.RecordCount; ++I) {
            const THexProgramImage::TRecord& Record = Image.Record(I);
            if (Record.Type == hrData)
                Result = Stream.AddData(Record.Address, Image.Data(Record), Record.Length);
        }
        // Judged after the line's records, so the good ones before the fault have already been
        // passed to the stream.
        if (Result && Line.Fault)
            Result = false;
        // The lines' form is the same for all of the module's targets.
        if (!Result && Stream.Failure().isEmpty())
            Failure = LineFault(LineNumber, Line.Text.constData(), int(Line.Text.size()),
                                THexTargetKind::Controller);
    }
    // Sends the last, partly filled packet. After a failure it is dropped, and no program complete
    // follows.
    if (Result)
        Result = Stream.WriteBuffer();
    return Finish(Result, Failure.isEmpty() ? Stream.Failure() : Failure);
}

// Reads the file again on every call and does not run the whole-image check, so faults show up
// while streaming. A failed load returns before Progress is touched.
TCheckResult UploadHexFile(const THexModuleTarget& Target, bool ExternalFlash, const QString& FilePath,
                           bool Program, TOperandArray& FirstApplicationFlashPage,
                           THexProgressState& Progress, const THexProgress& OnProgress) {
    THexProgramImage Image;
    const THexFileStatus Status = Image.Load(FilePath);
    if (Status != THexFileStatus::Ok)
        return Finish(false, HexFileStatusText(Status));
    return UploadHexImage(Target, ExternalFlash, Image, Program, FirstApplicationFlashPage, Progress,
                          OnProgress);
}

// Streams the image to one of the board's two memories. Unlike the module upload it leaves the
// loop at the first failure, so the line counter stays at the failing line.
TCheckResult HandlePwmDacHexImage(const THexPwmDacTarget& Target, TPwmDacHexTarget PwmDacTarget,
                                  const THexProgramImage& Image, bool Program, THexProgressState& Progress,
                                  const THexProgress& OnProgress) {
    THexProgressReporter Reporter(Progress, OnProgress);
    Reporter.Start(Program, Image.LineCount());

    TPwmDacHexStream Stream(Target, PwmDacTarget == TPwmDacHexTarget::Controller, Program);
    bool Result = true;
    QString Failure;
    int32_t LineNumber = 0;
    for (const THexProgramImage::TLine& Line : Image.Lines()) {
        if (!Result)
            break;
        ++LineNumber;
        Reporter.NextLine();
        // A malformed record stops the line before anything of it is sent.
        Result = !Line.Malformed;
        for (int I = Line.FirstRecord; Result && I < Line.FirstRecord + Line.RecordCount; ++I) {
            const THexProgramImage::TRecord& Record = Image.Record(I);
            if (Record.Type == hrData)
                Result = Stream.SendRecord(Record.Address, Image.Data(Record), Record.Length);
        }
        // The order matters: a faulty line must not trigger the first address command that EndLine
        // may send.
        Result = Result && !Line.Fault && Stream.EndLine();
        if (!Result && Stream.Failure().isEmpty())
            Failure =
                LineFault(LineNumber, Line.Text.constData(), int(Line.Text.size()), THexTargetKind::PwmDac);
    }
    return Finish(Result, Failure.isEmpty() ? Stream.Failure() : Failure);
}

// Loads without the whole-image check, as UploadHexFile does for the module.
TCheckResult HandlePwmDacHexFile(const THexPwmDacTarget& Target, TPwmDacHexTarget PwmDacTarget,
                                 const QString& FilePath, bool Program, THexProgressState& Progress,
                                 const THexProgress& OnProgress) {
    THexProgramImage Image;
    const THexFileStatus Status = Image.Load(FilePath);
    if (Status != THexFileStatus::Ok)
        return Finish(false, HexFileStatusText(Status));
    return HandlePwmDacHexImage(Target, PwmDacTarget, Image, Program, Progress, OnProgress);
}
