#include "device/KorvoDriver.h"

#include "device/KvoWait.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

// The driver constructed last. It becomes null when that one is destroyed, even if an older driver
// still exists.
TKorvoUSBDriver* ActiveDriver = nullptr;
uint32_t CommandDelayMs = 5;

namespace {
// Enough answers for a median that one slow command does not move.
constexpr size_t kAnswerTimesKept = 15;
constexpr uint32_t kPollPeriodMs = 250;
constexpr uint8_t kQueryCommand = 0x02;
const char* const kNotInitialisedText = "!USB not initialised (dll.connect() not called?)";
const char* const kNoDeviceText = "!No device attached";
} // namespace

QString LimitResultStr(const QString& Text) {
    return Text.left(MaxResultStrLength);
}

uint32_t ReadLongFromBuffer(int32_t Position, const TKvoUsbDataBuffer& Buffer) {
    uint32_t Value = 0;
    for (int I = 3; I >= 0; --I) {
        // Wide enough that a position at the top of its range cannot overflow.
        const int64_t At = int64_t{Position} + I;
        // Low byte first: 78 56 34 12 in hex gives 0x12345678. Positions outside the buffer count
        // as 0, so a truncated report still yields a value.
        Value = (Value << 8) | (At >= 0 && uint64_t(At) < Buffer.size() ? Buffer[size_t(At)] : 0);
    }
    return Value;
}

TQueryDeviceResponse ReadQueryResponseFromBuffer(const TKvoUsbDataBuffer& Buffer) {
    auto ByteAt = [&Buffer](size_t Position) -> uint8_t {
        return Position < Buffer.size() ? Buffer[Position] : 0;
    };
    TQueryDeviceResponse Response;
    Response.Command = ByteAt(1);
    Response.PacketDataFieldSize = ByteAt(2);
    Response.BytesPerAddress = ByteAt(3);
    uint8_t* Types[6] = {&Response.Type1, &Response.Type2, &Response.Type3,
                         &Response.Type4, &Response.Type5, &Response.Type6};
    uint32_t* Addresses[6] = {&Response.Address1, &Response.Address2, &Response.Address3,
                              &Response.Address4, &Response.Address5, &Response.Address6};
    uint32_t* Lengths[6] = {&Response.Length1, &Response.Length2, &Response.Length3,
                            &Response.Length4, &Response.Length5, &Response.Length6};
    for (int I = 0; I < 6; ++I) {
        // An entry takes nine bytes, one for the type and four each for address and length: the
        // first starts at 4, the sixth starts at 49 and ends at 57, just before isBootloader.
        const int At = 4 + 9 * I;
        *Types[I] = ByteAt(static_cast<size_t>(At));
        *Addresses[I] = ReadLongFromBuffer(At + 1, Buffer);
        *Lengths[I] = ReadLongFromBuffer(At + 5, Buffer);
    }
    Response.isBootloader = ByteAt(58);
    Response.bootLoaderVersion = static_cast<uint16_t>(ByteAt(59) | (ByteAt(60) << 8));
    Response.isApplicationPresent = ByteAt(61);
    Response.HardwareDevice = ByteAt(62);
    return Response;
}

// ---------------------------------------------------------------------------

TKorvoUSBDriver::TKorvoUSBDriver()
    : FBufferIn(KorvoReportSize, 0), FBufferOut(KorvoReportSize, 0), FKorvoUSBDevice(new TKvoUsbDevice()) {
    ActiveDriver = this;
}

TKorvoUSBDriver::~TKorvoUSBDriver() {
    // Stop the link first: no event may reach a half-destroyed driver.
    FKorvoUSBDevice.reset();
    // Destroying a driver that was already replaced must not disconnect its successor.
    if (ActiveDriver == this)
        ActiveDriver = nullptr;
}

void TKorvoUSBDriver::SetModuleClaim(TKvoUsbClaim Claim) {
    FKorvoUSBDevice->SetClaim(std::move(Claim));
}

