// Closing on SIGTERM and SIGINT, and one updater at a time: the signal plumbing
// and the lock in this process, the real program as a child process.
#include "host/ModuleLocks.h"
#include "host/ShutdownSignals.h"
#include "host/SingleInstance.h"
#include "tests/support/FileFixtures.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Checks the lock and signal classes directly in this process first, then the real programs as
// child processes, each test with a temporary home of its own. The process tests share one course:
// Start launches a child, the test polls its log or stdout until the wanted state is reached, kill
// sends the signal, and the exit code, output, log and lock file are judged after the exit.
// Polling before the signal matters, because a signal during start-up would meet a different state
// from the one under test. The lock tests instead lay out a folder by hand and compare what
// Acquire answers with what lies there afterwards.
constexpr int kStartTimeoutMs = 60000;
constexpr int kExitTimeoutMs = 30000;

// Written inside a signal handler, hence an atomic. 0 is no signal number, so it stands for "not
// called".
std::atomic<int> g_previousHandlerSaw{0};

void PreviousHandler(int Signal) {
    g_previousHandlerSaw = Signal;
}

// A process id that nobody has any more.
qint64 DeadPid() {
    // The child ends at once through _exit, which skips the exit handlers and buffered output it
    // inherited from the test process.
    const pid_t Child = fork();
    if (Child == 0)
        _exit(0);
    // Reaping is what frees the id: until then the ended child stays a zombie and its id still
    // exists.
    waitpid(Child, nullptr, 0);
    return Child;
}

