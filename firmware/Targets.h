// The module's six version records, described once: the update bundle, the module's controller,
// DSP and XMOS, and the PWM DAC board's controller and DSP. Code that does the same for each
// target loops over Targets; a new target is one more row here plus its images.
#pragma once

#include "firmware/HexImage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

enum TTarget { tgBundle, tgController, tgDsp, tgXmos, tgPwmDacController, tgPwmDacDsp };
constexpr int TargetCount = 6;

// Where a target's image lives in the module's memories.
struct TTargetArea {
    const char* Name; // "the DSP area", as messages name it
    bool ExternalFlash;
    uint32_t First;
    uint32_t Last;
};

// What the update run's log and summary say of a target, before its file name or version.
struct TTargetRunTexts {
    const char* LocalFile;      // "Using local DSP firmware "
    const char* Downloaded;     // "DSP firmware "
    const char* DownloadFailed; // "Failed download DSP firmware "
    const char* Updated;        // "DSP firmware updated to: "
    const char* UpdateFailed;   // "DSP firmware update FAILED: "
};

struct TTargetInfo {
    TTarget Target;
    // The letter of its image file names and of the version-block entry.
    char Letter;
    // The update database's section.
    const char* Section;
    // "controller", "PWMDAC DSP": the words of the update run's log lines.
    const char* Name;
    // "controller", "pwmdac-dsp": how the command line and its JSON documents name the target.
    const char* Key;
    // "Controller", "PWMDAC Controller": the words that start a line of the version read or an import.
    const char* Title;
    // The caption of its row in the two version tables.
    const char* Caption;
    // The object names of its value labels in the "Attached device" and "Available firmware
    // versions" tables, of the two tables' caption labels, and of its install check box (none
    // for the bundle).
    const char* DeviceLabel;
    const char* DatabaseLabel;
    const char* DeviceCaptionLabel;
    const char* DatabaseCaptionLabel;
    const char* InstallBox;
    // On the PWM DAC board rather than the module itself.
    bool PwmDac;
    // The check an image of this target must pass; none for the bundle, which has no image.
    std::optional<THexTargetKind> ImageKind;
    // The module memory its image fills; none for the bundle and the board's memories, which are
    // reached through the board's own commands.
    std::optional<TTargetArea> Area;
    // Empty for the bundle, which has no image.
    TTargetRunTexts RunTexts;
};

// The controller's application starts here; the bootloader lies below it.
inline constexpr uint32_t FirstApplicationPageAddress = 0x1000;
inline constexpr TTargetArea ControllerArea{"the controller application area", false,
                                            FirstApplicationPageAddress, 0x7FFF};
inline constexpr TTargetArea DspArea{"the DSP area", true, 0x10000, 0x7FFFF};
inline constexpr TTargetArea XmosArea{"the XMOS area", true, 0x0000, 0xFFFF};

// Controller addresses above this hold configuration, not application code.
inline constexpr uint32_t ControllerTopAddress = 0xFFFF;

