// The largest file of each kind that the program takes from outside. The module's largest memory
// is 512 KiB, so anything far beyond these is no database, image or manual but a fault or an attack,
// and holding it would only cost memory and time.
#pragma once

#include "firmware/HexFile.h"

#include <QString>

// A real database is a few KiB. The local database is written from a remote one, so the same limit
// holds for reading either file.
inline constexpr qint64 MaxDatabaseSize = 1024 * 1024;
// The hex reader refuses larger files anyway; downloading them would only fill the disk.
inline constexpr qint64 MaxFirmwareImageSize = MaxHexFileSize;
inline constexpr qint64 MaxHelpDocumentSize = 32 * 1024 * 1024;

// "1 MiB", "64 KiB" or "1000 bytes": the largest unit that divides the size.
inline QString SizeText(qint64 Size) {
    constexpr qint64 KiB = 1024;
    if (Size > 0 && Size % (KiB * KiB) == 0)
        return QStringLiteral("%1 MiB").arg(Size / (KiB * KiB));
    if (Size > 0 && Size % KiB == 0)
        return QStringLiteral("%1 KiB").arg(Size / KiB);
    return QStringLiteral("%1 bytes").arg(Size);
}
