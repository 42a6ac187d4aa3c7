#include "firmware/HexStreaming.h"

#include "firmware/HexFile.h"
#include "firmware/HexLine.h"

namespace {

constexpr uint32_t ControllerTopAddress = 0xFFFF;

class THexProgressReporter {
public:
    THexProgressReporter(THexProgressState& State, const THexProgress& OnProgress)
        : FState(State), FOnProgress(OnProgress) {}

    void Start(bool Program, int32_t LineCount) {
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

private:
    bool SendPacket();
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
};

bool TModuleHexStream::AddData(uint32_t Address, const uint8_t* Data, int Length) {
    const bool Skipped = !FExternalFlash && Address > ControllerTopAddress;
    if ((FRunOpen && Address != FNextAddress) || Skipped) {
        if (FRunOpen) {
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
            FFirstPage[FNextAddress - FirstApplicationPageAddress] = Byte;
            Byte = 0xFF;
        }
        FPacket.push_back(Byte);
        ++FNextAddress;
        if (FPacket.size() == HexPacketSize && !SendPacket())
            return false;
    }
    return true;
}

bool TModuleHexStream::WriteBuffer() {
    bool Ok = FPacket.empty() || SendPacket();
    if (FProgram && Ok)
        Ok = FTarget.ProgramComplete();
    FPacket.clear();
    return Ok;
}

bool TModuleHexStream::SendPacket() {
    bool Ok;
    if (FProgram) {
        Ok = FTarget.WriteData(FExternalFlash, FPacketAddress, FPacket);
    } else {
        FReadBack.assign(FPacket.size(), 0);
        Ok = FTarget.ReadData(FExternalFlash, FPacketAddress, FReadBack) && FReadBack == FPacket;
    }
    FPacket.clear();
    return Ok;
}

// Runs the line's records through Handle(record) until one is malformed or Handle refuses.
template <typename THandler> bool ForEachRecord(const TOperandArray& Buffer, int Count, THandler&& Handle) {
    int Offset = 0;
    THexRecord Record;
    while (Count - Offset >= HexRecordOverhead) {
        if (TakeHexRecord(Buffer, Count, Offset, Record) != THexRecordStatus::Ok || !Handle(Record))
            return false;
    }
    return true;
}

class TPwmDacHexStream {
public:
    TPwmDacHexStream(const THexPwmDacTarget& Target, bool ControllerMemory, bool Program)
        : FTarget(Target), FControllerMemory(ControllerMemory), FVerify(!Program) {
        FData.reserve(MaxPwmDacRecordLength);
    }

    bool SendRecord(uint32_t Address, const uint8_t* Data, int Length) {
        if (Length > MaxPwmDacRecordLength)
            return false;
        if ((FFirstLine || Address != FNextAddress) &&
            !FTarget.SetAddressInfo(FVerify, FControllerMemory, Address))
            return false;
        FFirstLine = false;
        FNextAddress = Address + static_cast<uint32_t>(Length);
        FData.assign(Data, Data + Length);
        return FTarget.SendData(FVerify, FData);
    }
    // The board gets its first address command with the first line, data or not.
    bool EndLine() {
        if (!FFirstLine)
            return true;
        FFirstLine = false;
        return FTarget.SetAddressInfo(FVerify, FControllerMemory, 0);
    }

private:
    const THexPwmDacTarget& FTarget;
    const bool FControllerMemory;
    const bool FVerify;
    TOperandArray FData;
    uint32_t FNextAddress = 0;
    bool FFirstLine = true;
};

} // namespace

bool UploadHexFile(const THexModuleTarget& Target, bool ExternalFlash, const QString& FilePath, bool Program,
                   TOperandArray& FirstApplicationFlashPage, THexProgressState& Progress,
                   const THexProgress& OnProgress) {
    THexFileLines File;
    if (File.Load(FilePath) != THexFileStatus::Ok)
        return false;
    // The verify pass stores the page too; it must hold 32 bytes even if no program pass ran.
    if (!ExternalFlash && (Program || FirstApplicationFlashPage.size() != FirstApplicationPageSize))
        FirstApplicationFlashPage.assign(FirstApplicationPageSize, 0xFF);
    THexProgressReporter Reporter(Progress, OnProgress);
    Reporter.Start(Program, File.LineCount());

    TModuleHexStream Stream(Target, ExternalFlash, Program, FirstApplicationFlashPage);
    THexAddressBases Bases;
    TOperandArray Buffer(HexLineBufferSize);
    bool Result = true;
    const char* Line = nullptr;
    int Length = 0;
    while (File.NextLine(Line, Length)) {
        Reporter.NextLine();
        if (!Result)
            continue;
        int Count = 0;
        Result = ConvertHexStringToByteArray(Line, Length, Buffer, Count) &&
                 ForEachRecord(Buffer, Count, [&](const THexRecord& Record) {
                     if (Record.Type == hrData)
                         return Stream.AddData(Bases.AddressOf(Record), Record.Data, Record.Length);
                     return Bases.Apply(Record);
                 });
    }
    return Result && Stream.WriteBuffer();
}

bool HandlePwmDacHexFile(const THexPwmDacTarget& Target, TPwmDacHexTarget PwmDacTarget,
                         const QString& FilePath, bool Program, THexProgressState& Progress,
                         const THexProgress& OnProgress) {
    THexFileLines File;
    if (File.Load(FilePath) != THexFileStatus::Ok)
        return false;
    THexProgressReporter Reporter(Progress, OnProgress);
    Reporter.Start(Program, File.LineCount());

    TPwmDacHexStream Stream(Target, PwmDacTarget == TPwmDacHexTarget::Controller, Program);
    THexAddressBases Bases;
    TOperandArray Buffer(HexLineBufferSize);
    bool Result = true;
    const char* Line = nullptr;
    int Length = 0;
    while (Result && File.NextLine(Line, Length)) {
        Reporter.NextLine();
        int Count = 0;
        // A malformed record stops the line before anything of it is sent.
        Result = ConvertHexStringToByteArray(Line, Length, Buffer, Count) &&
                 ForEachRecord(Buffer, Count, [](const THexRecord&) { return true; }) &&
                 ForEachRecord(Buffer, Count,
                               [&](const THexRecord& Record) {
                                   if (Record.Type == hrData)
                                       return Stream.SendRecord(Bases.AddressOf(Record), Record.Data,
                                                                Record.Length);
                                   return Bases.Apply(Record);
                               }) &&
                 Stream.EndLine();
    }
    return Result;
}
