// One updater at a time: two would both talk to the same module, and a second one
// could wreck an update that the first is running. The first takes a lock file in
// the data folder; a later one finds it taken and names the holder.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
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

    // FileName is the lock file's name in the folder that takes it. A Shared lock lies in a folder
    // that every user shares: its file is open to all (0666), and one that cannot be opened is taken
    // for another user's, refused rather than passed over.
    explicit TSingleInstance(QString FileName = LockFileName(), bool Shared = false);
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
    // Puts a lock file open to every user in place, unless one is there.
    void MakeSharedFile();
    QString ProcessWords() const;
    QString HostWords() const;
    void Release();

    QString FFileName;
    bool FShared = false;
    int FFd = -1;
    QString FPath;
    qint64 FOwnerPid = 0;
    QString FOwnerHost;
    QString FOwnerProgram;
    QString FRefusal;
};

// A serial number as a piece of a file name: plain characters only, with a hash of the serial where
// any had to be replaced, so two serials never share a name and no name leaves its folder.
QString SerialFileNamePart(const QString& Serial);

// One program drives a module at a time: the window and every command line take the lock of the
// module's serial number before they open it and keep it while they drive it, so two programs can
// update two modules at once but never one module twice, whichever users run them. Like the
// updater's own lock, a module's lock ends with the process that holds it.
class TModuleLocks {
public:
    // "vendrelzadir-module-<serial>-<host>.lock".
    static QString LockFileName(const QString& Serial);

    explicit TModuleLocks(QStringList Folders) : FFolders(std::move(Folders)) {}
    TModuleLocks(const TModuleLocks&) = delete;
    TModuleLocks& operator=(const TModuleLocks&) = delete;

    // Takes the lock of Serial unless this object holds it already; false when another program
    // holds it or something else sits in its place (RefusalText says which). Without a folder for
    // the locks every module is free. Any thread may call these.
    bool Claim(const QString& Serial);
    // Claim for the watcher, which is about to hand the module over: the lock stays, whatever
    // ReleaseAllBut is told meanwhile, until Confirm (the module arrived) or Ungrant (it could not
    // be opened after all; a lock that this grant took is given back then).
    bool Grant(const QString& Serial);
    void Ungrant(const QString& Serial);
    // The module that a grant was for has arrived: its lock is this object's like any other. False
    // when the lock is not held and another program holds it now.
    bool Confirm(const QString& Serial);
    // Gives up every lock but Keep's (none when Keep is empty) and those of modules on their way.
    void ReleaseAllBut(const QString& Keep);
    bool Holds(const QString& Serial) const;
    // Why the last Claim of Serial gave false, for the user.
    QString RefusalText(const QString& Serial) const;

private:
    struct TEntry {
        std::unique_ptr<TSingleInstance> Lock;
        // Grants whose module has neither arrived nor failed to open.
        int InFlight = 0;
        // Taken by a grant that nothing has confirmed yet.
        bool TakenByGrant = false;
    };
    bool Take(const QString& Serial, bool Granted);

    QStringList FFolders;
    mutable std::mutex FMutex;
    std::map<QString, TEntry> FHeld;
    std::map<QString, QString> FRefusals;
};

// Where the module locks lie: VENDREL_LOCK_DIR when it is set; else /run/lock, the folder for locks
// that every user of the computer shares; else the data folder, where only this user's programs
// see them.
QStringList ModuleLockFolders();

// The folders for the lock: the data folder, the same one that the window uses; none when
// the updater runs without one.
QStringList InstanceLockFolders();
