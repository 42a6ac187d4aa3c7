// The hidapi C functions, answered by the simulated bus instead of the system's HID devices.
#include "sim/SimBus.h"
#include "sim/SimDeviceInfo.h"

#include <hidapi.h>

#include <memory>

using zadirsim::SimBus;
using zadirsim::SimString;

// Completes the type that hidapi declares but leaves opaque. It holds one shared reference to the
// bus's handle, so freeing this wrapper does not destroy a handle that a blocked reader still
// refers to.
struct hid_device_ {
    std::shared_ptr<zadirsim::SimHandle> handle;
};

namespace {

// Turns the bus's null result for a failed open into the null pointer that hid_open and
// hid_open_path return.
hid_device* Wrap(std::shared_ptr<zadirsim::SimHandle> Handle) {
    if (!Handle)
        return nullptr;
    // Owned by the caller until hid_close, as with the real library.
    return std::make_unique<hid_device>(hid_device{std::move(Handle)}).release();
}

// Records the error under the null handle, where hid_error(nullptr) looks it up, since there is no
// device to attach it to. Returning -1 lets the int functions pass the result straight on.
int NoDevice() {
    SimBus::Instance().SetError(nullptr, L"Invalid device handle");
    return -1;
}

int GetString(hid_device* Dev, SimString Which, wchar_t* String, size_t Maxlen) {
    if (Dev == nullptr)
        return NoDevice();
    return SimBus::Instance().GetString(*Dev->handle, Which, String, Maxlen);
}

// The module has no feature reports and does not answer GET_REPORT: its endpoint stalls.
int NotSupported(hid_device* Dev) {
    if (Dev == nullptr)
        return NoDevice();
    // Set on the device's own handle, so hid_error must be called with the same device to read it.
    SimBus::Instance().SetError(Dev->handle.get(), L"Broken pipe");
    return -1;
}

} // namespace

extern "C" {

// Nothing needs preparing, and none of the functions here checks whether this was called.
int HID_API_EXPORT HID_API_CALL hid_init(void) {
    return 0;
}

// Leaves the bus untouched: modules stay plugged and open devices still have to be closed with
// hid_close.
int HID_API_EXPORT HID_API_CALL hid_exit(void) {
    return 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short VendorId,
                                                                  unsigned short ProductId) {
    return SimBus::Instance().Enumerate(VendorId, ProductId);
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* Devs) {
    zadirsim::FreeDeviceInfoList(Devs);
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short VendorId, unsigned short ProductId,
                                                 const wchar_t* SerialNumber) {
    return Wrap(SimBus::Instance().Open(VendorId, ProductId, SerialNumber));
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* Path) {
    return Wrap(SimBus::Instance().OpenPath(Path));
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* Dev, const unsigned char* Data, size_t Length) {
    if (Dev == nullptr)
        return NoDevice();
    return SimBus::Instance().Write(*Dev->handle, Data, Length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* Dev, unsigned char* Data, size_t Length,
                                                 int Milliseconds) {
    if (Dev == nullptr)
        return NoDevice();
    // Passes the shared pointer itself, not the object behind it as hid_write does, so the waiting
    // read owns a reference and no longer needs Dev. A negative time waits without limit, even on
    // a handle set to non-blocking.
    return SimBus::Instance().Read(Dev->handle, Data, Length, Milliseconds);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* Dev, unsigned char* Data, size_t Length) {
    if (Dev == nullptr)
        return NoDevice();
    // No time at all is different from -1: it leaves the choice between waiting and returning at
    // once to the mode set by hid_set_nonblocking.
    return SimBus::Instance().Read(Dev->handle, Data, Length, std::nullopt);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* Dev, int Nonblock) {
    if (Dev == nullptr)
        return NoDevice();
    // Any nonzero value turns non-blocking mode on, so 2 acts like 1.
    return SimBus::Instance().SetNonBlocking(*Dev->handle, Nonblock != 0);
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* Dev, const unsigned char*, size_t) {
    return NotSupported(Dev);
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* Dev, unsigned char*, size_t) {
    return NotSupported(Dev);
}

int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device* Dev, unsigned char*, size_t) {
    return NotSupported(Dev);
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* Dev) {
    // Closing a null device does nothing and, unlike the other calls, records no error.
    if (Dev == nullptr)
        return;
    // Takes the wrapper back from the caller and frees it on leaving the function, after Close has
    // used the handle inside it. Dev is dangling from then on, so a second hid_close on it is
    // undefined behaviour.
    std::unique_ptr<hid_device> Owned(Dev);
    SimBus::Instance().Close(*Owned->handle);
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* Dev, wchar_t* String, size_t Maxlen) {
    return GetString(Dev, SimString::Manufacturer, String, Maxlen);
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* Dev, wchar_t* String, size_t Maxlen) {
    return GetString(Dev, SimString::Product, String, Maxlen);
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* Dev, wchar_t* String, size_t Maxlen) {
    return GetString(Dev, SimString::Serial, String, Maxlen);
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device* Dev) {
    if (Dev == nullptr) {
        // Called only for the error text; its -1 does not fit a function that returns a pointer.
        NoDevice();
        return nullptr;
    }
    return SimBus::Instance().DeviceInfo(*Dev->handle);
}

// The hidraw backend that the product uses cannot read string descriptors by index either.
int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* Dev, int, wchar_t* String, size_t Maxlen) {
    if (Dev == nullptr)
        return NoDevice();
    // Leaves the caller a terminated empty string instead of old buffer contents, provided there
    // is room for at least the terminator.
    if (String != nullptr && Maxlen > 0)
        String[0] = L'\0';
    SimBus::Instance().SetError(Dev->handle.get(), L"hid_get_indexed_string: not supported by hidraw");
    return -1;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* Dev) {
    // A null device selects the error kept for calls without a handle, which is where NoDevice
    // writes.
    return SimBus::Instance().LastError(Dev == nullptr ? nullptr : Dev->handle.get());
}

HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version(void) {
    // Static, so the returned pointer stays valid after the call; the caller must not free it. The
    // numbers come from the hidapi header this was compiled with.
    static const hid_api_version Version = {HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR,
                                            HID_API_VERSION_PATCH};
    return &Version;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void) {
    return HID_API_VERSION_STR;
}

} // extern "C"
