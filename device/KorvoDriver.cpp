#include "device/KorvoDriver.h"

#include "device/KvoWait.h"

TKorvoUSBDriver* ActiveDriver = nullptr;
uint32_t CommandDelayMs = 5;

namespace {
constexpr uint32_t kPollPeriodMs = 250;
constexpr uint8_t kQueryCommand = 0x02;
const char* const kNotInitialisedText = "!USB not initialised (dll.connect() not called?)";
const char* const kNoDeviceText = "!No device attached";
} // namespace

QString LimitResultStr(const QString& Text) {
    return Text.left(MaxResultStrLength);
}

uint32_t ReadLongFromBuffer(int32_t Position, const TKvoUsbDataBuffer& Buffer) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        // Wide enough that a position at the top of its range cannot overflow.
        const int64_t at = int64_t{Position} + i;
        value = (value << 8) | (at >= 0 && uint64_t(at) < Buffer.size() ? Buffer[size_t(at)] : 0);
    }
    return value;
}

TQueryDeviceResponse ReadQueryResponseFromBuffer(const TKvoUsbDataBuffer& Buffer) {
    auto byteAt = [&Buffer](size_t p) -> uint8_t { return p < Buffer.size() ? Buffer[p] : 0; };
    TQueryDeviceResponse r;
    r.Command = byteAt(1);
    r.PacketDataFieldSize = byteAt(2);
    r.BytesPerAddress = byteAt(3);
    uint8_t* types[6] = {&r.Type1, &r.Type2, &r.Type3, &r.Type4, &r.Type5, &r.Type6};
    uint32_t* addresses[6] = {&r.Address1, &r.Address2, &r.Address3, &r.Address4, &r.Address5, &r.Address6};
    uint32_t* lengths[6] = {&r.Length1, &r.Length2, &r.Length3, &r.Length4, &r.Length5, &r.Length6};
    for (int i = 0; i < 6; ++i) {
        const int at = 4 + 9 * i;
        *types[i] = byteAt(static_cast<size_t>(at));
        *addresses[i] = ReadLongFromBuffer(at + 1, Buffer);
        *lengths[i] = ReadLongFromBuffer(at + 5, Buffer);
    }
    r.isBootloader = byteAt(58);
    r.bootLoaderVersion = static_cast<uint16_t>(byteAt(59) | (byteAt(60) << 8));
    r.isApplicationPresent = byteAt(61);
    r.HardwareDevice = byteAt(62);
    return r;
}

// ---------------------------------------------------------------------------

TKorvoUSBDriver::TKorvoUSBDriver()
    : FBufferIn(KorvoReportSize, 0), FBufferOut(KorvoReportSize, 0), FKorvoUSBDevice(new TKvoUsbDevice()) {
    ActiveDriver = this;
}

TKorvoUSBDriver::~TKorvoUSBDriver() {
    // Stop the link first: no event may reach a half-destroyed driver.
    FKorvoUSBDevice.reset();
    if (ActiveDriver == this)
        ActiveDriver = nullptr;
}

bool TKorvoUSBDriver::Open(uint16_t VID, uint16_t PID, const QString& Serial) {
    return FKorvoUSBDevice->Listen(
        VID, PID, Serial,
        [this](TKvoUsbDevice* sender, TKvoUsbEvent event, const TKvoUsbDataBuffer& data) {
            UsbCallBack(sender, event, data);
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
    FBufferOut[0] = 0;
    FBufferOut[1] = Code;
    if (!Operands)
        return;
    // Operands that would run past the frame are the caller's error; they are never written out of bounds.
    for (size_t i = 0; i < Operands->size() && i + 2 < FBufferOut.size(); ++i)
        FBufferOut[i + 2] = (*Operands)[i];
}

void TKorvoUSBDriver::ClearBufferOut() {
    std::fill(FBufferOut.begin(), FBufferOut.end(), 0);
}

bool TKorvoUSBDriver::ExecuteCommand(TKvoUsbDataBuffer& BufferOut, uint32_t CommandTimeout) {
    if (&BufferOut != &FBufferOut)
        FBufferOut = BufferOut;
    FCommandFinishedEvent.ResetEvent();
    FKorvoUSBDevice->Write(FBufferOut, KorvoReportSize);
    const auto answered = [this] { return FCommandFinishedEvent.IsSet(); };
    uint32_t i = 0;
    while (i < CommandTimeout) {
        if (kvo::WaitMs(1, answered))
            break;
        ++i;
    }
    FCommandTimeout = i >= CommandTimeout;
    return !FCommandTimeout;
}

void TKorvoUSBDriver::UsbCallBack(TKvoUsbDevice*, TKvoUsbEvent UsbEvent,
                                  const TKvoUsbDataBuffer& DataBuffer) {
    switch (UsbEvent) {
    case ueAttach:
        FAttachedProductName = FKorvoUSBDevice->GetProductString();
        FAttachedProductSerialNumber = FKorvoUSBDevice->GetSerialNumberString();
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
        const size_t count = std::min<size_t>(DataBuffer.size(), KorvoReportSize - 1);
        FBufferIn[0] = 0;
        std::copy_n(DataBuffer.begin(), count, FBufferIn.begin() + 1);
        FCommandFinishedEvent.SetEvent();
        if (FBufferIn[1] == kQueryCommand) {
            const TQueryDeviceResponse response = ReadQueryResponseFromBuffer(FBufferIn);
            if (FDataAvailableEvent)
                FDataAvailableEvent(response);
        }
        break;
    }
    case ueOpenFailed:
        if (FOpenFailedEvent) {
            const TKvoUnopenedDevice& device = FKorvoUSBDevice->GetUnopenedDevice();
            FOpenFailedEvent(device.ProductString, device.SerialNumberString, device.Path);
        }
        break;
    }
}

// ---------------------------------------------------------------------------

bool InitCommand(QString& ResultStr, bool CheckAttached) {
    TKorvoUSBDriver* driver = ActiveDriver;
    if (!driver) {
        ResultStr = kNotInitialisedText;
        return false;
    }
    if (CheckAttached && driver->FDeviceAttached) {
        if (driver->FCommandActive) {
            // Refused at once: a handler that runs inside the active command's waits must not wait itself.
            ResultStr = "!Command busy";
        } else {
            // Claimed before the pause, whose events may start other commands.
            driver->FCommandActive = true;
            const std::weak_ptr<const bool> alive = driver->FAlive;
            DelayCommand();
            if (alive.expired()) {
                ResultStr = kNotInitialisedText;
                return false;
            }
            if (ActiveDriver != driver) {
                // Replaced while it paused: the command goes nowhere, and the old driver is free again.
                driver->FCommandActive = false;
                ResultStr = kNotInitialisedText;
                return false;
            }
            if (driver->FDeviceAttached) {
                driver->ClearBufferOut();
                ResultStr.clear();
                return true;
            }
            driver->FCommandActive = false;
            ResultStr = kNoDeviceText;
        }
    } else if (driver->FDeviceAttached) {
        ResultStr.clear();
        return true;
    } else {
        ResultStr = kNoDeviceText;
    }
    driver->FLastCommandExecutedResult = false;
    driver->FLastCommandExecutedResultStr = ResultStr;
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
