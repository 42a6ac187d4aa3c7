#include "host/SingleInstance.h"

#include "common/OutsideText.h"
#include "files/ProgramFiles.h"
#include "host/DataFolder.h"
#include "host/ModuleLocks.h"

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

// The longest piece of a host name in a lock file's name.
constexpr qsizetype kMaxHostPart = 64;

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
    return QStringLiteral("vendrelzadir-%1.lock")
        .arg(PlainNamePart(Host, QStringLiteral("localhost"), kMaxHostPart));
}

QString TSingleInstance::LockFileName() {
    return LockFileName(ThisHost());
}

QStringList InstanceLockFolders() {
    const TDataFolderChoice Choice = ChooseDataFolder();
    return Choice.Path.isEmpty() ? QStringList() : QStringList{Choice.Path};
}

TSingleInstance::TSingleInstance(QString FileName) : FFileName(std::move(FileName)) {}

TSingleInstance::~TSingleInstance() {
    Release();
}

void TSingleInstance::Release() {
    if (FFd < 0)
        return;
    // Removed before the lock goes, and only while it is still this lock's file: another updater
    // may already have replaced a file that this one found gone.
    struct stat Held {};
    struct stat Found {};
    if (fstat(FFd, &Held) == 0 && lstat(QFile::encodeName(FPath).constData(), &Found) == 0 &&
        SameFile(Held, Found))
        unlink(QFile::encodeName(FPath).constData());
    close(FFd);
    FFd = -1;
}

TInstanceLock TSingleInstance::Acquire(const QStringList& Folders) {
    Release();
    for (const QString& Folder : Folders) {
        const TInstanceLock Outcome = TryFolder(Folder);
        if (Outcome != ilUnavailable)
            return Outcome;
    }
    FPath.clear();
    return ilUnavailable;
}

TInstanceLock TSingleInstance::TryFolder(const QString& Folder) {
    FOwnerPid = 0;
    FOwnerHost.clear();
    FOwnerProgram.clear();
    FRefusal.clear();
    if (!MakeProgramFolder(Folder))
        return ilUnavailable;
    FPath = QDir(Folder).filePath(FFileName);
    for (int Attempt = 0; Attempt < kAttempts; ++Attempt) {
        const TFileCheck Check = CheckProgramFile(FPath);
        if (!Check && !Check.Missing) {
            FRefusal = Check.Reason;
            return ilRefused;
        }
        if (const std::optional<TInstanceLock> Outcome = TryFile())
            return *Outcome;
    }
    return ilUnavailable;
}

// The kernel's lock on the open file is the lock: it ends with its process, however that ends, so
// what the file says only names the holder. Opened without following a link and without blocking
// on a FIFO, for what may have been planted after the check.
std::optional<TInstanceLock> TSingleInstance::TryFile() {
    const QByteArray Name = QFile::encodeName(FPath);
    const int Flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int Fd = open(Name.constData(), Flags | O_CREAT, 0600);
    if (Fd < 0) {
        if (errno == ELOOP || errno == EISDIR) {
            FRefusal = CheckProgramFile(FPath).Reason;
            if (FRefusal.isEmpty())
                FRefusal = QStringLiteral("%1 is no regular file").arg(FPath);
            return ilRefused;
        }
        return ilUnavailable;
    }
    struct stat Opened {};
    if (fstat(Fd, &Opened) != 0 || !S_ISREG(Opened.st_mode)) {
        close(Fd);
        FRefusal = QStringLiteral("%1 is no regular file").arg(FPath);
        return ilRefused;
    }
    if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        const int Error = errno;
        if (Error == EWOULDBLOCK)
            ReadOwner(Fd);
        close(Fd);
        // A file system without locks cannot guard the start.
        return Error == EWOULDBLOCK ? ilHeld : ilUnavailable;
    }
    // The holder before may have ended and removed the file between the open and the lock: the
    // lock then guards a file that no later updater finds.
    struct stat Found {};
    if (lstat(Name.constData(), &Found) != 0 || !SameFile(Opened, Found)) {
        close(Fd);
        return std::nullopt;
    }
    // Whatever the file held is stale now: a gone process's name, another host's, or nothing.
    const QByteArray Owner = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                             QCoreApplication::applicationName().toUtf8() + '\n' + ThisHost().toUtf8() + '\n';
    // The name is only for another updater's message; the lock holds without it.
    [[maybe_unused]] const bool Named =
        ftruncate(Fd, 0) == 0 && pwrite(Fd, Owner.constData(), size_t(Owner.size()), 0) == Owner.size();
    FFd = Fd;
    return ilAcquired;
}

// "<pid>\n<program>\n<host>\n"; the holder writes it just after taking the lock, so it may still
// be empty.
void TSingleInstance::ReadOwner(int fd) {
    QByteArray Content(kMaxOwnerSize, '\0');
    const ssize_t Got = pread(fd, Content.data(), size_t(Content.size()), 0);
    Content.truncate(Got > 0 ? qsizetype(Got) : 0);
    const QList<QByteArray> Lines = Content.split('\n');
    bool Number = false;
    const qint64 Pid = Lines.value(0).trimmed().toLongLong(&Number);
    FOwnerPid = Number && Pid > 0 ? Pid : 0;
    FOwnerProgram = CleanOutsideText(QString::fromUtf8(Lines.value(1).trimmed()));
    FOwnerHost = CleanOutsideText(QString::fromUtf8(Lines.value(2).trimmed()));
}

QString TSingleInstance::ProcessWords() const {
    return FOwnerPid > 0 ? QStringLiteral("process %1").arg(FOwnerPid) : QStringLiteral("an unknown process");
}

QString TSingleInstance::HostWords() const {
    return FOwnerHost.isEmpty() ? QStringLiteral("an unknown computer") : FOwnerHost;
}

QString TSingleInstance::OwnerText() const {
    const QString Program = FOwnerProgram.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(FOwnerProgram);
    return ProcessWords() + Program + QStringLiteral(" on ") + HostWords();
}

QString TSingleInstance::RefusalText() const {
    if (!FRefusal.isEmpty())
        return QStringLiteral("The updater cannot use its lock file %1:\r%2.\r"
                              "Remove it, then start the updater again.")
            .arg(FPath, FRefusal);
    return QStringLiteral("The updater is already running (%1 on %2).\r"
                          "Only one updater may use the module at a time:\r"
                          "close it before starting another.\r"
                          "Its lock file: %3")
        .arg(ProcessWords(), HostWords(), FPath);
}
