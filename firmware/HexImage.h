// Checks a whole Intel HEX image before anything on the device is erased, so that a missing,
// truncated or corrupt file cannot leave a target without working firmware.
#pragma once

#include <QByteArray>
#include <QString>

enum class THexTargetKind {
    Controller, // the module's controller flash: needs data at or below 0xFFFF
    Dsp,        // the DSP's blocks of the external flash
    Xmos,       // the XMOS's block of the external flash
    PwmDac,     // either memory of the PWM DAC board: data records of at most 33 bytes
};

struct THexCheckResult {
    bool Ok = false;
    // Empty when Ok; otherwise a line for the log such as "line 12: checksum error".
    QString Reason;

    explicit operator bool() const { return Ok; }
};

// Longer lines are refused: no record needs more than 1 + 2 * 255 characters.
constexpr int MaxHexLineLength = 1024;

// Reads the file once. Refused: a missing, unreadable, empty or too large file (MaxHexFileSize), a
// line that is too long, holds anything but an optional leading ':' and hex digits with blanks,
// has an odd number of digits, gives more than 255 bytes, is not exactly one record of its stated
// length, has a wrong checksum or an unknown record type; an address record without exactly two
// address bytes; data beyond 24-bit addresses (the commands carry no more) outside the controller;
// a PWM DAC data record of more than 33 bytes; and an image with no data for the target. Lines
// that are empty or blank are accepted.
THexCheckResult CheckHexImage(const QString& FilePath, THexTargetKind Kind);
// The same check of an image already in memory.
THexCheckResult CheckHexImageData(const QByteArray& Data, THexTargetKind Kind);
