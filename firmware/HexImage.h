// Checks a whole Intel HEX image before anything on the device is erased, so that a missing,
// truncated or corrupt file, or one made for another memory, cannot leave a target without working
// firmware.
#pragma once

#include "common/CheckResult.h"

#include <QByteArray>
#include <QString>

enum class THexTargetKind {
    Controller, // the module's controller flash: application data in 0x1000-0x7FFF
    Dsp,        // the DSP's blocks 1-7 of the external flash: 0x10000-0x7FFFF
    Xmos,       // the XMOS's block 0 of the external flash: 0x0000-0xFFFF
    PwmDac,     // either memory of the PWM DAC board: data records of at most 33 bytes
};

// Longer lines are refused: no record needs more than 1 + 2 * 255 characters.
constexpr int MaxHexLineLength = 1024;

// Reads the file once. Refused: a missing, unreadable, empty or too large file (MaxHexFileSize), a
// line that CheckHexLine refuses; an image without exactly one end-of-file record as its last
// record (only blank lines may follow it), so that a file cut at a line end never passes; data
// outside the target's memory: the controller's application area (records that start above 0xFFFF
// hold configuration that the loader skips, and are accepted), the DSP's or the XMOS's blocks, or
// beyond 24-bit addresses (the commands carry no more) for the PWM DAC board; and an image with no
// data for the target. Lines that are empty or blank are accepted.
TCheckResult CheckHexImage(const QString& FilePath, THexTargetKind Kind);
// The same check of an image already in memory.
TCheckResult CheckHexImageData(const QByteArray& Data, THexTargetKind Kind);

// What is wrong with one line taken on its own, empty when nothing is: a line that is too long,
// holds anything but an optional leading ':' and hex digits with blanks, has an odd number of
// digits, gives more than 255 bytes, is not exactly one record of its stated length, has a wrong
// checksum or an unknown record type; an address record without exactly two address bytes; a PWM
// DAC data record of more than 33 bytes. Where the data lies depends on the lines before it and is
// judged by the whole-image check only.
QString CheckHexLine(const char* Line, int Length, THexTargetKind Kind);
