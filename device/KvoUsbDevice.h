// The USB HID link: one hidapi device handle, a watcher thread that finds and
// opens the module and a reader thread that receives its input reports. Every
// event reaches the user's callback on the GUI thread through a synchronous
// hand-over: the worker waits until the GUI thread has handled it. A module that
// restarts between two polls is told by its new path or by its handle's failed
// reads, and reported as a detach followed by an attach.
#pragma once

#include "device/KvoBuffers.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct hid_device_;
typedef struct hid_device_ hid_device;
struct hid_device_info;

// ueOpenFailed: a module has been on the bus for a while but cannot be opened (no permission on
// its device file, or another program holds it); raised once until it opens or leaves the bus.
enum TKvoUsbEvent { ueAttach = 0, ueDetach = 1, ueDataAvailable = 2, ueOpenFailed = 3 };

class TKvoUsbDevice;
using TKvoUsbCallback =
    std::function<void(TKvoUsbDevice* Sender, TKvoUsbEvent UsbEvent, const TKvoUsbDataBuffer& DataBuffer)>;
// The workers call these on the GUI thread, through their hand-over.
using TKvoUsbAttachDetachCallback =
    std::function<void(hid_device* Device, TKvoUsbEvent UsbEvent, const wchar_t* PManufacturerString,
                       const wchar_t* PProductString, const wchar_t* PSerialNumber)>;
using TKvoUsbIncomingDataCallback = std::function<void(const TKvoUsbDataBuffer& Data)>;
using TKvoUsbOpenFailedCallback =
    std::function<void(const char* PPath, const wchar_t* PProductString, const wchar_t* PSerialNumber)>;
// Who may drive which module, asked by the watcher on its own thread. Claim comes before it opens a
// module with this serial number: false leaves the module to whoever holds it, and the watcher tries
// the next one. Unclaim follows when a module it was granted could not be opened after all.
struct TKvoUsbClaim {
    std::function<bool(const QString& SerialNumber)> Claim;
    std::function<void(const QString& SerialNumber)> Unclaim;
    explicit operator bool() const { return bool(Claim); }
};
using THidDeviceInfo = hid_device_info;
using PHidDeviceInfo = hid_device_info*;
using TCWCharArray = std::vector<wchar_t>;

// The device that enumerates but cannot be opened, as the last ueOpenFailed reported it.
struct TKvoUnopenedDevice {
    QString Path;
    QString ProductString;
    QString SerialNumberString;
};

// A module as the bus lists it, without opening it.
struct TKvoListedModule {
    QString Path;
    QString ProductString;
    QString SerialNumberString;
};
// Every device of these ids on the bus, in the library's order.
std::vector<TKvoListedModule> ListModules(uint16_t VID, uint16_t PID);

QString convertPWideCharToWideString(const wchar_t* P);
QString convertToWideString(const wchar_t* P);
TCWCharArray UnicodeStringToTCWCharNullterminated(const QString& Text);

// An open hidapi handle, closed when its last user lets go of it, so the reader
// never reads from a closed handle.
using THidHandle = std::shared_ptr<hid_device>;
THidHandle MakeHidHandle(hid_device* Device);

// How reads on one opened handle fare, shared by its reader and the watcher. A handle whose reads
// keep failing has lost its device, even when a device of the same identity is listed again: a
// module that restarts between two polls comes back as a new device behind a dead handle.
class TKvoLinkHealth {
public:
    void ReadFailed() { ++FFailedReads; }
    void ReadSucceeded() { FFailedReads = 0; }
    // One failure may be an interrupted call; a dead handle fails every time.
    bool Lost() const { return FFailedReads >= 2; }

private:
    std::atomic<unsigned> FFailedReads{0};
};

// Runs functions on the GUI thread on behalf of one worker and waits for them.
// Cancelling releases the worker at once, so a GUI thread that wants the worker
// to end never waits for a hand-over that it would have to run itself.
class TSyncHandOver {
public:
    explicit TSyncHandOver(QObject* Context);
    // Returns whether `Fn` was started on the GUI thread.
    bool Run(std::function<void()> Fn);
    void Cancel();

private:
    struct TState {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Cancelled = false;
    };
    std::shared_ptr<TState> FState;
    QObject* FContext;
};

// Common ground of the two workers: a termination request and an interruptible sleep.
class TKvoThread {
public:
    explicit TKvoThread(QObject* Context);
    virtual ~TKvoThread();
    TKvoThread(const TKvoThread&) = delete;
    TKvoThread& operator=(const TKvoThread&) = delete;

    // Asks the loop to end and releases a hand-over that is waiting.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    bool Finished() const { return FFinished; }
    void WaitFor();

protected:
    void Start();
    virtual void Execute() = 0;
    void SleepMs(unsigned Ms);
    TSyncHandOver FHandOver;

private:
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::mutex FSleepMutex;
    std::condition_variable FSleepWake;
    std::thread FThread;
};

class TAttachDetachThread : public TKvoThread {
public:
    TAttachDetachThread(QObject* Context, uint16_t VID, uint16_t PID, const QString& SerialNumber,
                        TKvoUsbAttachDetachCallback CallBackProc, uint32_t PollTimeout,
                        TKvoUsbOpenFailedCallback OpenFailedProc = nullptr, TKvoUsbClaim Claim = {});
    ~TAttachDetachThread() override;

