// hid_device_info records of simulated modules, allocated the way hid_free_enumeration releases them.
#pragma once

#include "sim/SimControl.h"

#include <hidapi.h>

#include <memory>
#include <string>

namespace zadirsim {

// The path that hid_enumerate reports for a module and hid_open_path accepts.
std::string DevicePath(ModuleId id);
// The module a path names, or 0 when the text is no path of this bus.
ModuleId ParseDevicePath(const char* path);

hid_device_info* NewDeviceInfo(ModuleId id, const ModuleConfig& config);
void FreeDeviceInfoList(hid_device_info* list);

struct DeviceInfoDeleter {
    void operator()(hid_device_info* info) const { FreeDeviceInfoList(info); }
};
using DeviceInfoPtr = std::unique_ptr<hid_device_info, DeviceInfoDeleter>;

} // namespace zadirsim
