/*
 * Connects a hidapi device to the GUI thread through two worker loops. The watcher lists the bus
 * at each poll, opens a module and passes the raw handle over; the attach handler wraps it in a
 * shared handle and starts a reader, whose reports travel back the same way. Each hand-over is a
 * call queued to the device object's thread, so that thread must keep processing events while a
 * worker waits. The reader counts its failed reads in a health object that the watcher consults to
 * notice a restarted module. Ending a worker takes a termination request, which also cancels its
 * hand-over, and then a join.
 */
#include "device/KvoUsbDevice.h"

#include "device/KvoWait.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <hidapi.h>

namespace {
// Library strings longer than this are cut.
constexpr int kMaxLibraryStringUnits = 257;
constexpr int kReportSize = 64;
// The reader rechecks its termination request this often while no report comes.
constexpr int kReadSliceMs = 50;
// After a failed read (device gone, not yet noticed by the watcher) the reader
// pauses before it reads again instead of spinning.
constexpr unsigned kReadErrorPauseMs = 10;
} // namespace

QString convertToWideString(const wchar_t* P) {
    QString Result;
    for (int I = 0; I < kMaxLibraryStringUnits && P[I] != 0; ++I)
        Result.append(QChar(static_cast<char16_t>(static_cast<uint32_t>(P[I]) & 0xFFFF)));
    return Result;
}

// Copies each entry's strings before the library's list is freed on return, so the result stays
// valid on its own. Null strings become empty ones.
std::vector<TKvoListedModule> ListModules(uint16_t VID, uint16_t PID) {
    std::vector<TKvoListedModule> Modules;
    const std::unique_ptr<hid_device_info, void (*)(hid_device_info*)> List(hid_enumerate(VID, PID),
                                                                            hid_free_enumeration);
    for (const hid_device_info* Entry = List.get(); Entry; Entry = Entry->next)
        Modules.push_back({QString::fromLocal8Bit(Entry->path ? Entry->path : ""),
                           convertPWideCharToWideString(Entry->product_string),
                           convertPWideCharToWideString(Entry->serial_number)});
    return Modules;
}

QString convertPWideCharToWideString(const wchar_t* P) {
    return P ? convertToWideString(P) : QString();
}

// The closing zero lets data() be passed as a C string; an empty text gives an array holding just
// that zero.
TCWCharArray UnicodeStringToTCWCharNullterminated(const QString& Text) {
    TCWCharArray Result;
    for (char32_t Unit : Text.toUcs4())
        Result.push_back(static_cast<wchar_t>(Unit));
    Result.push_back(0);
    return Result;
}

// A shared_ptr built from a null raw pointer and a deleter still runs the deleter, hence the null
// test inside it.
THidHandle MakeHidHandle(hid_device* Device) {
    return THidHandle(Device, [](hid_device* Handle) {
        if (Handle)
            hid_close(Handle);
    });
}

// ---------------------------------------------------------------------------

TSyncHandOver::TSyncHandOver(QObject* Context) : FState(std::make_shared<TState>()), FContext(Context) {}

