#include "host/ModuleLocks.h"

#include "common/OutsideText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Programs that ask who holds a lock wait in its queue until the holder answers them.
constexpr int kQueueLength = 64;
// The longest piece of a serial in a lock's name, which must fit a socket address.
constexpr qsizetype kMaxSerialPart = 48;

QString SystemError(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}

struct TAddress {
    sockaddr_un Address{};
    socklen_t Length = 0;
};

TAddress AbstractAddress(const QByteArray& Name) {
    TAddress Result;
    Result.Address.sun_family = AF_UNIX;
    // The leading zero byte puts the name in the abstract namespace; no file is made.
    const size_t Size = std::min(size_t(Name.size()), sizeof(Result.Address.sun_path) - 1);
    std::memcpy(Result.Address.sun_path + 1, Name.constData(), Size);
    Result.Length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + Size);
    return Result;
}

QString UserName(qint64 Uid) {
    if (Uid < 0)
        return QString();
    struct passwd Entry {};
    struct passwd* Found = nullptr;
    char Buffer[4096];
    if (getpwuid_r(uid_t(Uid), &Entry, Buffer, sizeof Buffer, &Found) != 0 || !Found)
        return QString::number(Uid);
    return CleanOutsideText(QString::fromLocal8Bit(Found->pw_name));
}

QString ProgramName(qint64 Pid) {
    QFile Comm(QStringLiteral("/proc/%1/comm").arg(Pid));
    if (Pid <= 0 || !Comm.open(QIODevice::ReadOnly))
        return QString();
    // The holder sets its own name: shown only once cleaned.
    return CleanOutsideText(QString::fromUtf8(Comm.read(64)).trimmed());
}

// Asks the kernel who has bound Name: a connect reaches the holder's queue, and the peer's
// credentials are those of the process that listens.
TModuleLockHolder HolderOf(const TAddress& Address) {
    TModuleLockHolder Holder;
    const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        return Holder;
    if (connect(Fd, reinterpret_cast<const sockaddr*>(&Address.Address), Address.Length) == 0) {
        struct ucred Peer {};
        socklen_t Size = sizeof Peer;
        if (getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Peer, &Size) == 0) {
            Holder.Pid = Peer.pid;
            Holder.Uid = Peer.uid;
        }
    }
    close(Fd);
    Holder.Program = ProgramName(Holder.Pid);
    Holder.User = UserName(Holder.Uid);
    return Holder;
}

} // namespace

QString TModuleLockHolder::Text() const {
    QString Words = Pid > 0 ? QStringLiteral("process %1").arg(Pid) : QStringLiteral("an unknown process");
    if (!Program.isEmpty())
        Words += QStringLiteral(" (%1)").arg(Program);
    if (!User.isEmpty())
        Words += QStringLiteral(" of user %1").arg(User);
    return Words;
}

// The lock of one module: a bound and listening socket.
class TModuleLock {
public:
    explicit TModuleLock(QByteArray Name) : FName(std::move(Name)), FAddress(AbstractAddress(FName)) {}
    ~TModuleLock() {
        if (FFd >= 0)
            close(FFd);
    }
    TModuleLock(const TModuleLock&) = delete;
    TModuleLock& operator=(const TModuleLock&) = delete;

    enum TOutcome { mlAcquired, mlHeld, mlFailed };

    // Close-on-exec, so that a program this one starts (a PDF viewer) never keeps the lock.
    TOutcome Acquire(QString& Why) {
        FFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (FFd < 0) {
            Why = QStringLiteral("no lock can be made: %1").arg(SystemError(errno));
            return mlFailed;
        }
        if (bind(FFd, reinterpret_cast<const sockaddr*>(&FAddress.Address), FAddress.Length) != 0) {
            const int Error = errno;
            close(FFd);
            FFd = -1;
            if (Error == EADDRINUSE) {
                Why = HolderOf(FAddress).Text();
                return mlHeld;
            }
            Why = QStringLiteral("no lock can be made: %1").arg(SystemError(Error));
            return mlFailed;
        }
        // Listening only lets others ask who holds the name; the name is held from the bind on.
        listen(FFd, kQueueLength);
        return mlAcquired;
    }

