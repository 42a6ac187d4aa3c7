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

// Reads the target's whole area and writes it to FileName, which is replaced in one step only once
// every record is made: a failed read, a stop by Progress ("stopped at 0x10020") or a file that
// could not be written whole is a failure with its reason ("read at 0x10020: !Command timeout"),
// and leaves the old file as it was, or none. A destination that is no regular file or new name (a
// folder, FIFO, device) is refused before the module is read. Runs events inside its commands.
TCheckResult ExportTargetFirmware(TTarget Target, const QString& FileName, const TExportProgress& Progress);