void TKorvoUSBDriver::Open(uint16_t VID, uint16_t PID, const QString& Serial) {
    FKorvoUSBDevice->Listen(
        VID, PID, Serial,
        [this](TKvoUsbDevice* Sender, TKvoUsbEvent Event, const TKvoUsbDataBuffer& Data) {
            UsbCallBack(Sender, Event, Data);
        },
        kPollPeriodMs);
}

void TKorvoUSBDriver::SetLastCommandExecutedResultStr(const QString& Value) {
    FLastCommandExecutedResultStr = LimitResultStr(Value);
}

QString TKorvoUSBDriver::ReadProductNameFromDevice() const {
    return FKorvoUSBDevice->GetProductString();
}

QString TKorvoUSBDriver::ReadProductSerialNumberFromDevice() const {
    return FKorvoUSBDevice->GetSerialNumberString();
}

void TKorvoUSBDriver::Fill_BufferOut(uint8_t Code, const TOperandArray* Operands) {
    // Position 0 is the report number that hidapi expects in front, 1 the code, and the operands
    // follow from 2, which leaves room for 62. Later positions keep their old content, hence the
    // ClearBufferOut in InitCommand.
    FBufferOut[0] = 0;
    FBufferOut[1] = Code;
    if (!Operands)
        return;
    // Operands that would run past the frame are the caller's error; they are never written out of bounds.
    for (size_t I = 0; I < Operands->size() && I + 2 < FBufferOut.size(); ++I)
        FBufferOut[I + 2] = (*Operands)[I];
}

void TKorvoUSBDriver::ClearBufferOut() {
    std::fill(FBufferOut.begin(), FBufferOut.end(), 0);
}

std::optional<double> TKorvoUSBDriver::TypicalAnswerMs() const {
    if (FAnswerTimesMs.empty())
        return std::nullopt;
    std::vector<double> Sorted(FAnswerTimesMs.begin(), FAnswerTimesMs.end());
    std::nth_element(Sorted.begin(), Sorted.begin() + Sorted.size() / 2, Sorted.end());
    return Sorted[Sorted.size() / 2];
}

bool TKorvoUSBDriver::ExecuteCommand(TKvoUsbDataBuffer& BufferOut, uint32_t CommandTimeout) {
    if (&BufferOut != &FBufferOut)
        FBufferOut = BufferOut;
    FCommandFinishedEvent.ResetEvent();
    QElapsedTimer Watch;
    Watch.start();
    FKorvoUSBDevice->Write(FBufferOut, KorvoReportSize);
    const auto Answered = [this] { return FCommandFinishedEvent.IsSet(); };
    uint32_t I = 0;
    while (I < CommandTimeout) {
        if (kvo::WaitMs(1, Answered))
            break;
        ++I;
    }
    FCommandTimeout = I >= CommandTimeout;
    if (!FCommandTimeout) {
        FAnswerTimesMs.push_back(double(Watch.nsecsElapsed()) / 1e6);
        if (FAnswerTimesMs.size() > kAnswerTimesKept)
            FAnswerTimesMs.pop_front();
    }
    return !FCommandTimeout;
}

