// One program drives a module at a time: the window and every command line take the lock of the
// module's serial number before they open it and keep it while they drive it, so two programs can
// update two modules at once but never one module twice, whichever users run them.
//
// A module's lock is a name in the kernel's abstract socket namespace: whoever binds it holds it,
// for exactly as long as the process lives, and no file stands for it that another user could
// remove or replace while it is held. Any process may bind a free name, also one of a user who
// cannot open the module; it then keeps the module from every program until it ends, and is named
// in the refusal. The holder is named by the kernel (SO_PEERCRED on a connect), not by anything it
// wrote. Abstract names are shared by the processes of one network namespace, which
// is every program of a desktop session; a program started in a namespace of its own (unshare -n,
// a sandbox without network) does not see the others' locks.
#pragma once

#include "common/CheckResult.h"

#include <QString>
#include <map>
#include <memory>
#include <mutex>

// Text (a host name, a serial number) as a piece of a name: ASCII letters, digits, "." and "-" as
// they are, every other character "_", at most MaxLength characters; Empty when nothing is left.
QString PlainNamePart(const QString& Text, const QString& Empty, qsizetype MaxLength);

// A serial number as a piece of a file or lock name: plain characters only, with a hash of the
// serial where any had to be replaced, so two serials never share a name and no name leaves its
// folder.
QString SerialFileNamePart(const QString& Serial);

// Who holds a module's lock, as the kernel tells it; Pid 0 when it could not be told (the holder
// lives in another process namespace, or its queue is full).
struct TModuleLockHolder {
    qint64 Pid = 0;
    qint64 Uid = -1;
    // The holder's program and user, cleaned for display; empty when not known.
    QString Program;
    QString User;
    // "process 12 (VendrelZadIr) of user alice", as far as known.
    QString Text() const;
};

class TModuleLock;

class TModuleLocks {
public:
    // The abstract name of Serial's lock in Scope ("vendrelzadir/module/<serial>" for the
    // machine's scope, the empty one).
    static QByteArray LockName(const QString& Scope, const QString& Serial);

    // Programs whose Scope is the same share the locks; the empty scope is the machine's.
    explicit TModuleLocks(QString Scope);
    ~TModuleLocks();
    TModuleLocks(const TModuleLocks&) = delete;
    TModuleLocks& operator=(const TModuleLocks&) = delete;

    // Takes the lock of Serial unless this object holds it already; false when another program
    // holds it (RefusalText says which) or no lock can be made. Any thread may call these.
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
    // Whether this object still holds Serial's lock as it took it; the reason when not. Also
    // answers the programs that asked who holds it, so that their queue never fills.
    TCheckResult StillHeld(const QString& Serial);
    // Why the last Claim of Serial gave false, for the user.
    QString RefusalText(const QString& Serial) const;

private:
    struct TEntry {
        std::unique_ptr<TModuleLock> Lock;
        // Grants whose module has neither arrived nor failed to open.
        int InFlight = 0;
        // Taken by a grant that nothing has confirmed yet.
        bool TakenByGrant = false;
    };
    bool Take(const QString& Serial, bool Granted);

    QString FScope;
    mutable std::mutex FMutex;
    std::map<QString, TEntry> FHeld;
    std::map<QString, QString> FRefusals;
};

// The scope of the module locks: the folder that VENDREL_LOCK_DIR names, as an absolute path, so
// that tests and the demo keep locks of their own; else the machine's (empty).
QString ModuleLockScope();