// Blocks the calling worker, so it must not be called on the context's own thread, where the
// queued call could not run until the wait ended. True means that Fn was started: when Cancel
// arrives during Fn, the wait ends at once and Run returns true while Fn may still be running.
bool TSyncHandOver::Run(std::function<void()> Fn) {
    struct TCall {
        bool Started = false;
        bool Finished = false;
    };
    auto Shared = FState;
    // State and call record are shared with the queued lambda, because after a cancel Run can
    // return, and this object can go, before Qt gets to the lambda.
    auto Call = std::make_shared<TCall>();
    {
        std::lock_guard<std::mutex> Lock(Shared->Mutex);
        if (Shared->Cancelled)
            return false;
    }
    // If the context object is destroyed first, Qt drops the call; the owner
    // cancels before that happens, which releases the wait below.
    QMetaObject::invokeMethod(
        FContext,
        [Shared, Call, Fn = std::move(Fn)] {
            {
                // Cancel sets its flag under the same mutex, so exactly one order holds: either
                // the cancel came first and Fn never runs, or Started is set and the worker learns
                // of it.
                std::lock_guard<std::mutex> Lock(Shared->Mutex);
                if (Shared->Cancelled) {
                    Call->Finished = true;
                    Shared->Done.notify_all();
                    return;
                }
                Call->Started = true;
            }
            Fn();
            {
                std::lock_guard<std::mutex> Lock(Shared->Mutex);
                Call->Finished = true;
            }
            Shared->Done.notify_all();
        },
        Qt::QueuedConnection);
    // A GUI thread inside kvo::WaitMs sleeps on a condition variable that a posted Qt event does
    // not signal. Waking it makes it process events now instead of after its sleep of up to 20 ms.
    // This has to follow the post, or it could wake, find nothing and sleep again.
    kvo::WakeWaiter();
    std::unique_lock<std::mutex> Lock(Shared->Mutex);
    Shared->Done.wait(Lock, [&] { return Call->Finished || Shared->Cancelled; });
    return Call->Started;
}

// Final for this object: nothing clears the flag, so every later Run returns false without posting
// a call.
void TSyncHandOver::Cancel() {
    {
        std::lock_guard<std::mutex> Lock(FState->Mutex);
        FState->Cancelled = true;
    }
    FState->Done.notify_all();
}

// ---------------------------------------------------------------------------

TKvoThread::TKvoThread(QObject* Context) : FHandOver(Context) {}

TKvoThread::~TKvoThread() {
    // Derived classes stop and join in their own destructors; this is the safety net.
    Terminate();
    WaitFor();
}

// To be called as the last step of a derived constructor, since the new thread calls the virtual
// Execute and uses the derived members at once. FFinished is set after Execute has returned, so
// joining a finished worker hardly waits.
void TKvoThread::Start() {
    FThread = std::thread([this] {
        Execute();
        FFinished = true;
    });
}

void TKvoThread::Terminate() {
    {
        // The flag is atomic, yet it is set under the sleep mutex. Otherwise it could change
        // between SleepMs testing it and going to sleep; the notify would be missed and the worker
        // would sleep out its whole period.
        std::lock_guard<std::mutex> Lock(FSleepMutex);
        FTerminated = true;
    }
    FSleepWake.notify_all();
    FHandOver.Cancel();
}

// Does nothing for a thread that was never started or is already joined, so destructors may call
// it repeatedly. A thread cannot join itself, hence the id test.
void TKvoThread::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

// Returns early on a termination request, and at once when one was made before. The predicate also
// keeps a spurious wake-up from shortening the sleep.
void TKvoThread::SleepMs(unsigned Ms) {
    std::unique_lock<std::mutex> Lock(FSleepMutex);
    FSleepWake.wait_for(Lock, std::chrono::milliseconds(Ms), [this] { return FTerminated.load(); });
}

// ---------------------------------------------------------------------------

TAttachDetachThread::TAttachDetachThread(QObject* Context, uint16_t VID, uint16_t PID,
                                         const QString& SerialNumber,
                                         TKvoUsbAttachDetachCallback CallBackProc, uint32_t PollTimeout,
                                         TKvoUsbOpenFailedCallback OpenFailedProc, TKvoUsbClaim Claim)
    : TKvoThread(Context), FCallBack(std::move(CallBackProc)), FOpenFailedCallBack(std::move(OpenFailedProc)),
      FClaim(std::move(Claim)), FPollTimeout(PollTimeout), FVID(VID), FPID(PID), FSerialNumber(SerialNumber) {
    Start();
}

// Joins here because Execute uses this class's members; by the time the base destructor runs they
// are already destroyed.
TAttachDetachThread::~TAttachDetachThread() {
    Terminate();
    WaitFor();
}

void TAttachDetachThread::Execute() {
    const TCWCharArray Serial = UnicodeStringToTCWCharNullterminated(FSerialNumber);
    while (!Terminated()) {
        if (FCallBack)
            Poll(Serial);
        SleepMs(FPollTimeout);
    }
}