    // How long a module may enumerate without opening before ueOpenFailed is raised.
    static constexpr unsigned OpenFailedNoticeMs = 3000;

    // Called from the attach hand-over: how the reader of the handed-over handle fares.
    void WatchLink(std::shared_ptr<const TKvoLinkHealth> Health);

protected:
    void Execute() override;

private:
    void Poll(const TCWCharArray& Serial);
    // With a claim: the first listed module that the filter matches and the claim grants, opened
    // by its path; null when there is none.
    hid_device* OpenClaimed(const hid_device_info* List, const hid_device_info*& Opened);
    void Connect(hid_device* Device, const hid_device_info& Entry);
    void ReportDetach();
    bool ConnectedDeviceReplaced(const hid_device_info* List);
    void CountFailedOpen(const hid_device_info& Entry);
    TKvoUsbAttachDetachCallback FCallBack;
    TKvoUsbOpenFailedCallback FOpenFailedCallBack;
    TKvoUsbClaim FClaim;
    unsigned FFailedOpenPolls = 0;
    bool FOpenFailedReported = false;
    uint32_t FPollTimeout;
    bool FDeviceConnected = false;
    uint16_t FVID, FPID;
    QString FSerialNumber;
    hid_device* FHidDevice = nullptr;
    // What the connected device was listed as when it was opened.
    std::string FConnectedPath;
    std::wstring FConnectedSerial;
    std::mutex FLinkMutex;
    std::shared_ptr<const TKvoLinkHealth> FLinkHealth;
};

class TIncomingDataThread : public TKvoThread {
public:
    TIncomingDataThread(QObject* Context, THidHandle HidDevice, uint16_t VID, uint16_t PID,
                        const QString& SerialNumber, TKvoUsbIncomingDataCallback CallBackProc,
                        std::shared_ptr<TKvoLinkHealth> Health = nullptr);
    ~TIncomingDataThread() override;

protected:
    void Execute() override;

private:
    TKvoUsbIncomingDataCallback FCallBack;
    // Kept with the reader for whoever inspects it; the read loop needs only the handle.
    [[maybe_unused]] uint16_t FVID, FPID;
    QString FSerialNumber;
    THidHandle FHidDevice;
    TKvoUsbDataBuffer FDataInBuffer;
    int32_t FBytesRead = 0;
    std::shared_ptr<TKvoLinkHealth> FHealth;
};

class TKvoUsbDevice : public QObject {
    Q_OBJECT
public:
    explicit TKvoUsbDevice(QObject* AOwner = nullptr);
    ~TKvoUsbDevice() override;

    void Listen(uint16_t VID, uint16_t PID, const QString& Serial, TKvoUsbCallback UserCallBack,
                uint32_t Polltimer);
    // Set before Listen: the watcher opens only the modules that Claim grants.
    void SetClaim(TKvoUsbClaim Claim) { FClaim = std::move(Claim); }
    bool Open(uint16_t VID, uint16_t PID, const QString& Serial);
    bool OpenPath(const QString& Path);
    void CloseHid();
    int32_t Write(const TKvoUsbDataBuffer& Data, int32_t Length);
    int32_t Read(TKvoUsbDataBuffer& Data, int32_t Length);
    int32_t ReadTimeout(TKvoUsbDataBuffer& Data, int32_t Length, int32_t Millis);
    int32_t SetNonBlocking(int32_t NonBlock);
    int32_t SendFeatureReport(const TKvoUsbDataBuffer& Data, int32_t Length);
    int32_t GetFeatureReport(TKvoUsbDataBuffer& Data, int32_t Length);
    QString GetManufacturerString() const { return FManufacturerString; }
    QString GetProductString() const { return FProductString; }
    QString GetSerialNumberString() const { return FSerialNumberString; }
    QString GetIndexedString(int32_t Index);
    const TKvoUnopenedDevice& GetUnopenedDevice() const { return FUnopenedDevice; }
    static PHidDeviceInfo Enumerate(uint16_t VID, uint16_t PID);

    void SystemAttachDetachCallBack(hid_device* Device, TKvoUsbEvent UsbEvent,
                                    const wchar_t* PManufacturerString, const wchar_t* PProductString,
                                    const wchar_t* PSerialNumber);
    void SystemDataAvailableCallBack(const TKvoUsbDataBuffer& Data);
    void SystemOpenFailedCallBack(const char* PPath, const wchar_t* PProductString,
                                  const wchar_t* PSerialNumber);

private:
    void StopThreads();
    void ReapFinishedReaders();
    // The open handle, when the first Length bytes of Data may be handed to it; null otherwise.
    hid_device* HandleFor(const TKvoUsbDataBuffer& Data, int32_t Length) const;

    THidHandle FHidDevice;
    std::unique_ptr<TAttachDetachThread> FAttachDetachThread;
    std::unique_ptr<TIncomingDataThread> FIncomingDataThread;
    // Readers told to end at a detach; they finish on their own and are joined later.
    std::vector<std::unique_ptr<TIncomingDataThread>> FRetiredReaders;
    TKvoUsbCallback FUserCallBack;
    TKvoUsbClaim FClaim;
    uint16_t FVID = 0, FPID = 0;
    QString FSerialNumber;
    QString FProductString, FSerialNumberString, FManufacturerString;
    TKvoUnopenedDevice FUnopenedDevice;
};
