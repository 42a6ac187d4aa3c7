// The command driver: turns the HID link into a request/answer channel (one
// 64-byte command at a time, answered by the next input report) and turns the
// link's events into the main window's attach/detach and query-answer events.
#pragma once

#include "device/KvoUsbDevice.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

enum TSignalAttachedDetached { sadAttached = 1, sadDetached = 2 };
enum THardwareDevice : uint8_t { hd_Pelvar = 0, hd_Durnic = 1 };

constexpr int KorvoReportSize = 64;
// The most characters a result text holds; a line of an update run's summary holds no more.
constexpr int MaxResultStrLength = 255;
// The ResultStr of a command that got no answer in time.
inline constexpr const char* CommandTimeoutText = "!Command timeout";

struct TQueryDeviceResponse {
    uint8_t Command = 0;
    uint8_t PacketDataFieldSize = 0;
    uint8_t BytesPerAddress = 0;
    uint8_t Type1 = 0;
    uint32_t Address1 = 0, Length1 = 0;
    uint8_t Type2 = 0;
    uint32_t Address2 = 0, Length2 = 0;
    uint8_t Type3 = 0;
    uint32_t Address3 = 0, Length3 = 0;
    uint8_t Type4 = 0;
    uint32_t Address4 = 0, Length4 = 0;
    uint8_t Type5 = 0;
    uint32_t Address5 = 0, Length5 = 0;
    uint8_t Type6 = 0;
    uint32_t Address6 = 0, Length6 = 0;
    uint8_t isBootloader = 0;
    uint16_t bootLoaderVersion = 0;
    uint8_t isApplicationPresent = 0;
    uint8_t HardwareDevice = hd_Pelvar; // stored as received
    uint8_t ExtraPadBytes[6] = {};
};

using TAttachDetachEvent = std::function<void(
    TSignalAttachedDetached AttachOrDetach, const QString& ProductName, const QString& ProductSerialNumber)>;
using TDataReceivedEvent = std::function<void(const TQueryDeviceResponse& Data)>;
// A module is on the bus but could not be opened for a while; DevicePath names its device file.
using TOpenFailedEvent = std::function<void(const QString& ProductName, const QString& ProductSerialNumber,
                                            const QString& DevicePath)>;

uint32_t ReadLongFromBuffer(int32_t Position, const TKvoUsbDataBuffer& Buffer);
TQueryDeviceResponse ReadQueryResponseFromBuffer(const TKvoUsbDataBuffer& Buffer);

// A manual-reset event. It is set and waited for on the GUI thread only (the
// reader's reports are handed over there), so a flag is all it takes.
class TKvoManualResetEvent {
public:
    void SetEvent() { FSignalled = true; }
    void ResetEvent() { FSignalled = false; }
    bool IsSet() const { return FSignalled; }

private:
    bool FSignalled = false;
};

class TKorvoUSBDriver {
public:
    TKorvoUSBDriver();
    ~TKorvoUSBDriver();
    TKorvoUSBDriver(const TKorvoUSBDriver&) = delete;
    TKorvoUSBDriver& operator=(const TKorvoUSBDriver&) = delete;

    // Watches for the module with this serial number (any, when empty) and opens it when it comes.
    void Open(uint16_t VID, uint16_t PID, const QString& Serial);
    // Set before Open: only modules that Claim grants are opened (see TKvoUsbClaim).
    void SetModuleClaim(TKvoUsbClaim Claim);
    bool ExecuteCommand(TKvoUsbDataBuffer& BufferOut, uint32_t CommandTimeout);
    void Fill_BufferOut(uint8_t Code, const TOperandArray* Operands = nullptr);
    void Fill_BufferOut(uint8_t Code, const TOperandArray& Operands) { Fill_BufferOut(Code, &Operands); }
    void ClearBufferOut();
    void UsbCallBack(TKvoUsbDevice* Sender, TKvoUsbEvent UsbEvent, const TKvoUsbDataBuffer& DataBuffer);

    bool CommandTimeout() const { return FCommandTimeout; }
    bool LastCommandExecutedResult() const { return FLastCommandExecutedResult; }
    void SetLastCommandExecutedResult(bool Value) { FLastCommandExecutedResult = Value; }
    QString LastCommandExecutedResultStr() const { return FLastCommandExecutedResultStr; }
    // How long the module takes to answer, from the write of a request to its answer: the median of
    // its last answered commands, so that one command slowed by the computer counts for little;
    // none before the first answer.
    std::optional<double> TypicalAnswerMs() const;
    void SetLastCommandExecutedResultStr(const QString& Value);
    void SetAttachDetachEvent(TAttachDetachEvent Event) { FAttachDetachEvent = std::move(Event); }
    void SetDataAvailableEvent(TDataReceivedEvent Event) { FDataAvailableEvent = std::move(Event); }
    void SetOpenFailedEvent(TOpenFailedEvent Event) { FOpenFailedEvent = std::move(Event); }
    bool DeviceAttached() const { return FDeviceAttached; }
    // Attaches seen since the driver was made: a restart shows as a change even when it was too
    // quick for anyone to see the module gone.
    int AttachCount() const { return FAttachCount; }
    QString AttachedProductName() const { return ReadProductNameFromDevice(); }
    QString AttachedProductSerialNumber() const { return ReadProductSerialNumberFromDevice(); }
    QString ReadProductNameFromDevice() const;
    QString ReadProductSerialNumberFromDevice() const;
    TKvoUsbDataBuffer& BufferIn() { return FBufferIn; }
    TKvoUsbDataBuffer& BufferOut() { return FBufferOut; }
    bool CommandActive() const { return FCommandActive; }

private:
    friend bool InitCommand(QString& ResultStr, bool CheckAttached);
    friend void EndCommand(bool Result, QString& ResultStr);

    TKvoUsbDataBuffer FBufferIn;
    TKvoUsbDataBuffer FBufferOut;
    TAttachDetachEvent FAttachDetachEvent;
    TDataReceivedEvent FDataAvailableEvent;
    TOpenFailedEvent FOpenFailedEvent;
    bool FCommandTimeout = false;
    QString FLastCommandExecutedResultStr;
    // The answer times of the last answered commands, oldest first.
    std::deque<double> FAnswerTimesMs;
    bool FCommandActive = false;
    bool FLastCommandExecutedResult = false;
    bool FDeviceAttached = false;
    int FAttachCount = 0;
    std::unique_ptr<TKvoUsbDevice> FKorvoUSBDevice;
    QString FAttachedProductName, FAttachedProductSerialNumber;
    TKvoManualResetEvent FCommandFinishedEvent;
    // Expires with the driver, so that a command paused while its driver was destroyed can tell.
    std::shared_ptr<const bool> FAlive = std::make_shared<const bool>(true);
};

extern TKorvoUSBDriver* ActiveDriver;
extern uint32_t CommandDelayMs;

// Cuts a result text to the 255 characters that a result may hold.
QString LimitResultStr(const QString& Text);

// Claims the busy state, then waits CommandDelayMs processing events. A command started meanwhile,
// or during the answer wait, is refused with "!Command busy" at once; a module that leaves during
// the wait fails the command with "!No device attached".
bool InitCommand(QString& ResultStr, bool CheckAttached);
void EndCommand(bool Result, QString& ResultStr);
void DelayCommand();
void KDLL_SetCommandDelay(int32_t DelayMs);