// Runs on the GUI thread while the watcher owns the other fields, so the health pointer is the one
// field here that needs the lock.
void TAttachDetachThread::WatchLink(std::shared_ptr<const TKvoLinkHealth> Health) {
    std::lock_guard<std::mutex> Lock(FLinkMutex);
    FLinkHealth = std::move(Health);
}

// One round: first decide whether the connected module is gone, then try to open one if none is
// connected. Both can happen in the same round, so a restarted module is reported as detached and
// attached again without waiting for the next poll.
void TAttachDetachThread::Poll(const TCWCharArray& Serial) {
    // Freed after the poll, also when a hand-over throws; the strings handed over live in it.
    const std::unique_ptr<hid_device_info, void (*)(hid_device_info*)> List(hid_enumerate(FVID, FPID),
                                                                            hid_free_enumeration);
    // A module that restarted between two polls is listed again, but not behind our handle: it is
    // reported gone, and then opened anew like any module that arrives.
    if (FDeviceConnected && (!List || ConnectedDeviceReplaced(List.get())))
        ReportDetach();
    // An empty bus ends the series of failed opens: a module plugged in later gets the full notice
    // time again, and may be reported again.
    if (!List) {
        FFailedOpenPolls = 0;
        FOpenFailedReported = false;
        return;
    }
    if (FDeviceConnected)
        return;
    if (FClaim) {
        const hid_device_info* Opened = nullptr;
        if (hid_device* Device = OpenClaimed(List.get(), Opened)) {
            Connect(Device, *Opened);
            return;
        }
        if (!Terminated())
            CountFailedOpen(*List);
        return;
    }
    // A filter of fewer than two characters matches any serial number.
    const wchar_t* SerialFilter = FSerialNumber.size() >= 2 ? Serial.data() : nullptr;
    for (hid_device_info* Entry = List.get(); Entry && !Terminated(); Entry = Entry->next) {
        if (hid_device* Device = hid_open(FVID, FPID, SerialFilter)) {
            Connect(Device, *Entry);
            return;
        }
    }
    if (!Terminated())
        CountFailedOpen(*List);
}

// The claim is asked last, after the filter and the path test, so it is taken just for a module
// that is opened next. With the filter "A1" and listed serials "B2" and "A1", the first is skipped
// without a claim. Each granted claim is either kept with the returned handle or offered back
// through Unclaim. Opened is set on success alone and points into List, which the caller must keep
// alive.
hid_device* TAttachDetachThread::OpenClaimed(const hid_device_info* List, const hid_device_info*& Opened) {
    const bool Filtered = FSerialNumber.size() >= 2;
    for (const hid_device_info* Entry = List; Entry && !Terminated(); Entry = Entry->next) {
        const QString Serial = convertPWideCharToWideString(Entry->serial_number);
        if ((Filtered && Serial != FSerialNumber) || !Entry->path || !FClaim.Claim(Serial))
            continue;
        // By its path: the module the claim was granted for, not another of the same serial number.
        if (hid_device* Device = hid_open_path(Entry->path)) {
            Opened = Entry;
            return Device;
        }
        // A module that cannot be opened here may be one that another program can open.
        if (FClaim.Unclaim)
            FClaim.Unclaim(Serial);
    }
    return nullptr;
}

