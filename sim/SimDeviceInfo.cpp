/*
 * Turns device nodes into path texts and back, and builds and frees the hid_device_info records
 * that describe a module. Each string in a record is its own new[] copy, so a record does not
 * depend on the ModuleConfig it came from. FreeDeviceInfoList is the counterpart and must match
 * those allocations.
 */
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

char* CopyText(const std::string& Text) {
    auto Copy = std::make_unique<char[]>(Text.size() + 1);
    std::memcpy(Copy.get(), Text.c_str(), Text.size() + 1);
    return Copy.release();
}

wchar_t* CopyText(const std::wstring& Text) {
    auto Copy = std::make_unique<wchar_t[]>(Text.size() + 1);
    std::wmemcpy(Copy.get(), Text.c_str(), Text.size() + 1);
    return Copy.release();
}

} // namespace

std::string DevicePath(DeviceNode Node) {
    return kPathPrefix + std::to_string(Node);
}

DeviceNode ParseDevicePath(const char* Path) {
    // The prefix is an array, so sizeof counts its terminating zero, which is taken off here.
    const size_t PrefixLength = sizeof(kPathPrefix) - 1;
    if (Path == nullptr || std::strncmp(Path, kPathPrefix, PrefixLength) != 0)
        return 0;
    const char* First = Path + PrefixLength;
    const char* Last = First + std::strlen(First);
    DeviceNode Node = 0;
    const auto [End, Error] = std::from_chars(First, Last, Node);
    // The whole rest must be one positive number: "sim:hidraw12" gives 12, while "sim:hidraw12x",
    // "sim:hidraw-3", a bare prefix and an overflowing number give 0.
    if (Error != std::errc() || End != Last || Node <= 0)
        return 0;
    return Node;
}

hid_device_info* NewDeviceInfo(DeviceNode Node, const ModuleConfig& Config) {
    // The braces zero the record, so if a later copy throws, the deleter meets only null or valid
    // pointers. They also leave the strings null for nullStrings.
    DeviceInfoPtr Info(new hid_device_info{});
    Info->path = CopyText(DevicePath(Node));
    Info->vendor_id = Config.vendorId;
    Info->product_id = Config.productId;
    Info->release_number = kReleaseNumber;
    if (!Config.nullStrings) {
        Info->serial_number = CopyText(Config.serial);
        Info->manufacturer_string = CopyText(Config.manufacturer);
        Info->product_string = CopyText(Config.product);
    }
    Info->usage_page = kUsagePage;
    Info->usage = kUsage;
    Info->interface_number = 0;
    Info->next = nullptr;
    Info->bus_type = HID_API_BUS_USB;
    return Info.release();
}

void FreeDeviceInfoList(hid_device_info* List) {
    while (List != nullptr) {
        // Read before the record that holds it is deleted.
        hid_device_info* Next = List->next;
        delete[] List->path;
        delete[] List->serial_number;
        delete[] List->manufacturer_string;
        delete[] List->product_string;
        delete List;
        List = Next;
    }
}

} // namespace zadirsim
