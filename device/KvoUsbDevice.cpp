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
    QString result;
    for (int i = 0; i < kMaxLibraryStringUnits && P[i] != 0; ++i)
        result.append(QChar(static_cast<char16_t>(static_cast<uint32_t>(P[i]) & 0xFFFF)));
    return result;
}

QString convertPWideCharToWideString(const wchar_t* P) {
    return P ? convertToWideString(P) : QString();
}

TCWCharArray UnicodeStringToTCWCharNullterminated(const QString& Text) {
    TCWCharArray result;
    for (char32_t c : Text.toUcs4())
        result.push_back(static_cast<wchar_t>(c));
    result.push_back(0);
    return result;
}

THidHandle MakeHidHandle(hid_device* device) {
    return THidHandle(device, [](hid_device* d) {
        if (d)
            hid_close(d);
    });
}

// ---------------------------------------------------------------------------

TSyncHandOver::TSyncHandOver(QObject* context) : FState(std::make_shared<State>()), FContext(context) {}

bool TSyncHandOver::Run(std::function<void()> fn) {
    struct Call {
        bool Started = false;
        bool Finished = false;
    };
    auto state = FState;
    auto call = std::make_shared<Call>();
    {
        std::lock_guard<std::mutex> lock(state->Mutex);
        if (state->Cancelled)
            return false;
    }
    // If the context object is destroyed first, Qt drops the call; the owner
    // cancels before that happens, which releases the wait below.
    QMetaObject::invokeMethod(
        FContext,
        [state, call, fn = std::move(fn)] {
            {
                std::lock_guard<std::mutex> lock(state->Mutex);
                if (state->Cancelled) {
                    call->Finished = true;
                    state->Done.notify_all();
                    return;
                }
                call->Started = true;
            }
            fn();
            {
                std::lock_guard<std::mutex> lock(state->Mutex);
                call->Finished = true;
            }
            state->Done.notify_all();
        },
        Qt::QueuedConnection);
    kvo::WakeWaiter();
    std::unique_lock<std::mutex> lock(state->Mutex);
    state->Done.wait(lock, [&] { return call->Finished || state->Cancelled; });
    return call->Started;
}

void TSyncHandOver::Cancel() {
    {
        std::lock_guard<std::mutex> lock(FState->Mutex);
        FState->Cancelled = true;
    }
    FState->Done.notify_all();
}

// ---------------------------------------------------------------------------

TKvoThread::TKvoThread(QObject* context) : FHandOver(context) {}

TKvoThread::~TKvoThread() {
    // Derived classes stop and join in their own destructors; this is the safety net.
    Terminate();
    WaitFor();
}

void TKvoThread::Start() {
    FThread = std::thread([this] {
        Execute();
        FFinished = true;
    });
}

void TKvoThread::Terminate() {
    {
        std::lock_guard<std::mutex> lock(FSleepMutex);
        FTerminated = true;
    }
    FSleepWake.notify_all();
    FHandOver.Cancel();
}

void TKvoThread::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TKvoThread::SleepMs(unsigned ms) {
    std::unique_lock<std::mutex> lock(FSleepMutex);
    FSleepWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FTerminated.load(); });
}

// ---------------------------------------------------------------------------

TAttachDetachThread::TAttachDetachThread(QObject* context, uint16_t aVID, uint16_t aPID,
                                         const QString& aSerialNumber,
                                         TKvoUsbAttachDetachCallback aCallBackProc, uint32_t aPollTimeout,
                                         TKvoUsbOpenFailedCallback aOpenFailedProc)
    : TKvoThread(context), FCallBack(std::move(aCallBackProc)),
      FOpenFailedCallBack(std::move(aOpenFailedProc)), FPollTimeout(aPollTimeout), FVID(aVID), FPID(aPID),
      FSerialNumber(aSerialNumber) {
    Start();
}

TAttachDetachThread::~TAttachDetachThread() {
    Terminate();
    WaitFor();
}

void TAttachDetachThread::Execute() {
    const TCWCharArray serial = UnicodeStringToTCWCharNullterminated(FSerialNumber);
    while (!Terminated()) {
        if (FCallBack)
            Poll(serial);
        SleepMs(FPollTimeout);
    }
}