// Records what was opened, then offers the handle to the GUI thread. Ownership passes with the
// hand-over: once the callback has started, the handle is no longer closed by the watcher.
void TAttachDetachThread::Connect(hid_device* Device, const hid_device_info& Entry) {
    FFailedOpenPolls = 0;
    FOpenFailedReported = false;
    FDeviceConnected = true;
    FHidDevice = Device;
#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 13, 0)
    // The open is by ids and serial, so the library knows best which entry it opened.
    const hid_device_info* Opened = hid_get_device_info(Device);
#else
    const hid_device_info* Opened = nullptr;
#endif
    const hid_device_info& Listed = Opened ? *Opened : Entry;
    // Path and serial are copied because later polls compare them with fresh lists, after this one
    // has been freed. A missing serial is stored as empty, the form ConnectedDeviceReplaced uses
    // for its comparison.
    FConnectedPath = Listed.path ? Listed.path : "";
    FConnectedSerial = Listed.serial_number ? Listed.serial_number : L"";
    {
        // The reader of this handle starts in the hand-over, which tells us its health.
        std::lock_guard<std::mutex> Lock(FLinkMutex);
        // Must come before the hand-over: the attach handler calls WatchLink, and a reset
        // afterwards would throw away the new reader's health. The lock is released before Run,
        // since WatchLink takes it on the GUI thread while this thread waits.
        FLinkHealth.reset();
    }
    const bool Taken = FHandOver.Run([CallBack = FCallBack, Device, Manufacturer = Entry.manufacturer_string,
                                      Product = Entry.product_string, SerialNumber = Entry.serial_number] {
        CallBack(Device, ueAttach, Manufacturer, Product, SerialNumber);
    });
    if (!Taken) {
        // Shutting down before the GUI thread saw the attach: nobody else owns the handle.
        hid_close(Device);
        FHidDevice = nullptr;
        FDeviceConnected = false;
    }
}

// Does not close the handle, because the device object and possibly a reader still share it.
// Clearing the connected flag lets the same poll go on to open a module.
void TAttachDetachThread::ReportDetach() {
    FDeviceConnected = false;
    FHandOver.Run([CallBack = FCallBack, Device = FHidDevice] {
        CallBack(Device, ueDetach, nullptr, nullptr, nullptr);
    });
    // The handle now belongs to the wrapper.
    FHidDevice = nullptr;
    std::lock_guard<std::mutex> Lock(FLinkMutex);
    FLinkHealth.reset();
}

// Tells a restarted module from one that is still there. If the module was opened at path P2 with
// serial S and the list now shows S at P3 alone, it was replaced. If S is still listed at P2, the
// reader's health decides, and two failed reads in a row count as lost. No health object yet means
// not lost.
bool TAttachDetachThread::ConnectedDeviceReplaced(const hid_device_info* List) {
    bool PathListed = false;
    bool IdentityListed = false;
    for (const hid_device_info* Entry = List; Entry; Entry = Entry->next) {
        PathListed = PathListed || (Entry->path && FConnectedPath == Entry->path);
        IdentityListed =
            IdentityListed || FConnectedSerial == (Entry->serial_number ? Entry->serial_number : L"");
    }
    // Our module is gone and another one of the same ids stays: that alone raises no detach.
    if (!IdentityListed)
        return false;
    // A new node for the same module (hidraw), or the same path behind a handle that no longer reads
    // (a path that names the port).
    if (!PathListed)
        return true;
    std::lock_guard<std::mutex> Lock(FLinkMutex);
    return FLinkHealth && FLinkHealth->Lost();
}

// Counts failed polls rather than time, rounding the notice time up to whole periods. At 700 ms
// the sum is (3000 + 699) / 700 = 5 polls; at 5000 ms it is 1. A period of 0 is taken as 1, which
// avoids a division by zero, and the outer maximum covers a period so large that the sum wraps and
// the quotient becomes 0.
void TAttachDetachThread::CountFailedOpen(const hid_device_info& Entry) {
    if (FOpenFailedReported || !FOpenFailedCallBack)
        return;
    const unsigned Period = std::max<unsigned>(FPollTimeout, 1);
    const unsigned Needed = std::max<unsigned>((OpenFailedNoticeMs + Period - 1) / Period, 1);
    if (++FFailedOpenPolls < Needed)
        return;
    // Keeps later polls quiet until Connect or an empty bus clears the flag.
    FOpenFailedReported = true;
    // The strings live in the list, which outlives the hand-over.
    FHandOver.Run([CallBack = FOpenFailedCallBack, Path = Entry.path, Product = Entry.product_string,
                   Serial = Entry.serial_number] { CallBack(Path, Product, Serial); });
}

// ---------------------------------------------------------------------------

