// The hidapi C functions, answered by the simulated bus instead of the system's HID devices.
#include "sim/SimBus.h"
#include "sim/SimDeviceInfo.h"

#include <hidapi.h>

#include <memory>

using zadirsim::SimBus;
using zadirsim::SimString;

struct hid_device_ {
    std::shared_ptr<zadirsim::SimHandle> handle;
};

namespace {

hid_device* Wrap(std::shared_ptr<zadirsim::SimHandle> handle) {
    if (!handle)
        return nullptr;
    // Owned by the caller until hid_close, as with the real library.
    return std::make_unique<hid_device>(hid_device{std::move(handle)}).release();
}

int NoDevice() {
    SimBus::Instance().SetError(nullptr, L"Invalid device handle");
    return -1;
}

int GetString(hid_device* dev, SimString which, wchar_t* string, size_t maxlen) {
    if (dev == nullptr)
        return NoDevice();
    return SimBus::Instance().GetString(*dev->handle, which, string, maxlen);
}

// The module has no feature reports and does not answer GET_REPORT: its endpoint stalls.
int NotSupported(hid_device* dev) {
    if (dev == nullptr)
        return NoDevice();
    SimBus::Instance().SetError(dev->handle.get(), L"Broken pipe");
    return -1;
}

} // namespace

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) {
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
    return 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                                  unsigned short product_id) {
    return SimBus::Instance().Enumerate(vendor_id, product_id);
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
    zadirsim::FreeDeviceInfoList(devs);
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id, unsigned short product_id,
                                                 const wchar_t* serial_number) {
    return Wrap(SimBus::Instance().Open(vendor_id, product_id, serial_number));
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    return Wrap(SimBus::Instance().OpenPath(path));
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    if (dev == nullptr)
        return NoDevice();
    return SimBus::Instance().Write(*dev->handle, data, length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                                 int milliseconds) {
    if (dev == nullptr)
        return NoDevice();
    return SimBus::Instance().Read(dev->handle, data, length, milliseconds);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
    if (dev == nullptr)
        return NoDevice();
    return SimBus::Instance().Read(dev->handle, data, length, std::nullopt);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
    if (dev == nullptr)
        return NoDevice();
    return SimBus::Instance().SetNonBlocking(*dev->handle, nonblock != 0);
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char*, size_t) {
    return NotSupported(dev);
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char*, size_t) {
    return NotSupported(dev);
}

int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device* dev, unsigned char*, size_t) {
    return NotSupported(dev);
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (dev == nullptr)
        return;
    std::unique_ptr<hid_device> owned(dev);
    SimBus::Instance().Close(*owned->handle);
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return GetString(dev, SimString::Manufacturer, string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return GetString(dev, SimString::Product, string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return GetString(dev, SimString::Serial, string, maxlen);
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device* dev) {
    if (dev == nullptr) {
        NoDevice();
        return nullptr;
    }
    return SimBus::Instance().DeviceInfo(*dev->handle);
}

// The hidraw backend that the product uses cannot read string descriptors by index either.
int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* dev, int, wchar_t* string, size_t maxlen) {
    if (dev == nullptr)
        return NoDevice();
    if (string != nullptr && maxlen > 0)
        string[0] = L'\0';
    SimBus::Instance().SetError(dev->handle.get(), L"hid_get_indexed_string: not supported by hidraw");
    return -1;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
    return SimBus::Instance().LastError(dev == nullptr ? nullptr : dev->handle.get());
}

HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version(void) {
    static const hid_api_version version = {HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR,
                                            HID_API_VERSION_PATCH};
    return &version;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void) {
    return HID_API_VERSION_STR;
}

} // extern "C"
