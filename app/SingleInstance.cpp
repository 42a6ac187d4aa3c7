#include "app/SingleInstance.h"

#include "app/DataFolder.h"
#include "files/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room for the pid, the program's name and a host name.
constexpr int kMaxOwnerSize = 4096;
// Each round lost to an updater that ended and removed the file in between starts over.
constexpr int kAttempts = 8;

QString ThisHost() {
    return QSysInfo::machineHostName();
}

bool SameFile(const struct stat& A, const struct stat& B) {
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

} // namespace

// Each host has a lock file of its own. The module hangs on this host's USB, so only updaters of
// this host can get in its way; in a home folder shared between hosts (NFS, where locks reach
// across hosts) another host's running updater must not keep this one from starting, and its file
// is never touched here.
QString TSingleInstance::LockFileName(const QString& Host) {
    QString name;
    for (const QChar c : Host.left(64)) {
        const bool plain = c.isLetterOrNumber() && c.unicode() < 128;
        name += plain || c == QLatin1Char('.') || c == QLatin1Char('-') ? c : QLatin1Char('_');
    }
    return QStringLiteral("vendrelzadir-%1.lock").arg(name.isEmpty() ? QStringLiteral("localhost") : name);
}

QString TSingleInstance::LockFileName() {
    return LockFileName(ThisHost());
}

QStringList InstanceLockFolders() {
    const TDataFolderChoice choice = ChooseDataFolder();
    return choice.Path.isEmpty() ? QStringList() : QStringList{choice.Path};
}

TSingleInstance::TSingleInstance() = default;

TSingleInstance::~TSingleInstance() {
    Release();
}

void TSingleInstance::Release() {
    if (FFd < 0)
        return;
    // Removed before the lock goes, and only while it is still this lock's file: another updater
    // may already have replaced a file that this one found gone.
    struct stat held {};
    struct stat found {};
    if (fstat(FFd, &held) == 0 && lstat(QFile::encodeName(FPath).constData(), &found) == 0 &&
        SameFile(held, found))
        unlink(QFile::encodeName(FPath).constData());
    close(FFd);
    FFd = -1;
}

TInstanceLock TSingleInstance::Acquire(const QStringList& Folders) {
    Release();
    for (const QString& Folder : Folders) {
        const TInstanceLock outcome = TryFolder(Folder);
        if (outcome != ilUnavailable)
            return outcome;
    }
    FPath.clear();
    return ilUnavailable;
}

TInstanceLock TSingleInstance::TryFolder(const QString& Folder) {
    FOwnerPid = 0;
    FOwnerHost.clear();
    FRefusal.clear();
    if (!MakeProgramFolder(Folder))
        return ilUnavailable;
    FPath = QDir(Folder).filePath(LockFileName());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const TFileCheck check = CheckProgramFile(FPath);
        if (!check && !check.Missing) {
            FRefusal = check.Reason;
            return ilRefused;
        }
        if (const std::optional<TInstanceLock> outcome = TryFile())
            return *outcome;
    }
    return ilUnavailable;
}

// The kernel's lock on the open file is the lock: it ends with its process, however that ends, so
// what the file says only names the holder. Opened without following a link and without blocking
// on a FIFO, for what may have been planted after the check.
std::optional<TInstanceLock> TSingleInstance::TryFile() {
    const QByteArray name = QFile::encodeName(FPath);
    const int fd =
        open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR) {
            FRefusal = CheckProgramFile(FPath).Reason;
            if (FRefusal.isEmpty())
                FRefusal = QStringLiteral("%1 is no regular file").arg(FPath);
            return ilRefused;
        }
        return ilUnavailable;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        FRefusal = QStringLiteral("%1 is no regular file").arg(FPath);
        return ilRefused;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            ReadOwner(fd);
        close(fd);
        // A file system without locks cannot guard the start.
        return error == EWOULDBLOCK ? ilHeld : ilUnavailable;
    }
    // The holder before may have ended and removed the file between the open and the lock: the
    // lock then guards a file that no later updater finds.
    struct stat found {};
    if (lstat(name.constData(), &found) != 0 || !SameFile(opened, found)) {
        close(fd);
        return std::nullopt;
    }
    // Whatever the file held is stale now: a gone process's name, another host's, or nothing.
    const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                             QCoreApplication::applicationName().toUtf8() + '\n' + ThisHost().toUtf8() + '\n';
    // The name is only for another updater's message; the lock holds without it.
    [[maybe_unused]] const bool named =
        ftruncate(fd, 0) == 0 && pwrite(fd, owner.constData(), size_t(owner.size()), 0) == owner.size();
    FFd = fd;
    return ilAcquired;
}

// "<pid>\n<program>\n<host>\n"; the holder writes it just after taking the lock, so it may still
// be empty.
void TSingleInstance::ReadOwner(int fd) {
    QByteArray content(kMaxOwnerSize, '\0');
    const ssize_t got = pread(fd, content.data(), size_t(content.size()), 0);
    content.truncate(got > 0 ? qsizetype(got) : 0);
    const QList<QByteArray> lines = content.split('\n');
    bool number = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&number);
    FOwnerPid = number && pid > 0 ? pid : 0;
    FOwnerHost = QString::fromUtf8(lines.value(2).trimmed());
}

QString TSingleInstance::RefusalText() const {
    if (!FRefusal.isEmpty())
        return QStringLiteral("The updater cannot use its lock file %1:\r%2.\r"
                              "Remove it, then start the updater again.")
            .arg(FPath, FRefusal);
    const QString process =
        FOwnerPid > 0 ? QStringLiteral("process %1").arg(FOwnerPid) : QStringLiteral("an unknown process");
    const QString host = FOwnerHost.isEmpty() ? QStringLiteral("an unknown computer") : FOwnerHost;
    return QStringLiteral("The updater is already running (%1 on %2).\r"
                          "Only one updater may use the module at a time:\r"
                          "close it before starting another.\r"
                          "Its lock file: %3")
        .arg(process, host, FPath);
}