TIncomingDataThread::TIncomingDataThread(QObject* Context, THidHandle HidDevice, uint16_t VID, uint16_t PID,
                                         const QString& SerialNumber,
                                         TKvoUsbIncomingDataCallback CallBackProc,
                                         std::shared_ptr<TKvoLinkHealth> Health)
    : TKvoThread(Context), FCallBack(std::move(CallBackProc)), FVID(VID), FPID(PID),
      FSerialNumber(SerialNumber), FHidDevice(std::move(HidDevice)),
      FHealth(Health ? std::move(Health) : std::make_shared<TKvoLinkHealth>()) {
    Start();
}

TIncomingDataThread::~TIncomingDataThread() {
    Terminate();
    WaitFor();
}

// Reads in short slices so that a termination request is noticed within about one slice. The next
// read waits until the GUI thread has handled the last report, which keeps the reports in order.
void TIncomingDataThread::Execute() {
    FDataInBuffer.assign(kReportSize, 0);
    while (!Terminated()) {
        if (!FCallBack) {
            Terminate();
            break;
        }
        FBytesRead = hid_read_timeout(FHidDevice.get(), FDataInBuffer.data(), kReportSize, kReadSliceMs);
        // Checked again because the request may have come during the read; a report that arrived
        // with it is dropped.
        if (Terminated())
            break;
        if (FBytesRead < 0) {
            FHealth->ReadFailed();
            SleepMs(kReadErrorPauseMs);
            continue;
        }
        // A timeout returns 0 and counts as a success too: an idle module sends nothing, but its
        // handle still answers. So just an unbroken run of errors marks the link as lost.
        FHealth->ReadSucceeded();
        // The lambda carries its own copy of the buffer, since after a cancel it may stay queued
        // while this thread ends and its members go. The copy has the full kReportSize bytes
        // whatever length was read.
        if (FBytesRead > 0)
            FHandOver.Run([CallBack = FCallBack, Data = FDataInBuffer] { CallBack(Data); });
    }
    // Let go of the handle here: the wrapper may already have dropped it.
    FHidDevice.reset();
}

// ---------------------------------------------------------------------------

TKvoUsbDevice::TKvoUsbDevice(QObject* AOwner) : QObject(AOwner) {}

// The workers' callbacks capture this object, so they are joined before any member goes. A call
// still queued then finds its hand-over cancelled and returns without touching the device.
TKvoUsbDevice::~TKvoUsbDevice() {
    StopThreads();
    CloseHid();
}

void TKvoUsbDevice::StopThreads() {
    // Ask everybody first, then join: a worker waiting in a hand-over is released by Terminate.
    if (FAttachDetachThread)
        FAttachDetachThread->Terminate();
    if (FIncomingDataThread)
        FIncomingDataThread->Terminate();
    // Each reset joins its thread. Retired readers were told to end when they were retired, so
    // clearing the list just waits for them.
    FAttachDetachThread.reset();
    FIncomingDataThread.reset();
    FRetiredReaders.clear();
}

// Erasing a reader joins it, so those still running are left for a later attach or StopThreads
// instead of holding up the GUI thread.
void TKvoUsbDevice::ReapFinishedReaders() {
    for (auto It = FRetiredReaders.begin(); It != FRetiredReaders.end();) {
        if ((*It)->Finished())
            It = FRetiredReaders.erase(It);
        else
            ++It;
    }
}

// May be called again to change the ids or the callback: the old workers are joined before the new
// watcher exists. The claim is copied into the watcher here, so a later SetClaim has no effect
// until the next Listen.
void TKvoUsbDevice::Listen(uint16_t VID, uint16_t PID, const QString& Serial, TKvoUsbCallback UserCallBack,
                           uint32_t Polltimer) {
    FVID = VID;
    FPID = PID;
    FSerialNumber = Serial;
    StopThreads();
    FUserCallBack = std::move(UserCallBack);
    // The watcher starts polling inside its constructor, but its events are queued calls, so on
    // the GUI thread they are handled after this assignment is complete.
    FAttachDetachThread = std::make_unique<TAttachDetachThread>(
        this, VID, PID, Serial,
        [this](hid_device* Device, TKvoUsbEvent Event, const wchar_t* PManufacturer, const wchar_t* PProduct,
               const wchar_t* PSerial) {
            SystemAttachDetachCallBack(Device, Event, PManufacturer, PProduct, PSerial);
        },
        Polltimer,
        [this](const char* PPath, const wchar_t* PProduct, const wchar_t* PSerial) {
            SystemOpenFailedCallBack(PPath, PProduct, PSerial);
        },
        FClaim);
    FIncomingDataThread.reset();
}

