#include "files/ProgramFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <map>
#include <mutex>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}

QByteArray Native(const QString& Path) {
    return QFile::encodeName(Path);
}

// Closes a descriptor when the owner goes; Release hands it over.
class TDescriptor {
public:
    explicit TDescriptor(int Fd) : FFd(Fd) {}
    ~TDescriptor() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }
    // After this the destructor does nothing; the caller closes the descriptor and can check the
    // result.
    int Release() {
        const int Fd = FFd;
        FFd = -1;
        return Fd;
    }

private:
    int FFd;
};

QString KindOf(mode_t Mode) {
    if (S_ISLNK(Mode))
        return QStringLiteral("a symbolic link");
    if (S_ISDIR(Mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(Mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(Mode))
        return QStringLiteral("a socket");
    if (S_ISREG(Mode))
        return QStringLiteral("a file");
    return QStringLiteral("no regular file");
}

// One arg call fills both values in a single pass, so a "%2" inside the path is not taken for a
// place marker.
QString NotAFile(const QString& Path, mode_t Mode) {
    return QStringLiteral("%1 is %2, not a file of the updater: refused").arg(Path, KindOf(Mode));
}

// A group of the user's own (user private groups): the user's primary group, named like the user,
// with no other member and no other user's primary group. Asked only of a group-writable folder or
// file, which is rare; the answer is kept for the program's life.
bool IsPrivateGroup(gid_t Group) {
    static std::mutex Mutex;
    static std::map<gid_t, bool> Known;
    const std::lock_guard<std::mutex> Guard(Mutex);
    if (const auto It = Known.find(Group); It != Known.end())
        return It->second;
    std::vector<char> Buffer(65536);
    struct passwd User {};
    struct passwd* FoundUser = nullptr;
    bool Private = getpwuid_r(geteuid(), &User, Buffer.data(), Buffer.size() / 2, &FoundUser) == 0 &&
                   FoundUser && FoundUser->pw_gid == Group;
    struct group Entry {};
    struct group* Found = nullptr;
    char* Rest = Buffer.data() + Buffer.size() / 2;
    Private = Private && getgrgid_r(Group, &Entry, Rest, Buffer.size() / 2, &Found) == 0 && Found &&
              std::strcmp(Found->gr_name, User.pw_name) == 0;
    for (char** Member = Private ? Found->gr_mem : nullptr; Member && *Member; ++Member)
        Private = Private && std::strcmp(*Member, User.pw_name) == 0;
    if (Private) {
        // Another user whose primary group it is may write what the group may.
        std::vector<char> Other(16384);
        struct passwd Each {};
        struct passwd* Next = nullptr;
        setpwent();
        while (Private && getpwent_r(&Each, Other.data(), Other.size(), &Next) == 0 && Next)
            Private = Next->pw_gid != Group || Next->pw_uid == User.pw_uid;
        endpwent();
    }
    Known[Group] = Private;
    return Private;
}

// Empty when Info, found at Path, is this user's and no one else may change it; else the refusal.
QString NotOwnReason(const QString& Path, const struct stat& Info) {
    if (Info.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user: refused").arg(Path);
    if ((Info.st_mode & S_IWOTH) != 0 || ((Info.st_mode & S_IWGRP) != 0 && !IsPrivateGroup(Info.st_gid)))
        return QStringLiteral("%1 is writable by other users: refused").arg(Path);
    return QString();
}

// Empty when no folder above Folder lets another user rename or replace what lies in it: each
// belongs to root or this user, and one that others may write has its sticky bit, which keeps each
// user's entries from the others (as /tmp). Links on the way are followed: the folders that count
// are those the path reaches.
QString UnsafeAbove(const QString& Folder) {
    char* Resolved = ::realpath(Native(QFileInfo(Folder).absolutePath()).constData(), nullptr);
    if (!Resolved)
        return QStringLiteral("Cannot use folder %1: %2").arg(Folder, SystemError(errno));
    QString Above = QFile::decodeName(Resolved);
    std::free(Resolved);
    for (;;) {
        struct stat Info {};
        if (::lstat(Native(Above).constData(), &Info) != 0)
            return QStringLiteral("Cannot use folder %1: %2").arg(Above, SystemError(errno));
        const bool Sticky = (Info.st_mode & S_ISVTX) != 0;
        const bool OthersWrite =
            (Info.st_mode & S_IWOTH) != 0 || ((Info.st_mode & S_IWGRP) != 0 && !IsPrivateGroup(Info.st_gid));
        if ((Info.st_uid != 0 && Info.st_uid != ::geteuid()) || (OthersWrite && !Sticky))
            return QStringLiteral("%1 lies in %2, which other users may change: refused").arg(Folder, Above);
        if (Above == QLatin1String("/"))
            return QString();
        Above = QFileInfo(Above).path();
    }
}

// write may take fewer bytes than asked, so the loop moves on by what was taken: of 100 bytes a
// first call may store 60, and the next gets the other 40. Error is set only when the result is
// false.
bool WriteAll(int Fd, const char* Data, qint64 Size, int& Error) {
    while (Size > 0) {
        const ssize_t Written = ::write(Fd, Data, static_cast<size_t>(Size));
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            Error = errno;
            return false;
        }
        // No progress and no error would loop for ever, so it is reported as a full disk.
        if (Written == 0) {
            Error = ENOSPC;
            return false;
        }
        Data += Written;
        Size -= Written;
    }
    return true;
}

TFileContent ReadOpened(const QString& Path, int Fd, qint64 MaxSize, bool Own) {
    TDescriptor File(Fd);
    TFileContent Result;
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0) {
        Result.Reason = QStringLiteral("Cannot read %1: %2").arg(Path, SystemError(errno));
        return Result;
    }
    if (!S_ISREG(Info.st_mode)) {
        Result.NotRegular = true;
        Result.Reason = NotAFile(Path, Info.st_mode);
        return Result;
    }
    // What another user can change may be programmed into the module.
    if (Own)
        Result.Reason = NotOwnReason(Path, Info);
    if (!Result.Reason.isEmpty()) {
        Result.NotOwn = true;
        return Result;
    }
    const auto TooLarge = [&] {
        return QStringLiteral("%1 refused: larger than %2 bytes").arg(Path).arg(MaxSize);
    };
    if (Info.st_size > MaxSize) {
        Result.TooLarge = true;
        Result.Reason = TooLarge();
        return Result;
    }
    // The descriptor was opened without blocking so that a FIFO could not hang the open; a regular
    // file reads the same either way.
    QByteArray Data;
    Data.reserve(static_cast<qsizetype>(Info.st_size));
    char Buffer[64 * 1024];
    for (;;) {
        const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
        if (Got < 0) {
            if (errno == EINTR)
                continue;
            Result.Reason = QStringLiteral("Cannot read %1: %2").arg(Path, SystemError(errno));
            return Result;
        }
        if (Got == 0)
            break;
        if (Data.size() + Got > MaxSize) {
            Result.TooLarge = true;
            Result.Reason = TooLarge();
            return Result;
        }
        Data.append(Buffer, static_cast<qsizetype>(Got));
    }
    Result.Ok = true;
    Result.Data = std::move(Data);
    return Result;
}

TFileContent ReadWithFlags(const QString& Path, qint64 MaxSize, int ExtraFlags, bool Own) {
    const int Fd =
        ::open(Native(Path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | ExtraFlags);
    if (Fd < 0) {
        const int Error = errno;
        TFileContent Result;
        if (Error == ENOENT) {
            Result.Missing = true;
            Result.Reason = QStringLiteral("%1 does not exist").arg(Path);
        } else if (Error == ELOOP) {
            Result.NotRegular = true;
            Result.Reason = NotAFile(Path, S_IFLNK);
        } else {
            Result.Reason = QStringLiteral("Cannot read %1: %2").arg(Path, SystemError(Error));
        }
        return Result;
    }
    return ReadOpened(Path, Fd, MaxSize, Own);
}

} // namespace

TCheckResult MakeProgramFolder(const QString& Folder) {
    const QString Clean = QDir::cleanPath(QDir(Folder).absolutePath());
    // Walk down from the root, making what is missing, so that each folder made is owner-only
    // from its first moment and no link on the way is one this call created through.
    const QStringList Parts = Clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString Path;
    for (int I = 0; I < Parts.size(); ++I) {
        Path += QLatin1Char('/') + Parts[I];
        const bool Last = I == Parts.size() - 1;
        const QByteArray Name = Native(Path);
        struct stat Info {};
        if (::lstat(Name.constData(), &Info) != 0) {
            if (errno != ENOENT)
                return TCheckResult::Failure(
                    QStringLiteral("Cannot use folder %1: %2").arg(Path, SystemError(errno)));
            if (::mkdir(Name.constData(), 0700) != 0 && errno != EEXIST)
                return TCheckResult::Failure(
                    QStringLiteral("Cannot create folder %1: %2").arg(Path, SystemError(errno)));
            if (::lstat(Name.constData(), &Info) != 0)
                return TCheckResult::Failure(
                    QStringLiteral("Cannot use folder %1: %2").arg(Path, SystemError(errno)));
        }
        // Links on the way belong to the user's own set-up (a documents folder on another disk);
        // the program's folder itself is never a link.
        if (S_ISLNK(Info.st_mode) && Last)
            return TCheckResult::Failure(NotAFile(Path, Info.st_mode));
        if (S_ISLNK(Info.st_mode)) {
            if (::stat(Name.constData(), &Info) != 0 || !S_ISDIR(Info.st_mode))
                return TCheckResult::Failure(QStringLiteral("%1 is no folder").arg(Path));
            continue;
        }
        if (!S_ISDIR(Info.st_mode))
            return TCheckResult::Failure(
                QStringLiteral("%1 is %2, not a folder: refused").arg(Path, KindOf(Info.st_mode)));
        if (Last) {
            QString NotOwn = NotOwnReason(Path, Info);
            if (NotOwn.isEmpty())
                NotOwn = UnsafeAbove(Path);
            if (!NotOwn.isEmpty())
                return TCheckResult::Failure(NotOwn);
        }
    }
    return TCheckResult::Success();
}

// MakeProgramFolder refuses a link only at the last part of its path. Calling it for each level
// makes every part of Sub the last one in turn: "a/b" checks Base/a, then Base/a/b.
TCheckResult MakeProgramSubfolder(const QString& Base, const QString& Sub) {
    const TCheckResult Made = MakeProgramFolder(Base);
    if (!Made)
        return Made;
    QString Path = QDir::cleanPath(QDir(Base).absolutePath());
    for (const QString& Part : Sub.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Tested here because cleanPath in MakeProgramFolder would fold ".." away and so lead out
        // of Base. Folders of earlier parts stay: "a/../b" makes a, then fails.
        if (Part == QLatin1String(".") || Part == QLatin1String(".."))
            return TCheckResult::Failure(QStringLiteral("%1 is no folder name").arg(Part));
        Path += QLatin1Char('/') + Part;
        const TCheckResult Step = MakeProgramFolder(Path);
        if (!Step)
            return Step;
    }
    return TCheckResult::Success();
}

TFileCheck CheckProgramFile(const QString& Path, bool Own) {
    TFileCheck Result;
    struct stat Info {};
    if (::lstat(Native(Path).constData(), &Info) != 0) {
        if (errno == ENOENT) {
            Result.Ok = true;
            Result.Missing = true;
            return Result;
        }
        Result.Reason = QStringLiteral("Cannot use %1: %2").arg(Path, SystemError(errno));
        return Result;
    }
    if (!S_ISREG(Info.st_mode)) {
        Result.Reason = NotAFile(Path, Info.st_mode);
        return Result;
    }
    if (Own)
        Result.Reason = NotOwnReason(Path, Info);
    Result.Ok = Result.Reason.isEmpty();
    return Result;
}

namespace {

// The new file beside Target: a short name, so that a long file name still leaves room for it.
QString TemporaryBeside(const QString& Target) {
    const QFileInfo Info(Target);
    return QStringLiteral("%1/.%2.%3.new")
        .arg(Info.absolutePath(), Info.fileName().left(32))
        .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

// Opens a new file beside Path for writing, named in Temporary; -1 (errno says why) when it cannot.
int OpenTemporary(const QString& Path, mode_t Mode, QString& Temporary) {
    int Fd = -1;
    for (int Attempt = 0; Attempt < 16 && Fd < 0; ++Attempt) {
        Temporary = TemporaryBeside(Path);
        Fd =
            ::open(Native(Temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
        if (Fd < 0 && errno != EEXIST)
            break;
    }
    return Fd;
}

// Syncs and closes the new file Fd (named Temporary), which took every byte if Written (else Error
// says why); on any failure the new file is removed, and the old one at Path stays as it was.
TCheckResult CloseTemporary(int Fd, const QByteArray& Temporary, const QString& Path, bool Written,
                            int Error) {
    if (Written && ::fsync(Fd) != 0) {
        Error = errno;
        Written = false;
    }
    // A full disk may show only here, on file systems that report at close.
    if (::close(Fd) != 0 && Written) {
        Error = errno;
        Written = false;
    }
    if (Written)
        return TCheckResult::Success();
    ::unlink(Temporary.constData());
    return TCheckResult::Failure(
        QStringLiteral("Cannot write %1: %2; the old file is kept").arg(Path, SystemError(Error)));
}

} // namespace

TChosenDestination CheckChosenDestination(const QString& Path) {
    TChosenDestination Destination;
    const auto Refuse = [&Destination, &Path](const QString& Why) {
        Destination.Result = TCheckResult::Failure(QStringLiteral("%1: %2").arg(Path, Why));
        return Destination;
    };
    struct stat Info {};
    if (::stat(Native(Path).constData(), &Info) != 0) {
        const int Error = errno;
        struct stat Link {};
        if (Error != ENOENT)
            return Refuse(SystemError(Error));
        if (::lstat(Native(Path).constData(), &Link) == 0)
            return Refuse(QStringLiteral("a link that points nowhere"));
        Destination.Target = Path;
    } else if (!S_ISREG(Info.st_mode)) {
        return Refuse(KindOf(Info.st_mode) + QStringLiteral(", not a file"));
    } else {
        const QFileInfo File(Path);
        Destination.Exists = true;
        Destination.Target = File.isSymLink() ? File.canonicalFilePath() : Path;
        Destination.Device = Info.st_dev;
        Destination.Inode = Info.st_ino;
    }
    // The new file is made beside the target: a folder that cannot take it is told now.
    const QString Folder = QFileInfo(Destination.Target).absolutePath();
    struct stat FolderInfo {};
    if (::stat(Native(Folder).constData(), &FolderInfo) != 0)
        return Refuse(SystemError(errno));
    if (!S_ISDIR(FolderInfo.st_mode))
        return Refuse(QStringLiteral("%1 is no folder").arg(Folder));
    if (::access(Native(Folder).constData(), W_OK | X_OK) != 0)
        return Refuse(SystemError(errno));
    Destination.Result = TCheckResult::Success();
    return Destination;
}

TCheckResult WriteChosenFile(const TChosenDestination& Destination, const QByteArray& Data) {
    if (!Destination.Result)
        return Destination.Result;
    const QString& Path = Destination.Target;
    struct stat Old {};
    if (Destination.Exists && (::lstat(Native(Path).constData(), &Old) != 0 || !S_ISREG(Old.st_mode) ||
                               Old.st_dev != Destination.Device || Old.st_ino != Destination.Inode))
        return TCheckResult::Failure(
            QStringLiteral("%1 was replaced by something else: not written").arg(Path));
    QString Temporary;
    // A new file gets the user's usual mode; a replaced one keeps its own, set below.
    const int Fd = OpenTemporary(Path, Destination.Exists ? 0600 : 0666, Temporary);
    if (Fd < 0)
        return TCheckResult::Failure(QStringLiteral("Cannot write %1: %2").arg(Path, SystemError(errno)));
    const QByteArray TemporaryName = Native(Temporary);
    int Error = 0;
    bool Written = WriteAll(Fd, Data.constData(), Data.size(), Error);
    if (Written && Destination.Exists) {
        // The owner where this user may give it (root may), else at least the group.
        if (::fchown(Fd, Old.st_uid, Old.st_gid) != 0 && ::fchown(Fd, uid_t(-1), Old.st_gid) != 0)
            errno = 0;
        if (::fchmod(Fd, Old.st_mode & 07777) != 0) {
            Error = errno;
            Written = false;
        }
    }
    const TCheckResult Closed = CloseTemporary(Fd, TemporaryName, Path, Written, Error);
    if (!Closed)
        return Closed;
    bool Placed = false;
    if (Destination.Exists) {
        // Still the file that was checked, right before it is replaced.
        struct stat Now {};
        Placed = ::lstat(Native(Path).constData(), &Now) == 0 && Now.st_dev == Old.st_dev &&
                 Now.st_ino == Old.st_ino &&
                 ::rename(TemporaryName.constData(), Native(Path).constData()) == 0;
        Error = Placed ? 0 : (errno != 0 ? errno : EEXIST);
    } else {
        // A new name only: whatever appeared there meanwhile stays, and the write fails.
        Placed = ::link(TemporaryName.constData(), Native(Path).constData()) == 0;
        Error = Placed ? 0 : errno;
    }
    ::unlink(TemporaryName.constData());
    if (!Placed)
        return TCheckResult::Failure(
            QStringLiteral("Cannot write %1: %2; nothing was replaced").arg(Path, SystemError(Error)));
    const int FolderFd =
        ::open(Native(QFileInfo(Path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FolderFd >= 0) {
        ::fsync(FolderFd);
        ::close(FolderFd);
    }
    return TCheckResult::Success();
}

TFileContent ReadProgramFile(const QString& Path, qint64 MaxSize) {
    return ReadWithFlags(Path, MaxSize, O_NOFOLLOW, true);
}

TFileContent ReadChosenFile(const QString& Path, qint64 MaxSize) {
    return ReadWithFlags(Path, MaxSize, 0, false);
}

TCheckResult WriteProgramFile(const QString& Path, const QByteArray& Data) {
    const TFileCheck Target = CheckProgramFile(Path);
    if (!Target)
        return TCheckResult::Failure(Target.Reason);
    const QFileInfo Info(Path);
    const QString Folder = Info.absolutePath();
    QString Temporary;
    const int Fd = OpenTemporary(Path, 0600, Temporary);
    if (Fd < 0)
        return TCheckResult::Failure(QStringLiteral("Cannot write %1: %2").arg(Path, SystemError(errno)));

    const QByteArray TemporaryName = Native(Temporary);
    int Error = 0;
    bool Written = WriteAll(Fd, Data.constData(), Data.size(), Error);
    const TCheckResult Closed = CloseTemporary(Fd, TemporaryName, Path, Written, Error);
    if (!Closed)
        return Closed;
    // Checked again: a link planted while the data was written would otherwise be replaced, which
    // is harmless, but the refusal should be the same whatever the timing.
    const TFileCheck Again = CheckProgramFile(Path);
    if (!Again) {
        ::unlink(TemporaryName.constData());
        return TCheckResult::Failure(Again.Reason);
    }
    if (::rename(TemporaryName.constData(), Native(Path).constData()) != 0) {
        const int RenameError = errno;
        ::unlink(TemporaryName.constData());
        return TCheckResult::Failure(
            QStringLiteral("Cannot write %1: %2; the old file is kept").arg(Path, SystemError(RenameError)));
    }
    // The folder entry itself must reach the disk, or a crash could bring back the old file.
    const int FolderFd = ::open(Native(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FolderFd >= 0) {
        ::fsync(FolderFd);
        ::close(FolderFd);
    }
    struct stat After {};
    if (::lstat(Native(Path).constData(), &After) != 0 || !S_ISREG(After.st_mode) ||
        After.st_size != Data.size())
        return TCheckResult::Failure(
            QStringLiteral("%1 does not hold the %2 bytes written").arg(Path).arg(Data.size()));
    return TCheckResult::Success();
}

// O_APPEND puts each write at the current end of the file. O_NONBLOCK makes opening a FIFO without
// a reader fail at once instead of waiting. Bytes written before a failure stay in the file.
TCheckResult AppendProgramFile(const QString& Path, const QByteArray& Data) {
    const int Fd =
        ::open(Native(Path).constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (Fd < 0) {
        if (errno == ELOOP)
            return TCheckResult::Failure(NotAFile(Path, S_IFLNK));
        return TCheckResult::Failure(QStringLiteral("Cannot write %1: %2").arg(Path, SystemError(errno)));
    }
    TDescriptor File(Fd);
    struct stat Info {};
    // A device, or a FIFO with a reader, can open without error, so the type is checked before the
    // first byte is written.
    if (::fstat(Fd, &Info) != 0)
        return TCheckResult::Failure(QStringLiteral("Cannot write %1: %2").arg(Path, SystemError(errno)));
    if (!S_ISREG(Info.st_mode))
        return TCheckResult::Failure(NotAFile(Path, Info.st_mode));
    int Error = 0;
    if (!WriteAll(Fd, Data.constData(), Data.size(), Error))
        return TCheckResult::Failure(QStringLiteral("Cannot write %1: %2").arg(Path, SystemError(Error)));
    // Released first, so that the destructor does not close the number again; closing here lets an
    // error at close reach the caller.
    if (::close(File.Release()) != 0)
        return TCheckResult::Failure(QStringLiteral("Cannot write %1: %2").arg(Path, SystemError(errno)));
    return TCheckResult::Success();
}

// An absent file counts as removed, so the call can be repeated.
TCheckResult RemoveProgramFile(const QString& Path) {
    if (::unlink(Native(Path).constData()) != 0 && errno != ENOENT)
        return TCheckResult::Failure(QStringLiteral("Cannot remove %1: %2").arg(Path, SystemError(errno)));
    return TCheckResult::Success();
}
