// Names of the update database's files and sections.
#pragma once

#include <QLatin1String>

#include <array>

inline constexpr QLatin1String LocalDatabaseFileName("vendreldigin.vdl");
inline constexpr QLatin1String RemoteDatabaseFileName("remote.vdl");
inline constexpr QLatin1String HelpFileName("help.pdf");

inline constexpr const char* ProgrammerSection = "PROGRAMMER";
inline constexpr const char* BundleSection = "ZADIR_UPDATE";

struct TFirmwareSection {
    const char* Name;
    char Letter;
};

// In the order in which they are read and written.
inline constexpr std::array<TFirmwareSection, 5> FirmwareSections{{
    {"PIC_FIRMWARE", 'C'},
    {"DSP_FIRMWARE", 'D'},
    {"XMOS_FIRMWARE", 'X'},
    {"PWMDAC_PIC_FIRMWARE", 'P'},
    {"PWMDAC_DSP_FIRMWARE", 'W'},
}};

inline const char* FirmwareSectionOf(char Letter) {
    for (const TFirmwareSection& Section : FirmwareSections)
        if (Section.Letter == Letter)
            return Section.Name;
    return nullptr;
}