// Gives the first match, or an empty string when there is none. Hidden entries are included
// because the demo keeps its folder below .cache.
QString FindFile(const QString& Home, const QString& Name) {
    QDirIterator Files(Home, {Name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return Files.hasNext() ? Files.next() : QString();
}

// The messages of the program log below Home, wherever the program keeps its documents.
QStringList LogMessages(const QString& Home) {
    const QString Path = FindFile(Home, "vendrellog.txt");
    QFile File(Path);
    QStringList Messages;
    // No log yet gives an empty list, so callers can poll from the moment the child is started.
    if (Path.isEmpty() || !File.open(QIODevice::ReadOnly))
        return Messages;
    for (const QByteArray& Line : File.readAll().split('\n')) {
        // Only the text after the first ">> " is kept, so a line ending in ">> Log closed" gives
        // "Log closed". Lines without the mark are dropped, including the empty piece after the
        // final newline, which lets callers take last() as the newest message.
        const qsizetype At = Line.indexOf(">> ");
        if (At >= 0)
            Messages << QString::fromUtf8(Line.mid(At + 3));
    }
    return Messages;
}

// Run is how many times the log must have been opened, as runs on the same home add to one log.
// With Run = 2 the "connected" line of the first run does not count, since "Log opened" is there
// only once until the second run begins. The connect message must also be the newest one, so this
// turns false again as soon as anything else is logged.
bool ModuleConnected(const QString& Home, int Run = 1) {
    const QStringList Messages = LogMessages(Home);
    return Messages.count("Log opened") == Run && !Messages.isEmpty() &&
           Messages.last().endsWith(" connected");
}

// A child with a home folder of its own and no window system: the demo, or the entry
// with a module that keeps a command waiting.
void Start(QProcess& Child, const QString& Program, const QString& Home, const QString& Mode = QString()) {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    for (const char* Name :
         {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "VENDREL_UPDATE_URL",
          "VENDREL_EXTRA_CA_CERTS", "VENDREL_DEMO_SCREENSHOT", "VENDREL_LOCK_DIR"})
        Environment.remove(Name);
    Environment.insert("HOME", Home);
    Environment.insert("QT_QPA_PLATFORM", "offscreen");
    Environment.insert("ZADIR_NONINTERACTIVE", "1");
    if (!Mode.isEmpty()) {
        Environment.insert("ZADIR_CHILD_MODE", Mode);
        Environment.insert("VENDREL_UPDATE_URL", "https://127.0.0.1:9/");
    }
    Child.setProcessEnvironment(Environment);
    Child.start(Program, {});
}

// Appends to Output and keeps all of it, so a text split over two reads is still found, and the
// caller can add the rest after the exit and compare the child's whole stdout.
bool WaitForOutput(QProcess& Child, QByteArray& Output, const QByteArray& Text, int TimeoutMs) {
    QElapsedTimer Watch;
    Watch.start();
    while (!Output.contains(Text)) {
        // A child that has ended will print nothing more, so the wait fails at once instead of
        // using up the timeout.
        if (Watch.elapsed() > TimeoutMs || Child.state() == QProcess::NotRunning)
            return false;
        // Short slices, so that the time limit and the child's state are looked at again even when
        // nothing arrives.
        Child.waitForReadyRead(50);
        Output += Child.readAllStandardOutput();
    }
    return true;
}

// Reading stderr empties it, so a later call shows only what came since. The exit code means
// something only once the child has finished.
QByteArray Diagnostics(QProcess& Child) {
    return "exit " + QByteArray::number(Child.exitCode()) + "\n" + Child.readAllStandardError();
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT
private slots:
    void signalsReachTheGuiThread_data();
    void signalsReachTheGuiThread();
    void lockHolders_data();
    void lockHolders();
    void moduleLocks();
    void moduleLockThroughTheHandOver_data();
    void moduleLockThroughTheHandOver();
    void moduleLockOfAnotherUser_data();
    void moduleLockOfAnotherUser();

    void demoClosesOnSignal_data();
    void demoClosesOnSignal();
    void waitingCommandDoesNotBlockTheClose();
    void openMessageDoesNotBlockTheClose();
    void secondInstanceIsRefused();
    void lockOfKilledUpdaterDoesNotBlock();
    void demoBesideTheMachinesLocks();
};

// Two programs that each drive modules: a module's lock keeps the other off that module only, is
// given up when asked, names its holder as the kernel knows it, and keeps to its scope.
void TestShutdown::moduleLocks() {
    QTemporaryDir Dir;
    TModuleLocks Window(Dir.path()), Bench(Dir.path());
    QVERIFY(Window.Claim("ZD110001"));
    QVERIFY(Window.Claim("ZD110001"));
    QVERIFY(Window.Holds("ZD110001"));
    QVERIFY(Window.StillHeld("ZD110001"));
    QVERIFY(!Bench.Claim("ZD110001"));
    const QString Refusal = Bench.RefusalText("ZD110001");
    QVERIFY2(Refusal.startsWith(QString("Module ZD110001 is in use by another program (process %1 (")
                                    .arg(QCoreApplication::applicationPid())),
             qPrintable(Refusal));
    QVERIFY2(Refusal.endsWith(" of user " + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name) + ")"),
             qPrintable(Refusal));
    QVERIFY(Bench.Claim("ZD120002"));
    QVERIFY(!Window.Claim("ZD120002"));

    // Keeping one lock gives up the others.
    QVERIFY(Window.Claim("ZD110003"));
    Window.ReleaseAllBut("ZD110003");
    QVERIFY(!Window.Holds("ZD110001"));
    QVERIFY(!Window.StillHeld("ZD110001"));
    QVERIFY(Bench.Claim("ZD110001"));
    QVERIFY(Bench.RefusalText("ZD110001").isEmpty());
    QVERIFY(!Bench.Claim("ZD110003"));
    Window.ReleaseAllBut(QString());
    QVERIFY(Bench.Claim("ZD110003"));

    // The watcher's grant of a module that cannot be opened after all gives back only what that
    // grant took; the program's own lock stays.
    QVERIFY(Window.Grant("ZD110004"));
    QVERIFY(!Bench.Claim("ZD110004"));
    Window.Ungrant("ZD110004");
    QVERIFY(Bench.Grant("ZD110004"));
    QVERIFY(Bench.Grant("ZD110001"));
    Bench.Ungrant("ZD110001");
    QVERIFY(Bench.Holds("ZD110001"));

    // Programs of another scope (another test, the demo) never meet these locks, nor the machine's.
    QTemporaryDir OtherDir;
    TModuleLocks Other(OtherDir.path());
    QVERIFY(Other.Claim("ZD110001"));
    QVERIFY(TModuleLocks::LockName(Dir.path(), "ZD110001") !=
            TModuleLocks::LockName(OtherDir.path(), "ZD110001"));
    QVERIFY(TModuleLocks::LockName(Dir.path(), "ZD110001") != TModuleLocks::LockName(QString(), "ZD110001"));
    QCOMPARE(TModuleLocks::LockName(QString(), "ZD110001"), QByteArray("vendrelzadir/module/ZD110001"));

    // Serial numbers are the module's own text: whatever they hold, each lock's name fits a socket
    // address, two serials that look alike once cleaned keep locks of their own, and a refusal shows
    // the serial cleaned.
    for (const QString& Serial :
         QStringList{"../../x", "a/b", "a_b", "", QString(300, 'Z'), "\x1b]0;owned\x07"}) {
        const QByteArray Name = TModuleLocks::LockName(QString(OtherDir.path() + QString(200, 'd')), Serial);
        QVERIFY2(!Name.contains('\0') && Name.size() < 107, Name.constData());
        QVERIFY(Window.Claim(Serial));
        QVERIFY(!Bench.Claim(Serial));
    }
    QVERIFY(TModuleLocks::LockName(QString(), "a/b") != TModuleLocks::LockName(QString(), "a_b"));
    const QString Shown = Bench.RefusalText("\x1b]0;owned\x07");
    QVERIFY2(Shown.startsWith("Module ?]0;owned? is in use by another program"), qPrintable(Shown));
    // No file stands for a lock.
    QCOMPARE(QDir(Dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 0);
}

void TestShutdown::moduleLockThroughTheHandOver_data() {
    QTest::addColumn<bool>("otherProgramTries");
    QTest::newRow("another program tries meanwhile") << true;
    QTest::newRow("nobody tries; the module leaves later") << false;
}

// The watcher is granted a module this program holds already (back after a restart) and hands it
// over; before the hand-over arrives, the program gives up its locks (the end of a run while the
// module was away). The module on its way stays guarded, and once it has left again another program
// gets it.
void TestShutdown::moduleLockThroughTheHandOver() {
    QFETCH(bool, otherProgramTries);
    QTemporaryDir Dir;
    const QString Scope = Dir.path();
    TModuleLocks Window(Scope);
    QVERIFY(Window.Grant("ZD110001"));
    QVERIFY(Window.Confirm("ZD110001"));
    QVERIFY(Window.Grant("ZD110001"));
    Window.ReleaseAllBut(QString());
    QVERIFY(Window.Holds("ZD110001"));
    if (otherProgramTries) {
        TModuleLocks Bench(Scope);
        QVERIFY(!Bench.Claim("ZD110001"));
        QVERIFY(Window.Confirm("ZD110001"));
        return;
    }
    QVERIFY(Window.Confirm("ZD110001"));
    Window.ReleaseAllBut(QString());
    TModuleLocks Bench(Scope);
    QVERIFY2(Bench.Claim("ZD110001"), qPrintable(Bench.RefusalText("ZD110001")));
}

void TestShutdown::moduleLockOfAnotherUser_data() {
    QTest::addColumn<QString>("attack");
    // The other user's program holds the module: this one is refused and told who holds it.
    QTest::newRow("held by the other user") << "holds";
    // The other user's program held it and ended, however it ended: nothing of it is left behind.
    QTest::newRow("the other user's holder killed") << "killed";
    // This program holds it: the other user can neither take it nor make it lose it, whatever
    // files it makes or removes where locks used to lie.
    QTest::newRow("the other user tries to take it") << "takes";
    // The other user fills the holder's queue of askers and keeps asking: the module stays guarded,
    // and the holder's answers never hold it up.
    QTest::newRow("the other user floods the lock") << "floods";
}

// Locks are shared by the programs of every user of the computer. Run as root, the other program is
// another user's (nobody); otherwise it is this user's, and the user names are this user's.
void TestShutdown::moduleLockOfAnotherUser() {
    QFETCH(QString, attack);
    QTemporaryDir Dir;
    const QString Scope = Dir.path();
    const bool Root = geteuid() == 0;
    const QString OtherUser =
        Root ? QStringLiteral("nobody") : QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    // The other user's program: it claims Serial, says how that went on its pipe (1 got it, 0
    // refused), then does its part of the attack and waits to be killed.
    int Pipe[2];
    QVERIFY(pipe(Pipe) == 0);
    const auto Other = [&](const QString& Serial) {
        const pid_t Child = fork();
        if (Child == 0) {
            // Whatever becomes of the test, its attackers end with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(Pipe[0]);
            if (Root && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            TModuleLocks Locks(Scope);
            const char Got = Locks.Claim(Serial) ? '1' : '0';
            const QByteArray Name = TModuleLocks::LockName(Scope, Serial);
            sockaddr_un Address{};
            Address.sun_family = AF_UNIX;
            memcpy(Address.sun_path + 1, Name.constData(), size_t(Name.size()));
            const auto Ask = [&Address, &Name](int Flags) {
                const int Fd = socket(AF_UNIX, SOCK_STREAM | Flags, 0);
                ::connect(Fd, reinterpret_cast<sockaddr*>(&Address),
                          socklen_t(offsetof(sockaddr_un, sun_path) + 1 + Name.size()));
                return Fd;
            };
            if (attack == "floods") {
                // A full queue first, then askers who wait for room and come back at once, without end.
                setpgid(0, 0);
                for (int I = 0; I < 500; ++I)
                    Ask(SOCK_NONBLOCK);
                for (int I = 0; I < 16; ++I)
                    if (fork() == 0) {
                        prctl(PR_SET_PDEATHSIG, SIGKILL);
                        for (;;)
                            close(Ask(0));
                    }
            }
            [[maybe_unused]] const ssize_t Told = write(Pipe[1], &Got, 1);
            for (;;)
                pause();
        }
        return Child;
    };
    const auto Told = [&Pipe] {
        char Got = '?';
        return read(Pipe[0], &Got, 1) == 1 ? Got : '?';
    };
    const auto Kill = [&attack](pid_t Child) {
        kill(attack == "floods" ? -Child : Child, SIGKILL);
        waitpid(Child, nullptr, 0);
    };
    TModuleLocks Mine(Scope);
    if (attack == "holds" || attack == "killed") {
        const pid_t Holder = Other("ZD110001");
        QCOMPARE(Told(), '1');
        QVERIFY(!Mine.Claim("ZD110001"));
        const QString Refusal = Mine.RefusalText("ZD110001");
        QVERIFY2(Refusal.startsWith(
                     QString("Module ZD110001 is in use by another program (process %1 ").arg(Holder)),
                 qPrintable(Refusal));
        QVERIFY2(Refusal.endsWith(" of user " + OtherUser + ")"), qPrintable(Refusal));
        Kill(Holder);
        if (attack == "killed")
            QVERIFY2(Mine.Claim("ZD110001"), qPrintable(Mine.RefusalText("ZD110001")));
        return;
    }
    QVERIFY(Mine.Claim("ZD110001"));
    const pid_t Attacker = Other("ZD110001");
    const auto Stop = qScopeGuard([&] { Kill(Attacker); });
    QCOMPARE(Told(), '0');
    TModuleLocks Third(Scope);
    QVERIFY(!Third.Claim("ZD110001"));
    QVERIFY(Mine.StillHeld("ZD110001"));
    // However many keep asking, each answer ends, and the module stays guarded.
    for (int I = 0; attack == "floods" && I < 20; ++I) {
        QVERIFY(Mine.StillHeld("ZD110001"));
        QVERIFY(!Third.Claim("ZD110001"));
        QVERIFY(Mine.Claim("ZD110001"));
    }
}

void TestShutdown::signalsReachTheGuiThread_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

// Sent from another thread, as a signal may land on any thread; the handler still runs on
// the GUI thread, and the handler that was there before is back afterwards.
void TestShutdown::signalsReachTheGuiThread() {
    QFETCH(int, signal);
    struct sigaction Previous = {}, Saved = {};
    Previous.sa_handler = PreviousHandler;
    sigemptyset(&Previous.sa_mask);
    // PreviousHandler goes in before TShutdownSignals, so that the end of the test can tell
    // whether it was put back. Saved keeps the disposition the test program had.
    QCOMPARE(sigaction(signal, &Previous, &Saved), 0);
    // Without this the second row would start with the signal number left by the first, and the
    // check for 0 below would fail.
    g_previousHandlerSaw = 0;
    {
        TShutdownSignals Shutdown;
        QVERIFY(Shutdown.Installed());
        // While one instance has the signals a second does not install itself. It is destroyed
        // first and must not disturb what the first one restores.
        TShutdownSignals Another;
        QVERIFY(!Another.Installed());
        QList<int> received;
        QThread* HandledOn = nullptr;
        Shutdown.SetHandler([&](int Signal) {
            received << Signal;
            HandledOn = QThread::currentThread();
        });
        // Joined at once, so the signal has been sent before the polling starts.
        std::thread([signal] { kill(getpid(), signal); }).join();
        // QTRY_COMPARE runs the event loop while it polls. Comparing a list and not just a number
        // means a signal handled twice would not pass.
        QTRY_COMPARE(received, QList<int>{signal});
        QCOMPARE(HandledOn, QCoreApplication::instance()->thread());
        QCOMPARE(Shutdown.LastSignal(), signal);
        // The earlier handler is replaced, not called as well.
        QCOMPARE(g_previousHandlerSaw.load(), 0);
    }
    // Must come after the scope above, whose end gives the signal back. raise returns only after
    // the handler has run, so no polling is needed.
    raise(signal);
    QCOMPARE(g_previousHandlerSaw.load(), signal);
    sigaction(signal, &Saved, nullptr);
}

namespace {

// A process of its own that holds the lock file at Path, as an updater of this host would, until
// it is killed.
class TLockHolderChild {
public:
    // Returns once the child has the lock or has failed to get it. The child writes one byte after
    // flock succeeds, and the parent blocks in read until that byte or the end of the pipe
    // arrives.
    explicit TLockHolderChild(const QString& Path) {
        int Ready[2];
        if (pipe(Ready) != 0)
            return;
        // Encoded before the fork, so that the child needs nothing but system calls.
        const QByteArray Name = QFile::encodeName(Path);
        FPid = fork();
        if (FPid == 0) {
            const int Fd = open(Name.constData(), O_RDWR | O_CREAT, 0600);
            if (Fd < 0 || flock(Fd, LOCK_EX) != 0)
                _exit(1);
            [[maybe_unused]] const ssize_t Said = write(Ready[1], "x", 1);
            // pause returns after a handled signal, so it is called again; the lock lasts as long
            // as the process.
            for (;;)
                pause();
        }
        char Byte = 0;
        // The parent has to close its own write end before reading. Otherwise a child that exits
        // without writing would leave the pipe open and read would wait for ever instead of
        // returning 0.
        close(Ready[1]);
        FHolding = FPid > 0 && read(Ready[0], &Byte, 1) == 1;
        close(Ready[0]);
    }
    ~TLockHolderChild() { Kill(); }
    // A copy would kill and reap the same process id a second time.
    TLockHolderChild(const TLockHolderChild&) = delete;
    TLockHolderChild& operator=(const TLockHolderChild&) = delete;
    bool Holding() const { return FHolding; }
    qint64 Pid() const { return FPid; }
    void Kill() {
        // Covers a failed fork (-1) and a second call (0). With those values kill would signal
        // every process it may reach, or the test's own process group.
        if (FPid <= 0)
            return;
        kill(FPid, SIGKILL);
        // Once the child is reaped its files are closed and its lock is free, so a caller can try
        // the lock straight away.
        waitpid(FPid, nullptr, 0);
        FPid = 0;
    }

private:
    pid_t FPid = 0;
    bool FHolding = false;
};

// The layout TSingleInstance reads the owner from: process id, program name and host name, one to
// a line.
QByteArray OwnerLines(qint64 Pid, const QString& Host) {
    return QByteArray::number(Pid) + "\nVendrelZadIr\n" + Host.toUtf8() + "\n";
}

// What lies at Path, without following a link: 'f' file, 'l' link, 'p' FIFO, 'd' folder, '-' nothing.
char KindAt(const QString& Path) {
    struct stat Info {};
    // lstat and not stat, so a dangling link is reported as 'l' and not as nothing.
    if (lstat(QFile::encodeName(Path).constData(), &Info) != 0)
        return '-';
    return S_ISREG(Info.st_mode)    ? 'f'
           : S_ISLNK(Info.st_mode)  ? 'l'
           : S_ISFIFO(Info.st_mode) ? 'p'
           : S_ISDIR(Info.st_mode)  ? 'd'
                                    : '?';
}

const QString kOtherHost = QStringLiteral("elsewhere.example");

} // namespace

// The setup texts are keys for the chain of branches in lockHolders. "none" has no branch there,
// and a misspelt key would likewise run as if there were no lock file.
void TestShutdown::lockHolders_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("folder"); // of the two offered
    QTest::newRow("no lock file") << "none" << int(ilAcquired) << 0;
    QTest::newRow("empty file") << "empty" << int(ilAcquired) << 0;
    QTest::newRow("garbage") << "garbage" << int(ilAcquired) << 0;
    QTest::newRow("left by a process that is gone") << "dead" << int(ilAcquired) << 0;
    // What counts is the lock on the file, not whether the process named in it is alive.
    QTest::newRow("names a running process that holds no lock") << "unheld" << int(ilAcquired) << 0;
    QTest::newRow("names another host") << "other host" << int(ilAcquired) << 0;
    QTest::newRow("another host's lock held") << "other host held" << int(ilAcquired) << 0;
    QTest::newRow("held by a running updater") << "held" << int(ilHeld) << 0;
    QTest::newRow("held for hours by a running updater") << "old" << int(ilHeld) << 0;
    QTest::newRow("held by a process that is then killed") << "child" << int(ilHeld) << 0;
    QTest::newRow("symbolic link to a file") << "link" << int(ilRefused) << 0;
    QTest::newRow("dangling symbolic link") << "dangling" << int(ilRefused) << 0;
    QTest::newRow("FIFO") << "fifo" << int(ilRefused) << 0;
    QTest::newRow("folder") << "folder" << int(ilRefused) << 0;
    QTest::newRow("first folder cannot be made") << "blocked" << int(ilAcquired) << 1;
}

void TestShutdown::lockHolders() {
    QFETCH(QString, setup);
    QFETCH(int, outcome);
    QFETCH(int, folder);
    QTemporaryDir Dir;
    const QStringList Folders = {Dir.filePath("documents/Vendrel"), Dir.filePath("private/Vendrel")};
    const QString FirstLock = Folders[0] + "/" + TSingleInstance::LockFileName();
    const QString Target = Dir.filePath("target.txt");
    const QByteArray TargetContent = "a file of the user's\n";
    // Only the first folder is made here. In the "blocked" row Acquire has to make the second one
    // itself.
    QVERIFY(QDir().mkpath(Folders[0]));
    // Holder and Child live outside the scope of the instance under test, so the lock is still
    // held when the file is checked after that scope.
    std::unique_ptr<TSingleInstance> Holder;
    std::unique_ptr<TLockHolderChild> Child;
    // In the "held" and "old" rows the holder is this very process; only "child" puts another id
    // here.
    qint64 HolderPid = QCoreApplication::applicationPid();
    const QString OtherLock = Folders[0] + "/" + TSingleInstance::LockFileName(kOtherHost);
    int OtherFd = -1;
    // A failed check returns from the middle of the test; the guard still closes the descriptor,
    // which also gives up its lock.
    auto CloseOther = qScopeGuard([&OtherFd] {
        if (OtherFd >= 0)
            close(OtherFd);
    });
    if (setup == "held" || setup == "old") {
        Holder = std::make_unique<TSingleInstance>();
        QCOMPARE(Holder->Acquire(Folders), ilAcquired);
        QFile Lock(FirstLock);
        // Moves the modification time back 7200 s, two hours: a lock that is held must not be
        // taken for a leftover because of its age.
        if (setup == "old")
            QVERIFY(Lock.open(QIODevice::ReadWrite) &&
                    Lock.setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                                     QFileDevice::FileModificationTime));
    } else if (setup == "child") {
        Child = std::make_unique<TLockHolderChild>(FirstLock);
        QVERIFY(Child->Holding());
        HolderPid = Child->Pid();
        // flock is only advisory, so the test can write the owner lines into a file that the child
        // has locked.
        QVERIFY(WriteFile(FirstLock, OwnerLines(HolderPid, QSysInfo::machineHostName())));
    } else if (setup == "empty") {
        QVERIFY(WriteFile(FirstLock, QByteArray()));
    } else if (setup == "garbage") {
        // 0xFE never occurs in UTF-8 text, and the tail offers blank lines and a negative number
        // where a process id could be looked for.
        QVERIFY(WriteFile(FirstLock, QByteArray(6000, '\xfe') + "\n\n\n-1\n"));
    } else if (setup == "dead") {
        QVERIFY(WriteFile(FirstLock, OwnerLines(DeadPid(), QSysInfo::machineHostName())));
    } else if (setup == "unheld") {
        // The parent process is certain to be another id than this one and does not hold the lock.
        QVERIFY(WriteFile(FirstLock, OwnerLines(getppid(), QSysInfo::machineHostName())));
    } else if (setup == "other host") {
        // The file has this host's lock name but names another host inside; "other host held" uses
        // the other host's own file name instead.
        QVERIFY(WriteFile(FirstLock, OwnerLines(getpid(), kOtherHost)));
    } else if (setup == "other host held") {
        QVERIFY(WriteFile(OtherLock, OwnerLines(getpid(), kOtherHost)));
        OtherFd = open(QFile::encodeName(OtherLock).constData(), O_RDWR);
        // LOCK_NB makes the test fail instead of hang if the lock cannot be had.
        QVERIFY(OtherFd >= 0 && flock(OtherFd, LOCK_EX | LOCK_NB) == 0);
    } else if (setup == "link" || setup == "dangling") {
        // For "dangling" the target is left out, so the link points to nothing.
        if (setup == "link")
            QVERIFY(WriteFile(Target, TargetContent));
        QCOMPARE(symlink(QFile::encodeName(Target).constData(), QFile::encodeName(FirstLock).constData()), 0);
    } else if (setup == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(FirstLock).constData(), 0600), 0);
    } else if (setup == "folder") {
        QVERIFY(QDir().mkpath(FirstLock));
    } else if (setup == "blocked") {
        // A plain file in place of the parent folder makes documents/Vendrel impossible to create,
        // which sends Acquire on to the second folder.
        QVERIFY(QDir(Dir.filePath("documents")).removeRecursively());
        QVERIFY(WriteFile(Dir.filePath("documents"), QByteArray()));
    }
    const char KindBefore = KindAt(FirstLock);

    QString Path;
    {
        // The scope ends the instance before the checks below, which look at what its destructor
        // leaves behind.
        TSingleInstance Instance;
        QCOMPARE(int(Instance.Acquire(Folders)), outcome);
        Path = Instance.LockFilePath();
        // The path is set even when the lock is refused, since the refusal text has to name it.
        QCOMPARE(QFileInfo(Path).path(), Folders[folder]);
        const QString Text = Instance.RefusalText();
        if (outcome == ilHeld) {
            QVERIFY(!Instance.Locked());
            QCOMPARE(Instance.OwnerPid(), HolderPid);
            QCOMPARE(Instance.OwnerHost(), QSysInfo::machineHostName());
            for (const QString& Part : {QString::number(HolderPid), QSysInfo::machineHostName(), Path})
                QVERIFY2(Text.contains(Part), qPrintable(Text));
        } else if (outcome == ilRefused) {
            QVERIFY(!Instance.Locked());
            QVERIFY2(Text.contains(Path), qPrintable(Text));
        } else {
            QVERIFY(Instance.Locked());
            // The lock holds against the next updater, which finds this one named.
            TSingleInstance Next;
            QCOMPARE(Next.Acquire(Folders), ilHeld);
            QCOMPARE(Next.OwnerPid(), QCoreApplication::applicationPid());
            QCOMPARE(Next.OwnerHost(), QSysInfo::machineHostName());
        }
    }
    // A refused instance leaves what it found alone; a holder gives its lock up at its end.
    QCOMPARE(KindAt(Path), outcome == ilAcquired ? '-' : KindBefore);
    if (setup == "link")
        QCOMPARE(ReadFile(Target), TargetContent);
    // Opening the lock through the link with O_CREAT would have created the target.
    if (setup == "dangling")
        QCOMPARE(KindAt(Target), '-');
    if (setup == "other host held")
        QCOMPARE(ReadFile(OtherLock), OwnerLines(getpid(), kOtherHost));
    if (setup == "child") {
        // The file with the dead owner's lines is still there, but the lock went with the process,
        // so the next instance acquires it.
        Child->Kill();
        TSingleInstance Next;
        QCOMPARE(Next.Acquire(Folders), ilAcquired);
    }
}