void TKvoUsbDevice::SystemAttachDetachCallBack(hid_device* Device, TKvoUsbEvent UsbEvent,
                                               const wchar_t* PManufacturerString,
                                               const wchar_t* PProductString, const wchar_t* PSerialNumber) {
    if (UsbEvent == ueAttach) {
        // A replaced reader is told to end and set aside, not joined, because it may sit in a read
        // for up to a slice. Its own share of the old handle keeps that handle open until it
        // leaves the loop.
        if (FIncomingDataThread) {
            FIncomingDataThread->Terminate();
            FRetiredReaders.push_back(std::move(FIncomingDataThread));
        }
        ReapFinishedReaders();
        // An earlier handle is closed once its reader has let go of it too.
        FHidDevice = MakeHidHandle(Device);
        auto Health = std::make_shared<TKvoLinkHealth>();
        FIncomingDataThread = std::make_unique<TIncomingDataThread>(
            this, FHidDevice, FVID, FPID, FSerialNumber,
            [this](const TKvoUsbDataBuffer& Data) { SystemDataAvailableCallBack(Data); }, Health);
        if (FAttachDetachThread)
            FAttachDetachThread->WatchLink(std::move(Health));
        // The raw strings belong to the watcher's list and are copied here. The user is told last,
        // so the getters and the handle are already those of the new module inside the callback.
        FManufacturerString = convertPWideCharToWideString(PManufacturerString);
        FProductString = convertPWideCharToWideString(PProductString);
        FSerialNumberString = convertPWideCharToWideString(PSerialNumber);
        if (FUserCallBack)
            FUserCallBack(this, ueAttach, TKvoUsbDataBuffer());
    } else if (UsbEvent == ueDetach) {
        // The handle stays ours until a later attach, CloseHid or the destructor.
        FManufacturerString.clear();
        FProductString.clear();
        FSerialNumberString.clear();
        // The user is told after this, with the strings already cleared; whoever needs the serial
        // number of the lost module must have kept it from the attach.
        if (FIncomingDataThread) {
            FIncomingDataThread->Terminate();
            FRetiredReaders.push_back(std::move(FIncomingDataThread));
        }
        if (FUserCallBack)
            FUserCallBack(this, ueDetach, TKvoUsbDataBuffer());
    }
}

void TKvoUsbDevice::SystemDataAvailableCallBack(const TKvoUsbDataBuffer& Data) {
    if (FUserCallBack)
        FUserCallBack(this, ueDataAvailable, Data);
}

// Stores copies before raising the event, so that the callback, which gets an empty data buffer,
// can fetch the details with GetUnopenedDevice.
void TKvoUsbDevice::SystemOpenFailedCallBack(const char* PPath, const wchar_t* PProductString,
                                             const wchar_t* PSerialNumber) {
    FUnopenedDevice.Path = PPath ? QString::fromLocal8Bit(PPath) : QString();
    FUnopenedDevice.ProductString = convertPWideCharToWideString(PProductString);
    FUnopenedDevice.SerialNumberString = convertPWideCharToWideString(PSerialNumber);
    if (FUserCallBack)
        FUserCallBack(this, ueOpenFailed, TKvoUsbDataBuffer());
}

