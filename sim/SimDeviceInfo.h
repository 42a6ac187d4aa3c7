// hid_device_info records of simulated modules, allocated the way hid_free_enumeration releases them.
#pragma once

#include "sim/SimControl.h"

#include <hidapi.h>

#include <memory>
#include <string>

namespace zadirsim {

// A module's device node: a number given each time it appears on the bus, never given twice,
// as a hidraw node is new after a re-enumeration while the old one is still held open.
using DeviceNode = int;

// The path that hid_enumerate reports for a node and hid_open_path accepts.
std::string DevicePath(DeviceNode Node);
// The node a path names, or 0 when the text is no path of this bus.
DeviceNode ParseDevicePath(const char* Path);

hid_device_info* NewDeviceInfo(DeviceNode Node, const ModuleConfig& Config);
void FreeDeviceInfoList(hid_device_info* List);

struct DeviceInfoDeleter {
    void operator()(hid_device_info* Info) const { FreeDeviceInfoList(Info); }
};
using DeviceInfoPtr = std::unique_ptr<hid_device_info, DeviceInfoDeleter>;

} // namespace zadirsim