void TestShutdown::demoClosesOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << SIGTERM << "SIGTERM";
    QTest::newRow("SIGINT") << SIGINT << "SIGINT";
}

// With the module attached: both threads run and the handle is open when the signal comes.
void TestShutdown::demoClosesOnSignal() {
    QFETCH(int, signal);
    QFETCH(QString, name);
    // Declared before the process, so it is destroyed after it: QProcess kills a child that still
    // runs when a check has failed, and only then is the folder removed.
    QTemporaryDir Home;
    QProcess Demo;
    Start(Demo, ZADIR_DEMO_PROGRAM, Home.path());
    QTRY_VERIFY2_WITH_TIMEOUT(ModuleConnected(Home.path()), Diagnostics(Demo), kStartTimeoutMs);
    // The start-up downloads end with the help document; a signal inside one of them would end it
    // with a line of its own after the closing line.
    const auto StartUpDone = [&Home] {
        // The help document is looked for beside the log, so the test need not know which
        // documents folder the program chose.
        const QString Log = FindFile(Home.path(), "vendrellog.txt");
        return !Log.isEmpty() && QFileInfo::exists(QFileInfo(Log).dir().filePath("Pelvar/ZadIr/help.pdf")) &&
               LogMessages(Home.path()).contains("Firmware versions loaded:");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(StartUpDone(), Diagnostics(Demo), kStartTimeoutMs);

    QCOMPARE(kill(pid_t(Demo.processId()), signal), 0);
    QVERIFY(Demo.waitForFinished(kExitTimeoutMs));
    // Death by the signal itself would be reported as CrashExit; the program has to catch it and
    // end in its own way.
    QCOMPARE(Demo.exitStatus(), QProcess::NormalExit);
    QVERIFY2(Demo.exitCode() == 0, Diagnostics(Demo));
    const QStringList Log = LogMessages(Home.path());
    QCOMPARE(Log.last(), QString("Log closed"));
    QCOMPARE(Log.at(Log.size() - 2), "Closing on " + name);
    QCOMPARE(FindFile(Home.path(), TSingleInstance::LockFileName()), QString());
}

// The signal comes while a command of the version read waits for its answer: the window
// closes inside that wait, and the program ends once the command has returned.
void TestShutdown::waitingCommandDoesNotBlockTheClose() {
    QTemporaryDir Home;
    QProcess Child;
    Start(Child, ZADIR_SHUTDOWN_CHILD, Home.path(), "command");
    QByteArray Output;
    QVERIFY2(WaitForOutput(Child, Output, "command waiting\n", kStartTimeoutMs), Diagnostics(Child));

    QCOMPARE(kill(pid_t(Child.processId()), SIGTERM), 0);
    QVERIFY(Child.waitForFinished(kExitTimeoutMs));
    Output += Child.readAllStandardOutput();
    QVERIFY2(Child.exitCode() == 0, Diagnostics(Child));
    // The whole stdout is compared, so the order counts and any extra line fails. The last line is
    // printed after the program's entry has returned and shows that the module was closed.
    QCOMPARE(QString::fromUtf8(Output).split('\n', Qt::SkipEmptyParts),
             (QStringList{"command waiting", "window closed while a command waits", "command returned",
                          "open handles 0"}));
    QCOMPARE(LogMessages(Home.path()).last(), QString("Log closed"));
}

// A modal message would keep the program alive after its window has gone: it is answered
// first, and the window closes before the code that showed the message goes on.
void TestShutdown::openMessageDoesNotBlockTheClose() {
    QTemporaryDir Home;
    QProcess Child;
    Start(Child, ZADIR_SHUTDOWN_CHILD, Home.path(), "message");
    QByteArray Output;
    // The child prints this from within the message's own event loop, so the signal meets a
    // message that is really open.
    QVERIFY2(WaitForOutput(Child, Output, "message open\n", kStartTimeoutMs), Diagnostics(Child));

    QCOMPARE(kill(pid_t(Child.processId()), SIGTERM), 0);
    QVERIFY2(Child.waitForFinished(kExitTimeoutMs), "the program still runs");
    Output += Child.readAllStandardOutput();
    QVERIFY2(Child.exitCode() == 0, Diagnostics(Child));
    QCOMPARE(QString::fromUtf8(Output).split('\n', Qt::SkipEmptyParts),
             (QStringList{"message open", "window closed", "message closed", "open handles 0"}));
    QCOMPARE(LogMessages(Home.path()).last(), QString("Log closed"));
}

void TestShutdown::secondInstanceIsRefused() {
    QTemporaryDir Home;
    QProcess First;
    Start(First, ZADIR_DEMO_PROGRAM, Home.path());
    QTRY_VERIFY2_WITH_TIMEOUT(ModuleConnected(Home.path()), Diagnostics(First), kStartTimeoutMs);
    // Once the versions are read, the first demo writes nothing but its log until someone acts.
    const auto VersionsRead = [&] { return LogMessages(Home.path()).contains("Firmware versions loaded:"); };
    QTRY_VERIFY2_WITH_TIMEOUT(VersionsRead(), Diagnostics(First), kStartTimeoutMs);
    const QString DemoFolder = Home.filePath(".cache/VendrelZadIrDemo");
    // The log is left out because the first demo goes on writing it.
    const QStringList DemoFiles = FolderSnapshot(DemoFolder, {"vendrellog.txt"});
    // Guards the later comparison: two empty snapshots would also be equal.
    QVERIFY(DemoFiles.size() > 10);

    QProcess Second;
    Start(Second, ZADIR_DEMO_PROGRAM, Home.path());
    QVERIFY(Second.waitForFinished(kStartTimeoutMs));
    QCOMPARE(Second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Second.exitCode(), 1);
    const QString Refusal = QString::fromUtf8(Second.readAllStandardError());
    QVERIFY2(
        Refusal.contains(QString("process %1 on %2").arg(First.processId()).arg(QSysInfo::machineHostName())),
        qPrintable(Refusal));
    // The second never made its window, so it never opened the module nor the log.
    QCOMPARE(LogMessages(Home.path()).count("Log opened"), 1);
    QCOMPARE(First.state(), QProcess::Running);
    // Nor did it prepare a demo of its own over the first one's databases, server and certificates.
    QCOMPARE(FolderSnapshot(DemoFolder, {"vendrellog.txt"}), DemoFiles);
    const QString LockFile = FindFile(Home.path(), TSingleInstance::LockFileName());
    QVERIFY2(Refusal.contains(LockFile), qPrintable(Refusal));
    TSingleInstance Probe;
    // A third contender in the test process shows that the lock outlived the refused second demo
    // and still names the first.
    QCOMPARE(Probe.Acquire({QFileInfo(LockFile).path()}), ilHeld);
    QCOMPARE(Probe.OwnerPid(), First.processId());

    QCOMPARE(kill(pid_t(First.processId()), SIGTERM), 0);
    QVERIFY(First.waitForFinished(kExitTimeoutMs));
    QVERIFY2(First.exitCode() == 0, Diagnostics(First));
}

void TestShutdown::lockOfKilledUpdaterDoesNotBlock() {
    QTemporaryDir Home;
    QProcess Killed;
    Start(Killed, ZADIR_DEMO_PROGRAM, Home.path());
    QTRY_VERIFY2_WITH_TIMEOUT(ModuleConnected(Home.path()), Diagnostics(Killed), kStartTimeoutMs);
    // SIGKILL cannot be caught, so the demo has no chance to remove its lock file.
    QCOMPARE(kill(pid_t(Killed.processId()), SIGKILL), 0);
    QVERIFY(Killed.waitForFinished(kExitTimeoutMs));
    // Makes sure the leftover is really there; without it the rest would only repeat a normal
    // start.
    QVERIFY(!FindFile(Home.path(), TSingleInstance::LockFileName()).isEmpty());

    QProcess Next;
    Start(Next, ZADIR_DEMO_PROGRAM, Home.path());
    // Both runs share one home and so one log, hence the second "Log opened" is awaited.
    QTRY_VERIFY2_WITH_TIMEOUT(ModuleConnected(Home.path(), 2), Diagnostics(Next), kStartTimeoutMs);
    QCOMPARE(kill(pid_t(Next.processId()), SIGTERM), 0);
    QVERIFY(Next.waitForFinished(kExitTimeoutMs));
    QVERIFY2(Next.exitCode() == 0, Diagnostics(Next));
    QCOMPARE(LogMessages(Home.path()).last(), QString("Log closed"));
    QCOMPARE(FindFile(Home.path(), TSingleInstance::LockFileName()), QString());
}

// Another program holds the machine's locks of the demo modules' serials: the demo's simulated
// modules are its own, and the demo drives them all the same.
void TestShutdown::demoBesideTheMachinesLocks() {
    // Held by this test, or already by another program of the machine: either way not the demo's.
    TModuleLocks Other{QString()};
    for (const char* Serial : {"ZD110042", "ZD120042"})
        Other.Claim(Serial);
    QTemporaryDir Home;
    QProcess Demo;
    Start(Demo, ZADIR_DEMO_PROGRAM, Home.path());
    QTRY_VERIFY2_WITH_TIMEOUT(ModuleConnected(Home.path()), Diagnostics(Demo), kStartTimeoutMs);
    QCOMPARE(kill(pid_t(Demo.processId()), SIGTERM), 0);
    QVERIFY(Demo.waitForFinished(kExitTimeoutMs));
    QVERIFY2(Demo.exitCode() == 0, Diagnostics(Demo));
}

// QCoreApplication is enough, as this process needs an event loop but no window; the windows are
// in the children.
ZADIR_SIM_TEST_MAIN(TestShutdown, QCoreApplication)
#include "test_shutdown.moc"