    // Closes what the askers left in the queue: at most a queue's worth, so that askers who keep
    // coming can never hold the caller here.
    void Answer() const {
        for (int I = 0; I < kQueueLength; ++I) {
            const int Asker = accept4(FFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (Asker < 0)
                return;
            close(Asker);
        }
    }

    TCheckResult StillHeld() const {
        sockaddr_un Bound{};
        socklen_t Length = sizeof Bound;
        if (FFd < 0 || getsockname(FFd, reinterpret_cast<sockaddr*>(&Bound), &Length) != 0)
            return TCheckResult::Failure(QStringLiteral("the module's lock is no longer held"));
        if (Length != FAddress.Length || std::memcmp(&Bound, &FAddress.Address, Length) != 0)
            return TCheckResult::Failure(QStringLiteral("the module's lock is bound to another name"));
        Answer();
        return TCheckResult::Success();
    }

private:
    QByteArray FName;
    TAddress FAddress;
    int FFd = -1;
};

QString PlainNamePart(const QString& Text, const QString& Empty, qsizetype MaxLength) {
    QString Name;
    for (const QChar C : Text.left(MaxLength)) {
        const bool Plain = C.isLetterOrNumber() && C.unicode() < 128;
        Name += Plain || C == QLatin1Char('.') || C == QLatin1Char('-') ? C : QLatin1Char('_');
    }
    return Name.isEmpty() ? Empty : Name;
}

QString SerialFileNamePart(const QString& Serial) {
    // A plain serial is its own name; any other (with a character outside the plain set, a "-", or
    // none at all) has its hash added after a "-", which no plain name holds, so two serials share a
    // name only if their hashes do. The hash is one that every build of the program computes alike.
    const QString Plain = PlainNamePart(Serial, QStringLiteral("none"), kMaxSerialPart);
    if (Plain == Serial && !Serial.contains(QLatin1Char('-')))
        return Plain;
    const QByteArray Hash = QCryptographicHash::hash(Serial.toUtf8(), QCryptographicHash::Sha256).toHex();
    return Plain + QLatin1Char('-') + QString::fromLatin1(Hash.left(16));
}

QByteArray TModuleLocks::LockName(const QString& Scope, const QString& Serial) {
    QByteArray Name = QByteArrayLiteral("vendrelzadir/");
    // A folder's path can be long; its hash keeps the name within the socket address.
    if (!Scope.isEmpty())
        Name += QCryptographicHash::hash(Scope.toUtf8(), QCryptographicHash::Sha256).toHex().left(16) + '/';
    return Name + "module/" + SerialFileNamePart(Serial).toLatin1();
}

TModuleLocks::TModuleLocks(QString Scope) : FScope(std::move(Scope)) {}

TModuleLocks::~TModuleLocks() = default;

bool TModuleLocks::Take(const QString& Serial, bool Granted) {
    if (const auto It = FHeld.find(Serial); It != FHeld.end()) {
        if (Granted)
            ++It->second.InFlight;
        return true;
    }
    auto Lock = std::make_unique<TModuleLock>(LockName(FScope, Serial));
    QString Why;
    const TModuleLock::TOutcome Outcome = Lock->Acquire(Why);
    // The serial is the module's own text.
    const QString Shown = CleanOutsideText(Serial);
    if (Outcome == TModuleLock::mlHeld) {
        FRefusals[Serial] = QStringLiteral("Module %1 is in use by another program (%2)").arg(Shown, Why);
        return false;
    }
    if (Outcome == TModuleLock::mlFailed) {
        FRefusals[Serial] = QStringLiteral("Module %1 cannot be locked: %2").arg(Shown, Why);
        return false;
    }
    FRefusals.erase(Serial);
    FHeld.emplace(Serial, TEntry{std::move(Lock), Granted ? 1 : 0, Granted});
    return true;
}

bool TModuleLocks::Claim(const QString& Serial) {
    std::lock_guard<std::mutex> Guard(FMutex);
    return Take(Serial, false);
}

bool TModuleLocks::Grant(const QString& Serial) {
    std::lock_guard<std::mutex> Guard(FMutex);
    return Take(Serial, true);
}

void TModuleLocks::Ungrant(const QString& Serial) {
    std::lock_guard<std::mutex> Guard(FMutex);
    const auto It = FHeld.find(Serial);
    if (It == FHeld.end() || It->second.InFlight == 0)
        return;
    if (--It->second.InFlight == 0 && It->second.TakenByGrant)
        FHeld.erase(It);
}

bool TModuleLocks::Confirm(const QString& Serial) {
    std::lock_guard<std::mutex> Guard(FMutex);
    const auto It = FHeld.find(Serial);
    // The module came without a claim: taken now.
    if (It == FHeld.end())
        return Take(Serial, false);
    if (It->second.InFlight > 0)
        --It->second.InFlight;
    It->second.TakenByGrant = false;
    return true;
}

void TModuleLocks::ReleaseAllBut(const QString& Keep) {
    std::lock_guard<std::mutex> Guard(FMutex);
    for (auto It = FHeld.begin(); It != FHeld.end();) {
        const bool Kept = (It->first == Keep && !Keep.isEmpty()) || It->second.InFlight > 0;
        It = Kept ? std::next(It) : FHeld.erase(It);
    }
}

bool TModuleLocks::Holds(const QString& Serial) const {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FHeld.count(Serial) > 0;
}

TCheckResult TModuleLocks::StillHeld(const QString& Serial) {
    std::lock_guard<std::mutex> Guard(FMutex);
    const auto It = FHeld.find(Serial);
    if (It == FHeld.end())
        return TCheckResult::Failure(QStringLiteral("this program no longer holds the module's lock"));
    return It->second.Lock->StillHeld();
}

QString TModuleLocks::RefusalText(const QString& Serial) const {
    std::lock_guard<std::mutex> Guard(FMutex);
    const auto It = FRefusals.find(Serial);
    return It == FRefusals.end() ? QString() : It->second;
}

QString ModuleLockScope() {
    const QString Chosen = qEnvironmentVariable("VENDREL_LOCK_DIR");
    return Chosen.isEmpty() ? QString() : QDir::cleanPath(QDir(Chosen).absolutePath());
}
