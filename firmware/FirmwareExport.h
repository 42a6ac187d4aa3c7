// The export of what a target's memory holds as an Intel HEX file, read from the module in
// 32-byte pieces; the window and the command line show its progress in their own way.
#pragma once

#include "common/CheckResult.h"
#include "firmware/Targets.h"

#include <QString>

#include <cstdint>
#include <functional>

// Told before the first read and after each: the last address read so far (at most Area.Last)
// within Area. False stops the export.
using TExportProgress = std::function<bool(uint32_t Address, const TTargetArea& Area)>;

// Reads the target's whole area and writes it to FileName; a failed read or a file that did not
// reach the disk whole is a failure with its reason ("read at 0x10020: !Command timeout"), and so is
// an export that Progress stopped ("stopped at 0x10020"); the file is then incomplete.
// Runs events inside its commands.
TCheckResult ExportTargetFirmware(TTarget Target, const QString& FileName, const TExportProgress& Progress);