void TKorvoUSBDriver::UsbCallBack(TKvoUsbDevice*, TKvoUsbEvent UsbEvent,
                                  const TKvoUsbDataBuffer& DataBuffer) {
    switch (UsbEvent) {
    case ueAttach:
        // Own copies are kept because the link clears its strings before it reports the detach,
        // whose event still names the module.
        FAttachedProductName = FKorvoUSBDevice->GetProductString();
        FAttachedProductSerialNumber = FKorvoUSBDevice->GetSerialNumberString();
        // Set before the handler runs, so that the handler can already start commands.
        FDeviceAttached = true;
        ++FAttachCount;
        if (FAttachDetachEvent)
            FAttachDetachEvent(sadAttached, FAttachedProductName, FAttachedProductSerialNumber);
        break;
    case ueDetach:
        FDeviceAttached = false;
        if (FAttachDetachEvent)
            FAttachDetachEvent(sadDetached, FAttachedProductName, FAttachedProductSerialNumber);
        FAttachedProductName.clear();
        break;
    case ueDataAvailable: {
        // The report moves up one place so that its first byte, the command code, sits at 1 as in
        // the output frame; of a 64-byte report the last byte is dropped.
        const size_t Count = std::min<size_t>(DataBuffer.size(), KorvoReportSize - 1);
        FBufferIn[0] = 0;
        std::copy_n(DataBuffer.begin(), Count, FBufferIn.begin() + 1);
        FCommandFinishedEvent.SetEvent();
        // The answer to a running command is handled inside ExecuteCommand's wait, so a command
        // started from this handler is refused as busy.
        if (FBufferIn[1] == kQueryCommand) {
            const TQueryDeviceResponse Response = ReadQueryResponseFromBuffer(FBufferIn);
            if (FDataAvailableEvent)
                FDataAvailableEvent(Response);
        }
        break;
    }
    case ueOpenFailed:
        if (FOpenFailedEvent) {
            const TKvoUnopenedDevice& Device = FKorvoUSBDevice->GetUnopenedDevice();
            FOpenFailedEvent(Device.ProductString, Device.SerialNumberString, Device.Path);
        }
        break;
    }
}

// ---------------------------------------------------------------------------

bool InitCommand(QString& ResultStr, bool CheckAttached) {
    TKorvoUSBDriver* Driver = ActiveDriver;
    if (!Driver) {
        ResultStr = kNotInitialisedText;
        return false;
    }
    if (CheckAttached && Driver->FDeviceAttached) {
        if (Driver->FCommandActive) {
            // Refused at once: a handler that runs inside the active command's waits must not wait itself.
            ResultStr = "!Command busy";
        } else {
            // Claimed before the pause, whose events may start other commands.
            Driver->FCommandActive = true;
            const std::weak_ptr<const bool> Alive = Driver->FAlive;
            DelayCommand();
            // Has to come first: Driver may point to freed memory here, and only the weak pointer
            // can tell.
            if (Alive.expired()) {
                ResultStr = kNotInitialisedText;
                return false;
            }
            if (ActiveDriver != Driver) {
                // Replaced while it paused: the command goes nowhere, and the old driver is free again.
                Driver->FCommandActive = false;
                ResultStr = kNotInitialisedText;
                return false;
            }
            if (Driver->FDeviceAttached) {
                Driver->ClearBufferOut();
                ResultStr.clear();
                return true;
            }
            Driver->FCommandActive = false;
            ResultStr = kNoDeviceText;
        }
    } else if (Driver->FDeviceAttached) {
        ResultStr.clear();
        return true;
    } else {
        ResultStr = kNoDeviceText;
    }
    Driver->FLastCommandExecutedResult = false;
    Driver->FLastCommandExecutedResultStr = ResultStr;
    return false;
}

void EndCommand(bool Result, QString& ResultStr) {
    ResultStr = LimitResultStr(ResultStr);
    if (!ActiveDriver)
        return;
    ActiveDriver->FCommandActive = false;
    ActiveDriver->FLastCommandExecutedResult = Result;
    ActiveDriver->FLastCommandExecutedResultStr = ResultStr;
}

void DelayCommand() {
    if (CommandDelayMs == 0)
        return;
    // One wait to one deadline: 1 ms steps each overran theirs and the whole-millisecond check
    // added the rest, some 10 % on every command.
    kvo::WaitMs(CommandDelayMs);
}

void KDLL_SetCommandDelay(int32_t DelayMs) {
    CommandDelayMs = DelayMs > 0 ? static_cast<uint32_t>(DelayMs) : 0;
}
