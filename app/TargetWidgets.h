// The object names of each target's controls in the window, indexed by TTarget: its value labels in
// the "Attached device" and "Available firmware versions" tables, the two tables' caption labels,
// and its install check box (none for the bundle, which has no image).
#pragma once

#include "firmware/Targets.h"

#include <array>

struct TTargetWidgets {
    const char* DeviceLabel;
    const char* DatabaseLabel;
    const char* DeviceCaptionLabel;
    const char* DatabaseCaptionLabel;
    const char* InstallBox;
};

inline constexpr std::array<TTargetWidgets, TargetCount> TargetWidgetNames{{
    {"LblAttachedBundleVersion", "LblRemoteBundleVersion", "Label11", "Label10", nullptr},
    {"LblAttachedController", "LblRemoteDbController", "Label7", "Label2", "cbPicInstall"},
    {"LblAttachedDSP", "LblRemoteDbDSP", "Label8", "Label3", "cbDspInstall"},
    {"LblAttachedXMOS", "LblRemoteDbXMOS", "Label9", "Label4", "cbXmosInstall"},
    {"LblAttachedPWMDACPIC", "LblRemotePWMDACPic", "LbAttachedPWMDACPIC", "LbRemotePWMDACPic",
     "cbPWMDACPicInstall"},
    {"LblAttachedPWMDACDSP", "LblRemotePWMDACdsp", "LbAttachedPWMDACDSP", "LbRemotePWMDACdsp",
     "cbPWMDACDspInstall"},
}};

constexpr bool TargetWidgetsComplete() {
    for (const TTargetInfo& Info : Targets) {
        const TTargetWidgets& Names = TargetWidgetNames[static_cast<std::size_t>(Info.Target)];
        if (!Names.DeviceLabel || !Names.DatabaseLabel || !Names.DeviceCaptionLabel ||
            !Names.DatabaseCaptionLabel || Info.ImageKind.has_value() != (Names.InstallBox != nullptr))
            return false;
    }
    return true;
}
static_assert(TargetWidgetsComplete(),
              "every target needs its labels, and an install box exactly when it has an image");

inline constexpr const TTargetWidgets& TargetWidgets(TTarget Target) {
    return TargetWidgetNames[static_cast<std::size_t>(Target)];
}