// Indexed by TTarget. The first row names its fields; the others give theirs in the same order.
inline constexpr std::array<TTargetInfo, TargetCount> Targets{{
    {tgBundle,                   // Target
     'B',                        // Letter
     "ZADIR_UPDATE",             // Section
     "bundle",                   // Name
     "bundle",                   // Key
     "Bundle",                   // Title
     "Updatebundle version:",    // Caption
     "LblAttachedBundleVersion", // DeviceLabel
     "LblRemoteBundleVersion",   // DatabaseLabel
     "Label11",                  // DeviceCaptionLabel
     "Label10",                  // DatabaseCaptionLabel
     nullptr,                    // InstallBox
     false,                      // PwmDac
     std::nullopt,               // ImageKind
     std::nullopt,               // Area
     {"", "", "", "", ""}},      // RunTexts: LocalFile, Downloaded, DownloadFailed, Updated, UpdateFailed
    {tgController,
     'C',
     "PIC_FIRMWARE",
     "controller",
     "controller",
     "Controller",
     "Controller",
     "LblAttachedController",
     "LblRemoteDbController",
     "Label7",
     "Label2",
     "cbPicInstall",
     false,
     THexTargetKind::Controller,
     ControllerArea,
     {"Using local controller firmware ", "Controller firmware ", "Failed download controller firmware ",
      "Controller firmware updated to: ", "Controller firmare update FAILED: "}},
    {tgDsp,
     'D',
     "DSP_FIRMWARE",
     "DSP",
     "dsp",
     "DSP",
     "DSP",
     "LblAttachedDSP",
     "LblRemoteDbDSP",
     "Label8",
     "Label3",
     "cbDspInstall",
     false,
     THexTargetKind::Dsp,
     DspArea,
     {"Using local DSP firmware ", "DSP firmware ", "Failed download DSP firmware ",
      "DSP firmware updated to: ", "DSP firmware update FAILED: "}},
    {tgXmos,
     'X',
     "XMOS_FIRMWARE",
     "XMOS",
     "xmos",
     "XMOS",
     "XMOS",
     "LblAttachedXMOS",
     "LblRemoteDbXMOS",
     "Label9",
     "Label4",
     "cbXmosInstall",
     false,
     THexTargetKind::Xmos,
     XmosArea,
     {"Using local Xmos firmware ", "Xmos firmware ", "Failed download Xmos firmware ",
      "XMOS firmware updated to: ", "XMOS firmware update FAILED: "}},
    {tgPwmDacController,
     'P',
     "PWMDAC_PIC_FIRMWARE",
     "PWMDAC controller",
     "pwmdac-controller",
     "PWMDAC Controller",
     "PWMDAC ctrl",
     "LblAttachedPWMDACPIC",
     "LblRemotePWMDACPic",
     "LbAttachedPWMDACPIC",
     "LbRemotePWMDACPic",
     "cbPWMDACPicInstall",
     true,
     THexTargetKind::PwmDac,
     std::nullopt,
     {"Using local PWMDAC controller firmware ", "PWMDAC controller firmware ",
      "Failed download PWMDAC controller firmware ",
      "PWMDAC controller firmware updated to: ", "PWMDAC controller firmware update FAILED: "}},
    {tgPwmDacDsp,
     'W',
     "PWMDAC_DSP_FIRMWARE",
     "PWMDAC DSP",
     "pwmdac-dsp",
     "PWMDAC DSP",
     "PWMDAC dsp",
     "LblAttachedPWMDACDSP",
     "LblRemotePWMDACdsp",
     "LbAttachedPWMDACDSP",
     "LbRemotePWMDACdsp",
     "cbPWMDACDspInstall",
     true,
     THexTargetKind::PwmDac,
     std::nullopt,
     {"Using local PWMDAC DSP firmware ", "PWMDAC DSP firmware ", "Failed download PWMDAC DSP firmware ",
      "PWMDAC DSP firmware updated to: ", "PWMDAC DSP firmware update FAILED: "}},
}};

constexpr bool TargetRowsComplete() {
    for (std::size_t I = 0; I < Targets.size(); ++I)
        if (Targets[I].Target != static_cast<TTarget>(I) || !Targets[I].Section || !Targets[I].Name ||
            !Targets[I].Key || !Targets[I].Title || !Targets[I].Caption || !Targets[I].DeviceLabel ||
            !Targets[I].DatabaseLabel ||
            (Targets[I].ImageKind.has_value() != (Targets[I].InstallBox != nullptr)))
            return false;
    for (const TTargetInfo& Info : Targets) {
        const TTargetRunTexts& Texts = Info.RunTexts;
        for (const char* Text :
             {Texts.LocalFile, Texts.Downloaded, Texts.DownloadFailed, Texts.Updated, Texts.UpdateFailed})
            if (!Text || (Info.ImageKind && !*Text))
                return false;
    }
    return true;
}
static_assert(TargetRowsComplete(), "every target needs its row, in TTarget order, with an install box "
                                    "and run texts exactly when it has an image");

// The targets with an image, in the order an update run installs them.
inline constexpr std::array<TTarget, 5> ImageTargets{tgController, tgDsp, tgXmos, tgPwmDacController,
                                                     tgPwmDacDsp};

inline const TTargetInfo& TargetInfo(TTarget Target) {
    return Targets[static_cast<std::size_t>(Target)];
}

// The target of this command-line name ("dsp"); none for any other text.
inline std::optional<TTarget> TargetOfKey(const char* Key, std::size_t Length) {
    for (const TTargetInfo& Info : Targets)
        if (std::char_traits<char>::length(Info.Key) == Length &&
            std::char_traits<char>::compare(Info.Key, Key, Length) == 0)
            return Info.Target;
    return std::nullopt;
}

// The target with this image letter; none for any other character.
inline std::optional<TTarget> TargetOfLetter(char Letter) {
    for (const TTargetInfo& Info : Targets)
        if (Info.Letter == Letter)
            return Info.Target;
    return std::nullopt;
}
