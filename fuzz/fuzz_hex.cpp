// Intel HEX images, as they come from the update server, an import or the user's folder: the line
// converter and record reader, the whole-image check for every target kind, and both streaming
// routines in a program and a verify pass into recording stand-ins for the module and the PWM DAC
// board. An image the check accepts must stream, verify, stay inside its target's memory and be
// refused when cut short.
#include "FuzzSupport.h"

#include "firmware/HexImage.h"
#include "firmware/HexLine.h"
#include "firmware/HexStreaming.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <iterator>
#include <map>

namespace {

// Flash that the program pass writes and the verify pass reads back; unwritten bytes read 0xFF.
// An image that gives one address twice cannot verify, so such writes are noted. Kept in pages:
// a map entry per byte made one pass over an image of 1 MiB take most of a second.
struct TFlash {
    static constexpr uint32_t PageSize = 4096;
    struct TPage {
        std::array<uint8_t, PageSize> Bytes;
        std::bitset<PageSize> Written;
    };
    std::map<uint32_t, TPage> Pages;
    bool Overwritten = false;
    uint32_t Lowest = UINT32_MAX, Highest = 0;

    void Write(uint32_t Address, const uint8_t* Data, std::size_t Count) {
        for (std::size_t I = 0; I < Count; ++I) {
            const uint32_t At = Address + static_cast<uint32_t>(I);
            TPage& Page = Pages[At / PageSize];
            Overwritten = Overwritten || Page.Written[At % PageSize];
            Page.Written.set(At % PageSize);
            Page.Bytes[At % PageSize] = Data[I];
            Lowest = std::min(Lowest, At);
            Highest = std::max(Highest, At);
        }
    }
    uint8_t Read(uint32_t Address) const {
        const auto It = Pages.find(Address / PageSize);
        return It == Pages.end() || !It->second.Written[Address % PageSize]
                   ? 0xFF
                   : It->second.Bytes[Address % PageSize];
    }
};

THexModuleTarget ModuleTarget(TFlash& Flash, bool ExternalFlash) {
    THexModuleTarget Target;
    Target.WriteData = [&Flash, ExternalFlash](bool External, uint32_t Address, const TOperandArray& Data) {
        FUZZ_CHECK(External == ExternalFlash);
        FUZZ_CHECK(!Data.empty() && Data.size() <= static_cast<std::size_t>(HexPacketSize));
        // Controller data comes only from records that start at or below 0xFFFF, and never
        // holds the first application page.
        FUZZ_CHECK(External || Address <= 0xFFFF + HexLineBufferSize);
        for (std::size_t I = 0; !External && I < Data.size(); ++I) {
            const uint32_t At = Address + static_cast<uint32_t>(I);
            FUZZ_CHECK(At < FirstApplicationPageAddress ||
                       At >= FirstApplicationPageAddress + FirstApplicationPageSize || Data[I] == 0xFF);
        }
        Flash.Write(Address, Data.data(), Data.size());
        return true;
    };
    Target.ReadData = [&Flash, ExternalFlash](bool External, uint32_t Address, TOperandArray& Data) {
        FUZZ_CHECK(External == ExternalFlash);
        FUZZ_CHECK(!Data.empty() && Data.size() <= static_cast<std::size_t>(HexPacketSize));
        for (std::size_t I = 0; I < Data.size(); ++I)
            Data[I] = Flash.Read(Address + static_cast<uint32_t>(I));
        return true;
    };
    Target.ProgramComplete = [] { return true; };
    return Target;
}

// The board's bootloader: the address command sets the pointer, data commands write or compare.
struct TBoard {
    TFlash Flash;
    uint32_t Pointer = 0;
    bool Mismatch = false;
};

THexPwmDacTarget PwmDacTarget(TBoard& Board, bool Program, bool ControllerMemory) {
    THexPwmDacTarget Target;
    Target.SetAddressInfo = [&Board, Program, ControllerMemory](bool Verify, bool Controller,
                                                                uint32_t Address) {
        FUZZ_CHECK(Verify == !Program && Controller == ControllerMemory);
        Board.Pointer = Address;
        return true;
    };
    Target.SendData = [&Board, Program](bool Verify, const TOperandArray& Data) {
        FUZZ_CHECK(Verify == !Program);
        FUZZ_CHECK(Data.size() <= static_cast<std::size_t>(MaxPwmDacRecordLength));
        if (Program) {
            Board.Flash.Write(Board.Pointer, Data.data(), Data.size());
        } else {
            for (std::size_t I = 0; I < Data.size(); ++I)
                Board.Mismatch = Board.Mismatch || Board.Flash.Read(Board.Pointer + uint32_t(I)) != Data[I];
        }
        Board.Pointer += static_cast<uint32_t>(Data.size());
        return !Board.Mismatch;
    };
    return Target;
}

// Every line through both forms of the converter, and its records through the record reader.
void ConvertLines(const QByteArray& Image) {
    TOperandArray Buffer;
    TOperandArray WideBuffer;
    for (const QByteArray& Line : Image.split('\n')) {
        int Count = -1;
        const bool Ok =
            ConvertHexStringToByteArray(Line.constData(), static_cast<int>(Line.size()), Buffer, Count);
        FUZZ_CHECK(Count >= 0 && Count <= HexLineBufferSize && (Ok || Count == 0));
        FUZZ_CHECK(Buffer.size() >= static_cast<std::size_t>(HexLineBufferSize));

        int WideCount = -1;
        const bool WideOk = ConvertHexStringToByteArray(QString::fromLatin1(Line), WideBuffer, WideCount);
        FUZZ_CHECK(WideOk == Ok && WideCount == Count);
        FUZZ_CHECK(std::equal(Buffer.begin(), Buffer.begin() + Count, WideBuffer.begin()));
        // Characters beyond Latin-1 must stop a line, not read as digits.
        int Utf8Count = -1;
        ConvertHexStringToByteArray(QString::fromUtf8(Line), WideBuffer, Utf8Count);
        FUZZ_CHECK(Utf8Count >= 0 && Utf8Count <= HexLineBufferSize);

        int Offset = 0;
        THexRecord Record;
        while (Offset < Count) {
            const int Before = Offset;
            const THexRecordStatus Status = TakeHexRecord(Buffer, Count, Offset, Record);
            FUZZ_CHECK(Offset > Before && Offset <= Count);
            if (Status != THexRecordStatus::Truncated)
                FUZZ_CHECK(Record.Data + Record.Length + 1 <= Buffer.data() + Offset);
        }
    }
}

int32_t LinesOf(const QByteArray& Image) {
    return static_cast<int32_t>(Image.count('\n') + (!Image.isEmpty() && !Image.endsWith('\n') ? 1 : 0));
}

// The bytes an accepted image programs lie in its target's memory.
bool AllWithin(const TFlash& Flash, uint32_t First, uint32_t Last) {
    return Flash.Pages.empty() || (Flash.Lowest >= First && Flash.Highest <= Last);
}

TFlash StreamToModule(const QString& Path, const QByteArray& Image, bool ExternalFlash, bool Accepted) {
    TFlash Flash;
    const THexModuleTarget Target = ModuleTarget(Flash, ExternalFlash);
    TOperandArray Page;
    THexProgressState Progress;
    const bool Programmed = UploadHexFile(Target, ExternalFlash, Path, true, Page, Progress).Ok;
    FUZZ_CHECK(Progress.LinesInHexFile == LinesOf(Image) && Progress.LineCounter == Progress.LinesInHexFile);
    FUZZ_CHECK(ExternalFlash || Page.size() == static_cast<std::size_t>(FirstApplicationPageSize));
    // An image the check lets through must stream, and read back as written unless it gives an
    // address twice.
    FUZZ_CHECK(!Accepted || Programmed);
    const bool Verified = UploadHexFile(Target, ExternalFlash, Path, false, Page, Progress).Ok;
    FUZZ_CHECK(Progress.LineCounter == 2 * Progress.LinesInHexFile);
    FUZZ_CHECK(!Accepted || Flash.Overwritten || Verified);
    return Flash;
}

void StreamToBoard(const QString& Path, TPwmDacHexTarget Which, bool Accepted) {
    TBoard Board;
    const bool Controller = Which == TPwmDacHexTarget::Controller;
    THexProgressState Progress;
    const bool Programmed =
        HandlePwmDacHexFile(PwmDacTarget(Board, true, Controller), Which, Path, true, Progress).Ok;
    FUZZ_CHECK(!Accepted || Programmed);
    const bool Verified =
        HandlePwmDacHexFile(PwmDacTarget(Board, false, Controller), Which, Path, false, Progress).Ok;
    FUZZ_CHECK(!Accepted || Board.Flash.Overwritten || Verified);
}

// An accepted image cut after any line before its last record, as a broken transfer leaves it, is
// refused. The cut is chosen by the input itself.
void CheckCutRefused(const QByteArray& Image, THexTargetKind Kind) {
    const QList<QByteArray> Lines = Image.split('\n');
    qsizetype LastRecord = -1;
    for (qsizetype I = 0; I < Lines.size(); ++I)
        if (!Lines[I].trimmed().isEmpty())
            LastRecord = I;
    FUZZ_CHECK(LastRecord >= 0);
    const qsizetype Kept = LastRecord == 0 ? 0 : static_cast<qsizetype>(Image.size() % LastRecord) + 1;
    qsizetype Cut = 0;
    for (qsizetype I = 0; I < Kept; ++I)
        Cut += Lines[I].size() + 1;
    FUZZ_CHECK(!CheckHexImageData(Image.left(Cut), Kind).Ok);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InstallQuietMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Image = FuzzBytes(Data, Size);
    ConvertLines(Image);

    const QString Path = FuzzScratchDir() + QStringLiteral("/image.hex");
    WriteScratchFile(Path, Image);
    const THexTargetKind Kinds[] = {THexTargetKind::Controller, THexTargetKind::Dsp, THexTargetKind::Xmos,
                                    THexTargetKind::PwmDac};
    bool Accepted[std::size(Kinds)] = {};
    for (std::size_t I = 0; I < std::size(Kinds); ++I) {
        const TCheckResult InMemory = CheckHexImageData(Image, Kinds[I]);
        const TCheckResult FromFile = CheckHexImage(Path, Kinds[I]);
        FUZZ_CHECK(InMemory.Ok == FromFile.Ok && InMemory.Reason == FromFile.Reason);
        FUZZ_CHECK(InMemory.Ok == InMemory.Reason.isEmpty());
        Accepted[I] = InMemory.Ok;
        if (Accepted[I])
            CheckCutRefused(Image, Kinds[I]);
    }
    const bool Controller = Accepted[0], Dsp = Accepted[1], Xmos = Accepted[2], PwmDac = Accepted[3];
    // The DSP's and the XMOS's memories do not overlap.
    FUZZ_CHECK(!(Dsp && Xmos));
    const TFlash ControllerFlash = StreamToModule(Path, Image, false, Controller);
    FUZZ_CHECK(!Controller || AllWithin(ControllerFlash, 0x1000, 0x7FFF));
    const TFlash ExternalFlash = StreamToModule(Path, Image, true, Dsp || Xmos);
    FUZZ_CHECK(!Dsp || AllWithin(ExternalFlash, 0x10000, 0x7FFFF));
    FUZZ_CHECK(!Xmos || AllWithin(ExternalFlash, 0x0000, 0xFFFF));
    StreamToBoard(Path, TPwmDacHexTarget::Controller, PwmDac);
    StreamToBoard(Path, TPwmDacHexTarget::Dsp, PwmDac);
    return 0;
}