void TAttachDetachThread::WatchLink(std::shared_ptr<const TKvoLinkHealth> health) {
    std::lock_guard<std::mutex> lock(FLinkMutex);
    FLinkHealth = std::move(health);
}

void TAttachDetachThread::Poll(const TCWCharArray& serial) {
    // Freed after the poll, also when a hand-over throws; the strings handed over live in it.
    const std::unique_ptr<hid_device_info, void (*)(hid_device_info*)> list(hid_enumerate(FVID, FPID),
                                                                            hid_free_enumeration);
    // A module that restarted between two polls is listed again, but not behind our handle: it is
    // reported gone, and then opened anew like any module that arrives.
    if (FDeviceConnected && (!list || ConnectedDeviceReplaced(list.get())))
        ReportDetach();
    if (!list) {
        FFailedOpenPolls = 0;
        FOpenFailedReported = false;
        return;
    }
    if (FDeviceConnected)
        return;
    // A filter of fewer than two characters matches any serial number.
    const wchar_t* serialFilter = FSerialNumber.size() >= 2 ? serial.data() : nullptr;
    for (hid_device_info* entry = list.get(); entry && !Terminated(); entry = entry->next) {
        if (hid_device* device = hid_open(FVID, FPID, serialFilter)) {
            Connect(device, *entry);
            return;
        }
    }
    if (!Terminated())
        CountFailedOpen(*list);
}

void TAttachDetachThread::Connect(hid_device* device, const hid_device_info& entry) {
    FFailedOpenPolls = 0;
    FOpenFailedReported = false;
    FDeviceConnected = true;
    FHidDevice = device;
#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 13, 0)
    // The open is by ids and serial, so the library knows best which entry it opened.
    const hid_device_info* opened = hid_get_device_info(device);
#else
    const hid_device_info* opened = nullptr;
#endif
    const hid_device_info& listed = opened ? *opened : entry;
    FConnectedPath = listed.path ? listed.path : "";
    FConnectedSerial = listed.serial_number ? listed.serial_number : L"";
    {
        // The reader of this handle starts in the hand-over, which tells us its health.
        std::lock_guard<std::mutex> lock(FLinkMutex);
        FLinkHealth.reset();
    }
    const bool taken =
        FHandOver.Run([cb = FCallBack, device, m = entry.manufacturer_string, p = entry.product_string,
                       s = entry.serial_number] { cb(device, ueAttach, m, p, s); });
    if (!taken) {
        // Shutting down before the GUI thread saw the attach: nobody else owns the handle.
        hid_close(device);
        FHidDevice = nullptr;
        FDeviceConnected = false;
    }
}

void TAttachDetachThread::ReportDetach() {
    FDeviceConnected = false;
    FHandOver.Run([cb = FCallBack, device = FHidDevice] { cb(device, ueDetach, nullptr, nullptr, nullptr); });
    // The handle now belongs to the wrapper.
    FHidDevice = nullptr;
    std::lock_guard<std::mutex> lock(FLinkMutex);
    FLinkHealth.reset();
}

bool TAttachDetachThread::ConnectedDeviceReplaced(const hid_device_info* list) {
    bool pathListed = false;
    bool identityListed = false;
    for (const hid_device_info* entry = list; entry; entry = entry->next) {
        pathListed = pathListed || (entry->path && FConnectedPath == entry->path);
        identityListed =
            identityListed || FConnectedSerial == (entry->serial_number ? entry->serial_number : L"");
    }
    // Our module is gone and another one of the same ids stays: that alone raises no detach.
    if (!identityListed)
        return false;
    // A new node for the same module (hidraw), or the same path behind a handle that no longer reads
    // (a path that names the port).
    if (!pathListed)
        return true;
    std::lock_guard<std::mutex> lock(FLinkMutex);
    return FLinkHealth && FLinkHealth->Lost();
}

