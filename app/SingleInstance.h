// One updater at a time: two would both talk to the same module, and a second one
// could wreck an update that the first is running. The first takes a lock file in
// the data folder; a later one finds it taken and names the holder.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QLockFile;

enum TInstanceLock {
    ilAcquired,   // this process is the one updater
    ilHeld,       // another updater runs: see OwnerPid and OwnerHost
    ilUnavailable // no folder would take the lock file; the updater runs unguarded
};

class TSingleInstance {
public:
    // "vendrelzadir.lock"
    static const QString LockFileName;

    TSingleInstance();
    // Gives the lock up.
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Takes the lock in the first of `Folders` that can hold it (each is made when
    // missing). A lock left behind by a process that is gone does not count.
    TInstanceLock Acquire(const QStringList& Folders);
    bool Locked() const;
    // The lock file in use, or the one found taken.
    QString LockFilePath() const { return FPath; }

    // Who holds the lock, after ilHeld.
    qint64 OwnerPid() const { return FOwnerPid; }
    QString OwnerHost() const { return FOwnerHost; }
    // The refusal shown to the user, naming the running updater.
    QString RefusalText() const;

private:
    TInstanceLock TryFolder(const QString& Folder);
    void ReadOwner();

    std::unique_ptr<QLockFile> FLock;
    QString FPath;
    qint64 FOwnerPid = 0;
    QString FOwnerHost;
};

// The folders for the lock: the data folder in the documents folder, and the
// temporary folder that the window falls back to when that cannot be written.
QStringList InstanceLockFolders();
