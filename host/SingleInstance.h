// One updater at a time: two would both talk to the same module, and a second one
// could wreck an update that the first is running. The first takes a lock file in
// the data folder; a later one finds it taken and names the holder.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

enum TInstanceLock {
    ilAcquired,   // this process is the one updater
    ilHeld,       // another updater runs: see OwnerPid and OwnerHost
    ilRefused,    // a link, FIFO, folder or other special file sits where the lock file belongs
    ilUnavailable // no folder would take the lock file; the updater runs unguarded
};

class TSingleInstance {
public:
    // "vendrelzadir-<host>.lock", the lock file of this host.
    static QString LockFileName();
    static QString LockFileName(const QString& Host);

    // FileName is the lock file's name in the folder that takes it.
    explicit TSingleInstance(QString FileName = LockFileName());
    // Gives the lock up.
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Takes the lock in the first of `Folders` that can hold it (each is made when
    // missing). Only a running process holds a lock: one left behind by a process that is
    // gone, an empty or unreadable file, or one written by another host does not count.
    TInstanceLock Acquire(const QStringList& Folders);
    bool Locked() const { return FFd >= 0; }
    // The lock file in use, or the one found taken or refused.
    QString LockFilePath() const { return FPath; }

    // Who holds the lock, after ilHeld; 0 and empty while the holder has not written its name yet.
    qint64 OwnerPid() const { return FOwnerPid; }
    QString OwnerHost() const { return FOwnerHost; }
    QString OwnerProgram() const { return FOwnerProgram; }
    // "process 12 (VendrelZadIr) on host", as far as the holder has named itself.
    QString OwnerText() const;
    // The reason after ilRefused.
    QString Refusal() const { return FRefusal; }
    // The refusal shown to the user after ilHeld or ilRefused, naming the lock file.
    QString RefusalText() const;

private:
    TInstanceLock TryFolder(const QString& Folder);
    // Empty when the file went between its open and its lock: the caller starts over.
    std::optional<TInstanceLock> TryFile();
    void ReadOwner(int Fd);
    QString ProcessWords() const;
    QString HostWords() const;
    void Release();

    QString FFileName;
    int FFd = -1;
    QString FPath;
    qint64 FOwnerPid = 0;
    QString FOwnerHost;
    QString FOwnerProgram;
    QString FRefusal;
};

// The folders for the lock: the data folder, the same one that the window uses; none when
// the updater runs without one.
QStringList InstanceLockFolders();