// Opens directly, without starting a reader or raising an event. The previous handle is given up
// first, so after a failed open there is none. An empty serial matches any module, while a single
// character is already a filter here, unlike in the watcher.
bool TKvoUsbDevice::Open(uint16_t VID, uint16_t PID, const QString& Serial) {
    CloseHid();
    const TCWCharArray WideSerial = UnicodeStringToTCWCharNullterminated(Serial);
    hid_device* Device = hid_open(VID, PID, Serial.isEmpty() ? nullptr : WideSerial.data());
    if (Device)
        FHidDevice = MakeHidHandle(Device);
    return Device != nullptr;
}

// Converts with the same local 8-bit encoding that ListModules used, so a path from that list can
// be passed back in.
bool TKvoUsbDevice::OpenPath(const QString& Path) {
    CloseHid();
    hid_device* Device = hid_open_path(Path.toLocal8Bit().constData());
    if (Device)
        FHidDevice = MakeHidHandle(Device);
    return Device != nullptr;
}

// Drops this object's share alone; the library handle is closed when a reader that still uses it
// lets go as well.
void TKvoUsbDevice::CloseHid() {
    FHidDevice.reset();
}

// Guards the transfer methods against running past the buffer: with 64 bytes in Data, a Length of
// 64 passes and 65 gives null. The callers turn null into -1, the value hidapi uses for a failed
// transfer, so the two cases look alike to their user.
hid_device* TKvoUsbDevice::HandleFor(const TKvoUsbDataBuffer& Data, int32_t Length) const {
    if (!FHidDevice || Length < 0 || static_cast<size_t>(Length) > Data.size())
        return nullptr;
    return FHidDevice.get();
}

int32_t TKvoUsbDevice::Write(const TKvoUsbDataBuffer& Data, int32_t Length) {
    hid_device* Handle = HandleFor(Data, Length);
    return Handle ? hid_write(Handle, Data.data(), static_cast<size_t>(Length)) : -1;
}

// Fills the existing elements and never resizes Data, so the caller sizes it to at least Length
// beforehand and takes the received count from the result. The same holds for ReadTimeout and
// GetFeatureReport.
int32_t TKvoUsbDevice::Read(TKvoUsbDataBuffer& Data, int32_t Length) {
    hid_device* Handle = HandleFor(Data, Length);
    return Handle ? hid_read(Handle, Data.data(), static_cast<size_t>(Length)) : -1;
}

int32_t TKvoUsbDevice::ReadTimeout(TKvoUsbDataBuffer& Data, int32_t Length, int32_t Millis) {
    hid_device* Handle = HandleFor(Data, Length);
    return Handle ? hid_read_timeout(Handle, Data.data(), static_cast<size_t>(Length), Millis) : -1;
}

int32_t TKvoUsbDevice::SetNonBlocking(int32_t NonBlock) {
    return FHidDevice ? hid_set_nonblocking(FHidDevice.get(), NonBlock) : -1;
}

int32_t TKvoUsbDevice::SendFeatureReport(const TKvoUsbDataBuffer& Data, int32_t Length) {
    hid_device* Handle = HandleFor(Data, Length);
    return Handle ? hid_send_feature_report(Handle, Data.data(), static_cast<size_t>(Length)) : -1;
}

int32_t TKvoUsbDevice::GetFeatureReport(TKvoUsbDataBuffer& Data, int32_t Length) {
    hid_device* Handle = HandleFor(Data, Length);
    return Handle ? hid_get_feature_report(Handle, Data.data(), static_cast<size_t>(Length)) : -1;
}

QString TKvoUsbDevice::GetIndexedString(int32_t Index) {
    // Zero-filled and one unit longer than the length passed to the library, so the text is
    // terminated in every case.
    wchar_t Buffer[256] = {};
    if (!FHidDevice || hid_get_indexed_string(FHidDevice.get(), Index, Buffer, 255) < 0)
        return QString();
    return convertToWideString(Buffer);
}

// Hands the library's list to the caller, who must release it with hid_free_enumeration;
// ListModules gives copies instead.
PHidDeviceInfo TKvoUsbDevice::Enumerate(uint16_t VID, uint16_t PID) {
    return hid_enumerate(VID, PID);
}