void TAttachDetachThread::CountFailedOpen(const hid_device_info& entry) {
    if (FOpenFailedReported || !FOpenFailedCallBack)
        return;
    const unsigned period = std::max<unsigned>(FPollTimeout, 1);
    const unsigned needed = std::max<unsigned>((OpenFailedNoticeMs + period - 1) / period, 1);
    if (++FFailedOpenPolls < needed)
        return;
    FOpenFailedReported = true;
    // The strings live in the list, which outlives the hand-over.
    FHandOver.Run([cb = FOpenFailedCallBack, path = entry.path, product = entry.product_string,
                   serial = entry.serial_number] { cb(path, product, serial); });
}

// ---------------------------------------------------------------------------

TIncomingDataThread::TIncomingDataThread(QObject* context, THidHandle aHidDevice, uint16_t aVID,
                                         uint16_t aPID, const QString& aSerialNumber,
                                         TKvoUsbIncomingDataCallback aCallBackProc,
                                         std::shared_ptr<TKvoLinkHealth> aHealth)
    : TKvoThread(context), FCallBack(std::move(aCallBackProc)), FVID(aVID), FPID(aPID),
      FSerialNumber(aSerialNumber), FHidDevice(std::move(aHidDevice)),
      FHealth(aHealth ? std::move(aHealth) : std::make_shared<TKvoLinkHealth>()) {
    Start();
}

TIncomingDataThread::~TIncomingDataThread() {
    Terminate();
    WaitFor();
}

void TIncomingDataThread::Execute() {
    FDataInBuffer.assign(kReportSize, 0);
    while (!Terminated()) {
        if (!FCallBack) {
            Terminate();
            break;
        }
        FBytesRead = hid_read_timeout(FHidDevice.get(), FDataInBuffer.data(), kReportSize, kReadSliceMs);
        if (Terminated())
            break;
        if (FBytesRead < 0) {
            FHealth->ReadFailed();
            SleepMs(kReadErrorPauseMs);
            continue;
        }
        FHealth->ReadSucceeded();
        if (FBytesRead > 0)
            FHandOver.Run([cb = FCallBack, data = FDataInBuffer] { cb(data); });
    }
    // Let go of the handle here: the wrapper may already have dropped it.
    FHidDevice.reset();
}

// ---------------------------------------------------------------------------

TKvoUsbDevice::TKvoUsbDevice(QObject* AOwner) : QObject(AOwner) {}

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
    FAttachDetachThread.reset();
    FIncomingDataThread.reset();
    FRetiredReaders.clear();
}

void TKvoUsbDevice::ReapFinishedReaders() {
    for (auto it = FRetiredReaders.begin(); it != FRetiredReaders.end();) {
        if ((*it)->Finished())
            it = FRetiredReaders.erase(it);
        else
            ++it;
    }
}

bool TKvoUsbDevice::Listen(uint16_t VID, uint16_t PID, const QString& Serial, TKvoUsbCallback userCallBack,
                           uint32_t Polltimer) {
    FVID = VID;
    FPID = PID;
    FSerialNumber = Serial;
    StopThreads();
    FUserCallBack = std::move(userCallBack);
    FAttachDetachThread = std::make_unique<TAttachDetachThread>(
        this, VID, PID, Serial,
        [this](hid_device* device, TKvoUsbEvent event, const wchar_t* manufacturer, const wchar_t* product,
               const wchar_t* serial) {
            SystemAttachDetachCallBack(device, event, manufacturer, product, serial);
        },
        Polltimer,
        [this](const char* path, const wchar_t* product, const wchar_t* serial) {
            SystemOpenFailedCallBack(path, product, serial);
        });
    FIncomingDataThread.reset();
    return true;
}

