#include "app/SingleInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <cerrno>
#include <csignal>

const QString TSingleInstance::LockFileName = QStringLiteral("vendrelzadir.lock");

namespace {

// The holder's process is gone when it is of this machine and no longer exists.
bool OwnerIsGone(qint64 Pid, const QString& Host) {
    if (Pid <= 0 || Host != QSysInfo::machineHostName())
        return false;
    return kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QStringList InstanceLockFolders() {
    return {QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Vendrel"),
            QDir(QDir::tempPath()).filePath("Vendrel")};
}

TSingleInstance::TSingleInstance() = default;

TSingleInstance::~TSingleInstance() = default;

TInstanceLock TSingleInstance::Acquire(const QStringList& Folders) {
    for (const QString& folder : Folders) {
        const TInstanceLock outcome = TryFolder(folder);
        if (outcome != ilUnavailable)
            return outcome;
    }
    FLock.reset();
    FPath.clear();
    return ilUnavailable;
}

TInstanceLock TSingleInstance::TryFolder(const QString& Folder) {
    if (!QDir().mkpath(Folder))
        return ilUnavailable;
    FPath = QDir(Folder).filePath(LockFileName);
    FLock = std::make_unique<QLockFile>(FPath);
    // An updater runs for hours: only a holder that is gone makes a lock stale, never its age.
    FLock->setStaleLockTime(0);
    if (FLock->tryLock(0))
        return ilAcquired;
    if (FLock->error() != QLockFile::LockFailedError)
        return ilUnavailable;
    ReadOwner();
    // QLockFile removes a lock whose holder it knows to be gone; this catches the rest,
    // such as a holder's process name that it cannot read.
    if (OwnerIsGone(FOwnerPid, FOwnerHost) && FLock->removeStaleLockFile() && FLock->tryLock(0))
        return ilAcquired;
    return ilHeld;
}

void TSingleInstance::ReadOwner() {
    FOwnerPid = 0;
    FOwnerHost.clear();
    QString application;
    FLock->getLockInfo(&FOwnerPid, &FOwnerHost, &application);
}

bool TSingleInstance::Locked() const {
    return FLock && FLock->isLocked();
}

QString TSingleInstance::RefusalText() const {
    const QString host = FOwnerHost.isEmpty() ? QStringLiteral("an unknown computer") : FOwnerHost;
    return QStringLiteral("The updater is already running (process %1 on %2).\r"
                          "Only one updater may use the module at a time:\r"
                          "close it before starting another.")
        .arg(FOwnerPid)
        .arg(host);
}
