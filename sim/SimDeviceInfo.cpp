#include "sim/SimDeviceInfo.h"

#include <charconv>
#include <cstring>
#include <cwchar>

namespace zadirsim {

namespace {

const char kPathPrefix[] = "sim:hidraw";

// The Microchip HID bootloader's vendor-defined collection.
constexpr unsigned short kUsagePage = 0xFF00;
constexpr unsigned short kUsage = 0x0001;
constexpr unsigned short kReleaseNumber = 0x0100;

char* CopyText(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy.release();
}

wchar_t* CopyText(const std::wstring& text) {
    auto copy = std::make_unique<wchar_t[]>(text.size() + 1);
    std::wmemcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy.release();
}

} // namespace

std::string DevicePath(DeviceNode node) {
    return kPathPrefix + std::to_string(node);
}

DeviceNode ParseDevicePath(const char* path) {
    const size_t prefixLength = sizeof(kPathPrefix) - 1;
    if (path == nullptr || std::strncmp(path, kPathPrefix, prefixLength) != 0)
        return 0;
    const char* first = path + prefixLength;
    const char* last = first + std::strlen(first);
    DeviceNode node = 0;
    const auto [end, error] = std::from_chars(first, last, node);
    if (error != std::errc() || end != last || node <= 0)
        return 0;
    return node;
}

hid_device_info* NewDeviceInfo(DeviceNode node, const ModuleConfig& config) {
    DeviceInfoPtr info(new hid_device_info{});
    info->path = CopyText(DevicePath(node));
    info->vendor_id = config.vendorId;
    info->product_id = config.productId;
    info->release_number = kReleaseNumber;
    if (!config.nullStrings) {
        info->serial_number = CopyText(config.serial);
        info->manufacturer_string = CopyText(config.manufacturer);
        info->product_string = CopyText(config.product);
    }
    info->usage_page = kUsagePage;
    info->usage = kUsage;
    info->interface_number = 0;
    info->next = nullptr;
    info->bus_type = HID_API_BUS_USB;
    return info.release();
}

void FreeDeviceInfoList(hid_device_info* list) {
    while (list != nullptr) {
        hid_device_info* next = list->next;
        delete[] list->path;
        delete[] list->serial_number;
        delete[] list->manufacturer_string;
        delete[] list->product_string;
        delete list;
        list = next;
    }
}

} // namespace zadirsim