void TKvoUsbDevice::SystemAttachDetachCallBack(hid_device* Device, TKvoUsbEvent UsbEvent,
                                               const wchar_t* PManufacturerString,
                                               const wchar_t* PProductString, const wchar_t* PSerialNumber) {
    if (UsbEvent == ueAttach) {
        if (FIncomingDataThread) {
            FIncomingDataThread->Terminate();
            FRetiredReaders.push_back(std::move(FIncomingDataThread));
        }
        ReapFinishedReaders();
        // An earlier handle is closed once its reader has let go of it too.
        FHidDevice = MakeHidHandle(Device);
        auto health = std::make_shared<TKvoLinkHealth>();
        FIncomingDataThread = std::make_unique<TIncomingDataThread>(
            this, FHidDevice, FVID, FPID, FSerialNumber,
            [this](const TKvoUsbDataBuffer& data) { SystemDataAvailableCallBack(data); }, health);
        if (FAttachDetachThread)
            FAttachDetachThread->WatchLink(std::move(health));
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

void TKvoUsbDevice::SystemOpenFailedCallBack(const char* PPath, const wchar_t* PProductString,
                                             const wchar_t* PSerialNumber) {
    FUnopenedDevice.Path = PPath ? QString::fromLocal8Bit(PPath) : QString();
    FUnopenedDevice.ProductString = convertPWideCharToWideString(PProductString);
    FUnopenedDevice.SerialNumberString = convertPWideCharToWideString(PSerialNumber);
    if (FUserCallBack)
        FUserCallBack(this, ueOpenFailed, TKvoUsbDataBuffer());
}

bool TKvoUsbDevice::Open(uint16_t VID, uint16_t PID, const QString& Serial) {
    CloseHid();
    const TCWCharArray serial = UnicodeStringToTCWCharNullterminated(Serial);
    hid_device* device = hid_open(VID, PID, Serial.isEmpty() ? nullptr : serial.data());
    if (device)
        FHidDevice = MakeHidHandle(device);
    return device != nullptr;
}

bool TKvoUsbDevice::OpenPath(const QString& Path) {
    CloseHid();
    hid_device* device = hid_open_path(Path.toLocal8Bit().constData());
    if (device)
        FHidDevice = MakeHidHandle(device);
    return device != nullptr;
}

void TKvoUsbDevice::CloseHid() {
    FHidDevice.reset();
}

int32_t TKvoUsbDevice::Write(const TKvoUsbDataBuffer& Data, int32_t Length) {
    if (!FHidDevice || Length < 0 || static_cast<size_t>(Length) > Data.size())
        return -1;
    return hid_write(FHidDevice.get(), Data.data(), static_cast<size_t>(Length));
}

int32_t TKvoUsbDevice::Read(TKvoUsbDataBuffer& Data, int32_t Length) {
    if (!FHidDevice || Length < 0 || static_cast<size_t>(Length) > Data.size())
        return -1;
    return hid_read(FHidDevice.get(), Data.data(), static_cast<size_t>(Length));
}

int32_t TKvoUsbDevice::ReadTimeout(TKvoUsbDataBuffer& Data, int32_t Length, int32_t Millis) {
    if (!FHidDevice || Length < 0 || static_cast<size_t>(Length) > Data.size())
        return -1;
    return hid_read_timeout(FHidDevice.get(), Data.data(), static_cast<size_t>(Length), Millis);
}

int32_t TKvoUsbDevice::SetNonBlocking(int32_t NonBlock) {
    return FHidDevice ? hid_set_nonblocking(FHidDevice.get(), NonBlock) : -1;
}

int32_t TKvoUsbDevice::SendFeatureReport(const TKvoUsbDataBuffer& Data, int32_t Length) {
    if (!FHidDevice || Length < 0 || static_cast<size_t>(Length) > Data.size())
        return -1;
    return hid_send_feature_report(FHidDevice.get(), Data.data(), static_cast<size_t>(Length));
}

int32_t TKvoUsbDevice::GetFeatureReport(TKvoUsbDataBuffer& Data, int32_t Length) {
    if (!FHidDevice || Length < 0 || static_cast<size_t>(Length) > Data.size())
        return -1;
    return hid_get_feature_report(FHidDevice.get(), Data.data(), static_cast<size_t>(Length));
}

QString TKvoUsbDevice::GetIndexedString(int32_t Index) {
    wchar_t buffer[256] = {};
    if (!FHidDevice || hid_get_indexed_string(FHidDevice.get(), Index, buffer, 255) < 0)
        return QString();
    return convertToWideString(buffer);
}

PHidDeviceInfo TKvoUsbDevice::Enumerate(uint16_t VID, uint16_t PID) {
    return hid_enumerate(VID, PID);
}
