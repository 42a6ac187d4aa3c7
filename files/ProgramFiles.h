// The files that belong to the program: its data folder, the databases, images, help document,
// lock and log in it. They are read and written only as regular files of this user: a symbolic
// link or a special file (FIFO, device, socket) where one of them should be is refused, never
// followed or opened for reading, and every replacement reaches the disk whole or not at all.
#pragma once

#include "common/CheckResult.h"

#include <QByteArray>
#include <QString>

// Makes Folder with every missing parent. Folders it creates are owner-only (0700). Refuses a
// Folder (or a parent it had to create) that is a symbolic link or no folder, and a Folder that
// belongs to another user or that others may write (a group that is the user's own private group
// aside), whether new or found, or that lies in a folder where another user could rename or replace
// it (one that is not root's or this user's, or that others may write without its sticky bit): what
// lies in it may be programmed into the module.
TCheckResult MakeProgramFolder(const QString& Folder);
// Makes Base as MakeProgramFolder does, then the folders of the relative path Sub below it, each
// checked as Base is; none may be a symbolic link: links above Base are the user's own set-up,
// below it they are not.
TCheckResult MakeProgramSubfolder(const QString& Base, const QString& Sub);

// What lies at Path: nothing (Missing), or a regular file. Anything else is refused with a reason:
// a symbolic link (also one that points at a regular file), a folder, a FIFO, a device, a socket.
struct TFileCheck {
    bool Ok = false;
    bool Missing = false;
    QString Reason;
    explicit operator bool() const { return Ok; }
};
// With Own, a file that belongs to another user or that others may write is refused too, as
// ReadProgramFile refuses it.
TFileCheck CheckProgramFile(const QString& Path, bool Own = false);

// The whole content of the regular file at Path. Never follows a symbolic link at Path and never
// blocks on a FIFO. A file larger than MaxSize bytes is refused (also one that grows while read),
// and so is one that belongs to another user or that others may write (NotOwn). Missing is set,
// with Ok false, when nothing lies at Path.
struct TFileContent {
    bool Ok = false;
    bool Missing = false;
    bool TooLarge = false;
    // A link, folder, FIFO, device or socket at Path.
    bool NotRegular = false;
    // Another user's file, or one that others may write.
    bool NotOwn = false;
    QString Reason;
    QByteArray Data;
    explicit operator bool() const { return Ok; }
};
TFileContent ReadProgramFile(const QString& Path, qint64 MaxSize);
// As ReadProgramFile for a file the user chose, which may be reached through a link and may be
// anyone's; still only a regular file is read.
TFileContent ReadChosenFile(const QString& Path, qint64 MaxSize);

// Replaces the file at Path with Data in one step: a new owner-only file beside it takes every
// byte (each write checked, then synced to the disk and closed with its error checked) and is
// renamed over Path; the size found at Path afterwards must be Data's. A link or special file at
// Path is refused. On any failure the old file stays as it was and the new one is removed.
TCheckResult WriteProgramFile(const QString& Path, const QByteArray& Data);

// Where the user chose to write a file: a new name, or a regular file, also one reached through a
// link; Target is then the file that a write replaces, in a folder this user may write. A folder,
// FIFO, device, socket, a link that points nowhere (even with leave to replace) or a folder that
// is missing or not writable is refused, with a reason that starts with Path ("export.hex: a FIFO,
// not a file").
struct TChosenDestination {
    TCheckResult Result;
    bool Exists = false;
    QString Target;
    // The file found, which a write replaces only while it is still the same file.
    unsigned long long Device = 0, Inode = 0;
};
TChosenDestination CheckChosenDestination(const QString& Path);
// Writes Data to the destination checked before, in one step: a new file beside it takes every
// byte (each write checked, then synced) and is renamed into place. A new name is never put over
// a file or link that appeared meanwhile, and an existing file is replaced only while it is the one
// checked, keeping its mode and, where allowed, its owner. A failure leaves the old file as it was,
// or no file.
TCheckResult WriteChosenFile(const TChosenDestination& Destination, const QByteArray& Data);

// Appends Data to the regular file at Path, made owner-only when missing; refuses a link or a
// special file there. Each call opens and closes the file.
TCheckResult AppendProgramFile(const QString& Path, const QByteArray& Data);

// Removes the file at Path; a link there is removed itself, never its target. Missing is fine.
TCheckResult RemoveProgramFile(const QString& Path);
