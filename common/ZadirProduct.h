// The facts of the product that every program of ours shares: the module's USB ids, the updater's
// own version (compared with what the update server publishes) and the default pause before each
// command.
#pragma once

#include <cstdint>

constexpr double ProgrammerSoftwareVersion = 2.017;
constexpr uint32_t DefaultUsbDelayMs = 5;
constexpr uint16_t ZadirVendorId = 1240;   // 0x04D8
constexpr uint16_t ZadirProductId = 65417; // 0xFF89
// Installed with the programs; lets the logged-in user open the module's device file.
inline constexpr const char* ZadirUdevRuleName = "70-vendrel-zadir.rules";
// The updater's one name, in its window title, its About window, its menu and its desktop entry;
// it begins with the brand.
inline constexpr const char* ZadirBrandName = "Vendrel";
inline constexpr const char* ZadirProductName = "Vendrel ZADIR updater";
