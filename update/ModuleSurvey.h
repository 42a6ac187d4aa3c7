// What a module is and carries, read the same way by the window and the command line: its model
// from the serial number, its mode from the product name, the PWM DAC board's versions and the
// lines that log a version read.
#pragma once

#include "database/UpdateDatabase.h"
#include "device/PwmDacCommands.h"
#include "firmware/DeviceVersion.h"
#include "firmware/Targets.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// The module's versions, indexed by TTarget.
using TModuleRecords = std::array<TVersionInfo, TargetCount>;

// Modules whose serial number has a "2" as its fourth character carry the PWM DAC board (Durnic);
// every other serial number, an empty one too, is a Pelvar's.
TVendrelDevice ModelOfSerial(const QString& Serial);
// "Pelvar", "Durnic", "unknown".
const char* ModelName(TVendrelDevice Model);
// The bootloader names itself in its product string ("Vendrel ZADIR bootloader").
bool IsBootloaderProduct(const QString& ProductName);
// " bootloader" as the product string carries it; the display name of a module leaves it out.
inline constexpr const char* BootloaderProductWord = " bootloader";

// The board's two versions, read through the module; the board's front transmission is stopped for
// the read and given back afterwards, unless the board runs its bootloader. A board that does not
// answer leaves both records empty and gives pwmNone.
// FileNote gets the lines meant for the log file alone. Runs events inside its commands.
TPWMDACActive ReadPwmDacVersions(TVersionInfo& Controller, TVersionInfo& Dsp,
                                 const std::function<void(const QString&)>& FileNote);

// "Firmware versions loaded:" and a line for each target ("- DSP version: D001.01.000", "not found"
// where the module has none).
QStringList VersionReadLines(const TModuleRecords& Records);
